// The pet page's pointer input: waking, petting, teasing, clicks, and the drag
// followed through the window system with the left button read each frame.
#include "pet_state/moves.h"

#include "unit/pet_state/engine_fixture.h"

#include <gtest/gtest.h>

namespace brivo::pet::testing {
namespace {

// Input goes straight into the handler instead of through the engine's loop, so a test sees the
// result as soon as the call returns. DragStart returns after the whole drag, hence moves and
// releases must be scheduled on the virtual clock before it.
class PageInput : public EngineFixture {
protected:
    EngineState engine = make_engine();

    std::optional<EngineMsg> input(PetInputKind kind, std::string data = {}) {
        return handle_pet_input(engine, kind, data);
    }
    void button(bool down) {
        platform.update([down](desktop::FakeScript& s) { s.left_button = down; });
    }
    // The window manager moves the window to (x, y) pixels at virtual instant `t` (since now).
    void drag_to_at(Clock::duration t, double x, double y) {
        // Turns the offset into an instant at once, so a series of calls made before the drag
        // shares one starting point.
        const auto when = elapsed() + t;
        at(when, [this, x, y] { put_pet_at(x, y); });
    }
    void release_at(Clock::duration t) {
        at(elapsed() + t, [this] { button(false); });
    }
};

// The gain grows from 17 after 10 s to 22 after 20 s and then stops: 40 s still adds 22.
TEST_F(PageInput, PettingAddsMoodByItsLength) {
    const struct {
        Clock::duration length;
        double added;
    } cases[] = {{10s, 17}, {20s, 22}, {40s, 22}};
    for (const auto& c : cases) {
        // The cases share one pet, so the mood left by the case before must be set back to 50.
        change([](PetFields& f) { f.mood = 50; });
        input(PetInputKind::PettingStart);
        EXPECT_EQ(engine.mode, EngineMode::Petting);
        EXPECT_EQ(fields().anim, Anim::Petted);
        clock->advance(c.length);
        input(PetInputKind::PettingEnd);
        EXPECT_NEAR(fields().mood, 50 + c.added, 0.5);  // mood drifts toward 60 meanwhile
        EXPECT_EQ(fields().anim, Anim::Sit);
        EXPECT_EQ(engine.mode, EngineMode::Hold);
        EXPECT_EQ(engine.plan_deadline, clock->now() + 8000ms) << "rand_ms(8000, 20000) of a word 0";
    }
}

// The clock never moves here, so the mood cannot drift and is compared exactly.
TEST_F(PageInput, PettingEndOutsidePettingDoesNothing) {
    change([](PetFields& f) { f.mood = 50; });
    input(PetInputKind::PettingEnd);
    EXPECT_EQ(fields().mood, 50);
    EXPECT_TRUE(anims_sent().empty());
}

TEST_F(PageInput, TeasingSulksWithALineAndCostsFifteenOfMood) {
    // The fixture starts in Italian, and the line expected below is the English one. The fixture's
    // destructor puts Italian back.
    set_ui_language(UiLanguage::English);
    change([](PetFields& f) { f.mood = 50; });
    input(PetInputKind::Tease);
    EXPECT_EQ(fields().mood, 35);
    EXPECT_EQ(anims_sent(), (std::vector<std::string>{"sulk"}));
    EXPECT_EQ(engine.mode, EngineMode::Sulking);
    const auto said = sent(kSayEvent);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0]["text"], "Hey. That's enough.");
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: dispetto, tiene il broncio"));
}

TEST_F(PageInput, AClickOnASleepingPetWakesItRaisesMoodByOneAndStretches) {
    // Setting the mode directly skips falling asleep. The same click on an awake, idle pet would
    // give "look" instead of "stretch".
    engine.mode = EngineMode::Sleeping;
    change([](PetFields& f) { f.mood = 50; });
    input(PetInputKind::Click);
    EXPECT_EQ(fields().mood, 51);
    EXPECT_EQ(anims_sent(), (std::vector<std::string>{"stretch"}));
    EXPECT_EQ(engine.mode, EngineMode::OneShot);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: svegliata da Click"));
}

