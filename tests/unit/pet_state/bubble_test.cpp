#include "pet_state/bubble.h"

#include "pet_state/engine_channel.h"
#include "support/decimal_comma_locale.h"
#include "unit/pet_state/pet_fixture.h"

#include <fmt/core.h>

#include <atomic>
#include <future>
#include <limits>
#include <thread>
#include <utility>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;
using testing::PetFixture;

class Bubble : public PetFixture {
protected:
    std::vector<std::string> said() {
        std::vector<std::string> texts;
        for (const auto& payload : sent("kessa://say")) texts.push_back(payload["text"].get<std::string>());
        return texts;
    }
    bool bubble_visible() { return shell->window("bubble")->visible; }
};

TEST(SayPayload, AbsentOrNonFiniteValuesAreNull) {
    EXPECT_EQ(say_payload(BubbleLine{"Ciao", BubbleMood::Info, std::nullopt, std::nullopt}),
              R"({"text":"Ciao","mood":"info","ttl_ms":null,"progress":null})");
    EXPECT_EQ(say_payload(BubbleLine{"Leggo a.pdf…", BubbleMood::Progress, 3000, 0.5f}),
              R"({"text":"Leggo a.pdf…","mood":"progress","ttl_ms":3000,"progress":0.5})");
    EXPECT_EQ(say_payload(BubbleLine{"x", BubbleMood::Progress, std::nullopt, std::numeric_limits<float>::quiet_NaN()}),
              R"({"text":"x","mood":"progress","ttl_ms":null,"progress":null})");
    EXPECT_EQ(say_payload(BubbleLine{"x", BubbleMood::Success, 1, 0.3f}),
              R"({"text":"x","mood":"success","ttl_ms":1,"progress":0.3})");
}

// A tidy-up's "Leggo … (i/n)" line on an Italian desktop: the fraction reaches the
// page as its shortest decimal text, never cut at a '.' the locale does not use.
TEST(SayPayload, TheProgressTravelsWholeUnderADecimalCommaLocale) {
    const brivo::testing::DecimalCommaLocale italian;
    ASSERT_TRUE(italian.active()) << brivo::testing::kNoDecimalCommaLocale;
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0.0"}, {0.25f, "0.25"}, {0.5f, "0.5"}, {0.75f, "0.75"}, {0.2f, "0.2"}, {2.0f / 3.0f, "0.6666667"},
    };
    for (const auto& [progress, text] : cases) {
        EXPECT_EQ(say_payload(BubbleLine{"Leggo…", BubbleMood::Progress, std::nullopt, progress}),
                  fmt::format(R"({{"text":"Leggo…","mood":"progress","ttl_ms":null,"progress":{}}})", text));
    }
}

TEST_F(Bubble, DoNotDisturbSilencesAllButErrorsUnlessTheChatIsOpen) {
    struct Case {
        bool dnd;
        bool chat;
        BubbleMood mood;
        bool shown;
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        {false, false, BubbleMood::Info, true, {}},
        {false, false, BubbleMood::Progress, true, {}},
        {false, false, BubbleMood::Success, true, {R"({"name":"done","volume":0.5})"}},
        {false, false, BubbleMood::Error, true, {R"({"name":"error","volume":0.5})"}},
        {true, false, BubbleMood::Info, false, {}},
        {true, false, BubbleMood::Success, false, {}},
        {true, true, BubbleMood::Info, true, {}},
        {true, true, BubbleMood::Success, true, {}},   // shown, but play_sound is silent under do-not-disturb
        {true, false, BubbleMood::Error, true, {}},
    };
    for (const auto& c : cases) {
        const std::string label = fmt::format("dnd {} chat {} mood {}", c.dnd, c.chat, bubble_mood_name(c.mood));
        change([&](PetFields& f) { f = PetFields{}; f.dnd = c.dnd; });
        if (c.chat) {
            shell->add_window("chat", FakeWindow{});
        } else {
            shell->remove_window("chat");
        }
        shell->clear_records();

        say(app, "Fatto", c.mood, 3000);

        EXPECT_EQ(said().size(), c.shown ? 1u : 0u) << label;
        EXPECT_EQ(fields().bubble_shown, c.shown) << label;
        EXPECT_EQ(shell->payloads_of("kessa://sound"), c.sounds) << label;
    }
}

TEST_F(Bubble, SpeakUnlessChatFollowsTheSameRuleAndPassesTheProgressOn) {
    speak_unless_chat(app, "Leggo…", BubbleMood::Progress, std::nullopt, 0.25f);
    change([](PetFields& f) { f.dnd = true; });
    speak_unless_chat(app, "Zitto", BubbleMood::Info, 8000, std::nullopt);
    EXPECT_EQ(shell->payloads_of("kessa://say"),
              std::vector<std::string>{R"({"text":"Leggo…","mood":"progress","ttl_ms":null,"progress":0.25})"});
}

