/*
 * Puts one question at a time to the user in a small window and blocks the caller until it ends.
 * ask holds ask_lock throughout, publishes the question in the shared AskState, opens the window
 * and waits on a one-shot channel. answer_ask sends through that channel; the timer, the window's
 * close handler, withdraw_question and dismiss_focus_question drop the sender instead, which ends
 * the wait without an answer. The remaining functions work out the text, height and place of the
 * card.
 */
#include "ask/ask.h"

#include "common/log.h"
#include "common/utf8.h"
#include "pet_state/bubble.h"
#include "pet_state/clear_spot.h"
#include "pet_state/engine_channel.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_frame.h"
#include "pet_state/pet_window.h"
#include "pet_state/window_builds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace brivo::ask {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxButtons = 3;
constexpr auto kAnswerWait = 60s;

// This mutex guards only the pointer; the question itself is guarded by the one inside AskState.
struct Registered {
    std::mutex mutex;
    std::shared_ptr<AskState> state;
};

Registered& registered() {
    static Registered* slot = new Registered;  // read by tasks that may outlive main
    return *slot;
}

void emit(const pet::PetApp& app, std::string_view event, std::string payload) {
    if (auto sent = app.shell->emit(event, std::move(payload)); !sent) {
        log_warn(kAskLog, "emit {}: {}", event, sent.error());
    }
}

// Waits for the answer; none when the channel closes without one. The 60 s run on
// the pet clock from here: a timer closes this question's channel once they are
// over, as a closed window does (a later question keeps its own channel).
std::optional<std::string> wait_for_answer(const pet::PetApp& app, const std::shared_ptr<AskState>& state,
                                           std::uint64_t id, OneShotReceiver<std::string>& receiver) {
    // The timer is not cancelled when an answer comes, hence the id check: if question 5 is
    // answered and 6 is open when the timer of 5 fires, the ids differ and nothing happens. The
    // weak pointer keeps the timer from prolonging the state's life.
    app.clock->after(kAnswerWait, [weak = std::weak_ptr<AskState>(state), id] {
        auto alive = weak.lock();
        if (!alive) return;
        std::lock_guard lock(alive->mutex);
        if (alive->pending && alive->pending->id == id) alive->answer.reset();
    });
    // Must run without state->mutex held: answer_ask and the timer need that mutex to end the
    // wait.
    auto got = receiver.wait();
    if (!got) return std::nullopt;
    return std::move(*got);
}

std::expected<void, std::string> open_ask_window(const pet::PetApp& app, const std::shared_ptr<AskState>& state,
                                                 std::uint64_t id, std::uint32_t height, bool focus) {
    shell::WindowBuild build;
    build.label = std::string(pet::kAskWindow);
    build.page = "ask.html";
    build.title = "Brivo";
    build.width = 320;
    build.height = height;
    build.position = ask_window_position(app, height);
    build.floating = true;
    build.composited_without_gpu = true;
    build.focus = focus;
    // The user closed the window: end the waiting ask at once, without an answer.
    build.on_destroyed = [weak = std::weak_ptr<AskState>(state), id] {
        auto alive = weak.lock();
        if (!alive) return;
        std::lock_guard lock(alive->mutex);
        if (alive->pending && alive->pending->id == id) alive->answer.reset();
    };
    return pet::build_window_when_free(app, build);
}

// Step 14 of every question: whatever happened, the question is over.
void end_question(const pet::PetApp& app, AskState& state, std::uint64_t id) {
    {
        std::lock_guard lock(state.mutex);
        state.pending.reset();
        state.answer.reset();
    }
    // The lock is released before the shell is called, because closing the window can lead to
    // on_destroyed, which takes the same mutex. With pending already empty, that handler then does
    // nothing.
    emit(app, "kessa://ask-close", nlohmann::json{{"id", id}}.dump());
    if (app.shell->window_exists(pet::kAskWindow)) {
        if (auto closed = app.shell->close(pet::kAskWindow); !closed) {
            log_warn(kAskLog, "chiusura della domanda: {}", closed.error());
        }
    }
    pet::send_engine(pet::EngineMsg::refresh());
}

// Halves move away from zero: 12.5 gives 13 and -12.5 gives -13.
std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(std::llround(v)); }

}  // namespace

