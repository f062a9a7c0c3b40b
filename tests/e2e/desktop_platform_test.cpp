// The Linux desktop platform against a real X server: Xvfb with openbox, windows
// of another program (desktop_window_helper), xdotool for input.
#include "desktop_file_manager.h"
#include "desktop_x11_requests.h"
#include "support/session.h"
#include "support/wait.h"

#include "desktop/linux/gdk_shell.h"
#include "desktop/linux/linux_platform.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using desktop::Rect;
using desktop::Screen;
namespace fs = std::filesystem;

const desktop::LinuxPlatform& platform() {
    return desktop::linux_platform();
}

// Xvfb's screen: 1600 by 900 device pixels at scale 1, so 3200 by 1800 doubled points.
const DisplayOptions DISPLAY_OPTIONS{.openbox = true, .screen = "1600x900x24"};
const Rect WHOLE_SCREEN{0, 0, 3200, 1800};

bool setup_done = false;

void set_up_platform() {
    if (setup_done) return;
    platform().setup_app(desktop::ShellHandle{[]() -> std::expected<double, std::string> { return 1.0; }});
    setup_done = true;
}

class DesktopPlatformTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Display& display = shared_display(DISPLAY_OPTIONS);
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", display.bus_address().c_str(), 1);
        std::string pattern = (fs::temp_directory_path() / "brivo-e2e-apps-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        apps_root = pattern;
        install_recorder_application(apps_root);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(apps_root, ec);
    }

    // What the default application was started with, once it ran.
    static std::string recorded(const fs::path& file) {
        std::string text;
        eventually([&] { return fs::exists(file); });
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), {});
        fs::remove(file);
        return text;
    }

    static inline fs::path apps_root;

    // Opens a window of another program and gives its X id once it is shown (0 when
    // it never is): generous, since a busy machine makes the server and openbox slow.
    std::uint64_t open_window(Session& session, std::vector<std::string> args) {
        Process& helper = session.launch({.args = std::move(args), .program = BRIVO_DESKTOP_WINDOW_HELPER});
        const auto line = helper.wait_for_line(60s);
        return line ? std::strtoull(line->c_str(), nullptr, 10) : 0;
    }

    bool xdotool(Session& session, std::vector<std::string> args) {
        const Finished run = session.run({.args = std::move(args), .program = "xdotool"});
        EXPECT_TRUE(run.clean()) << "xdotool: " << run.describe();
        return run.clean();
    }
};

TEST_F(DesktopPlatformTest, ScreensAreUnknownBeforeSetup) {
    if (setup_done) GTEST_SKIP() << "set up by an earlier test";
    EXPECT_TRUE(platform().list_screens().empty());
    EXPECT_TRUE(platform().work_areas().empty());
    EXPECT_EQ(platform().nearest_screen(10, 10), std::nullopt);
    EXPECT_EQ(platform().primary_work_area(), std::nullopt);
    set_up_platform();
    EXPECT_FALSE(platform().list_screens().empty());
}

TEST_F(DesktopPlatformTest, ScreensAndWorkAreaAreWhatTheServerWasStartedWith) {
    set_up_platform();
    EXPECT_EQ(platform().list_screens(), (std::vector<Screen>{{WHOLE_SCREEN, WHOLE_SCREEN}}));
    EXPECT_EQ(platform().primary_work_area(), WHOLE_SCREEN);
    EXPECT_EQ(platform().nearest_screen(-500, 9000), WHOLE_SCREEN);

    // A panel of 50 pixels along the bottom takes 100 doubled points off the work area.
    Session session;
    ASSERT_NE(open_window(session, {"0", "850", "1600", "50", "--dock-bottom", "50"}), 0u);
    const Rect without_panel{0, 0, 3200, 1700};
    EXPECT_TRUE(eventually([&] { return platform().primary_work_area() == without_panel; }))
        << desktop::debug_text(platform().primary_work_area().value_or(Rect{}));
    EXPECT_EQ(platform().work_areas(), std::vector<Rect>{without_panel});
    const auto screens = platform().list_screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, WHOLE_SCREEN);
    // The panel is no normal window.
    EXPECT_EQ(platform().front_window(), std::nullopt);
}

