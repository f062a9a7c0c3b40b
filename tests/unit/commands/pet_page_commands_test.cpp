/*
 * Calls the pet page's commands directly, with a temporary directory and the fixture's clock,
 * shell and app in place of the running program, and compares exact JSON, error sentences and
 * engine messages. The constructor installs a lookup through which the commands find their
 * directories and settings; it reads the fixture's members when called, so a test can change them
 * afterwards. Pet fields go in through change() and are read back through the commands or
 * fields(). Time moves when a test advances the clock, while engine messages and routed answers
 * arrive through futures waited on in real time. The last test sends the same commands through the
 * router, which needs the pet app and the command bodies registered first.
 */
#include "commands/pet_page_commands.h"

#include "core/app_state_access.h"
#include "core/router.h"
#include "pet_state/bubble.h"
#include "pet_state/engine_channel.h"
#include "shell/invocation.h"
#include "support/temp_dir.h"
#include "unit/pet_state/pet_fixture.h"

#include <future>

namespace brivo::commands {
namespace {

using namespace std::chrono_literals;
using pet::testing::PetFixture;

class PetPageCommands : public PetFixture {
public:
    PetPageCommands() {
        // The lookup captures this and reads state_registered, dir and config on every call, so a
        // test may change them after construction.
        core::install_app_state_lookup([this]() -> std::optional<core::AppStateView> {
            if (!state_registered) return std::nullopt;
            return core::AppStateView{dir / "data", dir / "resources", [this] { return config; }};
        });
        // The channel is reset before and after each test, so that no receiver or message is
        // carried from one to the next.
        pet::reset_engine_channel_for_tests();
    }
    ~PetPageCommands() override {
        // The installed lambda points into this object, so it has to be replaced before the
        // members it reads are destroyed.
        core::install_app_state_lookup({});
        pet::reset_engine_channel_for_tests();
    }

    // Starts an engine that hands over the first message it receives.
    std::future<pet::EngineMsg> engine_hears() {
        // The engine body can outlive this call, so it shares ownership of the promise instead of
        // referring to a local.
        auto heard = std::make_shared<std::promise<pet::EngineMsg>>();
        auto future = heard->get_future();
        pet::start_engine([heard](pet::EngineReceiver receiver) {
            // If nothing arrives in five seconds, no value is set. Once the last owner lets go of
            // the promise, get() throws broken_promise, so silence can't pass for a message.
            auto msg = receiver.recv_until(std::chrono::steady_clock::now() + 5s);
            if (msg) heard->set_value(*msg);
        });
        return future;
    }