TEST_F(Bubble, ALineHidesTtlPlus220MillisecondsAfterItWasShown) {
    say(app, "Ciao", BubbleMood::Info, 3000);
    EXPECT_TRUE(bubble_visible());
    EXPECT_FALSE(fields().bubble_sticky);
    clock->advance(3219ms);
    EXPECT_TRUE(bubble_visible());
    clock->advance(1ms);
    EXPECT_FALSE(bubble_visible());
    EXPECT_FALSE(fields().bubble_shown);
}

TEST_F(Bubble, TheNewestLineWinsOverAnOlderTimer) {
    say(app, "Primo", BubbleMood::Info, 3000);
    clock->advance(2800ms);  // read
    say(app, "Secondo", BubbleMood::Info, 3000);
    clock->advance(420ms);  // the first line's timer fires and finds a newer token
    EXPECT_TRUE(bubble_visible());
    EXPECT_TRUE(fields().bubble_shown);
    clock->advance(2800ms);
    EXPECT_FALSE(bubble_visible());
    EXPECT_EQ(said(), (std::vector<std::string>{"Primo", "Secondo"}));
}

TEST_F(Bubble, AStickyLineStaysUntilALaterTimedLineEnds) {
    say(app, "Resto qui", BubbleMood::Info, std::nullopt);
    EXPECT_TRUE(fields().bubble_sticky);
    clock->advance(60s);
    EXPECT_TRUE(bubble_visible());
    say(app, "Poi vado", BubbleMood::Info, 1000);
    clock->advance(1220ms);
    EXPECT_FALSE(bubble_visible());
}

TEST_F(Bubble, IsPlacedOverThePetsHeadInsideTheWorkArea) {
    say(app, "Ciao", BubbleMood::Info, std::nullopt);
    // Pet at (1000, 600), 240 by 300, ppu 1.5; bubble 600 by 300 pixels:
    // x = 1120 - 300 = 820, y = 600 - 300 + 96 = 396.
    EXPECT_EQ(shell->calls_of("move"), (std::vector<ShellCall>{{"move", "bubble", 410, 198}}));

    platform.update([](desktop::FakeScript& s) { s.screens = {desktop::Screen{{0, 0, 400, 1000}, {0, 0, 400, 1000}}}; });
    shell->add_window("kessa", FakeWindow{true, {0, 0}, {120, 150}, 1});
    clock->advance(3s);  // the first line read
    shell->clear_records();
    say(app, "Largo", BubbleMood::Info, std::nullopt);
    // Wider than the area: its left edge; above the area's top: its top.
    EXPECT_EQ(shell->calls_of("move"), (std::vector<ShellCall>{{"move", "bubble", 0, 0}}));
}

TEST_F(Bubble, WithoutThePetWindowTheBubbleStaysWhereItWas) {
    shell->remove_window("kessa");
    say(app, "Ciao", BubbleMood::Info, std::nullopt);
    EXPECT_TRUE(shell->calls_of("move").empty());
    EXPECT_TRUE(bubble_visible());
}

// A bubble window that is gone and cannot be built again: nothing to wait for.
TEST_F(Bubble, WithoutABubbleWindowToBuildTheLineIsLoggedAndTheEventAndTheTimerStillRun) {
    shell->remove_window("bubble");
    say(app, "Ciao", BubbleMood::Info, 100);
    EXPECT_EQ(said(), std::vector<std::string>{"Ciao"});
    EXPECT_TRUE(logged(LogLevel::Warn, "finestra del fumetto non ricostruita: window `bubble` not found"));
    EXPECT_TRUE(logged(LogLevel::Warn, "fumetto senza finestra: Ciao"));
    clock->advance(320ms);
    EXPECT_FALSE(fields().bubble_shown);
    EXPECT_TRUE(shell->calls_of("hide").empty());
}

