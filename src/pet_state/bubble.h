// The speech bubble: the window `bubble` that shows one line at a time above the
// pet. Every part of the program that tells the user something outside a page goes
// through `say` or `speak_unless_chat`; they apply the speaking rule (an error line
// always speaks and brings the "error" sound; other lines are dropped under
// do-not-disturb unless the chat window exists; a success line brings "done"),
// then `show_bubble`. While the pet hides, a line calls it out (`ComeOut`) and waits
// for it at most 1.5 s.
//
// One line at a time, and each long enough to be read: a line said while another is
// still being read waits its turn (bubble_turns.h), and its sound comes with it. An
// answer to what the user just did, and an error, wait only for the line on the
// page, not behind the others.
// Lines reach the page one by one, in their turns, from whatever thread said them.
// Each line shown takes a new `bubble_token`, and a delayed hide acts only while
// its token is still current, so a newer line, a hold or a hide of the pet always
// wins over an older timer. Nothing here returns an error: failures are logged.
//
// The bubble is as vital as the pet: when its window is gone (its page died too
// often), the next line builds it again and waits for its page. A line that waits
// for the page is written to the log meanwhile, and the lines show in their turns
// once the page listens.
#pragma once

#include "desktop/records.h"
#include "pet_state/bubble_turns.h"
#include "pet_state/pet_app.h"
#include "pet_state/pet_frame.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::pet {

std::string_view bubble_mood_name(BubbleMood mood);  // "info", "progress", "error", "success"

// The line's number (its `bubble_seq`, for `withdraw_line`); none when the
// speaking rule dropped it.
std::optional<std::uint64_t> say(const PetApp& app, std::string_view text, BubbleMood mood,
                                 std::optional<std::uint64_t> ttl_ms);
std::optional<std::uint64_t> speak_unless_chat(const PetApp& app, std::string text, BubbleMood mood,
                                               std::optional<std::uint64_t> ttl_ms, std::optional<float> progress);

// An answer to what the user just did (a refusal, a reply to a drop or a menu
// choice), under the speaking rule: shown once the line on the page has been
// read, before the lines waiting their turn.
std::optional<std::uint64_t> say_answer(const PetApp& app, std::string text, BubbleMood mood,
                                        std::optional<std::uint64_t> ttl_ms,
                                        std::optional<float> progress = std::nullopt);

// Without the speaking rule and without sound; the line's number.
std::uint64_t show_bubble(const PetApp& app, BubbleLine line);
// An answer to what the user is doing right now (the chat): shown before the lines
// waiting their turn, without waiting for the line on the page to be read.
std::uint64_t show_bubble_at_once(const PetApp& app, BubbleLine line);
// A line that no longer holds (a wait that ended): dropped while it waits its turn;
// on the page it gives way to the next line at once, and with none the bubble hides.
void withdraw_line(const PetApp& app, std::uint64_t seq);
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