    // False makes the lookup return nullopt, which is how the commands see a program that is still
    // starting.
    bool state_registered = true;
    brivo::testing::TempDir dir;
};

TEST_F(PetPageCommands, TheStateToStartFromNamesPoseOutfitSeasonalAndClip) {
    config.pet.seasonal = false;
    change([](pet::PetFields& f) {
        f.anim = pet::Anim::Walk;
        f.facing_right = false;
        f.outfit = settings::Category::Viaggio;
        f.clip_left = 12.5;
    });
    const auto state = commands::get_kessa_state(app);
    ASSERT_TRUE(state.has_value()) << state.error();
    // Comparing the dumped text fixes the key order as well as the values: "seasonal" before
    // "clip" is not the alphabetical order a plain nlohmann::json object would give.
    EXPECT_EQ(state->dump(),
              R"({"anim":"walk","facing":"left","outfit":"viaggio","seasonal":false,"clip":{"left":12.5,"right":0.0},"today_override":null})");

    // Default fields show the other side of each choice: an empty outfit becomes null and facing
    // becomes "right". The seasonal flag comes from the settings, so resetting the fields does not
    // touch it.
    change([](pet::PetFields& f) { f = pet::PetFields{}; });
    config.pet.seasonal = true;
    EXPECT_EQ(get_kessa_state(app)->dump(),
              R"({"anim":"idle","facing":"right","outfit":null,"seasonal":true,"clip":{"left":0.0,"right":0.0},"today_override":null})");
}

TEST_F(PetPageCommands, BeforeStartUpEndsThePageIsToldSoAfterTwentySeconds) {
    state_registered = false;
    const auto state = commands::get_kessa_state(app);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "Brivo non ha finito di avviarsi.");
    // The wait runs on the fixture's clock. It is measured before load_skin is called, so the 20
    // seconds belong to get_kessa_state alone.
    EXPECT_EQ(clock->now() - clock->start(), 20s);
    EXPECT_EQ(commands::load_skin(app).error(), "Brivo non ha finito di avviarsi.");
}

TEST_F(PetPageCommands, TheSkinComesWithItsFilesAndItsLengthsGoToThePet) {
    dir.write("resources/skin/manifest.json",
              R"({"version": "2", "files": ["body.svg"], "animations": {"walk": {"duration": 800.4}, "wave": {"duration": 5}}})");
    dir.write("resources/skin/body.svg", "<svg/>");
    // A length already present shows whether loading merges or replaces. Land is gone afterwards,
    // so the whole map is replaced.
    change([](pet::PetFields& f) { f.durations[pet::Anim::Land] = 900; });

    const auto skin = commands::load_skin(app);

    ASSERT_TRUE(skin.has_value()) << skin.error();
    EXPECT_EQ(skin->dump(),
              R"({"manifest":{"version":"2","files":["body.svg"],"animations":{"walk":{"duration":800.4},"wave":{"duration":5}}},"files":{"body.svg":"<svg/>"}})");
    // The manifest reaches the page with 800.4 intact, while the pet gets the whole number 800.
    // The "wave" entry gives the pet no length at all.
    EXPECT_EQ(fields().durations, (std::map<pet::Anim, std::uint64_t>{{pet::Anim::Walk, 800}}));
}

TEST_F(PetPageCommands, TheInstalledSkinComesBeforeTheShippedOne) {
    dir.write("data/skin/manifest.json", R"({"files": ["mine.svg"]})");
    dir.write("data/skin/mine.svg", "<svg id='mine'/>");
    dir.write("resources/skin/manifest.json", R"({"files": []})");
    const auto skin = commands::load_skin(app);
    ASSERT_TRUE(skin.has_value());
    // The shipped manifest lists no files, so a count of one can come only from the installed
    // skin.
    EXPECT_EQ((*skin)["files"].size(), 1u);
    EXPECT_TRUE(logged(LogLevel::Info, "skin caricata da " + (dir / "data/skin").string()));
}

TEST_F(PetPageCommands, WithoutAnySkinThePageGetsTheCostumeSentence) {
    const auto skin = commands::load_skin(app);
    ASSERT_FALSE(skin.has_value());
    EXPECT_EQ(skin.error(), "Non trovo il mio costume: reinstalla Brivo.");
    EXPECT_EQ(logs(LogLevel::Error).size(), 2u);
}

TEST_F(PetPageCommands, ADoubleClickOpensTheChatAndStillReachesTheEngine) {
    int chats = 0;
    app.open_chat_window = [&]() -> std::expected<void, std::string> {
        ++chats;
        return {};
    };
    // The engine is started before the input is sent, so that a receiver is there to hear it.
    auto heard = engine_hears();

    EXPECT_TRUE(commands::kessa_input(app, {{"kind", "double_click"}, {"data", nullptr}}).has_value());

    // Advancing by zero runs work that is due now without letting any time pass, so the counter is
    // read after the window callback had its turn.
    clock->advance(0ms);
    EXPECT_EQ(chats, 1);
    ASSERT_EQ(heard.wait_for(5s), std::future_status::ready);
    // A null "data" reaches the engine as empty text.
    EXPECT_EQ(heard.get(), pet::EngineMsg::input_of(pet::PetInputKind::DoubleClick, ""));
}

TEST_F(PetPageCommands, TheContextMenuGoesOnlyToTheMenu) {
    int menus = 0;
    app.show_pet_menu = [&] { ++menus; };
    auto heard = engine_hears();

    EXPECT_TRUE(commands::kessa_input(app, {{"kind", "context_menu"}}).has_value());
    // engine_hears() keeps just the first message. The menu gesture is sent first, yet the
    // engine's first message is this anim_done, which proves the menu gesture was not forwarded.
    EXPECT_TRUE(commands::kessa_input(app, {{"kind", "anim_done"}, {"data", "climb"}}).has_value());

    clock->advance(0ms);
    EXPECT_EQ(menus, 1);
    ASSERT_EQ(heard.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(heard.get(), pet::EngineMsg::input_of(pet::PetInputKind::AnimDone, "climb"));
}

TEST_F(PetPageCommands, AnUnknownGestureIsAnArgumentError) {
    const auto result = commands::kessa_input(app, {{"kind", "wave"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("invalid args `kind` for command `kessa_input`: unknown variant `wave`"))
        << result.error();
}

TEST_F(PetPageCommands, HoldingATimedBubbleKeepsItAndLettingGoHidesIt720PlusTwoSecondsLater) {
    pet::say(app, "Ciao", pet::BubbleMood::Info, 3000);
    ASSERT_TRUE(commands::bubble_hold(app, {{"hold", true}}).has_value());
    clock->advance(5s);  // past its own time
    EXPECT_TRUE(shell->window("bubble")->visible);

    ASSERT_TRUE(commands::bubble_hold(app, {{"hold", false}}).has_value());
    // Letting go leaves 720 ms + 2000 ms = 2720 ms: still visible at 2719, hidden one millisecond
    // later.
    clock->advance(2719ms);
    EXPECT_TRUE(shell->window("bubble")->visible);
    clock->advance(1ms);
    EXPECT_FALSE(shell->window("bubble")->visible);
}

TEST_F(PetPageCommands, HoldingLeavesUntimedAndHiddenBubblesAlone) {
    commands::bubble_hold(app, {{"hold", false}});
    EXPECT_EQ(fields().bubble_token, 0u);

    pet::say(app, "Resto", pet::BubbleMood::Info, std::nullopt);
    // An unchanged token shows that hold and release did nothing to an untimed bubble. The 10
    // seconds that follow are well past the 2.72 seconds after which a released timed bubble would
    // hide.
    const auto token = fields().bubble_token;
    bubble_hold(app, {{"hold", true}});
    bubble_hold(app, {{"hold", false}});
    EXPECT_EQ(fields().bubble_token, token);
    clock->advance(10s);
    EXPECT_TRUE(shell->window("bubble")->visible);
}

TEST_F(PetPageCommands, RegisteredBodiesAnswerThroughTheRouterWithTheirKeyOrder) {
    auto pet_app = std::make_shared<pet::PetApp>(app);
    pet::register_pet_app(pet_app);
    register_pet_commands();
    auto page_call = [](const char* command, nlohmann::json args, const char* window) {
        auto answered = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto answer = answered->get_future();
        shell::Invocation call{command, std::move(args), window,
                               shell::Answer(command, [answered](bool ok, std::string text) {
                                   // A command has to answer exactly once: a second set_value
                                   // would throw.
                                   answered->set_value({ok, std::move(text)});
                               })};
        EXPECT_TRUE(core::invoke_handler(call));
        // A missing answer returns a value that matches no expectation, so the test fails instead
        // of blocking in get().
        if (answer.wait_for(5s) != std::future_status::ready) return std::pair<bool, std::string>{false, "<none>"};
        return answer.get();
    };
    // A command that succeeds without a result answers with the text "null".
    EXPECT_EQ(page_call("bubble_hold", nlohmann::json{{"hold", true}}, "bubble"),
              (std::pair<bool, std::string>{true, "null"}));
    EXPECT_EQ(page_call("get_kessa_state", nlohmann::json::object(), "kessa"),
              (std::pair<bool, std::string>{
                  true,
                  R"({"anim":"idle","facing":"right","outfit":null,"seasonal":true,"clip":{"left":0.0,"right":0.0},"today_override":null})"}));
    // Both registrations live outside the fixture, so they are undone here to keep them from later
    // tests.
    pet::register_pet_app(nullptr);
    core::clear_command_bodies_for_tests();
}

}  // namespace
}  // namespace brivo::commands