AskButton ask_button(std::string id, std::string label) { return AskButton{std::move(id), std::move(label)}; }

std::string question_json(const Question& question) {
    nlohmann::ordered_json actions = nlohmann::ordered_json::array();
    for (const auto& button : question.actions) {
        nlohmann::ordered_json action;
        action["id"] = button.id;
        action["label"] = button.label;
        actions.push_back(std::move(action));
    }
    nlohmann::ordered_json json;
    json["id"] = question.id;
    json["text"] = question.text;
    json["actions"] = std::move(actions);
    // The replace handler substitutes invalid UTF-8 bytes; the default handler would throw on
    // them.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The first registration wins; later ones are ignored while a state is in the slot.
void register_ask_state(std::shared_ptr<AskState> state) {
    std::lock_guard lock(registered().mutex);
    if (!registered().state) registered().state = std::move(state);
}

std::shared_ptr<AskState> ask_state() {
    std::lock_guard lock(registered().mutex);
    return registered().state;
}

void clear_ask_state_for_tests() {
    std::lock_guard lock(registered().mutex);
    registered().state.reset();
}

// The outcome has three forms: an error when the question could not be put, an empty optional when
// it ended without an answer, and otherwise the id of the chosen button.
AskOutcome ask(const pet::PetApp& app, std::string_view text, std::vector<AskButton> buttons, AskOptions options) {
    // Surplus buttons are dropped from the end of the list.
    if (buttons.size() > kMaxButtons) buttons.resize(kMaxButtons);
    if (buttons.empty()) return std::unexpected(std::string("domanda senza pulsanti"));
    const std::string shown = ask_text(text);
    auto state = ask_state();
    if (!state) return std::unexpected(std::string("stato delle domande assente"));

    // Held until the function returns, so a second caller waits here while an earlier question is
    // open. That wait can be long, which is why still_current is asked only after it.
    std::lock_guard turn(state->ask_lock);
    if (options.still_current && !options.still_current()) {
        log_debug(kAskLog, "domanda non più attuale, non la mostro: {}", shown);
        return std::optional<std::string>();
    }
    auto [sender, receiver] = oneshot<std::string>();
    Question question;
    {
        std::lock_guard lock(state->mutex);
        // The buttons are moved into the question here; later code must read question.actions, not
        // buttons.
        question = Question{++state->last_id, shown, std::move(buttons)};
        state->pending = question;
        state->answer.emplace(std::move(sender));
    }
    const std::uint32_t height = ask_window_size(question.text, question.actions);
    // Called without state->mutex held, so the callback can itself call withdraw_question with
    // this id. The check below then finds the sender gone and no window opens. A withdrawal after
    // that check is still seen: the wait ends because its sender was dropped.
    if (options.registered) options.registered(question.id);
    const bool withdrawn = [&] {
        std::lock_guard lock(state->mutex);
        return !state->answer;
    }();

    AskOutcome outcome = std::optional<std::string>();
    if (withdrawn) {
        log_debug(kAskLog, "domanda ritirata prima di mostrarla: {}", shown);
    } else if (auto opened = open_ask_window(app, state, question.id, height, options.focus); !opened) {
        log_warn(kAskLog, "finestra della domanda non aperta: {}", opened.error());
        outcome = std::unexpected("finestra della domanda non aperta: " + opened.error());
    } else {
        // pending was set before the window opened, so get_pending_ask can return the question
        // even to a reader that misses this event.
        emit(app, "kessa://ask", question_json(question));
        pet::play_sound(app, pet::Sound::Ask);
        outcome = wait_for_answer(app, state, question.id, receiver);
    }
    // Reached by all three branches above. The earlier returns need no such clean-up because they
    // come before pending is set.
    end_question(app, *state, question.id);
    return outcome;
}

// Counts characters, not bytes. A text of 161 characters becomes its first 159 plus the ellipsis,
// 160 in all.
std::string ask_text(std::string_view text) {
    if (utf8::count_chars(text) <= 160) return std::string(text);
    return std::string(utf8::first_chars(text, 159)) + "…";
}

// Estimates the height from character counts, without measuring the text. Each line is split into
// rows of 34 characters, rounded up: 34 characters take one row, 35 take two, and an empty line
// still takes one.
std::uint32_t ask_window_size(std::string_view text, const std::vector<AskButton>& buttons) {
    std::uint64_t text_rows = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::size_t n = utf8::count_chars(text.substr(start, end == std::string_view::npos ? end : end - start));
        text_rows += (std::max<std::size_t>(n, 1) + 33) / 34;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    text_rows = std::max<std::uint64_t>(text_rows, 1);

    // Buttons fill rows 282 wide with gaps of 8. Three labels of 10 characters are 106 wide each:
    // two take 220, a third would need 334, so it starts a second row. The cap at 282 lets a very
    // long label have a row to itself.
    std::uint64_t button_rows = 1;
    double row_width = -1;  // no button in the row yet
    for (const auto& button : buttons) {
        const double width = std::min(7.6 * static_cast<double>(utf8::count_chars(button.label)) + 30, 282.0);
        if (row_width < 0) {
            row_width = width;
        } else if (row_width + 8 + width <= 282) {
            row_width += 8 + width;
        } else {
            ++button_rows;
            row_width = width;
        }
    }
    // One text row and one button row give 20 + 54 + 34 = 108, raised to the minimum of 132; with
    // two button rows the sum is 150.
    const double height = std::ceil(static_cast<double>(text_rows) * 20 + 54 + static_cast<double>(button_rows) * 34 +
                                    static_cast<double>(button_rows - 1) * 8);
    return static_cast<std::uint32_t>(std::max(height, 132.0));
}

// Works in screen pixels: the card's 320 width, its height and the margin of 8 are multiplied by
// the frame's backing factor. The sums use 64 bits so that coordinates near the 32-bit limits do
// not overflow.
desktop::Rect ask_card_beside(const pet::PetFrame& frame, const desktop::Rect& area, std::uint32_t height) {
    const std::int64_t x = frame.x;
    const std::int64_t y = frame.y;
    const std::int64_t w = frame.width;
    const std::int64_t h = frame.height;
    const double s = frame.backing;
    const std::int64_t m = round_half_away(8 * s);
    const std::int64_t width = round_half_away(320 * s);
    const std::int64_t tall = round_half_away(height * s);
    const std::int64_t ax = area.x;
    const std::int64_t ay = area.y;
    const std::int64_t aw = area.width;
    const std::int64_t ah = area.height;

    // The right side is preferred. With factor 1, an area from 0 to 1920 and a pet at x 1500, 200
    // wide, left is 1708 and the card would end at 2028, so it goes to the left side at 1172.
    std::int64_t left = x + w + m;
    if (left + width > ax + aw) left = x - m - width;
    // The outer max wins when the card is wider than the area: it then starts at the area's left
    // edge. The top is limited in the same way.
    left = std::max(ax, std::min(left, ax + aw - width));
    std::int64_t top = y + h - tall;
    top = std::max(ay, std::min(top, ay + ah - tall));
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::uint32_t>(width),
            static_cast<std::uint32_t>(tall)};
}

