// The rules the X11 platform applies to other programs' windows: the visible
// frame (manager decorations added, a client-side shadow taken off) and what
// counts as full screen (a window merely maximised does not).
// GoogleTest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "desktop/linux/x11_queries.h"

namespace brivo::desktop::x11 {
namespace {

TEST(X11Windows, TheVisibleFrameAddsTheManagersDecorationsAndTakesOffAClientShadow) {
    // A window the manager decorates: 4 px sides, a 30 px title bar.
    const DeviceWindow decorated = visible_frame(104, 130, 800, 600, side_widths({4, 4, 30, 4}), {});
    EXPECT_EQ(decorated.x, 100);
    EXPECT_EQ(decorated.y, 100);
    EXPECT_EQ(decorated.width, 808);
    EXPECT_EQ(decorated.height, 634);
    // A client-side-decorated window: its X window holds a 23 px shadow left and
    // right, 18 above and 28 below; the pet must stand on the visible top, 18 px lower.
    const DeviceWindow shadowed = visible_frame(200, 100, 846, 646, {}, side_widths({23, 23, 18, 28}));
    EXPECT_EQ(shadowed.x, 223);
    EXPECT_EQ(shadowed.y, 118);
    EXPECT_EQ(shadowed.width, 800);
    EXPECT_EQ(shadowed.height, 600);
    // A property too short counts as none; a shadow wider than the window leaves zero size.
    EXPECT_EQ(visible_frame(0, 0, 10, 10, side_widths({5, 5}), {}).width, 10);
    EXPECT_EQ(visible_frame(0, 0, 10, 10, {}, side_widths({8, 8, 8, 8})).width, 0);
}

TEST(X11Windows, OnlyAWindowCoveringItsMonitorThatIsNotMerelyMaximisedIsFullScreen) {
    const std::vector<DeviceScreen> screens{{{0, 0, 1440, 900}, {0, 0, 1440, 900}},
                                            {{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}}};
    struct Case {
        const char* name;
        DeviceWindow window;
        bool full;
    };
    const Case cases[] = {
        {"covers the first monitor", {1, 0, 0, 1440, 900, false}, true},
        {"one point off on each side", {1, 1, -1, 1439, 901, false}, true},
        {"two points narrower", {1, 0, 0, 1438, 900, false}, false},
        {"covers the second monitor", {1, 1440, 0, 1920, 1080, false}, true},
        {"maximised by the manager on a monitor without panels", {1, 0, 0, 1440, 900, true}, false},
        {"centre outside every monitor", {1, 5000, 0, 1440, 900, false}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(covers_its_screen(c.window, screens, 1.0), c.full) << c.name;
}

}  // namespace
}  // namespace brivo::desktop::x11
