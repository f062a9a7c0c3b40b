/*
 * Drives the pet's energy and mood through elapsed time and through one-off costs, on a clock that
 * the tests move by hand. Each test writes starting values with change, runs the code on app and
 * reads the outcome with fields. tick_vitals also moves the caller's last_tick up to the present,
 * so that variable decides how much time the next call charges.
 */
#include "pet_state/vitals.h"

#include "unit/pet_state/pet_fixture.h"

#include <cmath>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;
using testing::PetFixture;

using TickVitals = PetFixture;

TEST_F(TickVitals, ChargesTheTimeAtTheRateOfTheAnimationShown) {
    struct Case {
        Anim anim;
        double energy_before;
        double energy_after;
    };
    // Ten minutes of each.
    const Case cases[] = {
        {Anim::Sleep, 30, 70},   // +4 a minute
        {Anim::Sleep, 80, 100},  // clamped
        {Anim::Read, 70, 45},    // -2.5 a minute
        {Anim::Walk, 70, 60},    // -1 a minute
        {Anim::Idle, 70, 78},    // +0.8 a minute
        {Anim::Flip, 10, 0},     // clamped at 0
    };
    // Energy and mood are rewritten for each row, so no result carries over although the clock
    // keeps moving on.
    for (const auto& c : cases) {
        change([&](PetFields& f) {
            f.anim = c.anim;
            f.energy = c.energy_before;
            f.mood = 20;
        });
        auto last_tick = clock->now();
        clock->advance(10min);
        tick_vitals(app, last_tick);
        const auto f = fields();
        EXPECT_DOUBLE_EQ(f.energy, c.energy_after) << anim_name(c.anim);
        // Mood closes on 60 along an exponential with a 30-minute time constant, whatever the
        // animation: from 20, ten minutes cover about 28% of the gap of 40 and give about 31.34.
        EXPECT_DOUBLE_EQ(f.mood, 20 + (1 - std::exp(-10.0 / 30)) * 40) << anim_name(c.anim);
        EXPECT_EQ(last_tick, clock->now());
    }
}

TEST_F(TickVitals, TwiceInTheSameInstantChangesNothing) {
    change([](PetFields& f) {
        f.mood = 20;
        f.energy = 30;
    });
    auto last_tick = clock->now();
    clock->advance(1min);
    tick_vitals(app, last_tick);
    const auto once = fields();
    // The first call left last_tick at the present, so no time is left to charge.
    tick_vitals(app, last_tick);
    EXPECT_DOUBLE_EQ(fields().mood, once.mood);
    EXPECT_DOUBLE_EQ(fields().energy, once.energy);
}

TEST_F(TickVitals, AClockThatWentBackwardsChargesNothing) {
    change([](PetFields& f) { f.energy = 30; });
    // A last tick in the future makes the elapsed time negative. It is pulled back to the present,
    // so later ticks charge from now on.
    auto last_tick = clock->now() + 5min;
    tick_vitals(app, last_tick);
    EXPECT_DOUBLE_EQ(fields().energy, 30);
    EXPECT_EQ(last_tick, clock->now());
}

TEST_F(TickVitals, EffortfulActsCostEnergyAndNeverGoBelowZero) {
    change([](PetFields& f) {
        f.mood = 99;
        f.energy = 5;
    });
    play_cost(app);  // mood +2, energy -4
    // 99 + 2 would be 101, so mood stops at 100, while 5 - 4 leaves energy at 1.
    EXPECT_DOUBLE_EQ(fields().mood, 100);
    EXPECT_DOUBLE_EQ(fields().energy, 1);
    tire(app);  // energy -3
    EXPECT_DOUBLE_EQ(fields().energy, 0);

    change([](PetFields& f) { f.energy = 5; });
    take_one_shot_cost(app, Anim::Flip);  // 7
    EXPECT_DOUBLE_EQ(fields().energy, 0);
    change([](PetFields& f) { f.energy = 50; });
    take_one_shot_cost(app, Anim::Dig);  // 2
    EXPECT_DOUBLE_EQ(fields().energy, 48);
    take_one_shot_cost(app, Anim::Stretch);  // 0
    EXPECT_DOUBLE_EQ(fields().energy, 48);
}

}  // namespace
}  // namespace brivo::pet