// After its page died four times in five minutes the bubble's window is closed for
// good; the lines said then must not go to nowhere.
TEST_F(Bubble, AGoneBubbleIsBuiltAgainAndShowsTheNewestLineOnceItsPageListens) {
    const auto set_listening = [&](bool listening) {
        FakeWindow bubble = *shell->window("bubble");
        bubble.page_listening = listening;
        shell->add_window("bubble", bubble);
    };
    shell->declare("bubble", FakeWindow{false, {0, 0}, {300, 150}, 1, false, false});
    shell->remove_window("bubble");

    say(app, "Leggo a.pdf…", BubbleMood::Progress, std::nullopt);
    EXPECT_EQ(shell->calls_of("restore"), (std::vector<ShellCall>{{"restore", "bubble", 0, 0}}));
    ASSERT_TRUE(shell->window("bubble"));
    say(app, "Ecco cosa propongo", BubbleMood::Info, 8000);
    clock->advance(2s);
    EXPECT_TRUE(said().empty());
    EXPECT_TRUE(logged(LogLevel::Info, "fumetto rimandato, la sua pagina non ascolta ancora: Leggo a.pdf…"));
    EXPECT_TRUE(logged(LogLevel::Info, "fumetto rimandato, la sua pagina non ascolta ancora: Ecco cosa propongo"));
    set_listening(true);
    clock->advance(50ms);
    EXPECT_EQ(said(), std::vector<std::string>{"Ecco cosa propongo"});
    EXPECT_TRUE(bubble_visible());
    EXPECT_EQ(shell->calls_of("move").size(), 1u) << "placed over the pet";

    // Closed again while a line waits for its page to load once more: the waiting
    // line builds it again itself.
    clock->advance(4s);  // "Ecco cosa propongo" read
    shell->clear_records();
    set_listening(false);
    say(app, "Fatto: 2 file in Fatture", BubbleMood::Success, 5000);
    shell->remove_window("bubble");
    shell->declare("bubble", FakeWindow{false, {0, 0}, {300, 150}, 1, false, true});
    clock->advance(50ms);
    EXPECT_EQ(shell->calls_of("restore").size(), 1u);
    EXPECT_EQ(said(), std::vector<std::string>{"Fatto: 2 file in Fatture"});
    EXPECT_TRUE(bubble_visible());
}

TEST_F(Bubble, ShellRefusalsAreLoggedAndTheStateStaysAsSet) {
    shell->refuse("show");
    shell->refuse("hide");
    say(app, "Ciao", BubbleMood::Info, 100);
    clock->advance(320ms);
    EXPECT_TRUE(logged(LogLevel::Warn, "show fumetto: refused: show"));
    EXPECT_TRUE(logged(LogLevel::Warn, "hide fumetto: refused: hide"));
    EXPECT_FALSE(fields().bubble_shown);
}

TEST_F(Bubble, APetOnAWindowTopGetsItsLineAtOnce) {
    change([](PetFields& f) { f.place = Place::on_window(7); });
    say(app, "Ciao", BubbleMood::Info, std::nullopt);
    EXPECT_EQ(said(), std::vector<std::string>{"Ciao"});
}

class HiddenPetBubble : public Bubble {
protected:
    void SetUp() override { reset_engine_channel_for_tests(); }
    void TearDown() override { reset_engine_channel_for_tests(); }
};

TEST_F(HiddenPetBubble, CallsThePetOutAndSpeaksOnceItIsOut) {
    std::promise<EngineMsg> heard;
    auto first = heard.get_future();
    start_engine([heard = std::make_shared<std::promise<EngineMsg>>(std::move(heard))](EngineReceiver receiver) {
        auto msg = receiver.recv_until(std::chrono::steady_clock::now() + 5s);
        if (msg) heard->set_value(*msg);
    });
    change([](PetFields& f) { f.place = Place::edge_hidden(Side::Left); });

    say(app, "Eccomi", BubbleMood::Info, std::nullopt);

    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(first.get(), EngineMsg::come_out());
    EXPECT_TRUE(logged(LogLevel::Debug, "fumetto rimandato: la ketta esce dal nascondiglio"));
    clock->advance(100ms);
    EXPECT_TRUE(said().empty());
    change([](PetFields& f) { f.place = Place::ground(); });
    clock->advance(50ms);
    EXPECT_EQ(said(), std::vector<std::string>{"Eccomi"});
    EXPECT_TRUE(logged(LogLevel::Debug, "fumetto dopo 150 ms di attesa"));
}

// The bubble's page loads after the program's start: a line said before it listens
// waits for it (an event sent earlier would be lost), a minute at most.
TEST_F(Bubble, ALineSaidBeforeTheBubblePageListensWaitsForIt) {
    const auto set_listening = [&](bool listening) {
        FakeWindow bubble = *shell->window("bubble");
        bubble.page_listening = listening;
        shell->add_window("bubble", bubble);
    };
    set_listening(false);
    say(app, "Benvenuto", BubbleMood::Info, 8000);
    EXPECT_TRUE(logged(LogLevel::Info, "fumetto rimandato, la sua pagina non ascolta ancora: Benvenuto"));
    clock->advance(5s);
    EXPECT_TRUE(said().empty());
    set_listening(true);
    clock->advance(50ms);
    EXPECT_EQ(said(), std::vector<std::string>{"Benvenuto"});
    EXPECT_TRUE(bubble_visible());

    clock->advance(3s);  // read
    shell->clear_records();
    set_listening(false);
    say(app, "Ancora", BubbleMood::Info, 8000);
    clock->advance(59950ms);
    EXPECT_TRUE(said().empty());
    clock->advance(50ms);
    EXPECT_EQ(said(), std::vector<std::string>{"Ancora"}) << "said anyway after a minute";
}

