// The Linux platform where the system lacks what it asks for: this test process
// has no display (main.cpp unsets DISPLAY). Every operation gives its neutral
// outcome, and what would repeat on every call is logged once.
#include "desktop/linux/linux_platform.h"

#include "common/log.h"
#include "store/machine_id.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brivo::desktop {
namespace {

struct Log {
    std::vector<std::string> lines;
    // The callback holds this object's address and fills lines, so lines must be declared before
    // the capture and outlive it.
    ScopedLogCapture capture{[this](LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    }};
    // Matches by prefix, so a message can be counted without its variable ending; each comparison
    // adds 0 or 1.
    std::size_t count(std::string_view start) const {
        std::size_t n = 0;
        for (const auto& line : lines) n += line.starts_with(start);
        return n;
    }
};

// Each test is a start of its own: the platform's process-wide states as new.
class LinuxPlatformTest : public ::testing::Test {
protected:
    // The reset before a test keeps a message already logged by an earlier one from being held
    // back here; the one after it leaves no installed operations behind.
    LinuxPlatformTest() { reset_linux_platform_for_tests(); }
    ~LinuxPlatformTest() override { reset_linux_platform_for_tests(); }
};

TEST_F(LinuxPlatformTest, WithoutADisplayEveryScreenAndInputOperationIsNeutral) {
    const DesktopPlatform& platform = linux_platform();
    Log log;
    // This early call has its own cause and its own message, counted apart from the missing
    // display below.
    EXPECT_TRUE(platform.list_screens().empty());  // before setup_app
    platform.setup_app(ShellHandle{[]() -> std::expected<double, std::string> { return 1.0; }});
    // The second pass shows that the answers stay the same and that the messages do not come
    // again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(platform.list_screens().empty());
        EXPECT_TRUE(platform.work_areas().empty());
        EXPECT_EQ(platform.nearest_screen(0, 0), std::nullopt);
        EXPECT_EQ(platform.primary_work_area(), std::nullopt);
        EXPECT_EQ(platform.front_window(), std::nullopt);
        EXPECT_EQ(platform.front_window_rect(), std::nullopt);
        EXPECT_FALSE(platform.front_window_is_fullscreen());
        EXPECT_EQ(platform.window_bounds_by_id(42), std::nullopt);
        EXPECT_EQ(platform.user_idle_seconds(), std::nullopt);
        // The missing reading that is nullopt above becomes 0 here, so this caller cannot tell it
        // from a user active just now.
        EXPECT_EQ(platform.idle_seconds_or_zero(), 0u);
        EXPECT_EQ(platform.cursor_position(), std::nullopt);
        EXPECT_FALSE(platform.left_button_down());
        platform.set_display_link_running(true);
        // Asked with the display link switched on, so the false does not come from a link nobody
        // started.
        EXPECT_FALSE(platform.wait_display_frame());
    }
    EXPECT_EQ(log.count("monitor non disponibili: setup_app non ancora chiamato"), 1u);
    EXPECT_EQ(log.count("elenco monitor non disponibile: display X non raggiungibile (DISPLAY non impostato)"), 1u);
    // Four idle readings, two in each pass, share this single line. The prefix stops inside the
    // brackets, leaving the rest of the reason free.
    EXPECT_EQ(log.count("inattività dell'utente non leggibile (display X non raggiungibile"), 1u);
}

TEST_F(LinuxPlatformTest, NeutralAnswersOfFacilitiesLinuxLacksAreLoggedOnce) {
    const DesktopPlatform& platform = linux_platform();
    Log log;
    struct stat metadata {};
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(platform.is_dataless_file(metadata));
        const HardwareInfo hardware = platform.probe_hardware(true);
        EXPECT_FALSE(hardware.gpu);
        EXPECT_GT(hardware.total_ram, 0u);
        EXPECT_EQ(platform.translocated_portable_message(), std::nullopt);
        EXPECT_EQ(platform.portable_root(), std::nullopt);
        EXPECT_TRUE(platform.reserved_list("anything").empty());
        EXPECT_FALSE(platform.reserved_flag("anything"));
    }
    // Log keeps every level, so one more message from any call in the loop, in either pass, breaks
    // this total.
    EXPECT_EQ(log.lines.size(), 3u);
}

TEST_F(LinuxPlatformTest, StartUpInstallsItsOwnOperations) {
    std::vector<std::string> shown;
    install_startup_operations({
        .portable_root = [] { return std::optional<std::filesystem::path>("/media/u/STICK/Brivo"); },
        .translocated_portable_message = {},
        .show_error_dialog = [&](std::string_view title, std::string_view message) {
            shown.push_back(std::string(title) + "|" + std::string(message));
        },
    });
    const DesktopPlatform& platform = linux_platform();
    EXPECT_EQ(platform.portable_root(), std::filesystem::path("/media/u/STICK/Brivo"));
    platform.show_error_dialog("Brivo", "Errore");
    EXPECT_EQ(shown, std::vector<std::string>{"Brivo|Errore"});
    // An empty set replaces the operations above. The dialog one refers to the local vector shown,
    // which is gone by the time the fixture's destructor resets the platform, so it must not stay
    // installed past the test body.
    install_startup_operations({});
    EXPECT_EQ(platform.portable_root(), std::nullopt);
}

TEST_F(LinuxPlatformTest, IdentityAndRecognitionComeFromTheirModules) {
    const DesktopPlatform& platform = linux_platform();
    // The identity differs from one computer to another, so the platform's answer is compared with
    // the store module's rather than with a fixed text.
    EXPECT_EQ(platform.this_machine_id(), ::brivo::store::this_machine_id());
    EXPECT_EQ(platform.legacy_machine_id(), ::brivo::store::legacy_machine_id());
    // Two by two RGBA pixels take 2 * 2 * 4 = 16 bytes; with only 3 the image is refused.
    auto refused = platform.ocr_rgba(ocr::RgbaImage{2, 2, std::vector<std::uint8_t>(3)}, {UiLanguage::Italian});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ocr::OcrError::Kind::BadImage);
}

}  // namespace
}  // namespace brivo::desktop
