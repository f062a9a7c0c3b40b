/*
 * Opens, places, resizes and closes the chat bar's window. Opening builds the window or brings the
 * existing one forward, and a new window starts a chain of idle checks tied to a generation
 * number; closing empties the bar's state before the window goes. Placements go through
 * placement_for, which gathers the pet's frame, the screen and the window sizes and leaves the
 * arithmetic to chat_placement. Activity times and request ids sit in the shared ChatSession, used
 * here under its mutex.
 */
#include "chat/chat_window.h"

#include "chat/chat_state.h"
#include "chat/stream.h"
#include "chat/warm_up.h"
#include "common/log.h"
#include "common/runtime.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_shell.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace brivo::chat {
namespace {

constexpr auto kIdleCheck = std::chrono::seconds(10);
constexpr auto kIdleLimit = std::chrono::seconds(120);
constexpr auto kBuildRetryWait = std::chrono::milliseconds(50);
// With the 50 ms wait, 40 retries give an earlier window about two seconds to release the label.
constexpr int kBuildRetries = 40;

std::int64_t rounded(double v) { return std::llround(v); }  // halves away from zero

// The bar's size in pixels: the window's, else 360 × 56 points at the backing scale.
pet::PixelSize bar_size_pixels(const pet::PetApp& pet, double backing) {
    if (auto size = pet::window_size_pixels(pet, pet::kChatWindow)) return *size;
    return {static_cast<std::uint32_t>(kChatWidth * backing), static_cast<std::uint32_t>(kChatBarHeight * backing)};
}

// Gives nothing without a platform, pet frame or screen. A given `bar` size stands in for the
// window's own, which is needed while the window does not exist yet or is about to change size.
std::optional<ChatPlacement> placement_for(const pet::PetApp& pet, std::optional<pet::PixelSize> bar) {
    if (!pet.platform) return std::nullopt;
    const auto frame = pet::pet_frame(pet);
    if (!frame) return std::nullopt;
    // Summed in 64 bits so that adding half the frame cannot overflow a 32-bit coordinate; the
    // pet's centre picks the screen.
    const std::int64_t cx = std::int64_t{frame->x} + frame->width / 2;
    const std::int64_t cy = std::int64_t{frame->y} + static_cast<std::int64_t>(frame->height) / 2;
    const auto work = pet.platform->nearest_screen(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy));
    if (!work) return std::nullopt;
    pet::PixelSize bubble{0, 0};
    if (pet.shell->window_exists(pet::kBubbleWindow)) {
        if (auto size = pet::window_size_pixels(pet, pet::kBubbleWindow)) bubble = *size;
    }
    return chat_placement(*frame, *work, bar ? *bar : bar_size_pixels(pet, frame->backing), bubble);
}

void move_logged(const pet::PetApp& pet, std::string_view label, std::int64_t x, std::int64_t y) {
    if (auto moved = pet.shell->move(label, static_cast<double>(x) * 0.5, static_cast<double>(y) * 0.5); !moved)
        log_warn(kChatLog, "set_position di {}: {}", label, moved.error());
}

void set_last_activity(const ChatApp& app) {
    ChatSession& session = chat_session();
    std::lock_guard lock(session.mutex);
    session.last_activity = app.pet->clock->now();
}

// One build of the window, retried while an earlier chat window still holds the
// label; done early when a chat window shows up meanwhile. True: built now.
std::expected<bool, std::string> build_chat_window(const ChatApp& app) {
    const pet::PetApp& pet = *app.pet;
    shell::WindowBuild build;
    build.label = std::string(pet::kChatWindow);
    build.page = "chat.html";
    build.title = "Brivo";
    build.width = kChatWidth;
    build.height = kChatBarHeight;
    build.floating = true;
    build.composited_without_gpu = true;
    build.focus = true;
    if (auto place = placement_for(pet, pet::PixelSize{static_cast<std::uint32_t>(kChatWidth * 2),
                                                        static_cast<std::uint32_t>(kChatBarHeight * 2)})) {
        build.position = std::pair{static_cast<double>(place->bar_x) * 0.5, static_cast<double>(place->bar_y) * 0.5};
    }
    // The callback holds the state weakly: it does not keep the state alive, and does nothing if
    // it comes after the state is gone.
    std::weak_ptr<core::AppState> weak_state = app.state;
    build.on_destroyed = [weak_state] {
        if (auto state = weak_state.lock()) state->llm.chat_bar_open = false;
    };
    for (int retries = 0;; ++retries) {
        auto built = pet.shell->build_window(build);
        if (built) return true;
        // Only a label still in use is retried; another error, or the 41st failed attempt, ends
        // the loop with the error's text.
        if (!built.error().label_in_use || retries >= kBuildRetries) return std::unexpected(built.error().text);
        if (pet.shell->window_exists(pet::kChatWindow)) return false;
        pet.clock->sleep_for(kBuildRetryWait);
    }
}