desktop::Rect ask_card_clear_of(const desktop::Rect& card, const pet::PetFrame& frame, const desktop::Rect& area,
                                const desktop::Rect& preview_room, const std::optional<desktop::Rect>& bubble) {
    // Only the preview causes a move; a card that meets just the pet or the bubble stays where it
    // is.
    if (!pet::rects_meet(card, preview_room)) return card;
    std::vector<desktop::Rect> keep_clear{preview_room, pet::grown(pet::pet_rect(frame), pet::kClearMargin, pet::kClearMargin)};
    if (bubble) keep_clear.push_back(pet::grown(*bubble, pet::kClearMargin, pet::kClearMargin));
    const auto spot = pet::clear_spot(card, area, keep_clear);
    // With no free spot the card keeps its place and may overlap the preview.
    if (!spot) return card;
    return {spot->x, spot->y, card.width, card.height};
}

namespace {

// The pet's frame, its screen's work area and the bubble's spot over the pet.
struct PetSurroundings {
    pet::PetFrame frame;
    desktop::Rect area;
    std::optional<desktop::Rect> bubble;
};

// None without a pet frame, a platform or a screen. A bubble window without a size is no failure:
// the bubble is just left empty.
std::optional<PetSurroundings> pet_surroundings(const pet::PetApp& app) {
    const auto frame = pet::pet_frame(app);
    if (!frame || !app.platform) return std::nullopt;
    const auto area = app.platform->nearest_screen(static_cast<std::int32_t>(frame->x + frame->width / 2),
                                                   static_cast<std::int32_t>(frame->y + frame->height / 2));
    if (!area) return std::nullopt;
    std::optional<desktop::Rect> bubble;
    if (const auto size = pet::window_size_pixels(app, pet::kBubbleWindow)) bubble = pet::bubble_over_pet(*frame, *size, area);
    return PetSurroundings{*frame, *area, bubble};
}

}  // namespace