// Lines reach the page in the order they were said, from any thread. Here a "…" is
// held while it places the bubble (a busy machine), and a line said just after it
// on another thread waits meanwhile: the "…" must not land after it and hide it,
// whether it was going out at once or after waiting for the page.
TEST_F(Bubble, AnOlderLineNeverReachesThePageAfterANewerOne) {
    const std::string answer = "Non c'è nessuna concentrazione in corso.";
    for (const bool waited_for_page : {false, true}) {
        SCOPED_TRACE(waited_for_page ? "the older line waited for the page" : "the older line went out at once");
        shell->clear_records();
        std::atomic<std::thread::id> held{};
        std::promise<void> placing, answered;
        std::shared_future<void> answer_sent = answered.get_future().share();
        shell->after_each_move([&] {
            std::thread::id self = std::this_thread::get_id();
            if (!held.compare_exchange_strong(self, std::thread::id{})) return;
            placing.set_value();
            answer_sent.wait();
        });
        const auto set_listening = [&](bool listening) {
            FakeWindow bubble = *shell->window("bubble");
            bubble.page_listening = listening;
            shell->add_window("bubble", bubble);
        };

        std::thread older;
        if (waited_for_page) {
            set_listening(false);
            say(app, "…", BubbleMood::Info, std::nullopt);
            set_listening(true);
            older = std::thread([&] {
                held = std::this_thread::get_id();
                clock->advance(50ms);  // the waiting line's next look finds the page listening
            });
        } else {
            older = std::thread([&] {
                held = std::this_thread::get_id();
                say(app, "…", BubbleMood::Info, std::nullopt);
            });
        }
        ASSERT_EQ(placing.get_future().wait_for(30s), std::future_status::ready) << "the older line never placed the bubble";
        say(app, answer, BubbleMood::Info, 4000);
        answered.set_value();
        older.join();
        shell->after_each_move(nullptr);

        EXPECT_EQ(said(), std::vector<std::string>{"…"});
        clock->advance(2555ms);  // "…" read
        EXPECT_EQ(said(), (std::vector<std::string>{"…", answer}));
        // The answer's own timer hides it.
        clock->advance(4219ms);
        EXPECT_TRUE(bubble_visible());
        clock->advance(1ms);
        EXPECT_FALSE(bubble_visible());
    }
}

// The older line's hide timer fires while a newer line waits for the main loop to
// show the window: the newer line has already taken the bubble, so the timer leaves
// it alone and the line stays on the screen for its own lifetime.
TEST_F(Bubble, ALineSaidAsTheOlderLinesTimerFiresIsShown) {
    say(app, "Leggo a.pdf…", BubbleMood::Progress, 3000);
    clock->advance(3219ms);
    bool fired = false;
    shell->after_each_show([&] {
        if (std::exchange(fired, true)) return;
        clock->advance(1ms);  // ttl + 220 ms after the first line
    });
    say(app, "Leggo b.pdf…", BubbleMood::Progress, 3000);
    shell->after_each_show(nullptr);
    ASSERT_TRUE(fired);
    EXPECT_TRUE(bubble_visible());
    EXPECT_TRUE(fields().bubble_shown);
    EXPECT_EQ(said(), (std::vector<std::string>{"Leggo a.pdf…", "Leggo b.pdf…"}));
    clock->advance(3219ms);
    EXPECT_TRUE(bubble_visible());
    clock->advance(1ms);
    EXPECT_FALSE(bubble_visible());
    EXPECT_FALSE(fields().bubble_shown);
}

// The other order: the older line's timer has found its token current and its hide
// waits for the main loop when a newer line is said on another thread. The line
// takes the bubble only once the window is hidden, and shows it again.
TEST_F(Bubble, ALineSaidWhileTheOlderLinesHideIsUnderWayIsShown) {
    say(app, "Leggo a.pdf…", BubbleMood::Progress, 3000);
    std::future<void> newer;
    shell->before_each_hide([&] {
        if (newer.valid()) return;
        newer = std::async(std::launch::async, [&] { say(app, "Leggo b.pdf…", BubbleMood::Progress, 3000); });
        // Time enough for the newer line to go out before the hide lands, unless it
        // waits for the hide.
        newer.wait_for(300ms);
    });
    clock->advance(3220ms);
    shell->before_each_hide(nullptr);
    ASSERT_TRUE(newer.valid()) << "the older line's timer never hid the bubble";
    newer.get();
    EXPECT_TRUE(bubble_visible());
    EXPECT_TRUE(fields().bubble_shown);
    EXPECT_EQ(said(), (std::vector<std::string>{"Leggo a.pdf…", "Leggo b.pdf…"}));
    EXPECT_EQ(shell->calls_of("hide").size(), 1u);
}

