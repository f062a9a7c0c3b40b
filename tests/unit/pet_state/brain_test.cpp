// The behaviour choice: the weighted pick, the two tables with their thresholds,
// waking up, the user away, and the walks of a plan on the ground and on a window
// top (leg lengths, direction, the pause half-way, the pending walk, the
// neighbouring monitor). The fixture's pet stands at x 1000 on a floor from 0 to
// 2640 (1.5 pixels per stage unit).
#include "pet_state/brain.h"

#include "pet_state/moves.h"
#include "unit/pet_state/engine_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace brivo::pet::testing {
namespace {

class Brain : public EngineFixture {
protected:
    // The plan for the brain's draws: U (lively tables only), the pick, a duration.
    PetPlan plan_for(std::vector<std::uint64_t> words, std::uint64_t idle = 0, Anim last = Anim::Idle) {
        EngineState engine = make_engine(std::move(words));
        engine.last_plan_anim = last;
        return choose_plan(engine, idle);
    }
    // Every outcome of the table over a sweep of the pick's word.
    std::set<Anim> outcomes(bool lively = true) {
        std::set<Anim> seen;
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t pick = fraction((i + 0.5) / 2000);
            const PetPlan plan = lively ? plan_for({0, pick, 0}) : plan_for({pick, 0});
            seen.insert(plan.kind == PetPlan::Kind::Walk ? (plan.speed_px_s >= 150 ? Anim::Trot : Anim::Walk) : plan.anim);
            if (plan.kind == PetPlan::Kind::Walk && plan.speed_px_s >= 280) seen.insert(Anim::Jump);  // marks a dash
        }
        return seen;
    }
};

TEST(PickWeighted, PicksInProportionAndFallsBackOnTheFirstKind) {
    const std::vector<WeightedKind> items{{1.0, 7}, {-3.0, 8}, {std::nan(""), 9}, {3.0, 10}};
    auto pick = [&](double u) {
        ScriptedRng rng({EngineFixture::fraction(u)});
        return pick_weighted(items, rng);
    };
    EXPECT_EQ(pick(0.0), 7);
    EXPECT_EQ(pick(0.2499), 7);
    EXPECT_EQ(pick(0.2501), 10) << "negative and NaN weights count 0";
    EXPECT_EQ(pick(0.9999), 10);
    const std::vector<WeightedKind> none{{0.0, 3}, {-1.0, 4}};
    ScriptedRng rng({EngineFixture::fraction(0.9)});
    EXPECT_EQ(pick_weighted(none, rng), 3) << "every weight 0: the first kind";
}

TEST_F(Brain, WithoutTricksNoTrickComesOutButPlayBowAndDigStillCan) {
    vitals(100, 100);
    config.pet.tricks = false;
    const auto seen = outcomes();
    for (Anim trick : {Anim::Pounce, Anim::Spin, Anim::Flip}) EXPECT_FALSE(seen.contains(trick)) << anim_name(trick);
    EXPECT_TRUE(seen.contains(Anim::PlayBow));
    EXPECT_TRUE(seen.contains(Anim::Dig));
    // Jump stands for a dash in the sweep; without tricks only a dash gives it.
}

TEST_F(Brain, AtFullMoodAndEnergyLyingIsOutAndTrotsDashesAndTricksAreIn) {
    vitals(100, 100);
    const auto seen = outcomes();
    EXPECT_FALSE(seen.contains(Anim::Lie));
    for (Anim a : {Anim::Trot, Anim::Pounce, Anim::Spin, Anim::Flip, Anim::PlayBow, Anim::Sit, Anim::Walk}) {
        EXPECT_TRUE(seen.contains(a)) << anim_name(a);
    }
}

TEST_F(Brain, AtEnergyTwentyLyingWeighsFourPointSevenForFortyToOneHundredFiftySecondsAndTrottingIsOut) {
    vitals(60, 20);
    EXPECT_FALSE(outcomes().contains(Anim::Trot));
    // Weights before lie: walk 4, trot 0, dash 0, sit 4.1667; lie 4.7 of a total of 17.4167.
    const double total = 4 + 4.1667 + 4.7 + 1.6 + 0.5 + 1.25 + 0.5 + 0.9 + 0.9 + 0.6 + 0.35;
    const PetPlan shortest = plan_for({0, fraction(8.2 / total), 0});
    EXPECT_EQ(shortest.kind, PetPlan::Kind::Hold);
    EXPECT_EQ(shortest.anim, Anim::Lie);
    EXPECT_EQ(shortest.ms, 40000u);
    const PetPlan longest = plan_for({0, fraction(12.8 / total), ~0ull});
    EXPECT_EQ(longest.anim, Anim::Lie);
    EXPECT_EQ(longest.ms, 150000u);
    EXPECT_EQ(plan_for({0, fraction(12.9 / total), 0}).anim, Anim::Idle);
}

