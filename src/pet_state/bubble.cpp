#include "pet_state/bubble.h"

#include "common/decimal.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/text.h"
#include "desktop/coordinates.h"
#include "pet_state/clear_spot.h"
#include "pet_state/engine_channel.h"
#include "pet_state/internal/tasks.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_frame.h"
#include "pet_state/pet_readers.h"
#include "pet_state/pet_window.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace brivo::pet {
namespace {

constexpr const char* kLog = "brivo_lib::pet_state";
constexpr auto kComeOutWait = std::chrono::milliseconds(1500);
constexpr auto kComeOutPoll = std::chrono::milliseconds(50);
// A line said while the bubble's page is still loading waits for it to listen, up to
// this long: an event sent before is lost.
constexpr auto kPageWait = std::chrono::seconds(60);
constexpr std::uint64_t kHideGraceMs = 220;  // the page's fade-out runs first
constexpr std::int64_t kUnbounded = std::int64_t{1} << 30;

constexpr TextPair kWindowNotOpened{"Non riesco ad aprire la finestra: riprova.", "I can't open the window: try again."};
constexpr TextPair kDropLost{
    "Ho perso i file che mi avevi lasciato: la finestra si è chiusa prima che li prendessi. Trascinameli di nuovo.",
    "I lost the files you dropped on me: the window closed before I could take them. Drag them to me again."};
constexpr std::uint64_t kDropLostMs = 9000;

// The speaking rule: whether the line is said, and the sound that comes with it.
struct Spoken {
    bool said = false;
    std::optional<Sound> sound;
};

bool silenced(const PetApp& app, BubbleMood mood) {
    return mood != BubbleMood::Error && is_dnd(app) && !app.shell->window_exists(kChatWindow);
}

Spoken speaking_rule(const PetApp& app, BubbleMood mood) {
    if (mood == BubbleMood::Error) return {true, Sound::Error};
    if (silenced(app, mood)) return {};
    return {true, mood == BubbleMood::Success ? std::optional(Sound::Done) : std::nullopt};
}

void place_beside_pet(const PetApp& app) {
    const auto frame = pet_frame(app);
    const auto bubble = window_size_pixels(app, kBubbleWindow);
    if (!frame || !bubble) return;
    const auto work = app.platform->nearest_screen(saturate_i32(std::int64_t{frame->x} + frame->width / 2),
                                                   saturate_i32(std::int64_t{frame->y} + frame->height / 2));
    desktop::Rect spot = bubble_over_pet(*frame, *bubble, work);
    if (const auto preview = preview_room(app); preview && work)
        spot = bubble_clear_of(spot, *frame, *work, *preview, window_rect_pixels(app, kAskWindow));
    set_pet_window_pos(app, kBubbleWindow, spot.x, spot.y);
}

// A line's taking of the bubble is kept apart from a hide's check and hide: under
// this lock only a hide waits, for the main loop. The pet lock is never held while
// showing, hiding or sending.
std::mutex& send_lock() {
    static std::mutex lock;
    return lock;
}

// Shows and hides wait for the main loop, and a hide holds the send lock meanwhile:
// the main thread must never wait for that lock, so its calls go on as tasks.
template <typename F>
bool handed_off_main_thread(const PetApp& app, F action) {
    if (!on_main_thread()) return false;
    later(app, 0, std::move(action));
    return true;
}

// The bubble's window closes for good when its page keeps dying: it is built again,
// and a line waits for the new page. True when a bubble window exists now.
bool bubble_window_back(const PetApp& app) {
    if (app.shell->window_exists(kBubbleWindow)) return true;
    if (auto built = app.shell->restore_declared_window(kBubbleWindow); !built) {
        log_warn(kLog, "finestra del fumetto non ricostruita: {}", built.error());
    }
    return app.shell->window_exists(kBubbleWindow);
}

// Ready when the bubble's page listens for lines, and when there is no bubble window
// to wait for (it could not be built again).
bool bubble_page_ready(const PetApp& app) {
    if (!bubble_window_back(app)) return true;
    return app.shell->page_listens(kBubbleWindow, kSayEvent);
}

void deliver(const PetApp& app, WaitingLine line);

// Hands the line whose turn has come to the page, or sets a timer for when the line
// on the page has been read.
void next_line(const PetApp& app) {
    const auto now = app.clock->now();
    NextTurn turn = app.state->with([now](PetFields& f) { return next_turn(f.bubble_turns, now); });
    for (const WaitingLine& gone : turn.expired)
        log_debug(kLog, "fumetto scaduto dopo {} ms di attesa: {}", whole_ms_between(gone.said_at, now),
                  gone.line.text);
    if (turn.look_again) {
        app.clock->after(*turn.look_again - now, [app = PetApp(app)] {
            app.state->with([](PetFields& f) { f.bubble_turns.wake_set = false; });
            next_line(app);
        });
        return;
    }
    if (turn.line) deliver(app, std::move(*turn.line));
}

// The line takes the bubble (its token) before the window is placed and shown: a
// hide of an older line that comes meanwhile finds its token gone, and one that came
// first has hidden the window before this line shows it (hides run under the send
// lock). Then the next line's turn is looked at.
void show_bubble_now(const PetApp& app, const WaitingLine& line) {
    if (handed_off_main_thread(app, [line](const PetApp& app) { show_bubble_now(app, line); })) return;
    // Withdrawn on its way, or a progress line that waited and gives way to what was
    // said after it.
    const auto now = app.clock->now();
    if (app.state->with([&line, now](PetFields& f) { return gives_way(f.bubble_turns, line, now); })) {
        log_debug(kLog, "fumetto lasciato: ritirato, o uno più nuovo aspetta il suo turno");
        return next_line(app);
    }
    // Do-not-disturb came on while the line waited its turn.
    if (line.by_rule && silenced(app, line.line.mood)) {
        app.state->with([](PetFields& f) { line_dropped(f.bubble_turns); });
        return next_line(app);
    }
    if (line.sound) play_sound(app, *line.sound);
    std::uint64_t token = 0;
    {
        std::lock_guard sending(send_lock());
        app.state->with([&](PetFields& f) {
            f.bubble_shown = true;
            f.bubble_sticky = !line.line.ttl_ms.has_value();
            token = ++f.bubble_token;
        });
    }
    if (app.shell->window_exists(kBubbleWindow)) {
        if (app.place_chat_window && app.shell->window_exists(kChatWindow)) {
            app.place_chat_window();
        } else {
            place_beside_pet(app);
        }
        if (auto shown = app.shell->show(kBubbleWindow); !shown) log_warn(kLog, "show fumetto: {}", shown.error());
    } else {
        log_warn(kLog, "fumetto senza finestra: {}", line.line.text);
    }
    emit_pet_event(app, kSayEvent, say_payload(line.line));
    const auto shown_at = app.clock->now();
    app.state->with([&](PetFields& f) { line_shown(f.bubble_turns, line, shown_at); });
    if (line.line.ttl_ms) hide_bubble_after_ttl(app, token, *line.line.ttl_ms);
    next_line(app);
}

// Shows the line once the pet is out of its hiding place (or a while has passed) and
// the bubble's page listens.
void show_bubble_later(PetApp app, WaitingLine line, Clock::time_point start) {
    const auto elapsed = app.clock->now() - start;
    const bool hiding = elapsed < kComeOutWait && place_state(app).hidden();
    const bool page_loading = elapsed < kPageWait && !bubble_page_ready(app);
    if (hiding || page_loading) {
        const Clock::duration limit = hiding ? kComeOutWait : kPageWait;
        const Clock::duration wait = std::min<Clock::duration>(limit - elapsed, kComeOutPoll);
        app.clock->after(wait, [app, line = std::move(line), start]() mutable {
            show_bubble_later(std::move(app), std::move(line), start);
        });
        return;
    }
    log_debug(kLog, "fumetto dopo {} ms di attesa", whole_ms_between(start, app.clock->now()));
    show_bubble_now(app, line);
}

void deliver(const PetApp& app, WaitingLine line) {
    const bool hidden = place_state(app).hidden();
    if (hidden) {
        send_engine(EngineMsg::come_out());
        log_debug(kLog, "fumetto rimandato: la ketta esce dal nascondiglio");
    }
    if (!hidden && bubble_page_ready(app)) return show_bubble_now(app, line);
    show_bubble_later(app, std::move(line), app.clock->now());
}

// Puts the line in its turn; `sound` plays when it shows.
std::uint64_t queue_line(const PetApp& app, BubbleLine line, std::optional<Sound> sound,
                         LineTurn turn = LineTurn::InTurn, bool by_rule = false) {
    // The line is kept in the log until the page can show it.
    if (!bubble_page_ready(app)) log_info(kLog, "fumetto rimandato, la sua pagina non ascolta ancora: {}", line.text);
    const auto now = app.clock->now();
    const std::uint64_t seq = app.state->with([&](PetFields& f) {
        const std::uint64_t seq = ++f.bubble_seq;
        line_said(f.bubble_turns, WaitingLine{std::move(line), sound, seq, turn, by_rule, now});
        return seq;
    });
    next_line(app);
    return seq;
}

}  // namespace

