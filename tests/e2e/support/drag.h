// Real GTK drags from the probe's drag source, made with xdotool as a hand would.
//
// The program under test runs the source itself and, on a busy machine, sees the
// pointer late. GTK starts a drag where the button went down and moves it only on
// motion that comes after the start: moves the program read before it started the
// drag are lost, and the drag waits where it began. And GTK drops only on a target
// that has answered the drag's last place; a release before that cancels the drag.
// So a drag waits for the program twice: the drag has begun before the pointer heads
// anywhere, and a drop's target has taken it before the button goes up.
#pragma once

#include "support/probe_client.h"
#include "support/session.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brivo::e2e {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// Where a drop is meant to land: a point, and the X id of the window that must take
// it there (0: whichever window is there).
struct DropTarget {
    ScreenPoint point;
    std::uint64_t window = 0;
};

class ProbeDrag {
public:
    ProbeDrag(Session& session, ProbeClient& probe) : session_(session), probe_(probe) {}

    // A 64 by 64 source window at (x, y) offering `paths` (each a path, or {"hex": ...}
    // for a name that is not UTF-8); its centre once it is on the screen. With
    // `end_page_at_drop` (a window's label) the source ends that window's page as the
    // drop asks for the files.
    std::optional<ScreenPoint> source(const nlohmann::json& paths, int x, int y,
                                      const std::string& end_page_at_drop = {});
    // Presses at `at` (on the source) and moves past GTK's drag threshold; true once
    // the drag has begun.
    bool begin(ScreenPoint at);
    // Moves through `points`, a step at a time.
    void move_through(const std::vector<ScreenPoint>& points);
    // True once letting go would drop: the target under the pointer took the drag.
    bool accepted();
    // The same, and the window that took it is `window`; false when another took it.
    bool accepted_by(std::uint64_t window);
    // The X id of the window under the drag now (0: none).
    std::uint64_t target();
    void release();
    // True once no drag is under way (a cancelled one lasts until its icon is away).
    bool ended();

private:
    bool state_is(const char* key, bool value);
    void xdotool(std::vector<std::string> args);

    Session& session_;
    ProbeClient& probe_;
};

// A real GTK drag of `paths` from the probe's drag source (near the screen's top-left
// corner) to `target`, a step at a time as a hand would, let go once the window under
// `target` took the drag; the page of the window labelled `end_page_at_drop`, if
// any, dies as the drop lands.
void drag_and_drop(Session& session, ProbeClient& probe, const nlohmann::json& paths, ScreenPoint target,
                   const std::string& end_page_at_drop = {});

// The same towards the place `aim` gives, let go once its window took the drag. A
// window that moves (the chat bar grows upwards as its panel fills) can leave the
// drag over another one: `aim` is then asked again and the drag moves there.
void drag_and_drop(Session& session, ProbeClient& probe, const nlohmann::json& paths,
                   const std::function<DropTarget()>& aim, const std::string& end_page_at_drop = {});

}  // namespace brivo::e2e
