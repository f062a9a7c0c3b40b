// Letting go of the pet: set down, fall, bounce, throw, and the fall from a lost place.
#include "pet_state/moves.h"

#include "unit/pet_state/engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brivo::pet::testing {
namespace {

// The fixture's pet has 1.5 pixels per stage unit.
constexpr double kPpu = 1.5;

class Falls : public EngineFixture {
protected:
    EngineState engine = make_engine();

    // The shell records moves in points at a scale of 2, so doubling gives the pixels the tests
    // count in. The label filter keeps moves of other windows, such as the bubble, out of the
    // path.
    std::vector<std::pair<double, double>> moves_seen() {
        std::vector<std::pair<double, double>> seen;
        for (const auto& call : shell->calls_of("move")) {
            if (call.label == "kessa") seen.emplace_back(2 * call.a, 2 * call.b);
        }
        return seen;
    }
};

struct ReleaseCase {
    const char* name;
    double y;         // pixels; the floor is 1450
    double vx, vy;    // stage units per second
    bool falls;
    bool thrown;
    const char* log;  // the debug line
};

class Release : public Falls, public ::testing::WithParamInterface<ReleaseCase> {};

// The case gives speeds in stage units and release_pet takes pixels, hence the factor kPpu. The
// outcome is Aborted whether the pet is set down or falls to the end, so the two are told apart by
// the animations, the mode and the deadline.
TEST_P(Release, SetsDownFallsOrThrows) {
    const ReleaseCase& c = GetParam();
    put_pet_at(1000, c.y);
    const double mood = fields().mood;
    EXPECT_EQ(release_pet(engine, false, std::nullopt, c.vx * kPpu, c.vy * kPpu).kind, MoveOutcome::Kind::Aborted);
    EXPECT_EQ(pet_at().second, 1450) << "on the floor at the end";
    EXPECT_TRUE(logged(LogLevel::Debug, c.log));
    const auto anims = anims_sent();
    if (c.falls) {
        ASSERT_GE(anims.size(), 2u);
        EXPECT_EQ(anims.front(), "fall");
        EXPECT_EQ(anims.back(), "land");
        EXPECT_EQ(engine.mode, EngineMode::OneShot);
    } else {
        EXPECT_TRUE(anims.empty()) << "the engine's own idle goes on";
        EXPECT_EQ(engine.mode, EngineMode::Hold);
        EXPECT_EQ(engine.plan_deadline, clock->now() + 3s);
        // A set-down is one move onto the floor, made even when the pet already stands at 1450; a
        // fall makes one per frame.
        EXPECT_EQ(moves_seen().size(), 1u);
    }
    EXPECT_EQ(engine.sulk_pending, c.thrown);
    EXPECT_NEAR(fields().mood, c.thrown ? mood - 20 : mood, 0.1);  // mood drifts a little while it falls
}

// The cases sit on both sides of each limit. 1400 units/s is a throw and 1399 is not. The speed is
// the length of the vector, so (-4000, -3000) is 5000 before the cap of 3000. A height of 3 px is
// 3 / 1.5 = 2 units and still sets down, while 4 px is 2.67 units and falls.
INSTANTIATE_TEST_SUITE_P(
    Cases, Release,
    ::testing::Values(ReleaseCase{"ThrowAt1400", 1450, 1400, 0, true, true, "rilascio a 1400 px della skin/s (lancio)"},
                      ReleaseCase{"SetDownAt1399", 1450, 1399, 0, false, false, "rilascio a 1399 px della skin/s"},
                      ReleaseCase{"CappedAt3000", 1450, -4000, -3000, true, true,
                                  "rilascio a 3000 px della skin/s (lancio)"},
                      ReleaseCase{"TwoUnitsAboveSetsDown", 1447, 0, 0, false, false, "rilascio a 0 px della skin/s"},
                      ReleaseCase{"FurtherAboveFalls", 1446, 0, 0, true, false, "rilascio a 0 px della skin/s"},
                      ReleaseCase{"MovingUpNearTheFloorFalls", 1450, 0, -200, true, false,
                                  "rilascio a 200 px della skin/s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pixels grow downward, so the highest point is the smallest y. At -300 px/s against 3900 px/s²
// the pet rises about 300² / 7800 = 11.5 px before it drops, enough to show below 1450.
TEST_F(Falls, AMovingUpReleaseRisesFirst) {
    release_pet(engine, false, std::nullopt, 0, -200 * kPpu);
    const auto seen = moves_seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(std::min_element(seen.begin(), seen.end(), [](auto a, auto b) { return a.second < b.second; })->second,
              1450);
}

TEST_F(Falls, FacingFollowsAHorizontalSpeedAboveThirtyUnits) {
    change([](PetFields& f) { f.facing_right = false; });
    put_pet_at(1000, 1000);
    release_pet(engine, false, std::nullopt, 30 * kPpu, 0);
    EXPECT_EQ(sent(kAnimEvent).front()["facing"], "left");
    // The first fall ended on the floor, so the pet is lifted again, and the records are cleared
    // so that front() is the first animation of the second release.
    put_pet_at(1000, 1000);
    shell->clear_records();
    release_pet(engine, false, std::nullopt, 31 * kPpu, 0);
    EXPECT_EQ(sent(kAnimEvent).front()["facing"], "right");
}

TEST_F(Falls, AThrowSidewaysBouncesOffTheMonitorsEdgeWithFiftyFivePercentOfItsSpeed) {
    put_pet_at(2000, 900);
    release_pet(engine, false, std::nullopt, 2800 * kPpu, 0);
    const auto seen = moves_seen();
    // 2640 is the 2880 px screen less the 240 px pet. At 4200 px/s the 640 px from 2000 take about
    // 0.15 s, while the fall from 900 to 1450 takes about 0.53 s, so the wall comes well before
    // the floor.
    const auto wall = std::find_if(seen.begin(), seen.end(), [](auto p) { return p.first == 2640; });
    ASSERT_NE(wall, seen.end()) << "reached the right edge";
    ASSERT_LT(wall + 2, seen.end());
    // Back from the wall at 0.55 × 4200 px/s: 30.8 px a frame.
    EXPECT_NEAR(wall[1].first - wall[2].first, 0.55 * 4200 / 75, 1.01);
    EXPECT_EQ(seen.back().second, 1450);
    EXPECT_TRUE(engine.sulk_pending);
}

TEST_F(Falls, AThrowUpwardStopsAtTheTopOfTheWorkAreaAndFallsFromThere) {
    put_pet_at(1000, 800);
    // Unchecked, 4500 px/s upward would carry the pet 4500² / 7800, about 2600 px, far past the
    // screen. The path has to stop at y = 50, where the work area begins, and still come down to
    // the floor.
    release_pet(engine, false, std::nullopt, 0, -3000 * kPpu);
    const auto seen = moves_seen();
    const auto top = std::min_element(seen.begin(), seen.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_EQ(top->second, 50);
    EXPECT_EQ(seen.back().second, 1450);
}

TEST_F(Falls, ANewDragEndsTheFallAtOnceAndOtherInputIsDropped) {
    put_pet_at(1000, 600);
    input_at(30ms, PetInputKind::Click);
    input_at(60ms, PetInputKind::DragStart);
    const MoveOutcome outcome = release_pet(engine, false, std::nullopt, 0, 0);
    ASSERT_EQ(outcome.kind, MoveOutcome::Kind::Message);
    EXPECT_EQ(outcome.message->input, PetInputKind::DragStart);
    EXPECT_LT(pet_at().second, 700) << "the pet stays where it is";
    // The click at 30 ms is taken out of the channel and thrown away, so it neither waits in the
    // queue nor stays unread. The drag at 60 ms comes back in the outcome instead, for the caller
    // to handle.
    EXPECT_TRUE(engine.queue.empty());
    EXPECT_FALSE(engine.receiver.try_recv());
    EXPECT_FALSE(fields().airborne);
    EXPECT_EQ(link_requests().back(), false);
}

TEST_F(Falls, AQuietThrowMovesThePetAndChangesNothingElse) {
    put_pet_at(1000, 900);
    const double mood = fields().mood;
    // The second argument makes the release quiet. 2000 units/s would otherwise count as a throw,
    // with its animations, sulk and loss of 20 mood. The mood is compared exactly, so even the
    // small drift of a normal fall must not be applied.
    release_pet(engine, true, std::nullopt, 2000 * kPpu, 0);
    EXPECT_EQ(pet_at().second, 1450);
    EXPECT_TRUE(anims_sent().empty());
    EXPECT_EQ(fields().mood, mood);
    EXPECT_FALSE(engine.sulk_pending);
}

TEST_F(Falls, TheFallIsLoggedWithItsFramesAndTheRelease) {
    put_pet_at(1000, 1000);
    // The release lies 50 ms back and the first frame comes 1/75 s later, which gives the 63 ms in
    // the log. The 0.2 in the record is the time the window had been still, logged as 200 ms.
    const auto released = clock->now() - 50ms;
    release_pet(engine, false, ReleaseRecord{0.2, released}, 0, 0);
    // 450 px at 3900 px/s²: 0.48 s, 37 frames of 1/75 s.
    EXPECT_TRUE(logged(LogLevel::Info,
                       "caduta: 37 fotogrammi in 493 ms, intervallo medio 13.3 ms, massimo 13.3 ms, 0 in ritardo, 37 "
                       "scanditi dallo schermo; rilascio con la finestra ferma da 200 ms, primo fotogramma entro 63 ms"))
        << ::testing::PrintToString(messages(LogLevel::Info));
}

TEST_F(Falls, ARefusedMoveEndsTheFallOnTheFloor) {
    put_pet_at(1000, 1000);
    // With the first move refused the fall cannot go on, yet it must still finish with the landing
    // animation, or the pet would stay in its falling pose.
    shell->refuse("move");
    EXPECT_EQ(release_pet(engine, false, std::nullopt, 0, 0).kind, MoveOutcome::Kind::Aborted);
    EXPECT_EQ(anims_sent().back(), "land");
}

TEST_F(Falls, AThrowLandsSulksAtTheNextDecisionAndCancelsAPendingEdge) {
    EngineState looping = make_engine({0});
    put_pet_at(1000, 900);
    looping.pending_edge_side = Side::Right;
    set_ui_language(UiLanguage::English);
    // The release runs from a timer while run() is waiting, so the sulk is left pending and taken
    // up at the loop's next decision. The scripted random word 0 picks the first line of the
    // table. Closing at 5 s falls within the 15 s of the sulk, so the mode is still Sulking
    // afterwards.
    at(1s, [&] { release_pet(looping, false, std::nullopt, 2000 * kPpu, 0); });
    close_at(5s);
    run(looping);
    EXPECT_FALSE(looping.pending_edge_side);
    EXPECT_EQ(anims_sent(), (std::vector<std::string>{"fall", "land", "sulk"}));
    const auto said = sent(kSayEvent);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0]["text"], "Easy, please.");
    EXPECT_EQ(looping.mode, EngineMode::Sulking);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: lanciata, tiene il broncio dopo l'atterraggio"));
}

TEST_F(Falls, DroppingFromAPlaceOnTheFloorSetsThePetDownWhereItIs) {
    // The place says window 7 while the pet already stands at floor height. The drop then has no
    // distance to fall: it resets the place to the ground and holds for 3 s, as a set-down does.
    change([](PetFields& f) { f.place = Place::on_window(7); });
    EXPECT_EQ(drop_from_place(engine, "prova").kind, MoveOutcome::Kind::Aborted);
    EXPECT_EQ(fields().place, Place::ground());
    EXPECT_EQ(pet_at(), std::pair(1000.0, 1450.0));
    EXPECT_TRUE(anims_sent().empty());
    EXPECT_EQ(engine.plan_deadline, clock->now() + 3s);
}

TEST_F(Falls, WithoutAFrameNothingMoves) {
    shell->remove_window("kessa");
    EXPECT_EQ(release_pet(engine, false, std::nullopt, 0, 0).kind, MoveOutcome::Kind::Aborted);
    EXPECT_EQ(drop_from_place(engine, "prova").kind, MoveOutcome::Kind::Aborted);
    EXPECT_TRUE(shell->calls_of("move").empty());
}

}  // namespace
}  // namespace brivo::pet::testing
