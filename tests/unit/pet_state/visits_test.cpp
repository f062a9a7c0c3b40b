// The places away from the floor: the place choice, hiding at a screen edge, the
// ways back, the window-top and behind-window checks, coming out when asked or
// touched. The fixture's screen: work area 0, 50, 2880 x 1700; the pet 240 x 300
// pixels (1.5 per stage unit), standing at x 1000 on the floor (y 1450).
#include "pet_state/visits.h"

#include "pet_state/moves.h"
#include "unit/pet_state/engine_fixture.h"

#include <gtest/gtest.h>

namespace brivo::pet::testing {
namespace {

// Sets up places directly, without the walk or climb that leads there, so a test can start from
// any of them. The window number 9 ties the helpers together: the fake desktop, the pet's place
// and the engine's record must all name the same window.
class Visits : public EngineFixture {
protected:
    // A window of another program, 1600 x 800 at (400, 900): its top 900, so the pet
    // stands on it at y 600 and walks its top from 400 to 1760.
    void window_in_front(desktop::Rect r = {400, 900, 1600, 800}) {
        // The window has to be both among the known windows and in front. If it were only known,
        // the checks on a window top would find another one in front and start the leave grace.
        platform.update([&](desktop::FakeScript& s) {
            s.windows[9] = r;
            s.front_window = desktop::WindowBounds{r.x, r.y, r.width, r.height, 9};
        });
    }
    // The pet on the window top of window_in_front.
    void on_window_top(EngineState& engine) {
        put_pet_at(1000, 600);
        change([](PetFields& f) { f.place = Place::on_window(9); });
        // The record must agree with the pet's position: the top at 900 less the pet's 300 gives y
        // 600, and the right end is 400 + 1600 - 240 = 1760. The empty last field means that no
        // leave grace is running.
        engine.window_top = WindowTopRecord{9, {400, 900, 1600, 800}, {400, 900, 1600, 800}, 400, 1760, 600, std::nullopt};
        engine.stay_until = clock->now() + 100s;
        // Both checks are due at once, so the next `place_checks` carries them out without a clock
        // step; the stay of 100 s keeps "time is up" from interfering.
        engine.place_poll_at = clock->now();
        engine.visibility_check_at = clock->now();
    }
};

// ---- the place choice -------------------------------------------------------------

TEST_F(Visits, ThePlaceChoiceWeighsWindowTopEdgeAndBehindByMoodEnergyAndActivity) {
    struct Case {
        const char* name;
        double mood, energy;
        settings::PetActivity activity;
        double u;
        std::optional<VisitKind> chosen;
    };
    // The draw falls into shares laid end to end: at full mood and energy the window top ends at
    // 0.36, the edge at 0.405 and behind a window near 0.44, with nothing beyond. The activity
    // stretches all of them: 0.36 * 1.4 = 0.504 still covers 0.5, while 0.36 * 0.6 = 0.216 leaves
    // 0.22 to the edge. Low energy removes shares altogether, so a draw of 0 gives the first place
    // still open.
    const Case cases[] = {
        {"top below 0.36", 100, 100, settings::PetActivity::Normal, 0.3599, VisitKind::WindowTop},
        {"edge from 0.36", 100, 100, settings::PetActivity::Normal, 0.3601, VisitKind::Edge},
        {"edge below 0.405", 100, 100, settings::PetActivity::Normal, 0.4049, VisitKind::Edge},
        {"behind from 0.405", 100, 100, settings::PetActivity::Normal, 0.4051, VisitKind::Behind},
        {"none from 0.44", 100, 100, settings::PetActivity::Normal, 0.4401, std::nullopt},
        {"vivace scales by 1.4", 100, 100, settings::PetActivity::Lively, 0.5, VisitKind::WindowTop},
        {"calma scales by 0.6", 100, 100, settings::PetActivity::Calm, 0.22, VisitKind::Edge},
        {"energy 35: no window top", 100, 35, settings::PetActivity::Normal, 0.0, VisitKind::Edge},
        {"energy 29: nothing", 100, 29, settings::PetActivity::Normal, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        vitals(c.mood, c.energy);
        config.pet.activity = c.activity;
        EngineState engine = make_engine({fraction(c.u)});
        EXPECT_EQ(choose_visit(engine), c.chosen) << c.name;
    }
}

TEST_F(Visits, CooldownsAndSwitchedOffSettingsTakeTheirPlacesOut) {
    vitals(100, 100);
    EngineState engine = make_engine({0});
    // The cooldown takes the window top out, so the lowest draw lands on the edge. With the edges
    // switched off as well nothing is left to choose, and the debug line says `None`.
    engine.window_cooldown_until = clock->now() + 1s;
    EXPECT_EQ(choose_visit(engine), VisitKind::Edge);
    config.pet.hide_edges = false;
    EXPECT_EQ(choose_visit(engine), std::nullopt);
    EXPECT_TRUE(logged(LogLevel::Debug, "posto da provare: None (chiamate alle API delle finestre finora: 0)"));
}

// ---- hiding at an edge ---------------------------------------------------------------

TEST_F(Visits, HidingAtAnEdgeNeedsThePetOnTheFloorWithinTwoPixels) {
    // The floor is at y 1450: 1447 is three pixels above it and refused before the place changes,
    // 1448 is within the two allowed. `Aborted` is also what a completed hiding returns, so the
    // place tells the two outcomes apart.
    put_pet_at(1000, 1447);
    EngineState above = make_engine();
    EXPECT_EQ(walk_to_edge_and_hide(above, Side::Left).kind, MoveOutcome::Kind::Refused);
    EXPECT_EQ(fields().place, Place::ground());
    put_pet_at(1000, 1448);
    EngineState close = make_engine();
    EXPECT_EQ(walk_to_edge_and_hide(close, Side::Left).kind, MoveOutcome::Kind::Aborted);
    EXPECT_EQ(fields().place, Place::edge_hidden(Side::Left));
}

// A side with another monitor beyond it can't hide the pet, even when it is asked for by name.
// With monitors on both sides there is no edge left; with one only on the right the choice must
// fall on the left, although the pet's centre at 2520 is nearer the right.
TEST_F(Visits, MonitorsBesideTheEdgesChooseOrRefuseTheSide) {
    const desktop::Screen here{{0, 0, 2880, 1800}, {0, 50, 2880, 1700}};
    const desktop::Screen left{{-2880, 0, 2880, 1800}, {-2880, 0, 2880, 1800}};
    const desktop::Screen right{{2880, 0, 2880, 1800}, {2880, 0, 2880, 1800}};
    platform.update([&](desktop::FakeScript& s) { s.screens = {here, left, right}; });
    EngineState both = make_engine();
    EXPECT_EQ(walk_to_edge_and_hide(both, std::nullopt).kind, MoveOutcome::Kind::Refused);
    EXPECT_EQ(walk_to_edge_and_hide(both, Side::Right).kind, MoveOutcome::Kind::Refused);
    platform.update([&](desktop::FakeScript& s) { s.screens = {here, right}; });
    put_pet_at(2400, 1450);  // nearer the right edge, and the draw says "the nearer"
    EngineState one = make_engine({0});
    walk_to_edge_and_hide(one, std::nullopt);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: va a nascondersi al bordo Left"));
}

TEST_F(Visits, InTheMiddleTheNearerEdgeIsTheLeftAndFiftyEightUnitsShowAfterHiding) {
    // The pet's centre is 1320 + 120 = 1440, exactly half of 2880, so the tie goes to the left.
    // The stage ends at -240 + 87 = -153, facing right, back into the screen.
    put_pet_at(1320, 1450);  // centre 1440 of 2880
    EngineState engine = make_engine({0});
    EXPECT_EQ(walk_to_edge_and_hide(engine, std::nullopt).kind, MoveOutcome::Kind::Aborted);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: nascosta al bordo Left, sbircia"));
    EXPECT_EQ(pet_at(), std::pair(-240.0 + 87, 1450.0)) << "58 units (87 px) show";
    EXPECT_EQ(fields().anim, Anim::Peek);
    EXPECT_TRUE(fields().facing_right);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 5s) << "the first peek (a word of 0: 5 s)";
    EXPECT_TRUE(engine.first_edge_hide) << "the window went where it was sent";
}

TEST_F(Visits, AManagerKeepingTheWindowOnScreenIsWarnedAboutOnceAndEdgesGoByClipping) {
    shell->keep_on_screen(0, 1440, 12);
    // The second round uses a new engine whose flag is already cleared, as after the first hiding.
    // The log covers both rounds, so a single line proves that the warning isn't repeated, while
    // the clipping works the same in each.
    for (int i = 0; i < 2; ++i) {
        put_pet_at(1000, 1450);
        change([](PetFields& f) { f.place = Place::ground(); });
        EngineState engine = make_engine({0});
        engine.first_edge_hide = i == 0;
        walk_to_edge_and_hide(engine, Side::Left);
        EXPECT_FALSE(engine.first_edge_hide);
        // The window stands at the screen's left edge with 58 units of the pet in it.
        EXPECT_EQ(pet_at().first, 0);
        EXPECT_EQ(2 * shell->window("kessa")->size.width, 87);
        // The stage is 160 units wide and 58 show, so 102 are cut. The window itself is then only
        // 87 pixels wide and fits at x 0, where the manager leaves it.
        EXPECT_DOUBLE_EQ(fields().clip_left, 102);
    }
    EXPECT_EQ(messages(LogLevel::Warn),
              std::vector<std::string>{"il sistema riporta la ketta dentro lo schermo: ai bordi si usa il ritaglio"});
}

// The place is set before the walk begins, so it already names the edge when the drag arrives 200
// ms later. The drag goes back to the caller as a message instead of being queued, and the pet
// isn't sent back to the floor here.
TEST_F(Visits, ADragDuringTheHidingWalkIsHandedBackAndThePlaceStaysUntilTheDrag) {
    EngineState engine = make_engine({0});
    input_at(elapsed() + 200ms, PetInputKind::DragStart);
    const MoveOutcome outcome = walk_to_edge_and_hide(engine, Side::Left);
    ASSERT_EQ(outcome.kind, MoveOutcome::Kind::Message);
    EXPECT_EQ(outcome.message->input, PetInputKind::DragStart);
    EXPECT_EQ(fields().place, Place::edge_hidden(Side::Left));
}

TEST_F(Visits, AnyOtherInterruptionComesBackInAHurryAndHandlesTheMessageNext) {
    EngineState engine = make_engine({0});
    input_at(elapsed() + 200ms, PetInputKind::Click);
    EXPECT_EQ(walk_to_edge_and_hide(engine, Side::Left).kind, MoveOutcome::Kind::Aborted);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: ingresso nel nascondiglio interrotto"));
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: esce dal bordo (ingresso interrotto)"));
    EXPECT_EQ(fields().place, Place::ground());
    // The click is not lost: the pet first returns to the floor, and the message waits in the
    // queue for the engine to handle next. The outcome is `Aborted`, unlike a drag, which is
    // handed over directly.
    ASSERT_EQ(engine.queue.size(), 1u);
    EXPECT_EQ(engine.queue.front().input, PetInputKind::Click);
}

// ---- the ways back ---------------------------------------------------------------------

TEST_F(Visits, ClimbingDownFromTheMiddleGoesToTheLeftEndAndLandsThreeQuartersOfAWidthBeyond) {
    window_in_front();
    EngineState engine = make_engine();
    on_window_top(engine);
    // Replaces the helper's x of 1000, because (400 + 1760) / 2 = 1080 is equally far from both
    // ends and the tie goes left. The landing is three quarters of 240, or 180 pixels, beyond that
    // end: 400 - 180 = 220.
    put_pet_at(1080, 600);  // the middle of 400..1760
    climb_down(engine, "prova", false);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: scende dalla finestra (prova)"));
    EXPECT_EQ(pet_at(), std::pair(400.0 - 180, 1450.0));
    EXPECT_EQ(fields().place, Place::ground());
    EXPECT_EQ(anims_sent().back(), "land");
    EXPECT_TRUE(engine.window_cooldown_until) << "60 s before the next window top";
}

TEST_F(Visits, PeekingOutWithoutASideFallsBackOnStoppingAtOnce) {
    put_pet_at(500, 1450);
    // The place names a side, but `engine.behind` is left empty, and the way out needs that
    // record. Without it the pet is put on the floor at once, and the usual line about coming out
    // isn't logged.
    change([](PetFields& f) { f.place = Place::behind_window(9, Side::Right); });
    EngineState engine = make_engine();
    EXPECT_EQ(peek_out(engine, "prova", false).kind, MoveOutcome::Kind::Aborted);
    EXPECT_EQ(fields().place, Place::ground());
    EXPECT_FALSE(logged(LogLevel::Info, "ketta: esce da dietro la finestra (prova)"));
}

// ---- on a window top -----------------------------------------------------------------

TEST_F(Visits, ClimbingOntoTheFrontWindowLandsOnItsTop) {
    window_in_front();
    // The landing x: a word of 0 is the range's left end, 400.
    EngineState engine = make_engine();
    // The visit runs on an engine inside the lambda, which hands back only whether there was a
    // visit and the record it left. Full vitals and a word of 0 make the choice the window top.
    const auto visited = [&] {
        vitals(100, 100);
        EngineState e = make_engine({0});
        auto v = try_visit(e);
        return std::pair{v.has_value(), e.window_top};
    }();
    EXPECT_TRUE(visited.first);
    ASSERT_TRUE(visited.second);
    EXPECT_EQ(pet_at(), std::pair(400.0, 600.0));
    EXPECT_EQ(fields().place, Place::on_window(9));
    EXPECT_EQ(anims_sent(), (std::vector<std::string>{"walk", "climb", "fall", "land"}));
    const auto infos = messages(LogLevel::Info);
    // Only the start of the line is compared, so the number of window queries the climb took may
    // change without failing the test.
    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [](const std::string& line) {
        return line.starts_with("place OnWindow { id: 9 } (salita sulla finestra); chiamate alle API delle finestre");
    }));
    EXPECT_EQ(engine.mode, EngineMode::Hold) << "the engine the visit did not use";
}

