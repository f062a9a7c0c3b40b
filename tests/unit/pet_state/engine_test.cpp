// The engine loop in virtual time: when it decides, what wakes it, how messages
// change its mode, and how it ends.
#include "pet_state/engine.h"
#include "pet_state/pet_window.h"

#include "unit/pet_state/engine_fixture.h"

#include <gtest/gtest.h>

namespace brivo::pet::testing {
namespace {

using Kind = EngineMsg::Kind;

class EngineLoop : public EngineFixture {};

TEST_F(EngineLoop, DoNotDisturbAtStartWalksToTheRightEndFromThreeSecondsAndSits) {
    change([](PetFields& f) { f.dnd = true; });
    EngineState engine = make_engine();
    std::optional<std::pair<double, double>> before, one_second_in;
    at(3s - 1ms, [&] { before = pet_at(); });
    at(4s, [&] { one_second_in = pet_at(); });
    // From x 1000 to 2640 at 120 px/s takes about 13.7 s, so the walk that starts at 3 s ends near
    // 16.7 s, well inside the run.
    close_at(30s);
    run(engine);

    ASSERT_TRUE(before && one_second_in);
    EXPECT_EQ(*before, std::pair(1000.0, 1450.0)) << "nothing moves before the first decision";
    // 80 stage units per second at 1.5 pixels per unit: 120 px/s from exactly 3 s;
    // the step seen last was taken at most one frame before 4 s.
    EXPECT_GE(one_second_in->first, 1118.0);
    // One second of walking gives 1000 + 120 = 1120 at most. A frame of 1/75 s covers 1.6 px, so
    // the last step seen lies at about 1118.4 or beyond.
    EXPECT_LE(one_second_in->first, 1120.0);
    EXPECT_EQ(one_second_in->second, 1450.0);
    EXPECT_EQ(pet_at(), std::pair(2640.0, 1450.0)) << "the right end of the floor, y unchanged";
    const auto anims = sent(kAnimEvent);
    ASSERT_GE(anims.size(), 3u);
    EXPECT_EQ(anims[0], nlohmann::json({{"anim", "walk"}, {"facing", "right"}, {"speed_px_s", 80.0}}));
    EXPECT_EQ(anims_sent(), (std::vector<std::string>{"walk", "idle", "sit"}));
}

TEST_F(EngineLoop, DoNotDisturbAtTheRightEndSitsForTenMinutesAndWithoutAMonitorForOne) {
    change([](PetFields& f) { f.dnd = true; });
    put_pet_at(2641, 1450);  // within 2 pixels of the right end
    EngineState at_end = make_engine();
    close_at(4s);
    run(at_end);
    EXPECT_EQ(anims_sent(), (std::vector<std::string>{"sit"}));
    // The loop has ended, but its state keeps the plan: decided at 3 s, then 600 s of sitting. The
    // pet is left at 2641, not pulled back to 2640.
    EXPECT_EQ(at_end.plan_deadline, clock->start() + 3s + 600s);
    EXPECT_EQ(pet_at(), std::pair(2641.0, 1450.0));

    platform.update([](desktop::FakeScript& s) { s.screens.clear(); });
    EngineState no_monitor = make_engine();
    // The clock is not set back between runs, so the second engine's times count from here, while
    // close_at still wants a time since the clock's start.
    const auto started = clock->now();
    close_at(elapsed() + 4s);
    run(no_monitor);
    EXPECT_EQ(no_monitor.plan_deadline, started + 3s + 60s);
    EXPECT_EQ(no_monitor.mode, EngineMode::Hold);
}

TEST_F(EngineLoop, RefreshWhileHoldingRunsTheTurnAtOnceAndKeepsThePlan) {
    EngineState engine = make_engine();
    std::uint64_t turns_before = 0, turns_after = 0;
    Clock::time_point deadline_after{};
    // Samples 1 ms on either side of the message. The loop's nearest timer is the full-screen
    // check at 2 s, so the one extra turn is the refresh's.
    at(1s - 1ms, [&] { turns_before = engine.turns; });
    send_at(1s, EngineMsg::refresh());
    at(1s + 1ms, [&] {
        turns_after = engine.turns;
        deadline_after = engine.plan_deadline;
    });
    close_at(1500ms);
    run(engine);
    EXPECT_EQ(turns_after, turns_before + 1);
    EXPECT_EQ(deadline_after, clock->start() + 3s);
    EXPECT_EQ(engine.mode, EngineMode::Hold);
    EXPECT_TRUE(anims_sent().empty());
}

TEST_F(EngineLoop, AnotherPartsAnimationStaysUntouchedForSixSecondsAfterItWasLastSeen) {
    EngineState engine = make_engine(idle_hold_words());
    // Changes the state without sending a message, so the loop learns of it at its next timer and
    // not at 1 s. The decision due at 3 s then has to leave the animation alone.
    at(1s, [&] { set_pet_anim(app, Anim::Read, Facing::Keep, std::nullopt); });
    // Both start with the value that fails the check, so a timer that does not run cannot pass
    // unnoticed.
    Anim at_seven_and_a_half = Anim::Idle, after_eight = Anim::Read;
    // Seen at the turn of 2 s (the full-screen check's timer): decided at 8 s.
    at(7900ms, [&] { at_seven_and_a_half = fields().anim; });
    at(8100ms, [&] { after_eight = fields().anim; });
    close_at(9s);
    run(engine);
    EXPECT_EQ(at_seven_and_a_half, Anim::Read);
    EXPECT_EQ(after_eight, Anim::Idle);
}

struct HiddenCase {
    const char* name;
    std::function<void(PetFields&, bool)> set;  // true: busy or hidden
};

class EngineBusy : public EngineFixture, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(EngineBusy, StartsNoPlanAndDecidesAtOnceWhenFreeAgain) {
    EngineState engine = make_engine(idle_hold_words());
    at(1s, [&] { change([&](PetFields& f) { GetParam().set(f, true); }); });
    EngineMode at_four = EngineMode::Hold;
    // Past the first deadline of 3 s: a pet that is not free must be in Busy by now, with no hold
    // begun.
    at(4s, [&] { at_four = engine.mode; });
    at(5s, [&] {
        change([&](PetFields& f) { GetParam().set(f, false); });
        sender->send(EngineMsg::refresh());
    });
    Clock::time_point deadline{};
    EngineMode after = EngineMode::Busy;
    at(5s + 1ms, [&] {
        // Read 1 ms after the refresh: a decision taken at 5 s with the scripted hold of 5000 ms
        // puts the deadline at 10 s.
        deadline = engine.plan_deadline;
        after = engine.mode;
    });
    close_at(6s);
    run(engine);
    EXPECT_EQ(at_four, EngineMode::Busy);
    EXPECT_EQ(after, EngineMode::Hold);
    EXPECT_EQ(deadline, clock->start() + 5s + 5000ms) << "decided at 5 s, not at an old deadline";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineBusy,
    ::testing::Values(HiddenCase{"Busy", [](PetFields& f, bool on) { f.busy = on; }},
                      HiddenCase{"Hidden", [](PetFields& f, bool on) { f.window_visible = !on; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct DndCase {
    const char* name;
    EngineMode mode;
    bool dnd;
    bool decides;  // the turn of the message walks the pet to the right end
};

class DndChanged : public EngineFixture, public ::testing::WithParamInterface<DndCase> {};

TEST_P(DndChanged, DecidesAtOnceOnlyWhereItShould) {
    const DndCase& c = GetParam();
    EngineState engine = make_engine();
    engine.mode = c.mode;
    // With the mode forced by hand, the plan is put far beyond the 2.5 s run, so a walk has to
    // come from the message and not from a deadline.
    engine.plan_deadline = clock->start() + 100s;
    at(1s, [&] {
        change([&](PetFields& f) { f.dnd = c.dnd; });
        sender->send(EngineMsg::dnd_changed());
    });
    std::vector<std::string> sent_by_two_seconds;
    at(2s, [&] { sent_by_two_seconds = anims_sent(); });
    close_at(2500ms);
    run(engine);
    if (c.decides) {
        ASSERT_FALSE(sent_by_two_seconds.empty());
        EXPECT_EQ(sent_by_two_seconds.front(), "walk");
    } else {
        EXPECT_TRUE(sent_by_two_seconds.empty());
        EXPECT_EQ(engine.mode, c.mode);
    }
}

// Do not disturb rouses a sleeping pet when switched on and leaves it asleep when switched off; a
// pet being petted is left alone even when it is switched on.
INSTANTIATE_TEST_SUITE_P(Cases, DndChanged,
                         ::testing::Values(DndCase{"SleepingOff", EngineMode::Sleeping, false, false},
                                           DndCase{"SleepingOn", EngineMode::Sleeping, true, true},
                                           DndCase{"PettingOn", EngineMode::Petting, true, false},
                                           DndCase{"HoldOn", EngineMode::Hold, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    settings::PetSize size;
    std::optional<std::pair<double, double>> resized;  // points
};

class SettingsChanged : public EngineFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SettingsChanged, ResizesThePetForItsSizeAndDecidesAgain) {
    const SizeCase& c = GetParam();
    // The configuration changes while the window keeps its old size, so the resize has to come
    // from the message at 1 s.
    config.pet.size = c.size;
    EngineState engine = make_engine(idle_hold_words());
    send_at(1s, EngineMsg::settings_changed());
    Clock::time_point deadline{};
    at(1s + 1ms, [&] { deadline = engine.plan_deadline; });
    close_at(1500ms);
    run(engine);
    const auto resizes = shell->calls_of("resize");
    if (c.resized) {
        ASSERT_EQ(resizes.size(), 1u);
        EXPECT_EQ(std::pair(resizes[0].a, resizes[0].b), *c.resized);
    } else {
        EXPECT_TRUE(resizes.empty());
    }
    // The plan ended at once, and a new hold of 5 s began at 1 s.
    EXPECT_EQ(deadline, clock->start() + 1s + 5s);
}

// The window starts at 120 x 150 points, which is already the Normal size, so no call is made. The
// other two are scales of 160 x 200: Small is 0.6 of it, 96 x 120, and Large the whole.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsChanged,
                         ::testing::Values(SizeCase{"Piccola", settings::PetSize::Small, std::pair(96.0, 120.0)},
                                           SizeCase{"Normale", settings::PetSize::Normal, std::nullopt},
                                           SizeCase{"Grande", settings::PetSize::Large, std::pair(160.0, 200.0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineLoop, ARefusedResizeIsWarnedAbout) {
    config.pet.size = settings::PetSize::Small;
    // The shell turns the resize down, and the warning names the scale that was not applied, 0.6
    // for Small.
    shell->refuse("resize");
    EngineState engine = make_engine();
    send_at(1s, EngineMsg::settings_changed());
    close_at(1500ms);
    run(engine);
    EXPECT_TRUE(logged(LogLevel::Warn, "ketta: dimensione 0.6 non applicata"));
}

TEST_F(EngineLoop, AClosedChannelEndsTheLoopWithoutTouchingTheWindow) {
    EngineState engine = make_engine();
    close_at(1s);
    run(engine);
    // Losing the sender wakes the loop at once: the clock stands at 1 s, not at 2 s where the
    // first timer lies.
    EXPECT_EQ(elapsed(), 1s);
    EXPECT_TRUE(shell->calls_of("move").empty());
    EXPECT_TRUE(shell->calls_of("resize").empty());
    EXPECT_TRUE(shell->calls_of("show").empty());
    EXPECT_TRUE(shell->calls_of("hide").empty());
    EXPECT_TRUE(shell->events().empty());
    EXPECT_EQ(engine.app, nullptr);
}

TEST_F(EngineLoop, SixtySecondsOfStandingWakeTheEngineOnlyOnItsTimers) {
    EngineState engine = make_engine(idle_hold_words());
    close_at(60s);
    run(engine);
    // Full-screen check every 2 s, sleep check every 5 s, a new hold every 5 s from
    // 3 s: at most 30 + 12 + 12 wake-ups, nothing in between.
    EXPECT_LE(engine.turns, 54u);
    // The lower bound matters too: the full-screen check alone gives 60 / 2 = 30 turns, so a loop
    // that stopped early fails here.
    EXPECT_GE(engine.turns, 30u);
    EXPECT_TRUE(anims_sent().empty()) << "the pet stands idle";
    EXPECT_TRUE(shell->calls_of("move").empty());
}

struct HiddenStart {
    const char* name;
    EngineMode mode;
    Place place;
    std::uint64_t idle_seconds = 0;
};

class HiddenByTheUser : public EngineFixture, public ::testing::WithParamInterface<HiddenStart> {};

TEST_P(HiddenByTheUser, SixtySecondsWakeTheEngineOnlyOnItsChecks) {
    const HiddenStart& c = GetParam();
    change([&](PetFields& f) { f.place = c.place; });
    platform.update([&](desktop::FakeScript& s) { s.idle_seconds = c.idle_seconds; });
    EngineState engine = make_engine(idle_hold_words());
    engine.mode = c.mode;
    at(1s, [&] {
        hide_pet_window(app);
        sender->send(EngineMsg::refresh());
    });
    std::uint64_t turns_at_two = 0;
    // Counting starts after the hide has been dealt with, so its own turns do not use up the limit
    // for the 60 s that follow.
    at(2s, [&] { turns_at_two = engine.turns; });
    close_at(62s);
    run(engine);
    // A hidden pet starts no plan and looks at no cursor: only the full-screen check
    // (every 2 s) and the sleep check (every 5 s) wake the engine, 30 + 12 at most.
    EXPECT_LE(engine.turns - turns_at_two, 42u);
    EXPECT_FALSE(fields().window_visible);
    EXPECT_EQ(fields().place, Place::ground()) << "put down from any window or edge";
    EXPECT_NE(engine.mode, EngineMode::Hold);
}

// The last three cases begin away from the ground, so for them the check of the place proves that
// the hide changed it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenByTheUser,
    ::testing::Values(HiddenStart{"Holding", EngineMode::Hold, Place::ground()},
                      HiddenStart{"Sleeping", EngineMode::Sleeping, Place::ground()},
                      HiddenStart{"UserAway", EngineMode::Hold, Place::ground(), 3600},
                      HiddenStart{"Petting", EngineMode::Petting, Place::ground()},
                      HiddenStart{"OneShot", EngineMode::OneShot, Place::ground()},
                      HiddenStart{"OnWindow", EngineMode::Hold, Place::on_window(7)},
                      HiddenStart{"AtAnEdge", EngineMode::Hold, Place::edge_hidden(Side::Right)},
                      HiddenStart{"BehindWindow", EngineMode::Hold, Place::behind_window(7, Side::Left)}),
    [](const auto& info) { return std::string(info.param.name); });

// Asleep, the full-screen check and the sleep check come every 5 s each: they
// share the turn, so a sleeping pet wakes the engine 12 times a minute, not 24.
TEST_F(EngineLoop, AsleepTheTwoChecksShareOneTurnEveryFiveSeconds) {
    // The user has been idle for 3600 s against a limit of 5 x 60 = 300 s, so the sleep checks
    // find no reason to wake the pet during the run.
    config.pet.sleep_idle_minutes = 5;
    platform.update([](desktop::FakeScript& s) { s.idle_seconds = 3600; });
    EngineState engine = make_engine(idle_hold_words());
    engine.mode = EngineMode::Sleeping;
    engine.sleepy = true;
    std::uint64_t turns_at_ten = 0;
    std::size_t places_at_ten = 0;
    at(10s, [&] {
        turns_at_ten = engine.turns;
        places_at_ten = shell->calls_of("position").size();
    });
    close_at(70s);
    run(engine);
    EXPECT_EQ(engine.mode, EngineMode::Sleeping);
    // From 10 s to 70 s there are 60 / 5 = 12 shared turns. One either way is allowed for checks
    // that fall on the ends of the span; separate turns would give about 24.
    EXPECT_LE(engine.turns - turns_at_ten, 13u);
    EXPECT_GE(engine.turns - turns_at_ten, 11u);
    // A sleeping pet does not move: with the monitors unchanged its place is not read again.
    EXPECT_EQ(shell->calls_of("position").size(), places_at_ten);
}

TEST_F(EngineLoop, AsleepAChangeOfTheMonitorsStillSeatsThePetAgain) {
    config.pet.sleep_idle_minutes = 5;
    platform.update([](desktop::FakeScript& s) { s.idle_seconds = 3600; });
    EngineState engine = make_engine(idle_hold_words());
    engine.mode = EngineMode::Sleeping;
    engine.sleepy = true;
    // The panel grows by 100 pixels: the floor rises and the pet is set on it.
    at(20s, [&] {
        // No message goes out: the loop has to find the new work area by its own checks before 30
        // s. The height falls from 1700 to 1600, so the floor for a pet 300 high becomes 50 + 1600
        // - 300 = 1350.
        platform.update([](desktop::FakeScript& s) { s.screens[0].work_area.height -= 100; });
    });
    close_at(30s);
    run(engine);
    EXPECT_TRUE(logged(LogLevel::Info, "pavimento cambiato: la ketta si riappoggia"));
    EXPECT_EQ(pet_at().second, 1350.0);
}

TEST_F(EngineLoop, FirstDecisionAndTimersCountFromTheStart) {
    // The loop is not run here: these are the times the fresh state is given, exact because the
    // virtual clock has not moved.
    EngineState engine = make_engine();
    const auto start = clock->start();
    EXPECT_EQ(engine.plan_deadline, start + 3s);
    EXPECT_EQ(engine.window_check_at, start + 2s);
    EXPECT_EQ(engine.sleep_check_at, start + 5s);
    EXPECT_EQ(engine.save_at, start + 300s);
    EXPECT_EQ(engine.mode, EngineMode::Hold);
}

struct HhMmCase {
    const char* text;
    std::optional<std::uint32_t> minutes;
};

// The result is minutes since midnight, so 7:5 gives 425 and 23:59 gives 1439. One leading plus
// and single digits pass; a minus, a second plus, a space in front, a missing part or a value past
// 23:59 gives no result.
TEST(ParseHhMm, AcceptsHoursAndMinutesOfTheDayOnly) {
    const HhMmCase cases[] = {
        {"7:5", 7 * 60 + 5}, {"+07:05", 7 * 60 + 5}, {"23:59", 23 * 60 + 59}, {"00:00", 0},
        {"24:00", std::nullopt}, {"07:60", std::nullopt}, {"-1:00", std::nullopt}, {"0700", std::nullopt},
        {"", std::nullopt}, {" 7:05", std::nullopt}, {"7:", std::nullopt}, {"++7:05", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hh_mm(c.text), c.minutes) << '"' << c.text << '"';
}

TEST_F(EngineLoop, UnparsableQuietHoursAreWarnedAboutAtStart) {
    config.pet.night_start = "24:00";
    // One bad end is enough: 07:00 parses, yet the whole span is given up.
    config.pet.night_end = "07:00";
    auto [tx, rx] = engine_channel();
    { EngineSender gone = std::move(tx); }
    // With its sender already gone the channel is closed, so the engine's main returns on the
    // test's own thread, with no close_at needed.
    pet_engine_main(EngineStartContext{std::make_shared<PetApp>(app), std::move(rx), std::make_unique<ScriptedRng>(std::vector<std::uint64_t>{})});
    EXPECT_TRUE(logged(LogLevel::Warn, "fascia notturna non valida (24:00 - 07:00): nessun sonno notturno"));
}

TEST_F(EngineLoop, ValidQuietHoursGiveNoWarning) {
    auto [tx, rx] = engine_channel();
    { EngineSender gone = std::move(tx); }
    pet_engine_main(EngineStartContext{std::make_shared<PetApp>(app), std::move(rx), std::make_unique<ScriptedRng>(std::vector<std::uint64_t>{})});
    // The fixture's 12:00 to 12:00 is an empty span but parses, so it passes without a word. The
    // whole list must be empty, so an unrelated warning at startup fails too.
    EXPECT_TRUE(messages(LogLevel::Warn).empty());
}

}  // namespace
}  // namespace brivo::pet::testing