TEST_F(PageInput, AClickGlancesOnlyWhileTheEngineHoldsIdleOrSit) {
    input(PetInputKind::Click);
    EXPECT_EQ(anims_sent(), (std::vector<std::string>{"look"}));
    shell->clear_records();
    input(PetInputKind::Click);  // in the one-shot now
    EXPECT_TRUE(anims_sent().empty());
    // Mode and animation must both fit. Here the mode is Hold and the pet sits, but the animation
    // was set behind the engine's back, so the click sends nothing.
    engine.mode = EngineMode::Hold;
    set_pet_anim(app, Anim::Sit, Facing::Keep, std::nullopt);  // not the engine's
    // set_pet_anim sends an animation event of its own, so the records are cleared after it, not
    // before.
    shell->clear_records();
    input(PetInputKind::Click);
    EXPECT_TRUE(anims_sent().empty());
}

TEST_F(PageInput, PressesWakeOrPostponeTheNextDecision) {
    // A press acts as a floor of 2 s on the deadline: 500 ms away becomes 2 s.
    engine.plan_deadline = clock->now() + 500ms;
    input(PetInputKind::PointerDown);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 2s);
    // A deadline already beyond the floor stays at 5 s; a press never brings the next decision
    // nearer.
    engine.plan_deadline = clock->now() + 5s;
    input(PetInputKind::PointerDown);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 5s);
    // Waking follows another rule than the floor: either kind of press leaves the pet in Hold with
    // 3 s before it decides anything.
    for (auto kind : {PetInputKind::PointerDown, PetInputKind::DoubleClick}) {
        engine.mode = EngineMode::Sleeping;
        input(kind);
        EXPECT_EQ(engine.mode, EngineMode::Hold);
        EXPECT_EQ(engine.plan_deadline, clock->now() + 3s);
    }
}

TEST_F(PageInput, InputWhileBusyIsIgnoredButStillCounts) {
    change([](PetFields& f) {
        f.busy = true;
        f.mood = 50;
    });
    // Set so the test can show that ignored input still cancels a waiting walk, besides recording
    // the time of the input.
    engine.pending_walk = PendingWalk{80, 2000};
    input(PetInputKind::Tease);
    EXPECT_EQ(fields().mood, 50);
    EXPECT_TRUE(anims_sent().empty());
    EXPECT_EQ(engine.last_input_at, clock->now());
    EXPECT_FALSE(engine.pending_walk);
}

// The page's report must name the running animation exactly: "Stretch" with a capital and the
// empty string both leave the deadline alone. A report is not user input either, so last_input_at
// stays empty and the walk survives.
TEST_F(PageInput, AnimDoneEndsOnlyTheRunningOneShot) {
    start_one_shot(engine, Anim::Stretch);
    const auto deadline = engine.plan_deadline;
    engine.pending_walk = PendingWalk{80, 2000};
    for (const char* other : {"yawn", "Stretch", "wave", ""}) {
        input(PetInputKind::AnimDone, other);
        EXPECT_EQ(engine.plan_deadline, deadline) << other;
    }
    EXPECT_TRUE(engine.pending_walk) << "anim_done keeps a pending walk";
    EXPECT_FALSE(engine.last_input_at);
    clock->advance(1s);
    // The matching name pulls the deadline to the present, so the next decision is due at once
    // rather than when the one-shot would have run out.
    input(PetInputKind::AnimDone, "stretch");
    EXPECT_EQ(engine.plan_deadline, clock->now());
}

// ---- the drag ----------------------------------------------------------------------

