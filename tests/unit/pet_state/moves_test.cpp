// The moves on the engine thread's side: the engine's three ways of starting an
// animation, walks, jumps, watched windows, clips, the random helpers, frame
// pacing, monitors and the windows kept beside the pet.
#include "pet_state/moves.h"

#include "unit/pet_state/engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brivo::pet::testing {
namespace {

class Moves : public EngineFixture {
protected:
    EngineState engine = make_engine();

    // A track on the floor of the fixture's screen.
    WalkTrack floor_track() {
        // The range holds the pet's left side: the floor is the work area's bottom, 1750, less the
        // pet's 300 px, and the right limit is 2880 less its 240 px.
        WalkTrack track;
        track.floor_y = 1450;
        track.min_x = 0;
        track.max_x = 2640;
        return track;
    }
};

// ---- the engine's animations ---------------------------------------------------

TEST_F(Moves, AOneShotTakesItsCostWithoutGoingNegativeAndEndsAfterItsLengthAndFourHundredMs) {
    // Less energy than the flip costs, so a plain subtraction would go below zero. The deadline
    // adds 400 ms to the animation's 1200 ms, leaving time for the page to report its end.
    change([](PetFields& f) { f.energy = 5; });
    EXPECT_EQ(start_one_shot(engine, Anim::Flip), 1200u);
    EXPECT_EQ(fields().energy, 0);
    EXPECT_EQ(engine.mode, EngineMode::OneShot);
    EXPECT_EQ(engine.one_shot_anim, Anim::Flip);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 1600ms);
    // The generation remembered here is how the engine later knows that the animation on show is
    // still its own.
    EXPECT_EQ(engine.engine_generation, fields().anim_generation);
}

TEST_F(Moves, HoldingTheEnginesOwnCurrentAnimationSendsNothingButRenewsTheDeadline) {
    start_hold(engine, Anim::Sit, 1000);
    ASSERT_EQ(anims_sent(), (std::vector<std::string>{"sit"}));
    clock->advance(500ms);
    start_hold(engine, Anim::Sit, 8000);
    EXPECT_EQ(anims_sent().size(), 1u);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 8000ms);
    // Someone else showed sit meanwhile: the engine sends its own.
    set_pet_anim(app, Anim::Sit, Facing::Keep, std::nullopt);
    // Three events in all: the engine's first sit, the other part's, and this one. Comparing names
    // alone would find sit already on show and send nothing; the generation reveals that somebody
    // else set it, and the engine takes it back.
    start_hold(engine, Anim::Sit, 8000);
    EXPECT_EQ(anims_sent().size(), 3u);
    EXPECT_EQ(engine.engine_generation, fields().anim_generation);
}

TEST_F(Moves, ASulkLastsFifteenSecondsAndSaysALineOfItsTable) {
    set_ui_language(UiLanguage::English);
    // A word with all bits set lands on the last entry of the table, where a word of 0 lands on
    // the first.
    EngineState scripted = make_engine({~0ull});  // the last line
    sulk_pose(scripted, sulk_lines_after_throw());
    EXPECT_EQ(anims_sent(), (std::vector<std::string>{"sulk"}));
    EXPECT_EQ(scripted.mode, EngineMode::Sulking);
    EXPECT_EQ(scripted.plan_deadline, clock->now() + 15s);
    const auto said = sent(kSayEvent);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0]["text"], "Hm. Landing not requested.");
    EXPECT_EQ(said[0]["mood"], "info");
    EXPECT_EQ(said[0]["ttl_ms"], 3500);
}

// ---- random helpers --------------------------------------------------------------

