/*
 * Checks where the pet's window is put at the start, how it is cut at a screen edge, and how
 * showing and hiding it are recorded. Frames and work areas are in pixels, the shell takes its own
 * units of two pixels each in this fixture, and clips are in stage units converted by a
 * pixels-per-unit factor, so expected numbers change scale along the way. A clip goes through a
 * resize, then a move, then the stored fields and an event, and a refused resize ends that chain.
 * The tests read the fake shell's recorded calls, its windows and the log.
 */
#include "pet_state/pet_window.h"

#include "pet_state/bubble.h"
#include "pet_state/pet_frame.h"
#include "unit/pet_state/pet_fixture.h"

namespace brivo::pet {
namespace {

using testing::PetFixture;

using SeatPet = PetFixture;

// The window's centre goes to three quarters of the width: 2880 * 3/4 - 320/2 = 2000. Its bottom
// rests on the work area's: 50 + 1700 - 400 = 1350. The shell gets half of each, 1000 and 675.
TEST_F(SeatPet, StandsAtThreeQuartersOfTheWorkAreaOnItsBottom) {
    shell->add_window("kessa", FakeWindow{false, {0, 0}, {160, 200}, 1});  // 320 by 400 pixels

    seat_pet_at_start(app);

    EXPECT_EQ(shell->calls_of("move"), (std::vector<ShellCall>{{"move", "kessa", 1000, 675}}));
    EXPECT_TRUE(logged(LogLevel::Info,
                       "ketta in (2000, 1350), 320x400 px, area di lavoro Rect { x: 0, y: 50, width: 2880, height: 1700 }"));
}

TEST_F(SeatPet, PrefersTheScreenAtTheOriginAndKeepsANarrowAreaAtItsLeft) {
    // The screen at the origin is listed second, so taking simply the first one would fail. Its
    // work area starts at x 100 and ends at y 1000, which gives pixel position (100, 600) and the
    // shell's (50, 300).
    platform.update([](desktop::FakeScript& s) {
        s.screens = {desktop::Screen{{2880, 0, 400, 800}, {2880, 0, 400, 800}},
                     desktop::Screen{{0, 0, 200, 1000}, {100, 0, 200, 1000}}};
    });
    shell->add_window("kessa", FakeWindow{false, {0, 0}, {160, 200}, 1});

    seat_pet_at_start(app);

    // The work area (200 wide) is narrower than the window (320): x = ax.
    EXPECT_EQ(shell->calls_of("move"), (std::vector<ShellCall>{{"move", "kessa", 50, 300}}));
}

// Two separate causes, no screen at all and a size the shell refuses to tell, end the same way: no
// move and one warning each, hence the list of two equal lines.
TEST_F(SeatPet, WithoutScreensOrSizeTheSystemPlacementStays) {
    platform.update([](desktop::FakeScript& s) { s.screens.clear(); });
    seat_pet_at_start(app);
    platform.update([](desktop::FakeScript& s) { s.screens = {desktop::Screen{{0, 0, 100, 100}, {0, 0, 100, 100}}}; });
    shell->refuse("size");
    seat_pet_at_start(app);

    EXPECT_TRUE(shell->calls_of("move").empty());
    EXPECT_EQ(messages(LogLevel::Warn),
              std::vector<std::string>(2, "area di lavoro non disponibile: la ketta resta dove l'ha messa il sistema"));
}

TEST_F(PetFixture, ARefusedMoveIsLoggedAndReported) {
    EXPECT_TRUE(set_pet_window_pos(app, "bubble", 301, -7));
    // Odd pixel values become halves, 301 / 2 = 150.5 and -7 / 2 = -3.5, and must reach the shell
    // unrounded.
    EXPECT_EQ(shell->calls_of("move"), (std::vector<ShellCall>{{"move", "bubble", 150.5, -3.5}}));
    shell->refuse("move");
    EXPECT_FALSE(set_pet_window_pos(app, "kessa", 0, 0));
    EXPECT_TRUE(logged(LogLevel::Warn, "set_position di kessa: refused: move"));
}

// The overhang is limited to the stage's width, turned into units, then limited again so that 24
// units stay visible. For x -500 that is 320 / 2 = 160 units against 160 - 24 = 136. The pair
// holds the left and the right cut, and the side not asked about stays 0.
TEST(EdgeClip, CutsWhatLiesPastTheEdgeKeeping24UnitsVisible) {
    struct Case {
        std::int32_t x, width, edge;
        bool left;
        double ppu;
        std::pair<double, double> clip;
    };
    const Case cases[] = {
        {100, 320, 0, true, 2, {0, 0}},        // entirely inside
        {-500, 320, 0, true, 2, {136, 0}},     // 500 past the left edge: min(160, 136)
        {-40, 320, 0, true, 2, {20, 0}},
        {2600, 320, 2880, false, 2, {0, 20}},  // 40 past the right edge
        {2600, 320, 2880, false, 0.01, {0, 400}}, // ppu below 0.1 counts as 0.1: min(400, 3176)
        {0, 40, 100, true, 2, {0, 0}},         // a stage narrower than 24 units is never cut
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edge_clip(c.x, c.width, c.edge, c.left, c.ppu), c.clip) << c.x << " " << c.edge;
    }
}

using ApplyEdgeClip = PetFixture;

TEST_F(ApplyEdgeClip, CutsResizesMovesStoresAndTells) {
    // The two cuts share one limit and the left is served first: it takes all 136 units, so the 50
    // asked for on the right become 0. The window's x is -300 + 272 = -28 pixels, or -14 for the
    // shell.
    EXPECT_TRUE(apply_edge_clip(app, ClipFrame{-300, 1000, 320, 400}, 200, 50, 2));

    // limit 136, L = 136, R = 0: 48 pixels wide, moved right by 272.
    EXPECT_EQ(shell->calls_of("resize"), (std::vector<ShellCall>{{"resize", "kessa", 24, 200}}));
    EXPECT_EQ(shell->calls_of("move"), (std::vector<ShellCall>{{"move", "kessa", -14, 500}}));
    EXPECT_EQ(shell->payloads_of("kessa://clip"), std::vector<std::string>{R"({"left":136.0,"right":0.0})"});
    EXPECT_EQ(fields().clip_left, 136);
    EXPECT_EQ(fields().clip_right, 0);
    EXPECT_TRUE(logged(LogLevel::Debug, "ritaglio 136/0"));
}

// An unchanged clip skips the resize and the event, but the move must still go out because the
// stage itself went from 2700 to 2710. A cut on the right leaves x alone: 2700 / 2 = 1350.
TEST_F(ApplyEdgeClip, TheSameClipTwiceResizesOnceThenOnlyMoves) {
    apply_edge_clip(app, ClipFrame{2700, 0, 320, 400}, 0, 30, 2);
    apply_edge_clip(app, ClipFrame{2710, 0, 320, 400}, 0, 30, 2);

    EXPECT_EQ(shell->calls_of("resize").size(), 1u);
    EXPECT_EQ(shell->calls_of("move"),
              (std::vector<ShellCall>{{"move", "kessa", 1350, 0}, {"move", "kessa", 1355, 0}}));
    EXPECT_EQ(shell->payloads_of("kessa://clip").size(), 1u);
}

TEST_F(ApplyEdgeClip, AtTheLeftEdgeTheWindowNarrowsToWhatShowsAndWidensAgainWhereTheStageStands) {
    // The normal size (240 by 300 pixels, 1.5 per unit) peeking out 58 units at the
    // left edge of a screen whose window manager keeps 24 points of a window inside.
    shell->keep_on_screen(0, 1440, 24);
    // The stage is 240 / 1.5 = 160 units wide, so cutting 102 leaves 58 units, 87 pixels or 43.5
    // for the shell. The cut is 153 pixels, which puts the window at -153 + 153 = 0, where the
    // manager has nothing to push back.
    const ClipFrame beyond{-153, 1450, 240, 300};
    ASSERT_TRUE(apply_edge_clip(app, beyond, 102, 0, 1.5));
    const auto peeking = shell->window("kessa");
    ASSERT_TRUE(peeking.has_value());
    EXPECT_EQ(peeking->position, (DevicePoint{0, 725}));
    EXPECT_EQ(peeking->size, (DeviceSize{43.5, 150}));
    EXPECT_EQ(pet_frame(app), (PetFrame{-153, 1450, 240, 300, 2.0, 1.5})) << "the whole stage, clip added back";

    ASSERT_TRUE(apply_edge_clip(app, ClipFrame{0, 1450, 240, 300}, 0, 0, 1.5));
    const auto whole = shell->window("kessa");
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size, (DeviceSize{120, 150}));
    EXPECT_EQ(whole->position, (DevicePoint{0, 725}));
    EXPECT_EQ(shell->payloads_of("kessa://clip"),
              (std::vector<std::string>{R"({"left":102.0,"right":0.0})", R"({"left":0.0,"right":0.0})"}));
}