TEST_F(DesktopPlatformTest, AWindowOfAnotherProgramBecomesTheFrontWindowWithItsBounds) {
    set_up_platform();
    Session session;
    const std::uint64_t plain = open_window(session, {"100", "80", "400", "300", "--undecorated"});
    ASSERT_NE(plain, 0u);
    const Rect plain_rect{200, 160, 800, 600};
    EXPECT_TRUE(eventually([&] {
        auto front = platform().front_window();
        return front && front->number == plain && front->rect() == plain_rect;
    })) << desktop::debug_text(platform().front_window_rect().value_or(Rect{}));
    EXPECT_EQ(platform().front_window_rect(), plain_rect);
    EXPECT_FALSE(platform().front_window_is_fullscreen());
    EXPECT_EQ(platform().window_bounds_by_id(plain), plain_rect);

    // A decorated window opened later is in front; its bounds hold the title bar.
    const std::uint64_t framed = open_window(session, {"700", "300", "500", "400"});
    ASSERT_NE(framed, 0u);
    ASSERT_TRUE(eventually([&] {
        auto front = platform().front_window();
        return front && front->number == framed;
    }));
    const Rect framed_rect = *platform().front_window_rect();
    EXPECT_GT(framed_rect.height, 800u);
    EXPECT_GE(framed_rect.width, 1000u);
    EXPECT_LE(framed_rect.x, 1400);
    EXPECT_LE(framed_rect.y, 600);
    EXPECT_EQ(platform().window_bounds_by_id(plain), plain_rect);

    // Windows of this process itself (the pet's, the bubble's) never count.
    OwnWindow own;
    ASSERT_NE(own.id(), 0u);
    ASSERT_TRUE(eventually([&] { return own.viewable(); })) << "openbox never mapped the window";
    EXPECT_EQ(platform().window_bounds_by_id(own.id()), std::nullopt);
    const auto front = platform().front_window();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->number, framed);

    EXPECT_EQ(platform().window_bounds_by_id(0), std::nullopt);
    EXPECT_EQ(platform().window_bounds_by_id(0x100000000ull), std::nullopt);
}

TEST_F(DesktopPlatformTest, AClosedWindowHasNoBounds) {
    set_up_platform();
    auto session = std::make_unique<Session>();
    const std::uint64_t window = open_window(*session, {"50", "50", "200", "200"});
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(eventually([&] { return platform().window_bounds_by_id(window).has_value(); }));
    session.reset();  // ends the helper
    EXPECT_TRUE(eventually([&] { return !platform().window_bounds_by_id(window).has_value(); }));
}

TEST_F(DesktopPlatformTest, FullScreenIsSeenWhenTheWindowFillsItsScreen) {
    set_up_platform();
    Session session;
    const std::uint64_t window = open_window(session, {"200", "200", "600", "400"});
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(eventually([&] {
        auto front = platform().front_window();
        return front && front->number == window;
    }));
    ASSERT_TRUE(request_fullscreen(window, true));
    EXPECT_TRUE(eventually([&] { return platform().front_window_is_fullscreen(); }));
    EXPECT_EQ(platform().front_window(), std::nullopt);
    EXPECT_EQ(platform().front_window_rect(), std::nullopt);
    EXPECT_EQ(platform().window_bounds_by_id(window), WHOLE_SCREEN);

    ASSERT_TRUE(request_fullscreen(window, false));
    EXPECT_TRUE(eventually([&] {
        auto front = platform().front_window();
        return !platform().front_window_is_fullscreen() && front && front->number == window;
    }));
}

