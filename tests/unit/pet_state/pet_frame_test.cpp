/*
 * Checks how the pet's place and size are worked out from its window, and how the window is
 * resized. Frames are in doubled points, called pixels here, whatever the screen's scale; the
 * shell's resize and move calls take plain points, half as many. The fixture's window, 240 by 300
 * pixels at (1000, 600), is the starting point, and tests replace it by adding "kessa" again.
 */
#include "pet_state/pet_frame.h"

#include "unit/pet_state/pet_fixture.h"

namespace brivo::pet {
namespace {

using testing::PetFixture;

using PetFrameTest = PetFixture;

TEST_F(PetFrameTest, ConvertsDevicePixelsToDoubledPointsAtAnyScale) {
    // Scale 1: the window at (500, 300) points, 120 by 150.
    EXPECT_EQ(pet_frame(app), (PetFrame{1000, 600, 240, 300, 2.0, 1.5}));
    // Scale 2: the same window in device pixels twice as many.
    shell->add_window("kessa", FakeWindow{false, {1000, 600}, {240, 300}, 2});
    EXPECT_EQ(pet_frame(app), (PetFrame{1000, 600, 240, 300, 2.0, 1.5}));
}

TEST_F(PetFrameTest, TheStageScaleIsRoundedToHundredthsAndKeptWithinBounds) {
    // ppu is twice s, and s is the height in points over 200. So 123 points give 0.615, rounded to
    // 0.62, and a ppu of 1.24; s is held between 0.3 and 1.5.
    struct Case {
        double height_points;
        double ppu;
    };
    const Case cases[] = {
        {200, 2.0},   // large: s = 1
        {100, 1.0},   // small: s = 0.5
        {333, 3.0},   // s = 1.665 -> 1.5
        {20, 0.6},    // s = 0.1 -> 0.3
        {150, 1.5},   // normal: s = 0.75
        {123, 1.24},  // s = 0.615 -> 0.62
    };
    for (const auto& c : cases) {
        shell->add_window("kessa", FakeWindow{false, {0, 0}, {100, c.height_points}, 1});
        const auto frame = pet_frame(app);
        ASSERT_TRUE(frame.has_value());
        EXPECT_DOUBLE_EQ(frame->ppu, c.ppu) << c.height_points;
    }
}

TEST_F(PetFrameTest, AddsTheClipsBackToTheUnclippedStage) {
    // Clips are in stage units, so they are multiplied by ppu: x = 1000 - 15 = 985 and width = 240
    // + 15 + 6 = 261. Height and y do not change.
    change([](PetFields& f) {
        f.clip_left = 10;
        f.clip_right = 4;
    });
    // ppu 1.5: 15 pixels cut at the left, 6 at the right.
    EXPECT_EQ(pet_frame(app), (PetFrame{985, 600, 261, 300, 2.0, 1.5}));
}

TEST_F(PetFrameTest, NoFrameWithoutTheWindowOrItsGeometry) {
    shell->refuse("position");
    EXPECT_FALSE(pet_frame(app).has_value());
    // Lifts the first refusal, so the scale alone is to blame for the next missing frame.
    shell->refuse("position", false);
    shell->refuse("scale");
    EXPECT_FALSE(pet_frame(app).has_value());
    shell->remove_window("kessa");
    EXPECT_FALSE(pet_frame(app).has_value());
}

// When the low end is above the high one the low end wins, a case std::clamp leaves undefined.
TEST(Fit, KeepsAValueInsideARangeAndTakesTheLowEndOfAnEmptyOne) {
    EXPECT_EQ(fit(5, 0, 10), 5);
    EXPECT_EQ(fit(-5, 0, 10), 0);
    EXPECT_EQ(fit(15, 0, 10), 10);
    EXPECT_EQ(fit(5, 10, 0), 10);
    EXPECT_EQ(fit(-5, 10, 0), 10);
}

using SizePetWindow = PetFixture;

TEST_F(SizePetWindow, AWindowAlreadyAtTheSizeIsLeftAlone) {
    EXPECT_TRUE(size_pet_window(app, 0.75));  // 240 by 300 pixels already
    EXPECT_TRUE(shell->calls_of("resize").empty());
    EXPECT_TRUE(shell->calls_of("move").empty());
    EXPECT_EQ(log_count(), 0u);
}

TEST_F(SizePetWindow, KeepsThePetCentredOnItsFeetAndInsideTheWorkArea) {
    platform.update([](desktop::FakeScript& s) { s.screens = {desktop::Screen{{0, 0, 2000, 1000}, {0, 0, 2000, 1000}}}; });
    shell->add_window("kessa", FakeWindow{false, {950, 350}, {120, 150}, 1});  // (1900, 700), 240 by 300

    EXPECT_TRUE(size_pet_window(app, 1.0));

    // 320 by 400: centred x would be 1860, but the area ends at 2000 - 320 = 1680.
    EXPECT_EQ(shell->calls_of("resize"), (std::vector<ShellCall>{{"resize", "kessa", 160, 200}}));
    // In points: x = 1680 / 2 = 840. The feet stay at 700 + 300 = 1000, so y = (1000 - 400) / 2 =
    // 300.
    EXPECT_EQ(shell->calls_of("move"), (std::vector<ShellCall>{{"move", "kessa", 840, 300}}));
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: dimensione 1 (320x400 px)"));
}

TEST_F(SizePetWindow, TheSmallSizeRoundsToWholePoints) {
    // The full size is 160 by 200 points, and 0.6 of it is 96 by 120.
    EXPECT_TRUE(size_pet_window(app, 0.6));  // 96 by 120 points
    EXPECT_EQ(shell->calls_of("resize"), (std::vector<ShellCall>{{"resize", "kessa", 96, 120}}));
    // Centre 1120 - 96 = 1024, feet at 900: y = 900 - 240 = 660.
    EXPECT_EQ(shell->calls_of("move"), (std::vector<ShellCall>{{"move", "kessa", 512, 330}}));
}

// The new position is worked out for the new size, so moving a window that kept its old size would
// shift the pet off its feet.
TEST_F(SizePetWindow, ARefusedResizeLeavesTheWindowWhereItIs) {
    shell->refuse("resize");
    EXPECT_FALSE(size_pet_window(app, 1.0));
    EXPECT_TRUE(shell->calls_of("move").empty());
    EXPECT_TRUE(logged(LogLevel::Warn, "dimensione della ketta: refused: resize"));
}

// Without a work area to stay inside, the call gives up before it resizes anything.
TEST_F(SizePetWindow, WithoutAMonitorNothingHappens) {
    platform.update([](desktop::FakeScript& s) { s.screens.clear(); });
    EXPECT_FALSE(size_pet_window(app, 1.0));
    EXPECT_TRUE(shell->calls_of("resize").empty());
}

}  // namespace
}  // namespace brivo::pet