TEST_F(Brain, WalkSpeedsStayInTheirRanges) {
    struct Case {
        const char* name;
        double mood, energy;
        settings::PetActivity activity;
        std::uint64_t u;  // the U word
        double speed;
    };
    const Case cases[] = {
        {"slow walk, lowest", 0, 0, settings::PetActivity::Normal, 0, 70},            // 70 - 8 clamped up
        {"slow walk, highest", 100, 100, settings::PetActivity::Lively, ~0ull, 110},  // 70 + 25 + 8 + 8 + 8 clamped down
        {"slow walk, middle", 60, 40, settings::PetActivity::Normal, fraction(0.5), 80},
        {"calm walk, capped", 100, 100, settings::PetActivity::Calm, 0, 59},          // 42 + 15 + 2
        {"calm walk, no lower clamp", 0, 0, settings::PetActivity::Calm, 0, 42},
    };
    for (const Case& c : cases) {
        vitals(c.mood, c.energy);
        config.pet.activity = c.activity;
        const PetPlan plan = c.activity == settings::PetActivity::Calm ? plan_for({0}) : plan_for({c.u, 0});
        ASSERT_EQ(plan.kind, PetPlan::Kind::Walk) << c.name;
        EXPECT_NEAR(plan.speed_px_s, c.speed, 1e-9) << c.name;
    }
    config.pet.activity = settings::PetActivity::Normal;
    vitals(60, 100);
    // The trot entry (2.27) follows the slow walk's 8 in a total of 17.82.
    const double trot_at = (8.0 + 1.0) / 17.8167;
    EXPECT_NEAR(plan_for({0, fraction(trot_at), 0}).speed_px_s, 180 + 60 - 16, 1e-9);
    EXPECT_NEAR(plan_for({~0ull, fraction(trot_at), 0}).speed_px_s, 256, 1e-6);
}

TEST_F(Brain, AfterLyingMostDecisionsAreAStretchOrOutsideCalmOneTimeInFiveAShake) {
    EXPECT_EQ(plan_for({0, 0}, 0, Anim::Lie).anim, Anim::Stretch);
    EXPECT_EQ(plan_for({0, fraction(0.8)}, 0, Anim::Sleep).anim, Anim::Shake);
    EXPECT_EQ(plan_for({fraction(0.59), fraction(0.79)}, 0, Anim::Lie).anim, Anim::Stretch);
    EXPECT_NE(plan_for({fraction(0.6), 0, 0}, 0, Anim::Lie).kind, PetPlan::Kind::OneShot) << "0.6 and above: the table";
    config.pet.activity = settings::PetActivity::Calm;
    EngineState calm = make_engine({0, fraction(0.9)});
    calm.last_plan_anim = Anim::Sleep;
    EXPECT_EQ(choose_plan(calm, 0).anim, Anim::Stretch);
}

TEST_F(Brain, AnAwayUserTurnsAnyPlanButSittingOrLyingIntoAMinuteOfRest) {
    vitals(60, 59);
    const PetPlan walk = plan_for({0, 0}, 60);
    EXPECT_EQ(walk.kind, PetPlan::Kind::Hold);
    EXPECT_EQ(walk.anim, Anim::Lie);
    EXPECT_EQ(walk.ms, 60000u);
    vitals(60, 60);
    EXPECT_EQ(plan_for({0, 0}, 600).anim, Anim::Sit);
    EXPECT_EQ(plan_for({0, 0}, 59).kind, PetPlan::Kind::Walk) << "59 s is not away";
    // A sit the brain chose keeps its own length.
    const PetPlan sit = plan_for({0, fraction(0.5), 0}, 60);
    EXPECT_EQ(sit.anim, Anim::Sit);
    EXPECT_EQ(sit.ms, 6000u);
    EXPECT_TRUE(logged(LogLevel::Debug, "ketta: Hold { anim: Sit, ms: 6000 } (umore 60, energia 60)"));
}