desktop::Rect bubble_over_pet(const PetFrame& frame, PixelSize bubble, const std::optional<desktop::Rect>& work) {
    const std::int64_t cx = std::int64_t{frame.x} + frame.width / 2;
    std::int64_t left = -kUnbounded, top = -kUnbounded, right = kUnbounded - 1, bottom = kUnbounded - 1;
    if (work) {
        left = work->x;
        top = work->y;
        right = saturate_i32(std::int64_t{work->x} + work->width);
        bottom = saturate_i32(std::int64_t{work->y} + work->height);
    }
    const std::int64_t bx = cx - std::int64_t{bubble.width} / 2;
    const std::int64_t by = std::int64_t{frame.y} - bubble.height + desktop::round_to_i32(64.0 * frame.ppu);
    return {saturate_i32(fit(bx, left, right - bubble.width)), saturate_i32(fit(by, top, bottom - bubble.height)),
            bubble.width, bubble.height};
}

desktop::Rect bubble_clear_of(const desktop::Rect& bubble, const PetFrame& frame, const desktop::Rect& area,
                              const desktop::Rect& preview_room, const std::optional<desktop::Rect>& card) {
    if (!rects_meet(bubble, preview_room)) return bubble;
    std::vector<desktop::Rect> keep_clear{preview_room};
    if (card) keep_clear.push_back(grown(*card, kClearMargin, kClearMargin));
    keep_clear.push_back(grown(pet_rect(frame), kClearMargin, kClearMargin));
    const auto spot = clear_spot(bubble, area, keep_clear);
    if (!spot) return bubble;
    return {spot->x, spot->y, bubble.width, bubble.height};
}