// One link in a chain of checks: it arms the next through chat_idle_timer, closes the bar, or just
// returns, which ends the chain.
void idle_check(ChatApp app, std::uint64_t generation) {
    ChatSession& session = chat_session();
    bool idle = false;
    std::uint64_t current_generation = 0;
    {
        std::lock_guard lock(session.mutex);
        const auto now = app.pet->clock->now();
        // Equal ids mean that the newest request has finished. As checks come every 10 s, the bar
        // closes at the first check after the limit, so up to about 10 s late.
        idle = session.next_id == session.last_finished &&
               (!session.last_activity || now - *session.last_activity >= kIdleLimit);
        current_generation = session.generation;
    }
    // A newer window has its own chain; without this test the old one would go on beside it.
    if (current_generation != generation || !app.pet->shell->window_exists(pet::kChatWindow)) return;
    if (!idle) return chat_idle_timer(app, generation);
    log_info(kChatLog, "chat inattiva: chiudo la barra");
    if (auto closed = close_chat_bar(app); !closed) log_warn(kChatLog, "chiusura della chat: {}", closed.error());
}

}  // namespace

// Pure arithmetic in pixels. With a pet frame 400 high at backing 2 and a bar 112 high, p is 1 and
// s is 2, so bar_y is y + 400 + 68 - 320 - 112 = y + 36 before the screen limits.
ChatPlacement chat_placement(const pet::PetFrame& frame, const desktop::Rect& work, pet::PixelSize bar,
                             pet::PixelSize bubble) {
    const std::int64_t x = frame.x, y = frame.y, height = frame.height;
    const std::int64_t cx = x + frame.width / 2;
    const std::int64_t left = work.x, top = work.y;
    const std::int64_t right = left + work.width, bottom = top + work.height;
    const double b = frame.backing;
    const std::int64_t bw = bar.width, bh = bar.height, uw = bubble.width, uh = bubble.height;

    // The pet's scale, measured against a height of 200 points; the floor of 0.1 keeps a zero
    // backing from dividing by zero.
    double p = static_cast<double>(height) / (200.0 * std::max(b, 0.1));
    double s = b;
    if (std::isfinite(p)) {
        // Rounded to hundredths, then limited: a frame 301 high at backing 2 gives 0.7525, taken
        // as 0.75.
        p = std::clamp(static_cast<double>(rounded(100 * p)) / 100.0, 0.3, 1.5);
        s = b * p;
    }
    ChatPlacement place;
    // The max comes last, so a bar larger than the work area still starts at its top left corner.
    place.bar_y = std::max(top, std::min(y + height + rounded(34 * s) - rounded(160 * s) - bh, bottom - bh));
    place.bar_x = std::max(left, std::min(cx - bw / 2, right - bw));
    place.bubble_y = std::max(top, std::min(place.bar_y + rounded(6 * b) - uh, bottom - uh));
    place.bubble_x = std::max(left, std::min(cx - uw / 2, right - uw));
    return place;
}

void place_chat_window(const pet::PetApp& pet, std::optional<std::pair<double, double>> bar_points) {
    if (!pet.shell->window_exists(pet::kChatWindow)) return;
    std::optional<pet::PixelSize> bar;
    if (bar_points)
        bar = pet::PixelSize{static_cast<std::uint32_t>(bar_points->first * 2),
                             static_cast<std::uint32_t>(bar_points->second * 2)};
    const auto place = placement_for(pet, bar);
    if (!place) return;
    move_logged(pet, pet::kChatWindow, place->bar_x, place->bar_y);
    if (pet.shell->window_exists(pet::kBubbleWindow)) move_logged(pet, pet::kBubbleWindow, place->bubble_x, place->bubble_y);
}

