/*
 * Plays the window shell in memory: one mutex guards the windows, the refusals, the records and
 * the callbacks. Most window operations pass through begin, which records the call and then yields
 * an error or the window, and act, which applies the change or reads the value. Builds, restores
 * and emits keep their own records because they do not start from an existing window. Callbacks
 * are taken or copied under the lock and run after it is released, so they may call the shell
 * again.
 */
#include "pet_state/fake/fake_pet_shell.h"

#include <fmt/core.h>

#include <algorithm>
#include <type_traits>

namespace brivo::pet {
namespace {

// Applies `fn` to the window when `begin` found it.
template <typename F>
auto act(std::expected<FakeWindow*, std::string> window, F fn) -> ShellAnswer<decltype(fn(nullptr))> {
    if (!window) return std::unexpected(window.error());
    // A void action gives no value to wrap, so it needs its own branch to return an empty success.
    if constexpr (std::is_void_v<decltype(fn(nullptr))>) {
        fn(*window);
        return {};
    } else {
        return fn(*window);
    }
}

}  // namespace

void FakePetShell::add_window(std::string label, FakeWindow window) {
    std::lock_guard lock(mutex_);
    windows_.insert_or_assign(std::move(label), window);
}

void FakePetShell::remove_window(std::string_view label) {
    // Filled under the lock and run after it: the mutex is not recursive, so a callback that asked
    // the shell anything from inside the block would lock it twice.
    std::function<void()> destroyed;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
        destroyed = take_destroyed(label);
    }
    if (destroyed) destroyed();
}

// Needs the lock held by the caller. The entry is erased as it is taken, so one registration runs
// at most once, even when the label is removed twice.
std::function<void()> FakePetShell::take_destroyed(std::string_view label) {
    const auto it = on_destroyed_.find(label);
    if (it == on_destroyed_.end()) return {};
    auto destroyed = std::move(it->second);
    on_destroyed_.erase(it);
    return destroyed;
}

void FakePetShell::refuse_builds(int count, bool label_in_use) {
    std::lock_guard lock(mutex_);
    // Replaces what was left of an earlier count instead of adding to it.
    refused_builds_ = count;
    refused_builds_in_use_ = label_in_use;
}

std::vector<shell::WindowBuild> FakePetShell::builds() {
    std::lock_guard lock(mutex_);
    return builds_;
}

ShellAnswer<void> FakePetShell::focus(std::string_view label) {
    std::lock_guard lock(mutex_);
    return act(begin("focus", label), [](FakeWindow*) {});
}

std::expected<void, BuildRefusal> FakePetShell::build_window(const shell::WindowBuild& build) {
    std::lock_guard lock(mutex_);
    // The build is recorded here, before any refusal, so failed attempts also show up in the calls
    // and in the builds.
    const auto [x, y] = build.position.value_or(std::pair{0.0, 0.0});
    calls_.push_back(ShellCall{"build", build.label, x, y});
    builds_.push_back(build);
    // Ordered refusals come before the check for an existing label and use up one of the count
    // each. After refuse_builds(2), two builds fail and the third is judged by its label alone.
    if (refused_builds_ > 0) {
        --refused_builds_;
        if (refused_builds_in_use_) {
            return std::unexpected(
                BuildRefusal{fmt::format("a window with label `{}` already exists", build.label), true});
        }
        return std::unexpected(BuildRefusal{"refused: build", false});
    }
    if (windows_.contains(build.label)) {
        return std::unexpected(BuildRefusal{fmt::format("a window with label `{}` already exists", build.label), true});
    }
    // The new window starts visible at scale 1, so its points and device pixels are the same
    // numbers until a test replaces the record.
    windows_.insert_or_assign(build.label, FakeWindow{true, {x, y}, {build.width, build.height}, 1});
    if (build.on_destroyed) on_destroyed_.insert_or_assign(build.label, build.on_destroyed);
    return {};
}

std::optional<FakeWindow> FakePetShell::window(std::string_view label) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

void FakePetShell::refuse(std::string op, bool refused) {
    std::lock_guard lock(mutex_);
    if (refused) {
        refused_.insert(std::move(op));
    } else {
        refused_.erase(op);
    }
}

void FakePetShell::keep_on_screen(double left, double right, double margin) {
    std::lock_guard lock(mutex_);
    keep_on_screen_ = std::array<double, 3>{left, right, margin};
}

std::vector<ShellCall> FakePetShell::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<ShellCall> FakePetShell::calls_of(std::string_view op) {
    std::lock_guard lock(mutex_);
    std::vector<ShellCall> found;
    for (const auto& call : calls_) {
        if (call.op == op) found.push_back(call);
    }
    return found;
}

std::vector<SentEvent> FakePetShell::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> FakePetShell::payloads_of(std::string_view event) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& sent : events_) {
        if (sent.name == event) found.push_back(sent.payload);
    }
    return found;
}

void FakePetShell::clear_records() {
    std::lock_guard lock(mutex_);
    // Windows, refusals, callbacks and the list of builds stay; a test can set up its scene, clear
    // the records and then look at what follows.
    calls_.clear();
    events_.clear();
}

// Called with the lock held.
std::expected<FakeWindow*, std::string> FakePetShell::begin(std::string_view op, std::string_view label, double a,
                                                            double b) {
    // Recorded before the checks, so a refused call or one for a missing window still counts as
    // made. The refusal is tested first and wins when both apply.
    calls_.push_back(ShellCall{std::string(op), std::string(label), a, b});
    if (refused_.contains(op)) return std::unexpected(fmt::format("refused: {}", op));
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(fmt::format("window `{}` not found", label));
    // Points into the map, so it may be used only while the caller still holds the lock.
    return &it->second;
}

