#include "desktop/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace brivo::desktop {
namespace {

namespace fs = std::filesystem;

TEST(FakePlatformTest, ServesTheScriptedScreensAndWindows) {
    FakePlatform fake;
    const DesktopPlatform& platform = fake;
    EXPECT_EQ(platform.nearest_screen(0, 0), std::nullopt);
    fake.update([](FakeScript& s) {
        // Each screen is its full area followed by its work area, and the first one listed serves
        // as the primary.
        s.screens = {{{0, 0, 3840, 2160}, {0, 0, 3840, 2100}}, {{3840, 0, 2560, 1440}, {3840, 60, 2560, 1380}}};
        s.front_window = WindowBounds{100, 200, 800, 600, 42};
        s.windows[42] = Rect{100, 200, 800, 600};
    });
    // The point lies on the second screen, above its work area, which starts at y 60. The answer
    // is still that screen's work area, not its full bounds.
    EXPECT_EQ(platform.nearest_screen(5000, 10), (Rect{3840, 60, 2560, 1380}));
    EXPECT_EQ(platform.primary_work_area(), (Rect{0, 0, 3840, 2100}));
    EXPECT_EQ(platform.front_window_rect(), (Rect{100, 200, 800, 600}));
    EXPECT_FALSE(platform.front_window_is_fullscreen());
    EXPECT_EQ(platform.window_bounds_by_id(42), (Rect{100, 200, 800, 600}));
    // An id missing from the scripted windows gives no value.
    EXPECT_EQ(platform.window_bounds_by_id(0), std::nullopt);

    fake.update([](FakeScript& s) { s.front_fullscreen = true; });
    EXPECT_TRUE(platform.front_window_is_fullscreen());
    // The window scripted earlier is still set, but a fullscreen front window is not reported as
    // an ordinary one.
    EXPECT_EQ(platform.front_window(), std::nullopt);
}

TEST(FakePlatformTest, TheDisplayLinkHandsOutScriptedFramesThenFallsSilent) {
    FakePlatform fake;
    const DesktopPlatform& platform = fake;
    EXPECT_FALSE(platform.wait_display_frame());
    fake.update([](FakeScript& s) { s.frames = 2; });
    platform.set_display_link_running(true);
    EXPECT_TRUE(platform.wait_display_frame());
    EXPECT_TRUE(platform.wait_display_frame());
    // The two scripted frames are used up, so this wait fails and also turns the link off.
    EXPECT_FALSE(platform.wait_display_frame());
    EXPECT_FALSE(fake.script().link_running);
    // Only calls to set_display_link_running are listed; the link going off by itself adds no
    // entry.
    EXPECT_EQ(fake.script().link_requests, std::vector<bool>{true});
}

TEST(FakePlatformTest, ActionsAreRecordedOrFailAsScripted) {
    FakePlatform fake;
    const DesktopPlatform& platform = fake;
    EXPECT_TRUE(platform.open_path("/tmp/a.pdf"));
    EXPECT_TRUE(platform.reveal_path("/tmp/b.pdf"));
    EXPECT_TRUE(platform.move_to_trash("/tmp/c.pdf"));
    // A copy of the script, so it keeps showing the three successful actions whatever is changed
    // afterwards.
    const FakeScript done = fake.script();
    EXPECT_EQ(done.opened_paths, std::vector<fs::path>{"/tmp/a.pdf"});
    EXPECT_EQ(done.revealed_paths, std::vector<fs::path>{"/tmp/b.pdf"});
    EXPECT_EQ(done.trashed_paths, std::vector<fs::path>{"/tmp/c.pdf"});

    // From here on, opening and trashing fail with these errors, and the idle time has no value,
    // which idle_seconds_or_zero() turns into 0.
    fake.update([](FakeScript& s) {
        s.open_error = IoError::other("nessuna applicazione");
        s.trash_error = IoError{ENOTSUP, "cestino assente"};
        s.idle_seconds.reset();
    });
    EXPECT_EQ(platform.open_url("https://example.org").error().detail, "nessuna applicazione");
    EXPECT_EQ(platform.move_to_trash("/tmp/d.pdf").error().code, ENOTSUP);
    EXPECT_EQ(platform.idle_seconds_or_zero(), 0u);
    EXPECT_TRUE(platform.reserved_list("x").empty());
    EXPECT_FALSE(platform.reserved_flag("x"));
}

TEST(FakePlatformTest, HardwareKeepsTheGpuOnlyWhenAsked) {
    FakePlatform fake;
    fake.update([](FakeScript& s) { s.hardware.gpu = GpuInfo{"GPU", 1, true}; });
    EXPECT_TRUE(fake.probe_hardware(true).gpu);
    // The scripted GPU is left out of this answer only because the argument is false.
    EXPECT_FALSE(fake.probe_hardware(false).gpu);
    // 16 GiB, the amount a script holds when the test sets none. The shift is done in 64 bits
    // because the result does not fit in 32.
    EXPECT_EQ(fake.probe_hardware(false).total_ram, 16ull << 30);
}

}  // namespace
}  // namespace brivo::desktop
