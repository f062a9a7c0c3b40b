/*
 * Makes a drag by joining two channels: xdotool moves the pointer and works the button, while the
 * probe's drag_state tells how far the drag has come. drag_and_drop keeps the order source, begin,
 * move_through, accepted and release, and polls the state between them because the program follows
 * the pointer with a delay. When a particular window must take the drop, that is checked before
 * the button goes up, and the place is asked for again if needed.
 */
#include "support/drag.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace brivo::e2e {

using namespace std::chrono_literals;
using nlohmann::json;

std::optional<ScreenPoint> ProbeDrag::source(const json& paths, int x, int y, const std::string& end_page_at_drop) {
    json request{{"op", "drag_source"}, {"paths", paths}, {"x", x}, {"y", y}, {"size", 64}};
    if (!end_page_at_drop.empty()) request["end_page_at_drop"] = end_page_at_drop;
    const auto answer = probe_.request(request);
    if (!answer.ok) {
        ADD_FAILURE() << "no drag source: " << answer.error;
        return std::nullopt;
    }
    return ScreenPoint{answer.value["x"].get<int>(), answer.value["y"].get<int>()};
}

bool ProbeDrag::begin(ScreenPoint at) {
    xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
    xdotool({"mousedown", "1"});
    // GTK's threshold is 8 pixels; the source is 64 wide, so this stays on it.
    xdotool({"mousemove", std::to_string(at.x + 12), std::to_string(at.y + 12)});
    return state_is("dragging", true);
}

void ProbeDrag::move_through(const std::vector<ScreenPoint>& points) {
    for (const auto& [x, y] : points) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(50ms);  // the pace of a hand; nothing waits on it
    }
}

bool ProbeDrag::accepted() { return state_is("accepted", true); }

// Both values are read from one answer, so they belong to the same moment. When another window
// holds the drag, the full 20 s pass before this returns false.
bool ProbeDrag::accepted_by(std::uint64_t window) {
    return eventually(
        [&] {
            const auto state = probe_.request({{"op", "drag_state"}});
            return state.ok && state.value.value("accepted", false) &&
                   state.value.value("target", std::uint64_t{0}) == window;
        },
        20s, 50ms);
}

// A failed request also gives 0, the value for no window.
std::uint64_t ProbeDrag::target() {
    const auto state = probe_.request({{"op", "drag_state"}});
    return state.ok ? state.value.value("target", std::uint64_t{0}) : 0;
}

void ProbeDrag::release() { xdotool({"mouseup", "1"}); }

bool ProbeDrag::ended() { return state_is("dragging", false); }

bool ProbeDrag::state_is(const char* key, bool value) {
    return eventually(
        [&] {
            const auto state = probe_.request({{"op", "drag_state"}});
            // The default is the opposite of the wanted value, so an answer without the key never
            // counts as a match, whether true or false is awaited.
            return state.ok && state.value.value(key, !value) == value;
        },
        60s, 50ms);
}

void ProbeDrag::xdotool(std::vector<std::string> args) {
    const Finished run = session_.run({.args = std::move(args), .program = "xdotool"});
    EXPECT_TRUE(run.clean()) << "xdotool: " << run.describe();
}

// Window 0 turns off the check of which window took the drag, and the aim gives the same point
// each time.
void drag_and_drop(Session& session, ProbeClient& probe, const json& paths, ScreenPoint target,
                   const std::string& end_page_at_drop) {
    drag_and_drop(session, probe, paths, [target] { return DropTarget{target, 0}; }, end_page_at_drop);
}

void drag_and_drop(Session& session, ProbeClient& probe, const json& paths, const std::function<DropTarget()>& aim,
                   const std::string& end_page_at_drop) {
    ProbeDrag drag(session, probe);
    // An earlier drag may still be ending. Its state would read as dragging, and begin() would
    // take it for the new one.
    ASSERT_TRUE(drag.ended()) << "the drag before never ended";
    const auto source = drag.source(paths, 40, 40, end_page_at_drop);
    ASSERT_TRUE(source);
    ASSERT_TRUE(drag.begin(*source)) << "the drag never began";
    // Asked only now that the drag is under way, so that the place is as fresh as possible.
    DropTarget target = aim();
    std::vector<ScreenPoint> steps;
    // Multiplying before dividing makes the last step land exactly on the target: from x 72 to 972
    // the first step goes to 147 and the twelfth to 972.
    for (int step = 1; step <= 12; ++step)
        steps.push_back({source->x + (target.point.x - source->x) * step / 12,
                         source->y + (target.point.y - source->y) * step / 12});
    // Gives one more motion when the pointer has already reached the target.
    steps.push_back({target.point.x + 2, target.point.y + 2});
    drag.move_through(steps);
    ASSERT_TRUE(drag.accepted()) << "the window at " << target.point.x << "," << target.point.y
                                 << " never took the drag";
    // With window 0 the loop is skipped. Otherwise the drag may be aimed anew three times; when
    // the fourth check fails too, the assertion ends the test's drop before the button is
    // released.
    for (int aimed = 1; target.window != 0 && !drag.accepted_by(target.window); ++aimed) {
        ASSERT_LT(aimed, 4) << "window " << drag.target() << " took the drag meant for window " << target.window
                            << " at " << target.point.x << "," << target.point.y;
        target = aim();
        drag.move_through({{target.point.x, target.point.y}, {target.point.x + 2, target.point.y + 2}});
    }
    drag.release();
}

}  // namespace brivo::e2e