// Neither recorded nor open to refusal, unlike the other questions about a window.
bool FakePetShell::window_exists(std::string_view label) {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

ShellAnswer<bool> FakePetShell::window_visible(std::string_view label) {
    std::lock_guard lock(mutex_);
    return act(begin("visible", label), [](FakeWindow* w) { return w->visible; });
}

ShellAnswer<DevicePoint> FakePetShell::outer_position(std::string_view label) {
    std::lock_guard lock(mutex_);
    return act(begin("position", label), [](FakeWindow* w) { return w->position; });
}

ShellAnswer<DeviceSize> FakePetShell::outer_size(std::string_view label) {
    std::lock_guard lock(mutex_);
    return act(begin("size", label), [](FakeWindow* w) { return w->size; });
}

ShellAnswer<double> FakePetShell::scale_factor(std::string_view label) {
    std::lock_guard lock(mutex_);
    return act(begin("scale", label), [](FakeWindow* w) { return w->scale; });
}

ShellAnswer<void> FakePetShell::show(std::string_view label) {
    std::unique_lock lock(mutex_);
    auto answer = act(begin("show", label), [](FakeWindow* w) { w->visible = true; });
    // Copied while locked, since another thread may replace it. It runs whatever the answer was,
    // so also after a refused show.
    const auto after = after_show_;
    lock.unlock();
    if (after) after();
    return answer;
}

void FakePetShell::after_each_show(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    after_show_ = std::move(action);
}

void FakePetShell::declare(std::string label, FakeWindow window) {
    std::lock_guard lock(mutex_);
    declared_.insert_or_assign(std::move(label), window);
}

ShellAnswer<void> FakePetShell::restore_declared_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    // Does not use begin, which would report a missing window as an error; here a missing window
    // is the case to be handled.
    calls_.push_back(ShellCall{"restore", std::string(label), 0, 0});
    if (refused_.contains("restore")) return std::unexpected(std::string("refused: restore"));
    // A window that still exists is left as it is, with its present position and visibility, and
    // the call succeeds.
    if (windows_.contains(label)) return {};
    const auto declared = declared_.find(label);
    if (declared == declared_.end()) return std::unexpected(fmt::format("window `{}` not found", label));
    // Stores a copy, so the declaration stays unchanged and can serve for another restore.
    windows_.insert_or_assign(std::string(label), declared->second);
    return {};
}

ShellAnswer<void> FakePetShell::hide(std::string_view label) {
    std::unique_lock lock(mutex_);
    const auto before = before_hide_;
    lock.unlock();
    // Runs before the hide is recorded or the window looked up. If the action removes the window,
    // the hide answers that it was not found.
    if (before) before();
    lock.lock();
    return act(begin("hide", label), [](FakeWindow* w) { w->visible = false; });
}

void FakePetShell::before_each_hide(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    before_hide_ = std::move(action);
}

ShellAnswer<void> FakePetShell::close(std::string_view label) {
    std::function<void()> destroyed;
    {
        std::lock_guard lock(mutex_);
        auto window = begin("close", label);
        if (!window) return std::unexpected(window.error());
        // The lookup cannot miss: begin has just found this label under the same lock.
        windows_.erase(windows_.find(label));
        destroyed = take_destroyed(label);
    }
    if (destroyed) destroyed();
    return {};
}

ShellAnswer<void> FakePetShell::move(std::string_view label, double x_points, double y_points) {
    std::unique_lock lock(mutex_);
    auto answer = act(begin("move", label, x_points, y_points), [&](FakeWindow* w) {
        double x = x_points;
        if (keep_on_screen_) {
            const auto [left, right, margin] = *keep_on_screen_;
            const double width = w->size.width / w->scale;
            // At least margin points of the window stay inside. With left 0, right 1000, margin 40
            // and a window 200 pixels wide at scale 2, the width is 100 points and x stays within
            // -60 to 960; a move to 1200 ends at 960, stored as 1920 pixels.
            x = std::clamp(x, left + margin - width, right - margin);
        }
        w->position = DevicePoint{x * w->scale, y_points * w->scale};
    });
    const auto after = after_move_;
    lock.unlock();
    if (after) after();
    return answer;
}

void FakePetShell::after_each_move(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    after_move_ = std::move(action);
}

ShellAnswer<void> FakePetShell::resize(std::string_view label, double width_points, double height_points) {
    std::lock_guard lock(mutex_);
    return act(begin("resize", label, width_points, height_points), [&](FakeWindow* w) {
        w->size = DeviceSize{width_points * w->scale, height_points * w->scale};
    });
}

ShellAnswer<void> FakePetShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
    std::lock_guard lock(mutex_);
    return act(begin("ignore_cursor", label, ignore ? 1 : 0), [ignore](FakeWindow* w) {
        w->ignores_cursor = ignore;
    });
}

bool FakePetShell::page_listens(std::string_view label, std::string_view) {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    // The event name plays no part: one flag answers for the whole page, and a missing window
    // listens to nothing.
    return found != windows_.end() && found->second.page_listening;
}

ShellAnswer<void> FakePetShell::emit(std::string_view event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    // The label field of the record carries the event name here. A refused emit leaves this record
    // but adds nothing to the events.
    calls_.push_back(ShellCall{"emit", std::string(event), 0, 0});
    if (refused_.contains("emit")) return std::unexpected(std::string("refused: emit"));
    events_.push_back(SentEvent{std::string(event), std::move(payload_json)});
    return {};
}

}  // namespace brivo::pet