// One reading of the window's bounds during a poll and whether the pet may stay on it.
struct TopCase {
    const char* name;
    desktop::Rect window;  // what the poll reads (nullopt-like: width 0 means gone)
    bool stays;
};

class WindowTopPoll : public Visits, public ::testing::WithParamInterface<TopCase> {};

TEST_P(WindowTopPoll, TheWindowStillCarriesThePetOrItFalls) {
    const TopCase& c = GetParam();
    window_in_front();
    EngineState engine = make_engine({~0ull});
    on_window_top(engine);
    // The change is made after the pet has been seated, so the engine's record still holds the old
    // bounds and the poll has something to compare. Erasing the window stands for closing it.
    platform.update([&](desktop::FakeScript& s) {
        if (c.window.width == 0) {
            s.windows.erase(9);
        } else {
            s.windows[9] = c.window;
        }
    });
    place_checks(engine);
    EXPECT_EQ(fields().place == Place::on_window(9), c.stays) << c.name;
    if (c.stays) {
        // When the pet stays, the record takes over the bounds just read, also after a small move
        // or a change of width.
        EXPECT_EQ(engine.window_top->bounds, c.window);
    } else {
        EXPECT_EQ(pet_at().second, 1450);
        EXPECT_TRUE(logged(LogLevel::Info, "place Ground (finestra spostata, chiusa, minimizzata o ridimensionata); "
                                           "chiamate alle API delle finestre nel posto precedente: 1"));
    }
}