// ---- walks ----------------------------------------------------------------------

TEST_F(Brain, LegLengthsFollowTheSpeed) {
    struct Case {
        double speed;
        double units;  // the shortest leg (a word of 0)
    };
    for (const Case& c : {Case{80, 160}, Case{150, 600}, Case{270, 420}}) {
        put_pet_at(100, 1450);
        // L, direction (right), no pause; the walk's rest.
        EngineState engine = make_engine({0, 0, fraction(0.9), 0});
        walk_on_ground(engine, c.speed);
        EXPECT_EQ(pet_at().first, 100 + 1.5 * c.units) << c.speed;
    }
}

TEST_F(Brain, TheDirectionLeansTowardTheFreerSideWithinTwoAndEightTenths) {
    struct Case {
        double x;
        double word;
        bool right;
    };
    // At 1000 the free spaces are 1000 and 1640: p = 0.621.
    // At 2400 (free 2400 and 240): p = 0.0909, clamped to 0.2.
    const Case cases[] = {{1000, 0.62, true}, {1000, 0.63, false}, {2400, 0.19, true}, {2400, 0.21, false}};
    for (const Case& c : cases) {
        put_pet_at(c.x, 1450);
        // A 160-unit leg (240 px), the direction, the walk's rest.
        EngineState engine = make_engine({0, fraction(c.word), 0, 0});
        walk_on_ground(engine, 80);
        EXPECT_EQ(pet_at().first > c.x, c.right) << c.x << " " << c.word;
    }
}

TEST_F(Brain, AFloorNarrowerThanEightyUnitsOrATargetCloserThanThatHoldsIdleForFiveSeconds) {
    platform.update([](desktop::FakeScript& s) { s.screens = {desktop::Screen{{0, 0, 2880, 1800}, {1000, 50, 359, 1700}}}; });
    EngineState engine = make_engine({0, 0, 0});
    walk_on_ground(engine, 80);
    EXPECT_EQ(engine.mode, EngineMode::Hold);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 5000ms);
    EXPECT_EQ(pet_at().first, 1000);
}

TEST_F(Brain, ALongLegMayPauseHalfWayWithASniffAndRememberTheRest) {
    // L = 700 units (1050 px), right, pause drawn, f = 0.35, the pause's pick.
    EngineState engine = make_engine({~0ull, 0, 0, 0, 0});
    walk_on_ground(engine, 80);
    ASSERT_TRUE(engine.pending_walk);
    EXPECT_EQ(engine.pending_walk->target_x, 2050);
    EXPECT_EQ(pet_at().first, 1000 + 368) << "0.35 of the 1050 pixels";
    EXPECT_EQ(engine.mode, EngineMode::OneShot);
    EXPECT_EQ(engine.one_shot_anim, Anim::Sniff);
    EXPECT_TRUE(logged(LogLevel::Debug, "ketta: sosta a metà strada (Sniff)"));
}

TEST_F(Brain, APendingWalkGoesOnOrTurnsBack) {
    EngineState on = make_engine({fraction(0.3), 0});
    resume_pending_walk(on, PendingWalk{80, 1600});
    EXPECT_EQ(pet_at().first, 1600);
    put_pet_at(1000, 1450);
    // Back: a 160-unit leg, 0.6 of it (144 px) away from the stored target.
    EngineState back = make_engine({0, 0, 0});
    resume_pending_walk(back, PendingWalk{80, 1600});
    EXPECT_EQ(pet_at().first, 1000 - 144);
    EXPECT_TRUE(logged(LogLevel::Debug, "ketta: cambia direzione a metà strada"));
    // Too short a way back (at the left end): on to the stored target instead.
    put_pet_at(0, 1450);
    EngineState blocked = make_engine({0, 0, 0});
    resume_pending_walk(blocked, PendingWalk{80, 600});
    EXPECT_EQ(pet_at().first, 144) << "the other direction, then clamping";
}

struct NeighbourCase {
    const char* name;
    std::int32_t work_y;        // the neighbour's work area top, its bottom 1750 below it… see below
    std::uint32_t work_height;
    const char* step;
    std::vector<std::string> anims;
    double final_x;
};