TEST_F(Moves, RandomHelpersMapAWordOfZeroToTheLowEndAndTheLastWordToTheHighEnd) {
    EngineState low = make_engine({0});
    EXPECT_EQ(rand_ms(low, 2000, 6000), 2000u);
    EXPECT_EQ(rand_duration(low, 25s, 75s), 25s);
    EXPECT_EQ(rand_index(low, -3, 3), -3);
    EXPECT_TRUE(rand_bool(low, 0.3));
    EXPECT_EQ(rand_f64(low, 1.5, 2.5), 1.5);
    EngineState high = make_engine({~0ull});
    EXPECT_EQ(rand_ms(high, 2000, 6000), 6000u);
    EXPECT_EQ(rand_duration(high, 25s, 75s), 75s);
    EXPECT_EQ(rand_index(high, -3, 3), 3);
    EXPECT_FALSE(rand_bool(high, 0.3));
    // Unlike the integer and duration helpers, which include their upper end, this one must stay
    // below it. The largest word rounds up to 2⁶⁴ as a double, so dividing it plainly by 2⁶⁴ would
    // give 1.0 and return 2.5 itself.
    EXPECT_LT(rand_f64(high, 1.5, 2.5), 2.5);
    EXPECT_EQ(rand_ms(high, 2000, 2000), 2000u);
    // The same rounding matters here: 1.0 is not less than 1.0, so a bare comparison would fail
    // for the largest word, yet a probability of 1 must always come out true.
    EXPECT_TRUE(rand_bool(high, 1.0));
    EXPECT_FALSE(rand_bool(low, 0.0));
    EXPECT_EQ(rand_f64(high, 2.0, 2.0), 2.0);
    // p compared with w / 2⁶⁴: half the words are under one half.
    EngineState middle = make_engine({(1ull << 63) - 1, 1ull << 63});
    EXPECT_TRUE(rand_bool(middle, 0.5));
    EXPECT_FALSE(rand_bool(middle, 0.5));
}

// ---- walks -------------------------------------------------------------------------

struct TargetCase {
    const char* name;
    std::int32_t min_x, max_x, target, ends_at;
};

class WalkTargets : public Moves, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(WalkTargets, AreClampedIntoTheRange) {
    const TargetCase& c = GetParam();
    WalkTrack track = floor_track();
    track.min_x = c.min_x;
    track.max_x = c.max_x;
    const MoveOutcome outcome = walk_step(engine, track, c.target, 400);
    EXPECT_EQ(outcome.kind, MoveOutcome::Kind::Arrived);
    EXPECT_EQ(pet_at(), std::pair(static_cast<double>(c.ends_at), 1450.0));
}

