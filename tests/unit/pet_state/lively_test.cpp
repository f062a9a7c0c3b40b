// The periodic checks: quiet hours and the idle rule, hiding for full-screen
// programs, falling asleep in two checks and waking, the monitor check, following
// the cursor, the pounce and the periodic save.
#include "pet_state/lively.h"

#include "pet_state/moves.h"
#include "pet_state/pet_window.h"
#include "unit/pet_state/engine_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brivo::pet::testing {
namespace {

TEST(QuietHours, NightFollowsStartAndEndAcrossMidnightAndEqualTimesAreNeverNight) {
    struct Case {
        std::uint32_t start, end, minute;
        bool night;
    };
    // The start minute belongs to the night and the end minute does not. For 23:00 to 07:00 (1380
    // to 420) minute 419 is night and 420 is day; for 13:00 to 14:00 minute 780 is night and 840
    // is day.
    const Case cases[] = {
        {23 * 60, 7 * 60, 23 * 60 + 30, true}, {23 * 60, 7 * 60, 6 * 60 + 59, true},
        {23 * 60, 7 * 60, 7 * 60, false},      {23 * 60, 7 * 60, 22 * 60 + 59, false},
        {13 * 60, 14 * 60, 13 * 60, true},     {13 * 60, 14 * 60, 14 * 60, false},
        {12 * 60, 12 * 60, 12 * 60, false},    {0, 0, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_night(c.start, c.end, c.minute), c.night) << c.start << "-" << c.end << " " << c.minute;
}

TEST(QuietHours, TheIdleRuleIsOffAtZeroAndForMinutesTooManyToCount) {
    EXPECT_EQ(sleep_idle_limit(0), std::nullopt);
    EXPECT_EQ(sleep_idle_limit(5), 300u);
    // 307445734561825861 minutes would wrap to 44 s; it never puts the pet to sleep.
    EXPECT_EQ(sleep_idle_limit(307445734561825861ull), std::nullopt);
    // The largest count that fits: times 60 it is 15 below 2⁶⁴ - 1, so one minute more would wrap
    // around. The limit has to be checked before the multiplication is trusted.
    EXPECT_EQ(sleep_idle_limit(307445734561825860ull), 18446744073709551600ull);
}

class Lively : public EngineFixture {};

TEST_F(Lively, AFullScreenProgramHidesThePetAndLeavingItShowsThePetWhereItStood) {
    EngineState engine = make_engine();
    platform.update([](desktop::FakeScript& s) {
        s.front_window = desktop::WindowBounds{0, 0, 2880, 1800, 9};
        s.front_fullscreen = true;
    });
    fullscreen_check(engine);
    EXPECT_TRUE(fields().hidden_for_fullscreen);
    EXPECT_FALSE(shell->window("kessa")->visible);
    EXPECT_TRUE(logged(LogLevel::Info, "app a schermo intero: ketta nascosta"));
    // An awake pet is checked again after 2 s; the next test finds 5 s for a sleeping one.
    EXPECT_EQ(engine.window_check_at, clock->now() + 2s);
    put_pet_at(300, 300);  // a manager that places a mapped window anew
    platform.update([](desktop::FakeScript& s) { s.front_fullscreen = false; });
    fullscreen_check(engine);
    EXPECT_FALSE(fields().hidden_for_fullscreen);
    EXPECT_TRUE(shell->window("kessa")->visible);
    // The pet was moved to (300, 300) while hidden, so this passes only if the check puts it back
    // where it stood before hiding.
    EXPECT_EQ(pet_at(), std::pair(1000.0, 1450.0));
}

TEST_F(Lively, APetTheUserHidStaysHiddenAndAsleepTheCheckComesEveryFiveSeconds) {
    EngineState engine = make_engine();
    hide_pet_window(app);  // as the menu's Hide does
    shell->clear_records();
    platform.update([](desktop::FakeScript& s) {
        s.front_window = desktop::WindowBounds{0, 0, 2880, 1800, 9};
        s.front_fullscreen = true;
    });
    engine.mode = EngineMode::Sleeping;
    fullscreen_check(engine);
    EXPECT_FALSE(shell->window("kessa")->visible);
    // This flag marks a pet hidden by the check itself. Left false for a pet the user hid, it
    // keeps the second check from showing the pet when the full-screen program ends.
    EXPECT_FALSE(fields().hidden_for_fullscreen);
    // Asked of the pet's own record, not of the shell.
    EXPECT_TRUE(shell->calls_of("visible").empty());
    EXPECT_EQ(engine.window_check_at, clock->now() + 5s);
    platform.update([](desktop::FakeScript& s) { s.front_fullscreen = false; });
    fullscreen_check(engine);
    EXPECT_TRUE(shell->calls_of("show").empty());
}

TEST_F(Lively, AnIdleUserPutsThePetToSleepInTwoChecksAndItWakesWithAStretch) {
    platform.update([](desktop::FakeScript& s) { s.idle_seconds = 300; });
    EngineState engine = make_engine();
    // Falling asleep takes two checks. The first marks the engine sleepy and lays the pet down
    // with a 10 s deadline, which still holds when the second check comes 5 s later and turns the
    // pose into sleep. Waking takes one check, as soon as the idle time has dropped.
    sleep_check(engine);
    EXPECT_TRUE(engine.sleepy);
    EXPECT_EQ(fields().anim, Anim::Lie);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 10s);
    clock->advance(5s);
    sleep_check(engine);
    EXPECT_EQ(engine.mode, EngineMode::Sleeping);
    EXPECT_EQ(fields().anim, Anim::Sleep);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: si addormenta (notte false)"));
    platform.update([](desktop::FakeScript& s) { s.idle_seconds = 10; });
    sleep_check(engine);
    EXPECT_EQ(fields().anim, Anim::Stretch);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: si sveglia"));
}

TEST_F(Lively, TheIdleRuleNeedsItsMinutesAndZeroOrAHugeValueNeverSleeps) {
    struct Case {
        std::uint64_t minutes;
        std::uint64_t idle;
        bool sleepy;
    };
    const Case cases[] = {{5, 299, false}, {5, 300, true}, {0, 1'000'000, false},
                          {307445734561825861ull, 1'000'000, false}};
    for (const Case& c : cases) {
        config.pet.sleep_idle_minutes = c.minutes;
        platform.update([&](desktop::FakeScript& s) { s.idle_seconds = c.idle; });
        // Sleepiness is kept in the engine and changes what the next check does, so a fresh engine
        // keeps one case from leaking into the following one.
        EngineState engine = make_engine();
        sleep_check(engine);
        EXPECT_EQ(engine.sleepy, c.sleepy) << c.minutes << " " << c.idle;
    }
}

TEST_F(Lively, AtNightThePetSleepsOnlyAfterTenMinutesWithoutTouches) {
    config.pet.night_start = "00:00";
    config.pet.night_end = "23:59";
    ::setenv("TZ", "UTC", 1);
    // The night's times are local, so the zone is pinned to UTC first. 1767225600 is a midnight in
    // UTC, and 3600 s later is minute 60, inside 00:00 to 23:59. That leaves the time since the
    // last touch to decide: 599 s is too short, 600 s is enough.
    clock->set_wall(SystemTime{} + std::chrono::seconds(1767225600 + 3600));  // 01:00 UTC
    EngineState engine = make_engine();
    engine.last_input_at = clock->now() - 599s;
    sleep_check(engine);
    EXPECT_FALSE(engine.sleepy);
    engine.last_input_at = clock->now() - 600s;
    sleep_check(engine);
    EXPECT_TRUE(engine.sleepy);
}

TEST_F(Lively, ThePetReseatsOnAChangedFloorAndComesBackFromOutsideEveryMonitor) {
    EngineState engine = make_engine();
    platform.update([](desktop::FakeScript& s) { s.screens = {desktop::Screen{{0, 0, 2880, 1800}, {0, 50, 2880, 1600}}}; });
    sleep_check(engine);
    EXPECT_TRUE(logged(LogLevel::Info, "pavimento cambiato: la ketta si riappoggia"));
    // The work area now ends at 50 + 1600 = 1650, and the pet is 300 px high, so it stands at
    // 1350. Its x is kept.
    EXPECT_EQ(pet_at(), std::pair(1000.0, 1350.0));
    put_pet_at(5000, 1350);
    // Hidden behind an edge that no longer exists, the pet must also lose that place, or it would
    // count as hidden while standing in view.
    change([](PetFields& f) { f.place = Place::edge_hidden(Side::Right); });
    sleep_check(engine);
    EXPECT_TRUE(logged(LogLevel::Warn, "ketta fuori da ogni monitor (scollegato o risoluzione cambiata): torna sul principale"));
    EXPECT_EQ(fields().place, Place::ground());
    // Three quarters of 2880 is 2160 for the pet's centre; half its width of 240 is taken off for
    // the left side.
    EXPECT_EQ(pet_at(), std::pair(2160.0 - 120, 1350.0)) << "seated three quarters across";
}

TEST_F(Lively, TheEyesFollowACursorWithinThreeHundredPointsOfTheHeadAndTurnAtMostEveryFourSeconds) {
    platform.update([](desktop::FakeScript& s) { s.idle_seconds = 0; });
    EngineState engine = make_engine();
    // The long hold keeps the pet in one pose, so the looks and turns below come from the cursor
    // check.
    start_hold(engine, Anim::Idle, 100'000);
    clock->advance(5s);
    // The head at (131, 110) units: pixels (1000 + 196.5, 1450 + 165).
    auto cursor_at_points = [&](double dx_points) {
        // The offset is in points and the cursor in whole pixels, hence the factor 2 and the
        // rounding. The height 1615 is that of the head, so the distance is purely horizontal: 250
        // points are near enough and 350 are too far.
        platform.update([&](desktop::FakeScript& s) {
            s.cursor = desktop::Point{static_cast<std::int32_t>(std::lround(1196.5 + 2 * dx_points)), 1615};
        });
        cursor_check(engine);
    };
    cursor_at_points(250);
    ASSERT_TRUE(engine.look_target);
    EXPECT_EQ(sent(kLookEvent).size(), 1u);
    EXPECT_EQ(engine.cursor_look_at, clock->now() + 125ms) << "moving near: the faster rate";
    cursor_at_points(350);
    EXPECT_FALSE(engine.look_target);
    // Losing the target sends one more look event with a null position, which tells the page to
    // stop looking.
    EXPECT_EQ(sent(kLookEvent).back()["at"], nullptr);
    // Behind the pet (left of 70 units while facing right): it turns.
    cursor_at_points(-100);
    EXPECT_FALSE(fields().facing_right);
    cursor_at_points(600);
    cursor_at_points(-100);  // now in front of the left-facing pet
    clock->advance(1s);
    cursor_at_points(400);   // behind it, but within 4 s of the last turn
    EXPECT_FALSE(fields().facing_right);
}

TEST_F(Lively, APounceNeedsACursorHeldStillNearTheHeadAndLowEnoughThenWaitsFortySeconds) {
    platform.update([](desktop::FakeScript& s) {
        s.idle_seconds = 0;
        s.cursor = desktop::Point{1500, 1700};
    });
    change([](PetFields& f) {
        f.mood = 80;
        f.energy = 80;
    });
    // The scripted word 0 makes chance draws come out true, so a refusal below is due to the
    // conditions and not to luck.
    EngineState engine = make_engine({0});
    start_hold(engine, Anim::Idle, 100'000);
    cursor_check(engine);
    // Stillness is measured by the cursor checks, so each step of the clock is followed by one.
    // After 1.1 s the cursor has not rested long enough; at 1.2 s it has.
    clock->advance(1100ms);
    cursor_check(engine);
    EXPECT_FALSE(try_pounce(engine)) << "still for 1.1 s only";
    clock->advance(100ms);
    cursor_check(engine);
    // Read before the pounce because the flight itself moves the clock; the 40 s count from the
    // decision, not from the landing.
    const auto pounced_at = clock->now();
    ASSERT_TRUE(try_pounce(engine));
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: balzo sul cursore fermo"));
    EXPECT_EQ(fields().anim, Anim::Pounce);
    EXPECT_EQ(pet_at().first, 1500 - 195) << "130 units short of the cursor, facing it";
    EXPECT_EQ(engine.pounce_cooldown_until, pounced_at + 40s);
    start_hold(engine, Anim::Idle, 100'000);
    cursor_check(engine);
    EXPECT_FALSE(try_pounce(engine));
}

TEST_F(Lively, TheFirstSaveAlwaysWritesAndLaterOnesOnlyAfterAChange) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("brivo-lively-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    change([&](PetFields& f) { f.state_path = dir / "state.json"; });
    EngineState engine = make_engine();
    vitals_save(engine);
    EXPECT_TRUE(std::filesystem::exists(dir / "state.json"));
    EXPECT_EQ(engine.save_at, clock->now() + 300s);
    // Removing the file makes its presence later a proof of a new write.
    std::filesystem::remove(dir / "state.json");
    change([](PetFields& f) { f.mood += 0.9; });
    vitals_save(engine);
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
    // The change is measured from the last saved state, not from the last check: 0.9 was too
    // little and 0.2 alone would be too, but together they make 1.1 and the file is written.
    change([](PetFields& f) { f.mood += 0.2; });
    vitals_save(engine);
    EXPECT_TRUE(std::filesystem::exists(dir / "state.json"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brivo::pet::testing