TEST_F(PageInput, ADragUpAndADropFallBackToTheSameX) {
    button(true);
    // Ten steps of 60 pixels end at y = 850 after 300 ms. The floor is y = 1450: the work area
    // ends at 50 + 1700 = 1750 and the pet is 300 tall.
    for (int i = 1; i <= 10; ++i) drag_to_at(i * 30ms, 1000, 1450 - 60 * i);
    release_at(600ms);  // held still for 0.3 s
    input(PetInputKind::DragStart);
    EXPECT_EQ(pet_at(), std::pair(1000.0, 1450.0));
    EXPECT_EQ(anims_sent(), (std::vector<std::string>{"dangle", "fall", "land"}));
    EXPECT_TRUE(logged(LogLevel::Debug, "rilascio a 0 px della skin/s"));
    EXPECT_FALSE(fields().dragged);
    // At x = 1000 the drop is far from both sides of the screen, so no hiding is asked for.
    EXPECT_FALSE(engine.pending_edge_side);
}

TEST_F(PageInput, ADragThatEndsFastIsAThrow) {
    button(true);
    // 30 px every 10 ms (3000 px/s, 2000 stage units per second) until the release.
    for (int i = 1; i <= 30; ++i) drag_to_at(100ms + i * 10ms, 1000 - 30 * i, 1000);
    // The same instant as the last move (100 + 30 * 10 ms), so the window has no time to stand
    // still and the release keeps its speed. Compare the 300 ms of rest in the drop above.
    release_at(400ms);
    const double mood = fields().mood;
    input(PetInputKind::DragStart);
    // The sulk is only noted here, because the pet must land first; the mood pays its 20 at once.
    EXPECT_TRUE(engine.sulk_pending);
    EXPECT_NEAR(fields().mood, mood - 20, 0.1);
    EXPECT_EQ(pet_at().second, 1450);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: lanciata, tiene il broncio dopo l'atterraggio"));
}

// moved_at is when the window makes its single move, or nothing if it stays put; ends_after is the
// shortest time the drag may last.
struct UnseenUpCase {
    const char* name;
    std::optional<Clock::duration> moved_at;
    Clock::duration ends_after;
};

class UnseenButtonUp : public PageInput, public ::testing::WithParamInterface<UnseenUpCase> {};

TEST_P(UnseenButtonUp, EndsAfterTheWindowStoodStill) {
    const UnseenUpCase& c = GetParam();
    // The button reads as up from the first frame, so no release can be observed and the stillness
    // of the window has to end the drag.
    button(false);
    // The move stays at floor height, so no fall lengthens the time measured.
    if (c.moved_at) drag_to_at(*c.moved_at, 1100, 1450);
    const auto start = clock->now();
    input(PetInputKind::DragStart);
    const auto took = clock->now() - start;
    EXPECT_GE(took, c.ends_after);
    // The drag checks once per frame, so it may notice the end up to one frame late; the extra
    // millisecond is slack.
    EXPECT_LT(took, c.ends_after + kLinkFrame + 1ms);
}