// A line withdrawn while it is on its way to the page (the pet is coming out of
// its hiding place) is not shown when the pet is out.
TEST_F(HiddenPetBubble, ALineWithdrawnOnItsWayIsNotShown) {
    change([](PetFields& f) { f.place = Place::edge_hidden(Side::Left); });
    const auto line = speak_unless_chat(app, "Sto scaricando il mio cervello: 19%", BubbleMood::Progress, std::nullopt,
                                        0.19f);
    ASSERT_TRUE(line);
    clock->advance(100ms);
    withdraw_line(app, *line);
    change([](PetFields& f) { f.place = Place::ground(); });
    clock->advance(2s);
    EXPECT_TRUE(said().empty());
    EXPECT_FALSE(fields().bubble_shown);
    say(app, "Ciao", BubbleMood::Info, 3000);
    EXPECT_EQ(said(), std::vector<std::string>{"Ciao"}) << "the next line is not held by the one withdrawn";
}

TEST_F(HiddenPetBubble, WaitsAtMostOneAndAHalfSeconds) {
    change([](PetFields& f) { f.place = Place::behind_window(9, Side::Right); });
    say(app, "Eccomi", BubbleMood::Info, std::nullopt);
    clock->advance(1499ms);
    EXPECT_TRUE(said().empty());
    clock->advance(1ms);
    EXPECT_EQ(said(), std::vector<std::string>{"Eccomi"});
    EXPECT_EQ(clock->pending_timers(), 0u);
}

// Each calls the pet out when its turn comes, and waits for it at most 1.5 s.
TEST_F(HiddenPetBubble, TwoLinesSaidWhileThePetHidesShowInTurn) {
    change([](PetFields& f) { f.place = Place::edge_hidden(Side::Right); });
    say(app, "Primo", BubbleMood::Info, std::nullopt);
    clock->advance(200ms);
    say(app, "Secondo", BubbleMood::Info, std::nullopt);
    clock->advance(1300ms);
    EXPECT_EQ(said(), std::vector<std::string>{"Primo"});
    clock->advance(2775ms + 1499ms);  // "Primo" read, then the wait for the pet
    EXPECT_EQ(said(), std::vector<std::string>{"Primo"});
    clock->advance(1ms);
    EXPECT_EQ(said(), (std::vector<std::string>{"Primo", "Secondo"}));
}