// In the last case the minimum 1100 lies above the maximum 1050, as when a range is narrower than
// the pet. The minimum wins. std::clamp must not be called with its limits in that order, as its
// behaviour is then undefined.
INSTANTIATE_TEST_SUITE_P(Cases, WalkTargets,
                         ::testing::Values(TargetCase{"AboveMax", 0, 1200, 5000, 1200},
                                           TargetCase{"BelowMin", 900, 2000, 10, 900},
                                           TargetCase{"EmptyRangeGoesToMin", 1100, 1050, 5000, 1100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Moves, AWalkToWhereThePetStandsArrivesOnItsFirstFrame) {
    // The script's frame count runs down as frames are used, so the difference is the number of
    // frames the walk took.
    const auto before = platform.script().frames;
    EXPECT_EQ(walk_step(engine, floor_track(), 1000, 80).kind, MoveOutcome::Kind::Arrived);
    EXPECT_EQ(before - platform.script().frames, 1u);
}

TEST_F(Moves, ASpeedOfOneHundredFiftyTrotsAndJustBelowWalks) {
    walk_step(engine, floor_track(), 1010, 150);
    // This walk starts from 1010, where the first one ended, so going to 1000 faces left. The
    // limit for trotting is inclusive at 150.
    walk_step(engine, floor_track(), 1000, 149.9);
    const auto anims = sent(kAnimEvent);
    ASSERT_EQ(anims.size(), 2u);
    EXPECT_EQ(anims[0]["anim"], "trot");
    EXPECT_EQ(anims[0]["facing"], "right");
    EXPECT_EQ(anims[1]["anim"], "walk");
    EXPECT_EQ(anims[1]["facing"], "left");
}

TEST_F(Moves, AWalkStepsOnTheTimeReadAfterEachFrameAndALateFramePutsThePetFurtherAhead) {
    std::vector<double> xs;
    int frame = 0;
    platform.update([&](desktop::FakeScript& s) {
        s.on_frame = [&, clock = clock] {
            // The fifth frame comes 100 ms late.
            clock->advance(++frame == 5 ? 100ms + kLinkFrame : kLinkFrame);
        };
    });
    shell->clear_records();
    walk_step(engine, floor_track(), 1300, 100);  // 150 px/s
    for (const auto& call : shell->calls_of("move")) xs.push_back(2 * call.a);
    ASSERT_GE(xs.size(), 6u);
    // Frame n stands at 1000 + 150 × t(n).
    EXPECT_EQ(xs[0], 1002);  // 13.3 ms: 2.0 px
    EXPECT_EQ(xs[3], 1008);
    // The position follows the elapsed time, not the number of frames. The fifth frame is read at
    // 5/75 + 0.1 = 0.167 s, so the pet stands at 1025; counting frames would give 1010 and the
    // walk would fall behind whenever a frame is late.
    EXPECT_EQ(xs[4], 1000 + std::round(150 * (5 / 75.0 + 0.1)));
    EXPECT_EQ(xs.back(), 1300) << "the last step stands on the target";
}

TEST_F(Moves, AnInterruptibleWalkEndsWhenThePetBecomesBusyOrAnotherPartSetsTheAnimation) {
    at(200ms, [&] { change([](PetFields& f) { f.busy = true; }); });
    EXPECT_EQ(walk_step(engine, floor_track(), 2000, 80).kind, MoveOutcome::Kind::Aborted);
    // 80 units/s are 120 px/s, so 200 ms bring the pet to about 1024. The second walk starts there
    // and gets to about 1048, which the bound of 1060 leaves room for.
    EXPECT_LT(pet_at().first, 1030);
    change([](PetFields& f) { f.busy = false; });
    at(elapsed() + 200ms, [&] { set_pet_anim(app, Anim::Read, Facing::Keep, std::nullopt); });
    EXPECT_EQ(walk_step(engine, floor_track(), 2000, 80).kind, MoveOutcome::Kind::Aborted);
    EXPECT_LT(pet_at().first, 1060);
}

TEST_F(Moves, ALegThatQueuesMessagesGoesOnAndKeepsThemInOrder) {
    WalkTrack track = floor_track();
    // A leg in this mode belongs to a longer plan and must run to its end: becoming busy does not
    // stop it, and messages wait in the queue in the order they came. The 100 px take about 0.67
    // s, so all of them arrive on the way.
    track.queue_messages = true;
    at(100ms, [&] { change([](PetFields& f) { f.busy = true; }); });
    input_at(150ms, PetInputKind::Click);
    send_at(160ms, EngineMsg::refresh());
    send_at(170ms, EngineMsg::dnd_changed());
    EXPECT_EQ(walk_step(engine, track, 1100, 100).kind, MoveOutcome::Kind::Arrived);
    ASSERT_EQ(engine.queue.size(), 2u) << "a Refresh is never queued";
    EXPECT_EQ(engine.queue[0], EngineMsg::input_of(PetInputKind::Click, ""));
    EXPECT_EQ(engine.queue[1], EngineMsg::dnd_changed());
}

TEST_F(Moves, AnyMessageButRefreshEndsAnInterruptibleWalkAndIsHandedBack) {
    // The refresh is swallowed without ending the walk, so the outcome carries the later message.
    // The caller has to handle it, since it has already been taken from the channel.
    send_at(100ms, EngineMsg::refresh());
    send_at(200ms, EngineMsg::come_out());
    const MoveOutcome outcome = walk_step(engine, floor_track(), 2000, 80);
    ASSERT_EQ(outcome.kind, MoveOutcome::Kind::Message);
    EXPECT_EQ(outcome.message, EngineMsg::come_out());
}

TEST_F(Moves, ADragStartEndsEveryMoveAtOnce) {
    WalkTrack queued = floor_track();
    // Even a leg that queues its messages gives way to a drag, because the user now holds the pet
    // and further moves would pull against the hand.
    queued.queue_messages = true;
    input_at(100ms, PetInputKind::DragStart);
    MoveOutcome walked = walk_step(engine, queued, 2000, 80);
    ASSERT_EQ(walked.kind, MoveOutcome::Kind::Message);
    EXPECT_EQ(walked.message->input, PetInputKind::DragStart);

    // A level jump lasts about 157 ms, so 50 ms is in mid-flight. The airborne flag must be
    // cleared on this way out as well, or the pet would count as flying while it is held.
    input_at(elapsed() + 50ms, PetInputKind::DragStart);
    MoveOutcome jumped = jump_to(engine, {1000, 1450}, {1400, 1450}, WalkTrack{});
    ASSERT_EQ(jumped.kind, MoveOutcome::Kind::Message);
    EXPECT_EQ(jumped.message->input, PetInputKind::DragStart);
    EXPECT_FALSE(fields().airborne);
}

TEST_F(Moves, TheLinkStartsWithEveryMoveAndStopsOnEveryWayOut) {
    walk_step(engine, floor_track(), 1100, 100);                  // arrived
    send_at(elapsed() + 50ms, EngineMsg::come_out());
    walk_step(engine, floor_track(), 2000, 100);                  // message
    shell->refuse("move");
    walk_step(engine, floor_track(), 2000, 100);                  // refused
    shell->refuse("move", false);
    jump_to(engine, {1000, 1450}, {1100, 1450}, WalkTrack{});     // arrived
    // Four moves give four pairs of start and stop, in the order above. Each exit, whether
    // arrival, message or refusal, must switch the frame link off, or it would go on ticking with
    // nothing to move.
    EXPECT_EQ(link_requests(), (std::vector<bool>{true, false, true, false, true, false, true, false}));
}

TEST_F(Moves, AJumpBetweenEqualHeightsTakesTheSameTimeWhateverTheScaleAndDistance) {
    // The arc rises 8 units under 2600 units/s²: the square root of 2 × 8 / 2600 is 0.078 s up,
    // and as long again down. Measured in stage units, the time depends neither on the pet's size
    // nor on the distance.
    const double expected = 2 * std::sqrt(16.0 / 2600);  // about 0.157 s
    for (const auto& [height, to_x] : {std::pair{150.0, 1400}, std::pair{100.0, 1010}}) {
        auto w = *shell->window("kessa");
        // Heights of 150 and 100 points are 300 and 200 px, which makes 1.5 and 1 pixels per stage
        // unit.
        w.size = {0.8 * height, height};
        shell->add_window("kessa", w);
        put_pet_at(1000, 1000);
        const auto start = clock->now();
        EXPECT_EQ(jump_to(engine, {1000, 1000}, {to_x, 1000}, WalkTrack{}).kind, MoveOutcome::Kind::Arrived);
        const double took = std::chrono::duration<double>(clock->now() - start).count();
        EXPECT_GE(took, expected);
        // The jump ends on the first frame at or after the flight time, so it may take up to one
        // frame longer; the tiny extra covers rounding.
        EXPECT_LT(took, expected + 1 / 75.0 + 1e-9);
        EXPECT_EQ(pet_at(), std::pair(static_cast<double>(to_x), 1000.0)) << "lands on its point";
    }
}

// A move that keeps the engine past the end of the flight (a busy window manager)
// still ends the jump on its landing point, not a frame short of it.
TEST_F(Moves, AJumpWhoseMovesTakeTimeStillLandsOnItsPoint) {
    shell->after_each_move([this] { clock->advance(30ms); });
    for (const int to_y : {1100, 1200, 1300}) {
        put_pet_at(1000, 1450);
        EXPECT_EQ(jump_to(engine, {1000, 1450}, {1400, to_y}, WalkTrack{}).kind, MoveOutcome::Kind::Arrived);
        EXPECT_EQ(pet_at(), std::pair(1400.0, static_cast<double>(to_y))) << "lands on " << to_y;
    }
}

struct WatchCase {
    const char* name;
    WatchKind watch;
    desktop::Rect now;  // the window's bounds now
    bool moved;
};

class WatchedWindow : public Moves, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(WatchedWindow, MovesOnlyBeyondTwoPixels) {
    const WatchCase& c = GetParam();
    platform.update([&](desktop::FakeScript& s) { s.windows[7] = c.now; });
    WalkTrack track;
    track.window_id = 7;
    track.watch = c.watch;
    track.reference = {500, 800, 1000, 600};
    track.window = {500, 800, 1000, 600};
    // The edges of the reference window: its left side at 500 and its right side at 500 + 1000.
    track.edge_x = c.watch == WatchKind::LeftEdge ? 500 : 1500;
    // The pet 240 wide at 1000: its centre at 1120.
    EXPECT_EQ(tracked_window_moved(engine, track, 1000, 240), c.moved);
    // One check costs one question to the window system, and the engine counts it.
    EXPECT_EQ(engine.window_api_calls, 1u);
}

// The tolerance applies to the side the pet depends on. RightEdgeKept ends at 1501, one pixel off,
// while RightEdgeShrunk ends at 1497, three off. LeftEdgeBottomRose keeps its x but its bottom
// goes from 1400 to 1397. Under the pet, the window must still span the pet's centre: one reaching
// from 120 to 1120 ends exactly at it and no longer holds it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchedWindow,
    ::testing::Values(WatchCase{"OriginTwoPixels", WatchKind::Origin, {502, 798, 1000, 600}, false},
                      WatchCase{"OriginThreePixels", WatchKind::Origin, {503, 800, 1000, 600}, true},
                      WatchCase{"UnderPetStays", WatchKind::UnderPet, {500, 800, 1000, 600}, false},
                      WatchCase{"UnderPetCentreAtRightEdge", WatchKind::UnderPet, {120, 800, 1000, 600}, true},
                      WatchCase{"RightEdgeKept", WatchKind::RightEdge, {501, 800, 1000, 600}, false},
                      WatchCase{"RightEdgeShrunk", WatchKind::RightEdge, {500, 800, 997, 600}, true},
                      WatchCase{"LeftEdgeBottomRose", WatchKind::LeftEdge, {500, 800, 1000, 597}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A lookup that finds no window must not read as unchanged, or the pet would go on walking on
// something that has closed.
TEST_F(Moves, AWindowThatIsGoneCountsAsMoved) {
    WalkTrack track;
    track.window_id = 99;
    track.watch = WatchKind::Origin;
    EXPECT_TRUE(tracked_window_moved(engine, track, 0, 240));
}

TEST_F(Moves, AClipChangeUnderFourUnitsWaitsAndAReturnToNoClipIsAppliedAtOnce) {
    // Span clip at the right screen edge: walking 6 px per frame (450 px/s) from
    // 2640 toward 2700, the cut grows 4 units (6 px) per frame.
    put_pet_at(2640, 1450);
    WalkTrack track = floor_track();
    track.clip_mode = 2;
    track.clip_x = 0;
    track.clip_width = 2880;
    track.max_x = 3000;
    walk_step(engine, track, 2700, 300);  // 450 px/s: 6 px a frame, 4 units
    std::vector<double> rights;
    for (const auto& payload : sent(kClipEvent)) rights.push_back(payload["right"]);
    ASSERT_FALSE(rights.empty());
    // At 2700 the pet reaches to 2940, 60 px past the screen's 2880, and 60 / 1.5 is 40 units.
    EXPECT_EQ(rights.back(), 40) << "arriving applies the wanted clip";
    for (std::size_t i = 1; i < rights.size(); ++i) EXPECT_GE(rights[i] - rights[i - 1], 4 - 1e-9);

    // 3.9 units of change wait: at 5.85 px a frame nothing is cut before arriving.
    shell->clear_records();
    // The first walk left the window cut, so both the recorded clip and the window's full size are
    // put back before the next one.
    change([](PetFields& f) { f.clip_right = 0; });
    shell->add_window("kessa", FakeWindow{true, {1320, 725}, {120, 150}, 1});
    walk_step(engine, track, 2640 + 6, 263.25);  // 5.85 px in the first frame, arriving in the second
    const auto clips = sent(kClipEvent);
    ASSERT_EQ(clips.size(), 1u);
    // Arriving at 2646 leaves 6 px outside the screen, which is 4 units, sent in a single event.
    EXPECT_EQ(clips[0]["right"], 4);

    // Back to no clip at once.
    shell->clear_records();
    walk_step(engine, track, 2600, 300);
    const auto back = sent(kClipEvent);
    ASSERT_FALSE(back.empty());
    // The first step of 6 px brings the pet back to 2640, where its right side is exactly at 2880
    // and nothing needs cutting.
    EXPECT_EQ(back[0]["right"], 0);
}

TEST_F(Moves, ARefusedResizeEndsTheWalkWhereThePetIs) {
    put_pet_at(2640, 1450);
    WalkTrack track = floor_track();
    track.clip_mode = 2;
    track.clip_width = 2880;
    track.max_x = 3000;
    shell->refuse("resize");
    EXPECT_EQ(walk_step(engine, track, 2800, 300).kind, MoveOutcome::Kind::Aborted);
    // The recorded clip stays at 0 because the window kept its size; recording the wanted value
    // would make later steps believe the cut was in place.
    EXPECT_EQ(fields().clip_right, 0);
    EXPECT_TRUE(logged(LogLevel::Warn, "ritaglio della ketta: refused: resize"));
}

TEST_F(Moves, WithoutAPetWindowOrAMonitorWalksAbortAndTheFloorWalkHoldsIdle) {
    platform.update([](desktop::FakeScript& s) { s.screens.clear(); });
    EXPECT_EQ(walk_step(engine, floor_track(), 2000, 80).kind, MoveOutcome::Kind::Aborted);
    // Without a monitor a walk aborts, but a jump still reports its arrival, though no window is
    // moved. Code that follows a jump cannot take Arrived as proof that the pet is at its landing
    // point.
    EXPECT_EQ(jump_to(engine, {1000, 1450}, {1100, 1450}, WalkTrack{}).kind, MoveOutcome::Kind::Arrived);
    EXPECT_EQ(walk_on_floor(engine, 2000, 80).kind, MoveOutcome::Kind::Aborted);
    EXPECT_EQ(engine.mode, EngineMode::Hold);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 5s);
    EXPECT_TRUE(shell->calls_of("move").empty());
}

TEST_F(Moves, TheClimbWaitEndsOnItsOwnAnimDoneAndQueuesTheRest) {
    input_at(100ms, PetInputKind::AnimDone, "jump");
    input_at(150ms, PetInputKind::AnimDone, "wave");
    send_at(160ms, EngineMsg::refresh());
    input_at(200ms, PetInputKind::AnimDone, "climb");
    const auto start = clock->now();
    EXPECT_EQ(wait_for_climb(engine, WalkTrack{}, 1000, 240).kind, MoveOutcome::Kind::Arrived);
    EXPECT_EQ(clock->now() - start, 200ms);
    EXPECT_EQ(engine.queue.size(), 2u);
    // The earlier climb message was used up, so this wait runs out by itself after 900 ms and
    // still counts as arrived. A lost report from the page therefore cannot hang the climb.
    EXPECT_EQ(wait_for_climb(engine, WalkTrack{}, 1000, 240).kind, MoveOutcome::Kind::Arrived);
    EXPECT_EQ(clock->now() - start, 200ms + 900ms) << "without it: the length + 400 ms";
    // Dropping the sender closes the channel, which has to end the wait with Aborted instead of
    // waiting for messages that can no longer come.
    sender.reset();
    EXPECT_EQ(wait_for_climb(engine, WalkTrack{}, 1000, 240).kind, MoveOutcome::Kind::Aborted);
}

TEST_F(Moves, TravelSpeedFollowsEnergyAndActivity) {
    change([](PetFields& f) { f.energy = 40; });
    EXPECT_DOUBLE_EQ(travel_speed(app), 80);
    config.pet.activity = settings::PetActivity::Calm;
    // Calm takes 0.6 of the speed: 80 becomes 48, and at full energy 95 becomes 57. Lively leaves
    // the 95 as it is.
    EXPECT_DOUBLE_EQ(travel_speed(app), 48);
    change([](PetFields& f) { f.energy = 100; });
    EXPECT_DOUBLE_EQ(travel_speed(app), 57);
    config.pet.activity = settings::PetActivity::Lively;
    EXPECT_DOUBLE_EQ(travel_speed(app), 95);
}

// ---- frames -------------------------------------------------------------------------

TEST_F(Moves, WithTheLinkOffStepsComeEverySixteenPointSixSevenMsAndALateStepRestartsTheSchedule) {
    Pacer pacer = new_pacer(engine);
    const auto start = clock->now();
    frame_pacer(engine, pacer);
    EXPECT_EQ(clock->now() - start, kFallbackFrame);
    clock->advance(40ms);  // a slow step
    const auto late = clock->now();
    frame_pacer(engine, pacer);
    // The step was due 16.67 ms after the last one, and 40 have passed. The pacer returns without
    // waiting and counts the next step from now; keeping the old schedule would bring a burst of
    // steps to catch up.
    EXPECT_EQ(clock->now(), late) << "the next step starts at once";
    frame_pacer(engine, pacer);
    EXPECT_EQ(clock->now(), late + kFallbackFrame);
    EXPECT_EQ(pacer.link_frames, 0u);
}

TEST_F(Moves, ASilentLinkStopsAndThePacerGoesOnByTheTimer) {
    platform.update([](desktop::FakeScript& s) {
        s.link_running = true;
        // The link claims to be running but has one frame left to give. The first step takes it;
        // the second finds none, so the pacer switches the link off and falls back to its timer,
        // and a dead display link cannot freeze a move.
        s.frames = 1;
    });
    Pacer pacer = new_pacer(engine);
    frame_pacer(engine, pacer);
    EXPECT_EQ(pacer.link_frames, 1u);
    const auto before = clock->now();
    frame_pacer(engine, pacer);
    EXPECT_FALSE(platform.script().link_running);
    EXPECT_EQ(clock->now(), before + kFallbackFrame);
}

TEST(FrameStatsText, ReadsAsTheLogLine) {
    EXPECT_EQ(frame_stats_text(FrameStats{0.5, 0.034, 30, 2}),
              "30 fotogrammi in 500 ms, intervallo medio 16.7 ms, massimo 34.0 ms, 2 in ritardo");
    // With no frames at all the mean must read 0.0, so the division by the frame count has to be
    // avoided.
    EXPECT_EQ(frame_stats_text(FrameStats{}), "0 fotogrammi in 0 ms, intervallo medio 0.0 ms, massimo 0.0 ms, 0 in ritardo");
}

struct NeighbourCase {
    const char* name;
    std::vector<desktop::Screen> others;
    bool right;
    std::optional<std::int32_t> found_x;
};

TEST(NeighbourScreen, TouchesWithinTwoPixelsAndOverlapsVertically) {
    const desktop::Rect main{0, 0, 1920, 1080};
    auto screen = [](std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
        return desktop::Screen{{x, y, w, h}, {x, y, w, h}};
    };
    // A gap of 2 px still touches and 3 do not. CornerOnly begins at y = 1080, where the main
    // screen ends, so they share no height. In the tie the two screens cover 0 to 500 and 580 to
    // 1080, 500 px each, and the later one in the list is taken.
    const NeighbourCase cases[] = {
        {"TwoPixelsRight", {screen(1922, 0, 1280, 1024)}, true, 1922},
        {"ThreePixelsRight", {screen(1923, 0, 1280, 1024)}, true, std::nullopt},
        {"CornerOnly", {screen(1920, 1080, 1280, 1024)}, true, std::nullopt},
        {"Left", {screen(-1280, 100, 1280, 1024)}, false, -1280},
        {"WrongSide", {screen(-1280, 100, 1280, 1024)}, true, std::nullopt},
        {"LargerOverlapWins", {screen(1920, 500, 1280, 1024), screen(1920, 0, 1280, 400)}, true, 1920},
        {"TieGoesToTheLater", {screen(1920, 0, 1000, 500), screen(1921, 580, 1000, 500)}, true, 1921},
    };
    for (const auto& c : cases) {
        // The pet's own screen is in the list as well and must not be found as its own neighbour.
        std::vector<desktop::Screen> screens{desktop::Screen{main, main}};
        screens.insert(screens.end(), c.others.begin(), c.others.end());
        const auto found = neighbour_screen(main, c.right, screens);
        EXPECT_EQ(found ? std::optional(found->frame.x) : std::nullopt, c.found_x) << c.name;
    }
}

TEST_F(Moves, EnteringANewMonitorReseatsThePetOnItsFloorOnlyWhenNeeded) {
    const auto on_floor = entered_new_monitor(app);
    ASSERT_TRUE(on_floor);
    EXPECT_EQ(on_floor->first.y, 1450);
    EXPECT_EQ(on_floor->second, (desktop::Rect{0, 50, 2880, 1700}));
    EXPECT_TRUE(shell->calls_of("move").empty());
    EXPECT_TRUE(messages(LogLevel::Debug).empty());
    put_pet_at(1000, 900);
    const auto reseated = entered_new_monitor(app);
    ASSERT_TRUE(reseated);
    // The returned frame already holds the height after the reseating, so the caller can go on
    // from it without asking the window again.
    EXPECT_EQ(reseated->first.y, 1450);
    EXPECT_EQ(pet_at(), std::pair(1000.0, 1450.0));
    EXPECT_TRUE(logged(LogLevel::Debug, "monitor nuovo: la ketta si riappoggia (900 → 1450)"));
}

// ---- windows beside the pet -------------------------------------------------------

TEST_F(Moves, TheBubbleFollowsThePetSixtyFourUnitsBelowTheTopOfItsStage) {
    change([](PetFields& f) { f.bubble_shown = true; });
    BesideCache cache;
    // The pet's frame is passed in pixels, while the window positions checked below are in points,
    // hence the doubling.
    keep_windows_beside_pet(cache, app, ClipFrame{1000, 1450, 240, 300});
    // Bubble 600 x 300 px; k = 1.5: bottom at 1450 + 96, x centred on the pet.
    const auto bubble = shell->window("bubble");
    EXPECT_EQ(2 * bubble->position.x, 1000 + 120 - 300);
    EXPECT_EQ(2 * bubble->position.y + 300, 1450 + 96);
}

TEST_F(Moves, WithTheChatBarOpenTheBarStandsAboveThePetAndTheBubbleOnTheBar) {
    change([](PetFields& f) { f.bubble_shown = true; });
    // The bar is 800 × 120 px. Its bottom at 1750 - 189 = 1561 puts its top at 1441, so the
    // bubble's bottom comes to 1453, overlapping the bar by 12 px.
    shell->add_window("chat", FakeWindow{true, {0, 0}, {400, 60}, 1});
    BesideCache cache;
    keep_windows_beside_pet(cache, app, ClipFrame{1000, 1450, 240, 300});
    const auto chat = shell->window("chat");
    const auto bubble = shell->window("bubble");
    // The bar's bottom 126 units (189 px) above the pet's bottom (1750).
    EXPECT_EQ(2 * chat->position.y + 120, 1750 - 189);
    EXPECT_EQ(2 * chat->position.x, 1120 - 400);
    // The bubble's bottom 6 points (12 px) below the bar's top.
    EXPECT_EQ(2 * bubble->position.y + 300, 2 * chat->position.y + 12);
}

TEST_F(Moves, NeitherChatNorBubbleMovesNothing) {
    BesideCache cache;
    keep_windows_beside_pet(cache, app, ClipFrame{1000, 1450, 240, 300});
    EXPECT_TRUE(shell->calls_of("move").empty());
}

}  // namespace
}  // namespace brivo::pet::testing