// The pet's centre is at 1000 + 120 = 1120. A width of 800 ends at 1200 and still carries it, one
// of 700 ends at 1100 and doesn't; 470 is also less than twice the pet's 240. Growing to the right
// is harmless, and a shift is accepted up to two pixels.
INSTANTIATE_TEST_SUITE_P(Cases, WindowTopPoll,
                         ::testing::Values(TopCase{"moved 2 px", {402, 902, 1600, 800}, true},
                                           TopCase{"moved 3 px", {403, 900, 1600, 800}, false},
                                           TopCase{"wider on the right", {400, 900, 2200, 800}, true},
                                           TopCase{"narrower, centre still over it", {400, 900, 800, 800}, true},
                                           TopCase{"narrower than the pet's centre", {400, 900, 700, 800}, false},
                                           TopCase{"narrower than twice the pet", {400, 900, 470, 800}, false},
                                           TopCase{"closed", {0, 0, 0, 0}, false}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // gtest accepts only letters, digits and underscores in these
                                 // names, while the cases use spaces, commas and an apostrophe.
                                 // The cast matters because `isalnum` is undefined for negative
                                 // `char` values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST_F(Visits, AnotherWindowInFrontStartsAGraceOfThreeToTenSecondsThenThePetClimbsDown) {
    window_in_front();
    EngineState engine = make_engine({0});
    on_window_top(engine);
    // Only the front window's number changes; window 9 keeps its bounds, so the bounds check
    // passes and the grace alone decides.
    platform.update([](desktop::FakeScript& s) { s.front_window->number = 10; });
    place_checks(engine);
    ASSERT_TRUE(engine.window_top->leave_grace);
    // A word of 0 draws the shortest grace, 3 s. The deadline is kept in the record from one check
    // to the next, and the pet comes down when it is reached, at 3000 ms, not at 2999.
    EXPECT_EQ(*engine.window_top->leave_grace, clock->now() + 3s);
    clock->advance(2999ms);
    place_checks(engine);
    EXPECT_EQ(fields().place, Place::on_window(9));
    clock->advance(1ms);
    place_checks(engine);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: scende dalla finestra (la finestra non è più in primo piano)"));
    EXPECT_EQ(fields().place, Place::ground());
}

TEST_F(Visits, LeaveReasonsOnAWindowTopComeInTheirOrder) {
    struct Case {
        const char* name;
        std::function<void(Visits&, EngineState&)> set;
        const char* reason;
    };
    // All but the last case set two reasons at once, their own and a lower one, and expect the
    // higher to be named. Together they fix the chain: busy, do not disturb, sleep, setting, time,
    // nobody at the computer. A change in the order of the checks shows up as the wrong reason in
    // the log.
    const Case cases[] = {
        {"busy before everything", [](Visits& t, EngineState&) { t.change([](PetFields& f) { f.busy = true; f.dnd = true; }); },
         "riordino, chat, domanda, anteprima o concentrazione"},
        {"do-not-disturb before sleep", [](Visits& t, EngineState& e) { t.change([](PetFields& f) { f.dnd = true; }); e.sleepy = true; },
         "non disturbare"},
        {"sleep before the setting", [](Visits& t, EngineState& e) { e.sleepy = true; t.config.pet.climb_windows = false; }, "sonno"},
        {"the setting before the time", [](Visits& t, EngineState& e) { t.config.pet.climb_windows = false; e.stay_until = t.clock->now(); },
         "impostazione spenta"},
        {"the time before the user", [](Visits& t, EngineState& e) {
             e.stay_until = t.clock->now();
             t.platform.update([](desktop::FakeScript& s) { s.idle_seconds = 60; });
         }, "tempo scaduto"},
        {"nobody at the computer", [](Visits& t, EngineState&) { t.platform.update([](desktop::FakeScript& s) { s.idle_seconds = 60; }); },
         "nessuno al computer"},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so whatever an earlier one switched on or off is put back
        // first; a leftover `busy`, for instance, would win over every later reason.
        config.pet.climb_windows = true;
        change([](PetFields& f) { f.busy = false; f.dnd = false; });
        platform.update([](desktop::FakeScript& s) { s.idle_seconds = 0; });
        window_in_front();
        EngineState engine = make_engine();
        on_window_top(engine);
        c.set(*this, engine);
        place_checks(engine);
        EXPECT_TRUE(logged(LogLevel::Info, std::string("ketta: scende dalla finestra (") + c.reason + ")")) << c.name;
        EXPECT_EQ(fields().place, Place::ground()) << c.name;
    }
}

TEST_F(Visits, DoNotDisturbOnAWindowTopBringsThePetDownBeforeTheWalkToTheRightEnd) {
    window_in_front();
    EngineState engine = make_engine(idle_hold_words());
    on_window_top(engine);
    // Keeps the regular check out of the way: the plan ends after 10 ms, so it is the end of the
    // plan that must notice the flag and bring the pet down before walking. The right end of the
    // floor is 2880 - 240 = 2640.
    engine.visibility_check_at = clock->now() + 1s;  // the place's own check comes later
    engine.plan_deadline = clock->now() + 10ms;
    change([](PetFields& f) { f.dnd = true; });
    // `run` keeps going until the engine is closed, so the close is scheduled ahead, late enough
    // for the climb down and the walk.
    close_at(elapsed() + 60s);
    run(engine);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: scende dalla finestra (non disturbare)"));
    EXPECT_EQ(pet_at(), std::pair(2640.0, 1450.0)) << "then along the floor to its right end";
    EXPECT_EQ(fields().place, Place::ground());
    EXPECT_EQ(fields().anim, Anim::Sit);
}

// ---- behind a window and at an edge ------------------------------------------------------

TEST_F(Visits, BehindAWindowThePetTakesTurnsPeekingOutAndResting) {
    window_in_front({400, 900, 1600, 850});  // reaches the floor at 1750
    put_pet_at(2018, 1450);
    change([](PetFields& f) { f.place = Place::behind_window(9, Side::Right); });
    // The next peek's 5 s, the peek's 3 s, then the rest pose's word (top bit set).
    EngineState engine = make_engine({0, 0, ~0ull});
    // The 2000 is the window's right edge, 400 + 1600, beside which the pet peeks out.
    engine.behind = BehindWindowRecord{9, 2000, Side::Right, {400, 900, 1600, 850}, {0, 50, 2880, 1700}};
    engine.stay_until = clock->now() + 60s;
    engine.next_peek_at = clock->now();
    hidden_plan_end(engine);
    // Peeking: 58 units (87 px) beside the right edge at 2000, facing out.
    EXPECT_EQ(fields().anim, Anim::Peek);
    EXPECT_TRUE(fields().facing_right);
    // The stage stands at 2000 - 240 + 87 = 1847. Whatever is cut on its left moves the window
    // right by 1.5 pixels per unit, so that cut is added to the expected x.
    EXPECT_EQ(pet_at().first, 2000 - 240 + 87 + std::round(fields().clip_left * 1.5));
    EXPECT_TRUE(engine.peek_toggle);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 3s);
    // A second end of plan with no clock step: `peek_toggle` is what turns the peek into a rest,
    // and clears for the next round.
    hidden_plan_end(engine);
    EXPECT_EQ(fields().anim, Anim::Idle) << "the top bit set: idle";
    EXPECT_FALSE(fields().facing_right) << "facing into the window";
    EXPECT_FALSE(engine.peek_toggle);
}