std::expected<void, std::string> open_chat_window(const ChatApp& app) {
    const pet::PetApp& pet = *app.pet;
    // Set before anything else, so that an idle check falling during the opening finds recent
    // activity and leaves the bar open.
    set_last_activity(app);
    if (pet.shell->window_exists(pet::kChatWindow)) {
        place_chat_window(pet);
        if (auto shown = pet.shell->show(pet::kChatWindow); !shown) return std::unexpected(shown.error());
        if (auto focused = pet.shell->focus(pet::kChatWindow); !focused) return std::unexpected(focused.error());
        return {};
    }
    if (model_ready_now(*app.state)) {
        spawn([app] { warm_chat_prompt(app); });
    }
    auto built = build_chat_window(app);
    if (!built) return std::unexpected(built.error());
    // Another chat window appeared during the retries, so the steps for a newly built one are
    // skipped.
    if (!*built) return {};

    app.state->llm.chat_bar_open = true;
    llm::touch_last_use(app.state->llm);
    place_chat_window(pet);
    if (auto shown = pet.shell->show(pet::kChatWindow); !shown) return std::unexpected(shown.error());
    // Only logged, unlike the refusal for an existing window: returning here would skip the
    // generation and the idle timer below.
    if (auto focused = pet.shell->focus(pet::kChatWindow); !focused)
        log_warn(kChatLog, "focus della chat: {}", focused.error());
    pet::set_pet_anim(pet, pet::Anim::Listen, pet::Facing::Keep, std::nullopt);

    std::uint64_t generation = 0;
    {
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        generation = ++session.generation;
        session.last_activity = pet.clock->now();
    }
    chat_idle_timer(app, generation);
    return {};
}

std::expected<void, std::string> close_chat_bar(const ChatApp& app) {
    const pet::PetApp& pet = *app.pet;
    // Must come before the reset: the stop token lives in the bar's state, and once that is
    // replaced the search could no longer be stopped from there.
    stop_file_search();
    reset_chat_bar();
    drop_transient_exchanges();
    if (pet.shell->window_exists(pet::kChatWindow)) {
        if (auto closed = pet.shell->close(pet::kChatWindow); !closed) return std::unexpected(closed.error());
        log_info(kChatLog, "chat: barra chiusa");
    }
    app.state->llm.chat_bar_open = false;
    // Only the listening pose is ended; a different animation goes on undisturbed.
    if (pet.state->with([](pet::PetFields& f) { return f.anim; }) == pet::Anim::Listen)
        pet::set_pet_anim(pet, pet::Anim::Idle, pet::Facing::Keep, std::nullopt);
    return {};
}

std::expected<void, std::string> chat_resize(const pet::PetApp& pet, double height) {
    if (!pet.shell->window_exists(pet::kChatWindow)) return {};
    // A request for 500 points becomes 376, one for 20 becomes 56. The clamp alone would let NaN
    // through, hence the finite test.
    const double h = std::isfinite(height) ? std::clamp(height, kChatBarHeight, kChatMaxHeight) : kChatBarHeight;
    const auto place = placement_for(pet, pet::PixelSize{static_cast<std::uint32_t>(kChatWidth * 2),
                                                          static_cast<std::uint32_t>(h * 2)});
    if (!place) {
        if (auto resized = pet.shell->resize(pet::kChatWindow, kChatWidth, h); !resized)
            return std::unexpected(resized.error());
        return {};
    }
    // Size and position change in one call, because growth goes upwards: from 56 to 376 points the
    // top edge rises by 320 points, unless the screen's top stops it, while the bottom stays put.
    if (auto changed = pet.shell->resize_and_move(pet::kChatWindow, kChatWidth, h, static_cast<double>(place->bar_x) * 0.5,
                                                  static_cast<double>(place->bar_y) * 0.5);
        !changed)
        return std::unexpected(changed.error());
    if (pet.shell->window_exists(pet::kBubbleWindow)) move_logged(pet, pet::kBubbleWindow, place->bubble_x, place->bubble_y);
    return {};
}

void chat_idle_timer(const ChatApp& app, std::uint64_t generation) {
    app.pet->clock->after(kIdleCheck, [app, generation] { idle_check(app, generation); });
}

}  // namespace brivo::chat

namespace brivo::chat {

std::expected<void, std::string> toggle_chat_bar(const ChatApp& app) {
    if (app.pet->shell->window_exists(pet::kChatWindow)) return close_chat_bar(app);
    return open_chat_window(app);
}

}  // namespace brivo::chat
