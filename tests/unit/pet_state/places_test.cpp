// The bookkeeping of a change of place and the ways back to the floor without a walk.
#include "pet_state/moves.h"

#include "unit/pet_state/engine_fixture.h"

#include <gtest/gtest.h>

namespace brivo::pet::testing {
namespace {

// Gives each test an engine of its own, built on the fixture's app and fake clock.
class Places : public EngineFixture {
protected:
    EngineState engine = make_engine();
};

TEST_F(Places, TheSamePlaceLogsNothingAndStartsNoCooldownButIsCheckedSoon) {
    // A record left over from window 7, there only to be cleared. Setting the ground again resets
    // the records and the check times, 100 ms and 1 s ahead, before or without any log line or
    // cooldown.
    engine.window_top = WindowTopRecord{7, {0, 0, 100, 100}, {0, 0, 100, 100}, 0, 10, 0, std::nullopt};
    set_place(engine, Place::ground(), "prova");
    EXPECT_TRUE(messages(LogLevel::Info).empty());
    EXPECT_FALSE(engine.edge_cooldown_until);
    EXPECT_FALSE(engine.window_cooldown_until);
    EXPECT_FALSE(engine.window_top) << "the ground clears the records all the same";
    EXPECT_EQ(engine.place_poll_at, clock->now() + 100ms);
    EXPECT_EQ(engine.visibility_check_at, clock->now() + 1s);
}

TEST_F(Places, ChangesAreLoggedAndLeavingAPlaceStartsItsCooldown) {
    // The count belongs to the place being left: the log line must quote 4 before the counter goes
    // back to 0.
    engine.window_api_calls = 4;
    set_place(engine, Place::edge_hidden(Side::Right), "verso il bordo");
    EXPECT_TRUE(logged(LogLevel::Info,
                       "place EdgeHidden { side: Right } (verso il bordo); chiamate alle API delle finestre nel posto "
                       "precedente: 4"));
    EXPECT_EQ(engine.window_api_calls, 0u);
    // Going from one edge to the other is also a change and also leaves an edge, so the 90 s start
    // here. Leaving the window top later starts a separate 60 s.
    set_place(engine, Place::edge_hidden(Side::Left), "prova");
    EXPECT_EQ(engine.edge_cooldown_until, clock->now() + 90s);
    set_place(engine, Place::on_window(3), "prova");
    set_place(engine, Place::ground(), "prova");
    EXPECT_EQ(engine.window_cooldown_until, clock->now() + 60s);
    EXPECT_EQ(messages(LogLevel::Info).size(), 4u);
}

TEST_F(Places, StopMotionOnTheGroundWithNoClipDoesNothingAtAll) {
    stop_motion(engine, "prova");
    EXPECT_TRUE(shell->calls().empty() || shell->calls_of("move").empty());
    EXPECT_TRUE(messages(LogLevel::Info).empty());
}

TEST_F(Places, StopMotionPutsAClippedPetBackOnTheFloorWhole) {
    shell->add_window("kessa", FakeWindow{true, {1350, 650}, {90, 150}, 1});  // 60 of 240 pixels cut
    // 40 units at 1.5 pixels are the 60 cut pixels, so the whole pet is 180 + 60 = 240 wide. At x
    // 2700 it would reach 2940, past the area's end at 2880, hence 2880 - 240 = 2640.
    change([](PetFields& f) {
        f.clip_right = 40;
        f.place = Place::edge_hidden(Side::Right);
    });
    stop_motion(engine, "prova");
    EXPECT_EQ(fields().clip_right, 0);
    EXPECT_EQ(fields().place, Place::ground());
    // The unclipped frame (2700 wide 300) fitted into the work area, on its floor.
    EXPECT_EQ(pet_at(), std::pair(2640.0, 1450.0));
}

// Unlike `stop_motion`, this restores the width without fitting the pet into the work area: x
// stays 2700 even though the whole pet then reaches 2940.
TEST_F(Places, PlacingThePetWindowShowsTheWholePetWhereItsStageStands) {
    put_pet_at(2700, 1450);
    auto w = *shell->window("kessa");
    w.size.width = 90;  // 60 of its 240 pixels cut
    shell->add_window("kessa", w);
    change([](PetFields& f) { f.clip_right = 40; });
    place_pet_window(app);
    EXPECT_EQ(fields().clip_right, 0);
    EXPECT_EQ(2 * shell->window("kessa")->size.width, 240);
    EXPECT_EQ(pet_at(), std::pair(2700.0, 1450.0));
}

}  // namespace
}  // namespace brivo::pet::testing