TEST_F(Visits, AtAnEdgeThePetPeeksOutUntilItsStayEndsThenComesBack) {
    put_pet_at(-153, 1450);
    change([](PetFields& f) { f.place = Place::edge_hidden(Side::Left); });
    EngineState engine = make_engine({0});
    engine.stay_until = clock->now() + 20s;
    // The next peek lies 5 s ahead, so the first end of plan only holds the pose until then. The
    // second one, at 5 s, peeks out and sets the following time, and the third falls on 20 s,
    // where the stay is over and takes precedence.
    engine.next_peek_at = clock->now() + 5s;
    hidden_plan_end(engine);
    EXPECT_EQ(fields().anim, Anim::Peek);
    EXPECT_EQ(engine.plan_deadline, clock->now() + 5s);
    clock->advance(5s);
    hidden_plan_end(engine);
    EXPECT_EQ(fields().anim, Anim::PeekOut);
    EXPECT_EQ(engine.next_peek_at, clock->now() + 5s);
    clock->advance(15s);
    hidden_plan_end(engine);
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: esce dal bordo (tempo scaduto)"));
    EXPECT_EQ(fields().place, Place::ground());
    // The way out is 360 pixels, one and a half times the pet's width, which ends at 207 with the
    // whole pet on the screen.
    EXPECT_EQ(pet_at(), std::pair(-153.0 + 360, 1450.0));
}

