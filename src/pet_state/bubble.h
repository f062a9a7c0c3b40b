// The speech bubble: the window `bubble` that shows one line at a time above the
// pet. Every part of the program that tells the user something outside a page goes
// through `say` or `speak_unless_chat`; they apply the speaking rule (an error line
// always speaks and asks for the "error" sound; other lines are dropped under
// do-not-disturb unless the chat window exists; a success line asks for "done"),
// then `show_bubble`. While the pet hides, a line calls it out (`ComeOut`) and waits
// for it at most 1.5 s.
//
// One line at a time: each line shown takes a new `bubble_token`, and a delayed
// hide acts only while its token is still current, so a newer line, a hold or a
// hide of the pet always wins over an older timer. Lines reach the page in the
// order they were said (`bubble_seq`), from whatever thread: one overtaken by a
// newer line on its way is dropped. Nothing here returns an error: failures are
// logged.
//
// The bubble is as vital as the pet: when its window is gone (its page died too
// often), the next line builds it again and waits for its page. A line that waits
// for the page is written to the log meanwhile, and the newest one is shown once the
// page listens.
#pragma once

#include "desktop/records.h"
#include "pet_state/pet_app.h"
#include "pet_state/pet_frame.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::pet {

enum class BubbleMood : std::uint8_t { Info, Progress, Error, Success };
std::string_view bubble_mood_name(BubbleMood mood);  // "info", "progress", "error", "success"

struct BubbleLine {
    std::string text;
    BubbleMood mood = BubbleMood::Info;
    std::optional<std::uint64_t> ttl_ms;  // none: stays until something else closes it
    std::optional<float> progress;        // shown by the page as a progress value
};

void say(const PetApp& app, std::string_view text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms);
void speak_unless_chat(const PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
                       std::optional<float> progress);

// Without the speaking rule and without sound.
void show_bubble(const PetApp& app, BubbleLine line);
// Takes the bubble for the line (its token), places and shows the bubble window,
// sends "kessa://say", starts the lifetime timer; `seq` is the line's `bubble_seq`.
// A line overtaken by a newer one already sent is dropped, so the page never gets an
// older line after a newer one.
void show_bubble_now(const PetApp& app, const BubbleLine& line, std::uint64_t seq);
// The wait for a pet that comes out of hiding and for the bubble's page to listen; the
// line shows only while `seq` is current.
void show_bubble_later(const PetApp& app, BubbleLine line, std::uint64_t seq);
// After ttl + 220 ms hides the bubble if `token` is still current.
void hide_bubble_after_ttl(const PetApp& app, std::uint64_t token, std::uint64_t ttl_ms);
void hide_bubble_if_current(const PetApp& app, std::uint64_t token);

// The "kessa://say" payload: {"text", "mood", "ttl_ms", "progress"} (nulls when
// absent; a progress that is not finite is null).
std::string say_payload(const BubbleLine& line);

// Where the bubble goes over the pet (pixels): its lower edge 64 stage units below
// the top of the pet's frame, centred, kept inside the work area when one is known.
desktop::Rect bubble_over_pet(const PetFrame& frame, PixelSize bubble, const std::optional<desktop::Rect>& work);
// While the preview is open, a bubble that would meet its room goes to the nearest
// spot clear of it (and of the open ask card, and of the pet when it can).
desktop::Rect bubble_clear_of(const desktop::Rect& bubble, const PetFrame& frame, const desktop::Rect& area,
                              const desktop::Rect& preview_room, const std::optional<desktop::Rect>& card);

// A window of the tray could not be opened: the error sound and
// "Non riesco ad aprire la finestra: riprova." for 5 s.
void tell_window_not_opened(const PetApp& app);

// A drop held for a page that never came to listen was lost with its window: the
// error line "Ho perso i file che mi avevi lasciato: …" for 9 s.
void tell_drop_lost(const PetApp& app);

}  // namespace brivo::pet