// The stored clip changes only after the resize succeeds. Had it been stored first, the next call
// with the same clip would take it for done and skip the resize, leaving the window uncut.
TEST_F(ApplyEdgeClip, ARefusedResizeKeepsTheOldClipSoTheNextCallTriesAgain) {
    shell->refuse("resize");
    EXPECT_FALSE(apply_edge_clip(app, ClipFrame{0, 0, 320, 400}, 10, 0, 2));
    EXPECT_TRUE(shell->calls_of("move").empty());
    EXPECT_EQ(fields().clip_left, 0);
    EXPECT_TRUE(shell->payloads_of("kessa://clip").empty());
    EXPECT_TRUE(logged(LogLevel::Warn, "ritaglio della ketta: refused: resize"));
}

TEST_F(PetFixture, ShowingThePetRecordsItOnlyWhenTheShellAccepts) {
    show_pet_window(app, true);
    EXPECT_TRUE(fields().window_visible);
    EXPECT_TRUE(shell->window("kessa")->visible);

    // After a refused hide the field stays true, as the window is still there, although the event
    // with `false` has been sent all the same.
    shell->refuse("hide");
    show_pet_window(app, false);
    EXPECT_TRUE(fields().window_visible);
    EXPECT_TRUE(logged(LogLevel::Warn, "hide ketta: refused: hide"));
    EXPECT_EQ(shell->payloads_of("kessa://visible"),
              (std::vector<std::string>{R"({"visible":true})", R"({"visible":false})"}));
}

TEST_F(PetFixture, HidingThePetClosesItsBubbleAndVoidsTheBubbleTimer) {
    show_pet_window(app, true);
    say(app, "Ciao", BubbleMood::Info, 3000);
    ASSERT_TRUE(shell->window("bubble")->visible);

    hide_pet_window(app);

    EXPECT_FALSE(shell->window("kessa")->visible);
    EXPECT_FALSE(shell->window("bubble")->visible);
    EXPECT_FALSE(fields().bubble_shown);
    // Hiding the pet has itself recorded a hide of the bubble; the records are emptied so that
    // only a hide from the old timer could show up. Four seconds are beyond its 3000 ms plus the
    // short hide delay.
    shell->clear_records();
    clock->advance(std::chrono::seconds(4));
    EXPECT_TRUE(shell->calls_of("hide").empty());  // the old timer found a newer token
}

}  // namespace
}  // namespace brivo::pet