class Neighbour : public EngineFixture, public ::testing::WithParamInterface<NeighbourCase> {};

TEST_P(Neighbour, ALegBeyondTheFloorMayGoOverToTheMonitorBeside) {
    const NeighbourCase& c = GetParam();
    platform.update([&](desktop::FakeScript& s) {
        s.screens = {desktop::Screen{{0, 0, 2880, 1800}, {0, 50, 2880, 1700}},
                     desktop::Screen{{2880, 0, 2880, 2400}, {2880, c.work_y, 2880, c.work_height}}};
    });
    put_pet_at(2500, 1450);
    // 160-unit leg (240 px) to the right, beyond 2640; the coin's sign bit set.
    EngineState engine = make_engine({0, 0, ~0ull, 0});
    walk_on_ground(engine, 80);
    EXPECT_TRUE(logged(LogLevel::Info, std::string("ketta: va verso il monitor accanto (Right, pavimento ") + c.step + ")"));
    EXPECT_EQ(anims_sent(), c.anims);
    EXPECT_EQ(pet_at().first, c.final_x);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Neighbour,
    ::testing::Values(
        // Floors 1750 (here) and 1751: level; across, then on to 2500 + 240.
        NeighbourCase{"Level", 51, 1700, "Level", {"walk", "walk", "idle"}, 2880},
        // The neighbour's floor 300 px (200 units) higher: climb, jump, land.
        NeighbourCase{"Up", 50, 1400, "Up", {"walk", "climb", "fall", "land"}, 2880},
        // 1000 px (667 units) higher: too high, the pet stops at the edge.
        NeighbourCase{"TooHigh", 50, 700, "TooHigh", {"walk", "idle"}, 2640},
        // Lower: a jump down.
        NeighbourCase{"Down", 50, 2000, "Down", {"walk", "fall", "land"}, 2880}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Brain, AWalkOnAWindowTopStaysOnItAndAShortRangeSits) {
    platform.update([](desktop::FakeScript& s) { s.windows[9] = desktop::Rect{400, 900, 1600, 800}; });
    put_pet_at(1000, 600);
    change([](PetFields& f) { f.place = Place::on_window(9); });
    EngineState engine = make_engine({~0ull, ~0ull, 0});
    engine.window_top = WindowTopRecord{9, {400, 900, 1600, 800}, {400, 900, 1600, 800}, 400, 1760, 600, std::nullopt};
    walk_on_window_top(engine, 300);
    EXPECT_EQ(pet_at(), std::pair(1000.0 + 630, 600.0)) << "420 units right, at most 110 units per second";
    EXPECT_EQ(sent(kAnimEvent).front()["speed_px_s"], 110.0);
    engine.window_top->max_x = 430;  // 30 px of range: under 40 units
    EngineState narrow = make_engine({0, 0});
    narrow.window_top = engine.window_top;
    walk_on_window_top(narrow, 80);
    EXPECT_EQ(narrow.plan_deadline, clock->now() + 20000ms);
    EXPECT_EQ(fields().anim, Anim::Sit);
}

TEST_F(Brain, AWindowThatMovesUnderAWalkingPetDropsIt) {
    platform.update([](desktop::FakeScript& s) { s.windows[9] = desktop::Rect{400, 900, 1600, 800}; });
    put_pet_at(1000, 600);
    change([](PetFields& f) { f.place = Place::on_window(9); });
    EngineState engine = make_engine({~0ull, ~0ull, 0});
    engine.window_top = WindowTopRecord{9, {400, 900, 1600, 800}, {400, 900, 1600, 800}, 400, 1760, 600, std::nullopt};
    at(elapsed() + 300ms, [&] { platform.update([](desktop::FakeScript& s) { s.windows[9].x += 10; }); });
    walk_on_window_top(engine, 80);
    EXPECT_EQ(fields().place, Place::ground());
    EXPECT_EQ(pet_at().second, 1450) << "fell to the floor";
    EXPECT_TRUE(logged(LogLevel::Info, "place Ground (finestra spostata, chiusa o ridimensionata); chiamate alle API delle "
                                       "finestre nel posto precedente: 3"));
}

}  // namespace
}  // namespace brivo::pet::testing