// The pet asks for the monitors and the front window every few seconds: while
// nothing changes, the answers come from what the server last said, without a
// request; a change the server reports is read at the next question.
TEST_F(DesktopPlatformTest, NothingIsAskedOfTheServerWhileNothingChanges) {
    set_up_platform();
    Session session;
    const std::uint64_t window = open_window(session, {"300", "200", "500", "300"});
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(eventually([&] {
        auto front = platform().front_window();
        return front && front->number == window;
    }));
    // Openbox may still be settling the new window: wait for a quiet spell.
    ASSERT_TRUE(eventually([&] {
        platform().front_window_is_fullscreen();
        platform().list_screens();
        const std::uint64_t before = desktop::x11_requests_sent();
        std::this_thread::sleep_for(200ms);
        platform().front_window_is_fullscreen();
        platform().list_screens();
        return desktop::x11_requests_sent() == before;
    })) << "the platform keeps asking the server";
    const std::uint64_t quiet = desktop::x11_requests_sent();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(platform().front_window_is_fullscreen());
        EXPECT_EQ(platform().front_window()->number, window);
        EXPECT_EQ(platform().list_screens(), (std::vector<Screen>{{WHOLE_SCREEN, WHOLE_SCREEN}}));
    }
    EXPECT_EQ(desktop::x11_requests_sent(), quiet);

    ASSERT_TRUE(request_fullscreen(window, true));
    EXPECT_TRUE(eventually([&] { return platform().front_window_is_fullscreen(); }));
    EXPECT_GT(desktop::x11_requests_sent(), quiet);
    ASSERT_TRUE(request_fullscreen(window, false));
    EXPECT_TRUE(eventually([&] { return !platform().front_window_is_fullscreen(); }));
}

TEST_F(DesktopPlatformTest, IdleTimeGrowsAndResetsWhenTheMouseMoves) {
    set_up_platform();
    Session session;
    // xdotool's events reach the server on its own connection: the server may read
    // ours first, so each effect is waited for.
    const desktop::Point moved{642, 246};
    ASSERT_TRUE(xdotool(session, {"mousemove", "10", "10"}));
    EXPECT_TRUE(eventually([] { return platform().cursor_position() == desktop::Point{20, 20}; }));
    EXPECT_LT(platform().user_idle_seconds().value_or(999), 2u);
    EXPECT_TRUE(eventually([] { return platform().user_idle_seconds().value_or(0) >= 2; }))
        << platform().user_idle_seconds().value_or(999);
    ASSERT_TRUE(xdotool(session, {"mousemove", "321", "123"}));
    EXPECT_TRUE(eventually([&] { return platform().cursor_position() == moved; }));
    const auto idle = platform().user_idle_seconds();
    ASSERT_TRUE(idle);
    EXPECT_LT(*idle, 2u);
    EXPECT_LE(platform().idle_seconds_or_zero() - *idle, 1u);

    EXPECT_FALSE(platform().left_button_down());
    ASSERT_TRUE(xdotool(session, {"mousedown", "1"}));
    EXPECT_TRUE(eventually([] { return platform().left_button_down(); }));
    ASSERT_TRUE(xdotool(session, {"mouseup", "1"}));
    EXPECT_TRUE(eventually([] { return !platform().left_button_down(); }));
}