std::string_view bubble_mood_name(BubbleMood mood) {
    switch (mood) {
        case BubbleMood::Info: return "info";
        case BubbleMood::Progress: return "progress";
        case BubbleMood::Error: return "error";
        case BubbleMood::Success: return "success";
    }
    return "info";
}

std::optional<std::uint64_t> say(const PetApp& app, std::string_view text, BubbleMood mood,
                                 std::optional<std::uint64_t> ttl_ms) {
    const Spoken spoken = speaking_rule(app, mood);
    if (!spoken.said) return std::nullopt;
    return queue_line(app, BubbleLine{std::string(text), mood, ttl_ms, std::nullopt}, spoken.sound, LineTurn::InTurn,
                      true);
}

std::optional<std::uint64_t> speak_unless_chat(const PetApp& app, std::string text, BubbleMood mood,
                                               std::optional<std::uint64_t> ttl_ms, std::optional<float> progress) {
    const Spoken spoken = speaking_rule(app, mood);
    if (!spoken.said) return std::nullopt;
    return queue_line(app, BubbleLine{std::move(text), mood, ttl_ms, progress}, spoken.sound, LineTurn::InTurn, true);
}

std::optional<std::uint64_t> say_answer(const PetApp& app, std::string text, BubbleMood mood,
                                        std::optional<std::uint64_t> ttl_ms, std::optional<float> progress) {
    const Spoken spoken = speaking_rule(app, mood);
    if (!spoken.said) return std::nullopt;
    return queue_line(app, BubbleLine{std::move(text), mood, ttl_ms, progress}, spoken.sound, LineTurn::Answer, true);
}

std::uint64_t show_bubble(const PetApp& app, BubbleLine line) { return queue_line(app, std::move(line), std::nullopt); }

std::uint64_t show_bubble_at_once(const PetApp& app, BubbleLine line) {
    return queue_line(app, std::move(line), std::nullopt, LineTurn::AtOnce);
}

void withdraw_line(const PetApp& app, std::uint64_t seq) {
    const auto now = app.clock->now();
    const auto [hide, token] = app.state->with(
        [&](PetFields& f) { return std::pair{line_withdrawn(f.bubble_turns, seq, now), f.bubble_token}; });
    if (hide) hide_bubble_if_current(app, token);
    next_line(app);
}

void hide_bubble_after_ttl(const PetApp& app, std::uint64_t token, std::uint64_t ttl_ms) {
    later(app, ttl_ms + kHideGraceMs, [token](const PetApp& app) { hide_bubble_if_current(app, token); });
}

void hide_bubble_if_current(const PetApp& app, std::uint64_t token) {
    if (handed_off_main_thread(app, [token](const PetApp& app) { hide_bubble_if_current(app, token); })) return;
    // The check and the hide under one lock: a newer line takes its token only after
    // the window is hidden, and so shows it again.
    std::lock_guard sending(send_lock());
    const bool current = app.state->with([token](PetFields& f) {
        if (f.bubble_token != token) return false;
        f.bubble_shown = false;
        return true;
    });
    if (!current || !app.shell->window_exists(kBubbleWindow)) return;
    if (auto hidden = app.shell->hide(kBubbleWindow); !hidden) log_warn(kLog, "hide fumetto: {}", hidden.error());
}

std::string say_payload(const BubbleLine& line) {
    nlohmann::ordered_json payload;
    payload["text"] = line.text;
    payload["mood"] = bubble_mood_name(line.mood);
    payload["ttl_ms"] = line.ttl_ms ? nlohmann::ordered_json(*line.ttl_ms) : nlohmann::ordered_json(nullptr);
    const bool finite = line.progress && std::isfinite(*line.progress);
    payload["progress"] = finite ? nlohmann::ordered_json(widen_float(*line.progress)) : nlohmann::ordered_json(nullptr);
    return payload.dump();
}

void tell_window_not_opened(const PetApp& app) {
    play_sound(app, Sound::Error);
    show_bubble(app, BubbleLine{kWindowNotOpened.str(), BubbleMood::Error, 5000, std::nullopt});
}

void tell_drop_lost(const PetApp& app) { say(app, kDropLost.str(), BubbleMood::Error, kDropLostMs); }

}  // namespace brivo::pet