// How long a line keeps the next one waiting: 55 ms a character and 2.5 s, at most
// 20 s, never longer than it stays; a progress line none.
TEST(BubbleReadingTime, FollowsTheLengthWithinTheLinesOwnLifetime) {
    struct Case {
        BubbleLine line;
        std::uint64_t ms;
    };
    const Case cases[] = {
        {{"Ciao", BubbleMood::Info, 8000, std::nullopt}, 2720},
        {{"Perché è già lì", BubbleMood::Success, std::nullopt, std::nullopt}, 3325},  // characters, not bytes
        {{"Fatto! 1 file spostato in Bollette.", BubbleMood::Success, 5000, std::nullopt}, 4425},
        {{std::string(120, 'x'), BubbleMood::Info, 8000, std::nullopt}, 8000},          // its lifetime ends first
        {{std::string(400, 'x'), BubbleMood::Error, std::nullopt, std::nullopt}, 20000},
        {{"Leggo a.pdf (1/3)…", BubbleMood::Progress, std::nullopt, 0.0f}, 0},
        {{"x", BubbleMood::Info, 0, std::nullopt}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(reading_time_ms(c.line), c.ms) << c.line.text;
}

// The start's line about a move it finished, then at once the "Fatto!" of the
// tidy-up that waited for it: the first stays until it has been read, the second
// comes then with its sound, and its lifetime counts from when it shows.
TEST_F(Bubble, ALineIsNotReplacedBeforeItIsReadTheNextWaitsItsTurn) {
    const std::string notice =
        "Il riordino in Bollette si era interrotto mentre spostavo i file: ho finito di spostarli. Puoi annullarlo "
        "dal menu.";
    const std::string done = "Fatto! 1 file spostato in Bollette.";
    show_bubble(app, BubbleLine{notice, BubbleMood::Info, 8000, std::nullopt});
    clock->advance(100ms);
    say(app, done, BubbleMood::Success, 5000);
    EXPECT_EQ(said(), std::vector<std::string>{notice});
    EXPECT_TRUE(shell->payloads_of("kessa://sound").empty()) << "the sound comes with its line";
    clock->advance(7899ms);
    EXPECT_EQ(said(), std::vector<std::string>{notice});
    clock->advance(1ms);
    EXPECT_EQ(said(), (std::vector<std::string>{notice, done}));
    EXPECT_EQ(shell->payloads_of("kessa://sound"), std::vector<std::string>{R"({"name":"done","volume":0.5})"});
    clock->advance(5219ms);  // the notice's own timer fired meanwhile and found a newer line
    EXPECT_TRUE(bubble_visible());
    clock->advance(1ms);
    EXPECT_FALSE(bubble_visible());
}

// Lines said while one is read show one after the other, each for its reading
// time; a progress line never holds the bubble, and one still waiting gives way to
// any line said after it; a line said twice while it waits shows once.
TEST_F(Bubble, LinesSaidMeanwhileShowInTurnAndWaitingProgressGivesWay) {
    say(app, "Leggo a.pdf (1/2)…", BubbleMood::Progress, std::nullopt);
    say(app, "Ecco cosa propongo", BubbleMood::Info, 4000);  // no wait behind progress
    EXPECT_EQ(said(), (std::vector<std::string>{"Leggo a.pdf (1/2)…", "Ecco cosa propongo"}));
    speak_unless_chat(app, "Leggo b.pdf (1/2)…", BubbleMood::Progress, std::nullopt, 0.0f);
    say(app, "Sono già qui!", BubbleMood::Info, 4000);
    say(app, "Sono già qui!", BubbleMood::Info, 4000);
    speak_unless_chat(app, "Leggo b.pdf (2/2)…", BubbleMood::Progress, std::nullopt, 0.5f);
    EXPECT_EQ(said().size(), 2u);
    clock->advance(3490ms);  // "Ecco cosa propongo" read
    EXPECT_EQ(said(), (std::vector<std::string>{"Leggo a.pdf (1/2)…", "Ecco cosa propongo", "Sono già qui!"}));
    clock->advance(3215ms);  // and "Sono già qui!"
    EXPECT_EQ(said(), (std::vector<std::string>{"Leggo a.pdf (1/2)…", "Ecco cosa propongo", "Sono già qui!",
                                                "Leggo b.pdf (2/2)…"}));
    clock->advance(60s);
    EXPECT_EQ(said().size(), 4u);
    EXPECT_EQ(clock->pending_timers(), 0u);
}

// Do-not-disturb turned on while lines wait: those that do-not-disturb silences are
// never shown; an error line still is, and a line that was never under the rule.
TEST_F(Bubble, DoNotDisturbTurnedOnSilencesTheLinesStillWaiting) {
    say(app, "Ciao", BubbleMood::Info, 8000);
    say(app, "Fatto!", BubbleMood::Success, 5000);
    speak_unless_chat(app, "Promemoria delle 10:00: dentista", BubbleMood::Info, 12000, std::nullopt);
    say(app, "Non riesco ad aprire la finestra: riprova.", BubbleMood::Error, 5000);
    show_bubble(app, BubbleLine{"Il riordino in Bollette si era interrotto.", BubbleMood::Info, 8000, std::nullopt});
    change([](PetFields& f) { f.dnd = true; });
    read_lines();
    EXPECT_EQ(said(), (std::vector<std::string>{"Ciao", "Non riesco ad aprire la finestra: riprova.",
                                                "Il riordino in Bollette si era interrotto."}));
    EXPECT_TRUE(shell->payloads_of("kessa://sound").empty()) << "play_sound is silent under do-not-disturb";
}

// A line repeating the one on the page goes at once and keeps its reading time; an
// answer in the chat goes before the lines waiting, without waiting itself.
TEST_F(Bubble, ARepeatAndAChatAnswerGoAtOnce) {
    say(app, "Un attimo: prima finisco il lavoro che si era interrotto.", BubbleMood::Info, 6000);
    clock->advance(3s);
    say(app, "Un attimo: prima finisco il lavoro che si era interrotto.", BubbleMood::Info, 6000);
    EXPECT_EQ(said().size(), 2u);
    say(app, "Fatto: ho tolto 2 copie.", BubbleMood::Success, 7000);
    show_bubble_at_once(app, BubbleLine{"Sono le 10:30.", BubbleMood::Info, 6000, std::nullopt});
    EXPECT_EQ(said().size(), 3u);
    EXPECT_EQ(said().back(), "Sono le 10:30.");
    clock->advance(3269ms);  // the answer's reading time
    EXPECT_EQ(said().size(), 3u);
    clock->advance(1ms);
    EXPECT_EQ(said().back(), "Fatto: ho tolto 2 copie.");

    // The repeat does not stretch the first line's reading time.
    shell->clear_records();
    clock->advance(60s);
    say(app, "Ciao", BubbleMood::Info, 8000);
    clock->advance(2s);
    say(app, "Ciao", BubbleMood::Info, 8000);
    say(app, "Poi", BubbleMood::Info, 8000);
    clock->advance(719ms);
    EXPECT_EQ(said(), (std::vector<std::string>{"Ciao", "Ciao"}));
    clock->advance(1ms);
    EXPECT_EQ(said(), (std::vector<std::string>{"Ciao", "Ciao", "Poi"}));
}

// A wait that ended takes its line back: still waiting, it is never shown; on the
// page, the next line comes at once, or with none the bubble hides.
TEST_F(Bubble, AWithdrawnLineGivesWayOrHidesTheBubble) {
    say(app, "Ciao", BubbleMood::Info, 8000);
    const auto waiting = say(app, "Un attimo…", BubbleMood::Progress, 6000);
    ASSERT_TRUE(waiting);
    withdraw_line(app, *waiting);
    clock->advance(60s);
    EXPECT_EQ(said(), std::vector<std::string>{"Ciao"});

    const auto shown = show_bubble(app, BubbleLine{"Un attimo…", BubbleMood::Info, 6000, std::nullopt});
    say(app, "Il riordino in Bollette si era interrotto.", BubbleMood::Info, 8000);
    EXPECT_EQ(said().back(), "Un attimo…");
    withdraw_line(app, shown);
    EXPECT_EQ(said().back(), "Il riordino in Bollette si era interrotto.");
    EXPECT_TRUE(bubble_visible());

    clock->advance(60s);
    const auto alone = show_bubble(app, BubbleLine{"Un attimo…", BubbleMood::Progress, std::nullopt, std::nullopt});
    EXPECT_TRUE(bubble_visible());
    withdraw_line(app, alone);
    EXPECT_FALSE(bubble_visible());
    EXPECT_FALSE(fields().bubble_shown);
}

// Five lines said together, then the user drops a file the pet refuses: the
// refusal does not queue behind the four still waiting; it comes once the line on
// the page has been read, with its sound, and the lines that waited go on after it.
TEST_F(Bubble, AnAnswerToTheUserWaitsOnlyForTheLineOnThePage) {
    const std::vector<std::string> lines = {
        "Promemoria delle 10:00: dentista",
        "Promemoria delle 10:30: bolletta della luce",
        "Sono arrivati 3 file in Scaricati.",
        "Buongiorno! Oggi hai 2 scadenze.",
        "Ho finito di guardare la cartella Scaricati.",
    };
    for (const auto& line : lines) say(app, line, BubbleMood::Info, 30000);
    clock->advance(1s);
    const std::string refusal = "Formato .zip non supportato: lo lascio dov'è.";
    say_answer(app, refusal, BubbleMood::Error, 6000);
    say_answer(app, refusal, BubbleMood::Error, 6000);  // dropped twice: said once
    EXPECT_EQ(said(), std::vector<std::string>{lines[0]});
    EXPECT_TRUE(shell->payloads_of("kessa://sound").empty()) << "the sound comes with its line";
    clock->advance(3259ms);  // the first line's reading time: 2.5 s and 32 characters
    EXPECT_EQ(said(), std::vector<std::string>{lines[0]});
    clock->advance(1ms);
    EXPECT_EQ(said(), (std::vector<std::string>{lines[0], refusal}));
    EXPECT_EQ(shell->payloads_of("kessa://sound"), std::vector<std::string>{R"({"name":"error","volume":0.5})"});
    read_lines();
    EXPECT_EQ(said(), (std::vector<std::string>{lines[0], refusal, lines[1], lines[2], lines[3], lines[4]}));
}

// Answers and errors go before the lines merely waiting, in the order they were
// said; a chat answer before all, without waiting for the line on the page.
TEST_F(Bubble, AnswersAndErrorsGoBeforeTheLinesWaitingInTheOrderSaid) {
    say(app, "Primo", BubbleMood::Info, 8000);
    say(app, "Ciao", BubbleMood::Info, 8000);
    say(app, "Non riesco a guardare la cartella.", BubbleMood::Error, 8000);
    say_answer(app, "Non c'è niente da annullare.", BubbleMood::Info, 4000);
    say(app, "Promemoria delle 10:00: dentista", BubbleMood::Info, 12000);
    say_answer(app, "Un attimo, sto ancora leggendo!", BubbleMood::Info, 3000);
    show_bubble_at_once(app, BubbleLine{"Sono le 10:30.", BubbleMood::Info, 6000, std::nullopt});
    read_lines();
    EXPECT_EQ(said(), (std::vector<std::string>{"Primo", "Sono le 10:30.", "Non riesco a guardare la cartella.",
                                                "Non c'è niente da annullare.", "Un attimo, sto ancora leggendo!",
                                                "Ciao", "Promemoria delle 10:00: dentista"}));
}

// An information line that has waited longer than a minute and than its own
// lifetime gives way; not an error, an answer, a success, a notice said past the
// speaking rule or a line without a lifetime, however long they waited.
TEST_F(Bubble, AnInformationLineThatWaitedOverAMinuteAndItsLifetimeGivesWay) {
    // Each read for 20 s, staying until replaced.
    const auto long_line = [](char c) { return std::string(400, c); };
    say(app, long_line('a'), BubbleMood::Info, std::nullopt);
    say(app, long_line('b'), BubbleMood::Info, std::nullopt);
    say(app, long_line('c'), BubbleMood::Info, std::nullopt);
    say(app, "Ciao", BubbleMood::Info, 8000);                       // waits 60 s exactly: shown
    say(app, "Sono arrivati 3 file in Scaricati.", BubbleMood::Info, 8000);  // 62720 ms: gone
    say(app, "Longevo", BubbleMood::Info, 70000);                  // 62720 ms, within its lifetime
    read_lines();
    EXPECT_EQ(said(), (std::vector<std::string>{long_line('a'), long_line('b'), long_line('c'), "Ciao", "Longevo"}));
    EXPECT_TRUE(logged(LogLevel::Debug, "fumetto scaduto dopo 62720 ms di attesa: Sono arrivati 3 file in Scaricati."));

    // Behind answers read for 80 s in all.
    shell->clear_records();
    say(app, long_line('d'), BubbleMood::Info, std::nullopt);
    for (const char c : {'e', 'f', 'g'}) say_answer(app, long_line(c), BubbleMood::Info, std::nullopt);
    say(app, "Errore", BubbleMood::Error, 1000);
    say_answer(app, "Risposta", BubbleMood::Info, 1000);
    say(app, "Fatto!", BubbleMood::Success, 1000);
    show_bubble(app, BubbleLine{"Il riordino si era interrotto.", BubbleMood::Info, 1000, std::nullopt});
    say(app, "Senza scadenza", BubbleMood::Info, std::nullopt);
    say(app, "Scaduto", BubbleMood::Info, 1000);
    read_lines();
    EXPECT_EQ(said(), (std::vector<std::string>{long_line('d'), long_line('e'), long_line('f'), long_line('g'),
                                                "Errore", "Risposta", "Fatto!", "Il riordino si era interrotto.",
                                                "Senza scadenza"}));
}

TEST_F(Bubble, AWindowThatWouldNotOpenIsToldWithTheErrorSound) {
    tell_window_not_opened(app);
    EXPECT_EQ(shell->payloads_of("kessa://say"),
              std::vector<std::string>{
                  R"({"text":"Non riesco ad aprire la finestra: riprova.","mood":"error","ttl_ms":5000,"progress":null})"});
    EXPECT_EQ(shell->payloads_of("kessa://sound"), std::vector<std::string>{R"({"name":"error","volume":0.5})"});
}

// Under do-not-disturb too: the files the user dropped are gone.
TEST_F(Bubble, ALostDropIsToldWithTheErrorSoundInEitherLanguage) {
    change([](PetFields& f) { f.dnd = true; });
    for (const auto& [language, text] : std::vector<std::pair<UiLanguage, std::string>>{
             {UiLanguage::Italian, "Ho perso i file che mi avevi lasciato: la finestra si è chiusa prima che li "
                                   "prendessi. Trascinameli di nuovo."},
             {UiLanguage::English, "I lost the files you dropped on me: the window closed before I could take them. "
                                   "Drag them to me again."}}) {
        const ScopedUiLanguage scoped(language);
        clock->advance(10s);  // the line before read
        shell->clear_records();
        tell_drop_lost(app);
        EXPECT_EQ(shell->payloads_of("kessa://say"),
                  std::vector<std::string>{nlohmann::ordered_json({{"text", text}, {"mood", "error"}, {"ttl_ms", 9000},
                                                           {"progress", nullptr}})
                                               .dump()});
    }
}

}  // namespace
}  // namespace brivo::pet