std::optional<std::pair<double, double>> ask_window_position(const pet::PetApp& app, std::uint32_t height) {
    const auto around = pet_surroundings(app);
    if (!around) return std::nullopt;
    desktop::Rect card = ask_card_beside(around->frame, around->area, height);
    if (const auto preview = pet::preview_room(app))
        card = ask_card_clear_of(card, around->frame, around->area, *preview, around->bubble);
    // The placement is worked out in pixels, while the window build takes unscaled units: pixel
    // 1172 at factor 2 becomes 586.
    const double s = around->frame.backing;
    return std::pair{static_cast<double>(card.x) / s, static_cast<double>(card.y) / s};
}

void keep_ask_card_clear_of(const pet::PetApp& app, const desktop::Rect& preview_room) {
    const auto card = pet::window_rect_pixels(app, pet::kAskWindow);
    const auto around = pet_surroundings(app);
    if (!card || !around) return;
    // Starts from where the card is now, not from its first place beside the pet, so a card
    // already clear of the preview does not move.
    const desktop::Rect moved = ask_card_clear_of(*card, around->frame, around->area, preview_room, around->bubble);
    if (moved == *card) return;
    log_info(kAskLog, "domanda spostata dove l'anteprima non la copre");
    pet::set_pet_window_pos(app, pet::kAskWindow, moved.x, moved.y);
}

std::optional<Question> get_pending_ask(AskState& state) {
    std::lock_guard lock(state.mutex);
    return state.pending;
}

std::expected<void, std::string> answer_ask(AskState& state, std::uint64_t id, std::string_view action) {
    bool delivered = false;
    {
        std::lock_guard lock(state.mutex);
        // The action must be one of the buttons the pending question holds, so an unknown id is
        // refused and the question stays open.
        const bool matches = state.pending && state.pending->id == id && state.answer &&
                             std::ranges::any_of(state.pending->actions,
                                                 [&](const AskButton& b) { return b.id == action; });
        if (matches) {
            OneShotSender<std::string> sender = std::move(*state.answer);
            // Emptied at once, so a second answer to the same question gets kQuestionNotOpen.
            // pending stays until end_question clears it on the asking thread.
            state.answer.reset();
            delivered = sender.send(std::string(action));
        }
    }
    if (delivered) return {};
    return std::unexpected(kQuestionNotOpen.str());
}

void dismiss_focus_question(AskState& state) {
    std::lock_guard lock(state.mutex);
    if (!state.pending) return;
    // A focus question is recognised by its button ids alone, so another question using "resume"
    // or "again" would be dismissed too.
    const bool from_focus = std::ranges::any_of(state.pending->actions, [](const AskButton& b) {
        return b.id == "resume" || b.id == "again";
    });
    if (from_focus) state.answer.reset();
}

// True only when this call ended the wait; false if the question was already answered, closed or
// replaced by another.
bool withdraw_question(AskState& state, std::uint64_t id) {
    std::lock_guard lock(state.mutex);
    if (!state.pending || state.pending->id != id || !state.answer) return false;
    state.answer.reset();
    return true;
}

// The result is a snapshot: nothing keeps the pet in this state after the return.
bool pet_available_for_notice(const pet::PetApp& app) {
    const bool free = app.state->with([](pet::PetFields& f) {
        return !f.dnd && !f.hidden_for_fullscreen && !f.busy && f.anim != pet::Anim::Sleep;
    });
    if (!free) return false;
    if (app.shell->window_exists(pet::kPreviewWindow)) return false;
    return !pet::focus_working(app);
}

}  // namespace brivo::ask
