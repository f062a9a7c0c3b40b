// A PetShell for tests: windows are records the test sets up, every operation is
// recorded, and any operation can be made to refuse ("refused: {op}").
//
// Moves and resizes change the recorded window (points x scale = device pixels),
// show and hide its visibility. Operation names for `refuse` and in the records:
// "visible", "position", "size", "scale", "show", "hide", "close", "move",
// "resize", "ignore_cursor", "focus", "emit", "restore". A build is recorded as "build" with
// its position (0, 0 when centred) and kept whole in `builds`; a built window is
// visible at once, and removing or closing it runs its destroyed callback. A window
// built again ("restore") is the one `declare` gave for its label, as it was then.
// `after_each_show` runs after every show and `before_each_hide` before every hide,
// outside the shell's lock: a test's time for what happens while a show or a hide
// waits for the main loop.
#pragma once

#include "pet_state/pet_shell.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brivo::pet {

struct FakeWindow {
    bool visible = false;
    DevicePoint position;
    DeviceSize size;
    double scale = 1;
    bool ignores_cursor = false;
    bool page_listening = true;  // the page listens for every event
};

struct ShellCall {
    std::string op;
    std::string label;
    double a = 0;  // x or width (points), or the flag of ignore_cursor
    double b = 0;  // y or height (points)
    bool operator==(const ShellCall&) const = default;
};

struct SentEvent {
    std::string name;
    std::string payload;
    bool operator==(const SentEvent&) const = default;
};

class FakePetShell final : public PetShell {
public:
    void add_window(std::string label, FakeWindow window);
    void remove_window(std::string_view label);
    std::optional<FakeWindow> window(std::string_view label);
    void refuse(std::string op, bool refused = true);
    // Like a window manager that keeps windows partly on screen: a move leaves at
    // least `margin` points of the window inside [left, right) points.
    void keep_on_screen(double left, double right, double margin);
    // Runs after every move, outside the shell's lock: a test's time for a window
    // manager that is slow to answer.
    void after_each_move(std::function<void()> action);
    void after_each_show(std::function<void()> action);
    void before_each_hide(std::function<void()> action);
    // What a window declared at start looks like when it is built again.
    void declare(std::string label, FakeWindow window);
    // The next `count` builds fail: label still in use, or another shell error.
    void refuse_builds(int count, bool label_in_use = true);
    std::vector<shell::WindowBuild> builds();

    std::vector<ShellCall> calls();
    std::vector<ShellCall> calls_of(std::string_view op);
    std::vector<SentEvent> events();
    std::vector<std::string> payloads_of(std::string_view event);
    void clear_records();

    bool window_exists(std::string_view label) override;
    ShellAnswer<bool> window_visible(std::string_view label) override;
    ShellAnswer<DevicePoint> outer_position(std::string_view label) override;
    ShellAnswer<DeviceSize> outer_size(std::string_view label) override;
    ShellAnswer<double> scale_factor(std::string_view label) override;
    ShellAnswer<void> show(std::string_view label) override;
    ShellAnswer<void> hide(std::string_view label) override;
    ShellAnswer<void> close(std::string_view label) override;
    ShellAnswer<void> move(std::string_view label, double x_points, double y_points) override;
    ShellAnswer<void> resize(std::string_view label, double width_points, double height_points) override;
    ShellAnswer<void> set_ignore_cursor_events(std::string_view label, bool ignore) override;
    ShellAnswer<void> focus(std::string_view label) override;
    bool page_listens(std::string_view label, std::string_view event) override;
    std::expected<void, BuildRefusal> build_window(const shell::WindowBuild& build) override;
    ShellAnswer<void> restore_declared_window(std::string_view label) override;
    ShellAnswer<void> emit(std::string_view event, std::string payload_json) override;

private:
    // Records the call; the refusal or missing-window error, or the window to act on.
    std::expected<FakeWindow*, std::string> begin(std::string_view op, std::string_view label, double a = 0,
                                                  double b = 0);

    std::mutex mutex_;
    std::map<std::string, FakeWindow, std::less<>> windows_;
    std::set<std::string, std::less<>> refused_;
    std::optional<std::array<double, 3>> keep_on_screen_;  // left, right, margin (points)
    std::vector<ShellCall> calls_;
    std::vector<SentEvent> events_;
    std::vector<shell::WindowBuild> builds_;
    std::map<std::string, std::function<void()>, std::less<>> on_destroyed_;
    std::function<void()> after_move_;
    std::function<void()> after_show_;
    std::function<void()> before_hide_;
    std::map<std::string, FakeWindow, std::less<>> declared_;
    int refused_builds_ = 0;
    bool refused_builds_in_use_ = true;

    // Takes the destroyed callback of a window going away (run it unlocked).
    std::function<void()> take_destroyed(std::string_view label);
};

}  // namespace brivo::pet