// A window that never moves gets 1200 ms. Once it has moved, 250 ms of rest is enough: 500 + 250 =
// 750.
INSTANTIATE_TEST_SUITE_P(Cases, UnseenButtonUp,
                         ::testing::Values(UnseenUpCase{"NeverMoved", std::nullopt, 1200ms},
                                           UnseenUpCase{"MovedAtHalfASecond", 500ms, 750ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageInput, ADragWhileBusyKeepsTheBusyAnimationAndNeverAsksForAnEdge) {
    change([](PetFields& f) { f.busy = true; });
    button(true);
    // x = 10 is close enough to the left side to ask for hiding if the pet were not busy, as the
    // edge cases below show.
    drag_to_at(50ms, 10, 1450);
    release_at(400ms);
    input(PetInputKind::DragStart);
    EXPECT_TRUE(anims_sent().empty());
    EXPECT_FALSE(engine.pending_edge_side);
    EXPECT_EQ(pet_at(), std::pair(10.0, 1450.0));
}

struct EdgeCase {
    const char* name;
    double drop_x;
    bool hide_edges;
    std::vector<desktop::Screen> more_screens;
    std::optional<Side> side;
};

class DropNearAnEdge : public PageInput, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(DropNearAnEdge, AsksToHideThereWhenTheEdgeIsFree) {
    const EdgeCase& c = GetParam();
    config.pet.hide_edges = c.hide_edges;
    // Added to the fixture's own screen, not put in its place, so the pet keeps its work area.
    platform.update([&](desktop::FakeScript& s) {
        s.screens.insert(s.screens.end(), c.more_screens.begin(), c.more_screens.end());
    });
    button(true);
    drag_to_at(50ms, c.drop_x, 1450);
    release_at(400ms);
    input(PetInputKind::DragStart);
    EXPECT_EQ(engine.pending_edge_side, c.side);
}

// Spans x from -1920 to 0 and so touches the left side of the main screen, where the pet would
// otherwise hide.
const desktop::Screen kLeftMonitor{{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1080}};

// Twelve stage units are 12 * 1.5 = 18 pixels, so 18 asks and 19 does not. On the right the last
// position is 2880 - 240 = 2640, and 2640 - 18 = 2622 still asks.
INSTANTIATE_TEST_SUITE_P(Cases, DropNearAnEdge,
                         ::testing::Values(EdgeCase{"LeftWithinTwelveUnits", 18, true, {}, Side::Left},
                                           EdgeCase{"LeftBeyondTwelveUnits", 19, true, {}, std::nullopt},
                                           EdgeCase{"Right", 2622, true, {}, Side::Right},
                                           EdgeCase{"EdgesOff", 10, false, {}, std::nullopt},
                                           EdgeCase{"MonitorBeyond", 10, true, {kLeftMonitor}, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// What arrives while the drag runs is taken off the channel and dropped, neither handled nor kept
// in the queue for later. The link is still switched on once and off once.
TEST_F(PageInput, MessagesDuringADragAreLost) {
    button(true);
    input_at(100ms, PetInputKind::Click);
    send_at(150ms, EngineMsg::dnd_changed());
    input_at(200ms, PetInputKind::DragEnd);
    release_at(300ms);
    input(PetInputKind::DragStart);
    EXPECT_TRUE(engine.queue.empty());
    EXPECT_FALSE(engine.receiver.try_recv());
    EXPECT_EQ(link_requests(), (std::vector<bool>{true, false}));
}

// The window is looked up before anything is changed: no link is requested, and dragged is not
// left set.
TEST_F(PageInput, ADragWithoutThePetWindowIsIgnored) {
    shell->remove_window("kessa");
    EXPECT_FALSE(input(PetInputKind::DragStart));
    EXPECT_TRUE(link_requests().empty());
    EXPECT_FALSE(fields().dragged);
}

// Runs the real loop, since the second DragStart must arrive while the first is still being
// handled. Unlike a message during the drag, one during the fall is acted on.
TEST_F(PageInput, ADragStartDuringTheFallBeginsANewDrag) {
    EngineState looping = make_engine();
    button(true);
    at(1s, [&] { sender->send(EngineMsg::input_of(PetInputKind::DragStart, "")); });
    // Leaves the pet 1450 - 500 = 950 pixels above the floor, so it is still falling when the
    // second DragStart comes 60 ms after the release.
    at(1s + 100ms, [&] { put_pet_at(1000, 500); });
    at(1s + 200ms, [&] { button(false); });
    // Pressed 10 ms before the message, so the new drag finds the button down.
    at(1s + 250ms, [&] { button(true); });  // pressed again while it falls
    at(1s + 260ms, [&] { sender->send(EngineMsg::input_of(PetInputKind::DragStart, "")); });
    at(1s + 400ms, [&] { button(false); });
    // Ends the loop; without it run would have no reason to return.
    close_at(5s);
    run(looping);
    const auto anims = anims_sent();
    EXPECT_EQ(std::count(anims.begin(), anims.end(), "dangle"), 2);
    EXPECT_EQ(pet_at().second, 1450);
}

}  // namespace
}  // namespace brivo::pet::testing