// ---- coming out ------------------------------------------------------------------------------

struct ComeOutCase {
    // A hidden place and the start of the log line its way out writes; the reason in brackets is
    // added by the test.
    const char* name;
    Place place;
    const char* line;
};

class ComeOut : public Visits, public ::testing::WithParamInterface<ComeOutCase> {};

TEST_P(ComeOut, AskedOrTouchedTheHiddenPetComesOutInAHurry) {
    const ComeOutCase& c = GetParam();
    // Each place is left twice, once on request and once by a click, with the window, the position
    // and the engine set up anew. The log isn't emptied in between, but the two reasons differ, so
    // one pass can't satisfy the other's check.
    for (const bool touched : {false, true}) {
        // Touches bring out a pet at an edge or behind a window; on a window top a click is a click.
        if (touched && c.place.kind == Place::Kind::OnWindow) continue;
        window_in_front();
        EngineState engine = make_engine({0});
        if (c.place.kind == Place::Kind::OnWindow) {
            on_window_top(engine);
        } else if (c.place.kind == Place::Kind::BehindWindow) {
            put_pet_at(2018, 1450);
            // Coming out from behind a window needs this record as well as the place; without it
            // the pet would just be put on the floor and the expected line would be absent.
            engine.behind = BehindWindowRecord{9, 2000, Side::Right, {400, 900, 1600, 850}, {0, 50, 2880, 1700}};
        } else {
            put_pet_at(-153, 1450);
        }
        // The mood is set to 50 in each pass so that a rise caused by the click would show against
        // the half point of tolerance.
        change([&](PetFields& f) { f.place = c.place; f.mood = 50; });
        if (touched) {
            handle_pet_input(engine, PetInputKind::Click, "");
        } else {
            come_out(engine, "uscita richiesta", true);
        }
        const std::string reason = touched ? "toccata" : "uscita richiesta";
        EXPECT_TRUE(logged(LogLevel::Info, std::string(c.line) + " (" + reason + ")")) << c.name << " " << reason;
        EXPECT_EQ(fields().place, Place::ground()) << c.name;
        EXPECT_NEAR(fields().mood, 50, 0.5) << "a touch that brings the pet out does not raise its mood";
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ComeOut,
                         ::testing::Values(ComeOutCase{"OnWindow", Place::on_window(9), "ketta: scende dalla finestra"},
                                           ComeOutCase{"EdgeHidden", Place::edge_hidden(Side::Left), "ketta: esce dal bordo"},
                                           ComeOutCase{"BehindWindow", Place::behind_window(9, Side::Right),
                                                       "ketta: esce da dietro la finestra"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brivo::pet::testing