TEST_F(DesktopPlatformTest, TheDisplayLinkTicksAtTheRefreshRate) {
    set_up_platform();
    EXPECT_FALSE(platform().wait_display_frame());
    platform().set_display_link_running(true);
    // Xvfb's mode carries no timings, so the link runs at the 60 Hz it falls back on.
    // What is measured is the fastest stretch of kStretch intervals between ticks the
    // test saw, which a busy machine cannot shorten: the link never schedules two
    // ticks closer than one interval, and a late or missed sighting costs at most two
    // intervals of a stretch, so a stretch is never below (kStretch - 2) / kStretch of
    // the interval, which is still above the bound for 72 Hz. Load only lengthens
    // stretches, and a calm third of a second comes by soon, so ticks are taken until
    // one stretch is as fast as a 50 Hz link's or 30 s have passed. A wait that saw
    // no tick for 100 ms drops the link, which is then started again (as the engine
    // does), and a stretch never spans such a restart.
    constexpr std::size_t kStretch = 20;
    const double fast_enough_ms = 1000.0 / 50.0;
    std::vector<std::chrono::steady_clock::time_point> run;  // ticks since the last start
    double fastest_ms = std::numeric_limits<double>::infinity();
    std::size_t stretches = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fastest_ms >= fast_enough_ms && std::chrono::steady_clock::now() < deadline) {
        if (!platform().wait_display_frame()) {
            platform().set_display_link_running(true);
            run.clear();
            continue;
        }
        run.push_back(std::chrono::steady_clock::now());
        if (run.size() <= kStretch) continue;
        const auto span = run.back() - run[run.size() - 1 - kStretch];
        fastest_ms = std::min(fastest_ms, std::chrono::duration<double, std::milli>(span).count() / kStretch);
        ++stretches;
    }
    ASSERT_GT(stretches, 0u) << "the display link hardly ticked";
    EXPECT_GT(fastest_ms, 1000.0 / 72.0);
    EXPECT_LT(fastest_ms, fast_enough_ms);
    platform().set_display_link_running(false);
    EXPECT_FALSE(platform().wait_display_frame());
}

std::string file_uri(const fs::path& path) {
    std::string uri = "file://";
    for (char c : path.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    return uri;
}

TEST_F(DesktopPlatformTest, RevealShowsTheFileSelectedInTheFileManager) {
    Session session;
    const fs::path file = session.tmp_dir() / "fattura 1.pdf";
    std::ofstream(file) << "%PDF";
    {
        FakeFileManager manager;
        ASSERT_TRUE(platform().reveal_path(file));
        EXPECT_EQ(manager.shown(), std::vector<std::string>{file_uri(file)});
    }
    // Without a file manager on the bus, the folder opens with its default application.
    fs::remove(recorder_arguments(apps_root));
    ASSERT_TRUE(platform().reveal_path(file));
    EXPECT_EQ(recorded(recorder_arguments(apps_root)), session.tmp_dir().string() + "\n");

    auto missing = platform().reveal_path(session.tmp_dir() / "gone.pdf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST_F(DesktopPlatformTest, OpeningHandsTheDefaultApplicationTheAddressAlone) {
    Session session;
    ::setenv("BRIVO_E2E_OWN_VARIABLE", "set-by-the-program", 1);
    desktop::note_program_environment("BRIVO_E2E_OWN_VARIABLE");
    const fs::path folder = session.tmp_dir() / "Riordinati; rm -rf x";
    fs::create_directories(folder);
    ASSERT_TRUE(platform().open_path(folder));
    // GIO hands a local file over as its path, in one argument, through no shell.
    EXPECT_EQ(recorded(recorder_arguments(apps_root)), folder.string() + "\n");
    const std::string environment = recorded(recorder_environment(apps_root));
    EXPECT_EQ(environment.find("BRIVO_E2E_OWN_VARIABLE"), std::string::npos);
    EXPECT_NE(environment.find("DISPLAY="), std::string::npos);

    ASSERT_TRUE(platform().open_url("https://example.org/licenze?lingua=it"));
    EXPECT_EQ(recorded(recorder_arguments(apps_root)), "https://example.org/licenze?lingua=it\n");

    auto missing = platform().open_path(session.tmp_dir() / "gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST_F(DesktopPlatformTest, TheProgramsShellHandleReadsGdksScale) {
    ::setenv("GDK_SCALE", "2", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const desktop::ShellHandle handle = desktop::gdk_shell_handle();
    ASSERT_TRUE(handle.scale_factor);
    EXPECT_EQ(handle.scale_factor(), 2.0);
}

}  // namespace
}  // namespace brivo::e2e
