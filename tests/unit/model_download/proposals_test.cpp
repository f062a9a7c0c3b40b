// The start-at-login offer after a fully successful tidy-up, and the saved-answer
// helpers the model proposal shares: what is saved for each answer, what the pet
// says, and what stays untouched when saving or the system fails.
#include "model_download/proposals.h"

#include "autostart/autostart.h"
#include "settings/config_file.h"
#include "support/eventually.h"
#include "unit/autostart/temp_home.h"
#include "unit/commands/ask_user.h"
#include "unit/commands/commands_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brivo::model_download::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the proposals against a temporary home, a scripted user who answers the questions and a
// state that is passed in by hand rather than registered.
class Proposals : public commands::testing::CommandsFixture {
protected:
    // The body runs before the members are destroyed, so timers left on the fake clock go while
    // the user and the state they may refer to still exist.
    ~Proposals() override { clock->drop_timers(); }

    // The defaults make the offer due: there is a login item without a refusal, and nothing has
    // been answered yet. A test spoils one of these through adjust, which runs last. Each call
    // replaces state_ with a new state, but the data folder stays, so a config.json written
    // earlier in the test is still there.
    std::shared_ptr<core::AppState> offer_state(const std::function<void(core::AppStateSetup&)>& adjust = {}) {
        core::AppStateSetup setup;
        setup.paths.data_dir = dir / "data";
        setup.paths.config_path = dir / "data" / "config.json";
        fs::create_directories(setup.paths.data_dir);
        setup.store = store;
        setup.machine_id = kThisMachine;
        setup.login_item = std::make_shared<const autostart::LoginItem>(autostart::LoginItem{"Brivo", "/opt/brivo/brivo", std::nullopt});
        if (adjust) adjust(setup);
        state_ = std::make_shared<core::AppState>(std::move(setup));
        return state_;
    }
    // A missing file and one that does not parse both give no value, so a test that expects saved
    // settings fails in either case.
    std::optional<settings::Config> on_disk() {
        if (!fs::exists(state_->paths.config_path)) return std::nullopt;
        auto read = settings::config_from_str(brivo::testing::read_all(state_->paths.config_path));
        return read ? std::optional<settings::Config>(*read) : std::nullopt;
    }
    settings::SystemConfig system() { return core::copy_settings(*state_).system; }
    std::vector<nlohmann::json> lines() { return sent("kessa://say"); }
    std::vector<std::string> sounds() {
        std::vector<std::string> names;
        for (const auto& p : sent("kessa://sound")) names.push_back(p["name"]);
        return names;
    }
    std::vector<std::string> anims() {
        std::vector<std::string> names;
        for (const auto& p : sent("kessa://anim")) names.push_back(p["anim"]);
        return names;
    }

    brivo::testing::TempHome home;
    // The scripted user is told whether at least n questions have been put by counting the "ask"
    // sounds sent to the windows: each comparison adds 0 or 1. For sounds "ask", "error", "ask"
    // the count is 2, so n = 2 holds and n = 3 does not.
    commands::testing::AskUser user{clock, [this](std::size_t n) {
                     std::size_t asks = 0;
                     for (const auto& name : sounds()) asks += name == "ask";
                     return asks >= n;
                 }};
    // Made from a copy of app and held by shared pointer, as the offer goes on in the background
    // after the call that started it has returned.
    core::PetHandle handle = std::make_shared<pet::PetApp>(app);
    std::shared_ptr<core::AppState> state_;
};

// A yes has to leave the same trace in three places: the entry in the home folder, the settings in
// memory and the settings on disk. Checking only one would miss a save that never reached the file
// or an entry that was never made.
TEST_F(Proposals, YesIsSavedAndTurnsStartAtLoginOn) {
    offer_state();
    user.answer_with("yes");
    model_download::autostart_proposal(handle, state_);

    ASSERT_EQ(user.asked().size(), 1u);
    const commands::testing::Asked question = user.asked()[0];
    EXPECT_GE(question.at, 6s);
    EXPECT_EQ(question.text,
              "Vuoi che mi svegli da sola quando accendi il computer? Puoi cambiare idea in Impostazioni, Sistema.");
    EXPECT_EQ(question.buttons,
              (std::vector<std::pair<std::string, std::string>>{{"yes", "Sì"}, {"no", "No, grazie"}}));
    EXPECT_TRUE(fs::exists(home.entry()));
    EXPECT_TRUE(system().autostart_proposed);
    EXPECT_TRUE(system().autostart_wanted);
    ASSERT_TRUE(on_disk().has_value());
    EXPECT_TRUE(on_disk()->system.autostart_proposed);
    EXPECT_TRUE(on_disk()->system.autostart_wanted);
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back()["text"], "D'accordo: mi sveglio con il computer.");
    EXPECT_EQ(lines().back()["mood"], "success");
    EXPECT_EQ(lines().back()["ttl_ms"], 4000);
}

// A no is an answer too: autostart_proposed becomes true while autostart_wanted stays false, and
// this is what keeps the offer from being due again. No bubble follows, unlike after a yes.
TEST_F(Proposals, NoIsSavedSilently) {
    set_ui_language(UiLanguage::English);
    offer_state();
    user.answer_with("no");
    model_download::autostart_proposal(handle, state_);

    ASSERT_EQ(user.asked().size(), 1u);
    EXPECT_EQ(user.asked()[0].text,
              "Shall I wake up on my own when you turn on the computer? You can change your mind in Settings, System.");
    EXPECT_EQ(user.asked()[0].buttons,
              (std::vector<std::pair<std::string, std::string>>{{"yes", "Yes"}, {"no", "No, thanks"}}));
    EXPECT_TRUE(system().autostart_proposed);
    EXPECT_FALSE(system().autostart_wanted);
    EXPECT_TRUE(on_disk()->system.autostart_proposed);
    EXPECT_FALSE(fs::exists(home.entry()));
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(model_download::autostart_offer_due(*state_));
}

// Without an answer neither flag is set and config.json is not even created, so the next tidy-up
// may bring the offer again.
TEST_F(Proposals, NoAnswerSavesNothingAndTheOfferComesAgain) {
    offer_state();
    user.answer_with(std::nullopt);
    model_download::offer_autostart_after_tidy_up(handle, state_);
    // The offer runs in the background and does not count as due while it is open, so its becoming
    // due again is the sign that it has ended. Only after that can the checks below read a settled
    // state.
    ASSERT_TRUE(brivo::testing::eventually([&] { return model_download::autostart_offer_due(*state_); }))
        << "the offer ended";
    ASSERT_EQ(user.asked().size(), 1u);
    EXPECT_FALSE(on_disk().has_value());
    EXPECT_FALSE(system().autostart_proposed);
    EXPECT_TRUE(lines().empty());
}

// The answer and its effect are kept apart: autostart_proposed stays true, so the question is not
// put again, while autostart_wanted ends false because the system did not take the entry.
TEST_F(Proposals, ARefusedStartAtLoginKeepsTheOfferAnsweredButNotWanted) {
    offer_state();
    fs::create_directories(home.home() / ".config");
    // A plain file where the autostart folder belongs makes it impossible to create an entry below
    // it, so turning start at login on fails while config.json can still be written.
    std::ofstream(home.home() / ".config" / "autostart") << "not a folder";
    user.answer_with("yes");
    model_download::autostart_proposal(handle, state_);

    EXPECT_TRUE(system().autostart_proposed);
    EXPECT_FALSE(system().autostart_wanted);
    EXPECT_TRUE(on_disk()->system.autostart_proposed);
    EXPECT_FALSE(on_disk()->system.autostart_wanted);
    ASSERT_FALSE(lines().empty());
    const std::string text = lines().back()["text"];
    EXPECT_TRUE(text.starts_with("Il sistema non mi lascia cambiare l'avvio automatico: ")) << text;
    EXPECT_EQ(lines().back()["mood"], "error");
    EXPECT_EQ(lines().back()["ttl_ms"], 6000);
    EXPECT_EQ(anims().back(), "confused");
    EXPECT_EQ(sounds().back(), "error");
}

// The answer is saved before start at login is touched. When the save fails, the entry is not made
// and autostart_proposed stays false in memory as well, so the settings do not claim an answer
// that the disk lacks.
TEST_F(Proposals, AnAnswerThatCannotBeSavedLeavesStartAtLoginAlone) {
    std::ofstream(dir / "blocker") << "a file where the data folder should be";
    // The parent of config.json is now a plain file, so no write to this path can succeed,
    // whatever the user's rights are.
    offer_state([&](core::AppStateSetup& setup) { setup.paths.config_path = dir / "blocker" / "config.json"; });
    user.answer_with("yes");
    model_download::autostart_proposal(handle, state_);

    EXPECT_FALSE(fs::exists(home.entry()));
    EXPECT_FALSE(system().autostart_proposed);
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back()["text"],
              "Impossibile salvare la scelta dell'avvio con il computer sul disco. Potrei richiedertelo la prossima "
              "volta.");
    EXPECT_EQ(lines().back()["mood"], "error");
    EXPECT_EQ(lines().back()["ttl_ms"], 7000);
    EXPECT_EQ(sounds().back(), "error");
    EXPECT_TRUE(anims().empty()) << "no reaction of the pet";
    ASSERT_FALSE(messages(LogLevel::Error).empty());
    EXPECT_TRUE(messages(LogLevel::Error).back().starts_with("salvataggio di la scelta dell'avvio con il computer: "));
}

TEST_F(Proposals, AQuestionThatCannotBeShownIsOnlyLogged) {
    offer_state();
    // With no ask state registered the question cannot be put at all. This is not an answer, so
    // nothing is saved, and the user sees no bubble, only the log gets a line.
    ask::clear_ask_state_for_tests();
    model_download::autostart_proposal(handle, state_);
    EXPECT_TRUE(logged(LogLevel::Warn, "proposta dell'avvio con il sistema non mostrata: stato delle domande assente"));
    EXPECT_FALSE(system().autostart_proposed);
    EXPECT_TRUE(lines().empty());
}

// Tidy-ups that end while the offer is on its way or on screen start no other: an
// open offer counts as made, and once answered it is never made again.
TEST_F(Proposals, TidyUpsEndingBeforeTheAnswerBringTheOfferOnce) {
    offer_state();
    const auto asks = std::make_shared<ask::AskState>();  // answered by the test alone
    // The fixture's scripted user would answer by itself; a fresh ask state in its place keeps the
    // question open until the test answers it.
    ask::clear_ask_state_for_tests();
    ask::register_ask_state(asks);
    model_download::offer_autostart_after_tidy_up(handle, state_);
    // Nothing has been answered at this point, so the false comes from the offer under way and not
    // from a saved flag. It is checked right after the call, before the question needs to be on
    // screen.
    EXPECT_FALSE(model_download::autostart_offer_due(*state_)) << "an offer on its way counts as made";
    std::optional<ask::Question> shown;
    // The lambda stores the question as well as testing for it, because its id is needed below to
    // answer it and to notice a later one.
    ASSERT_TRUE(brivo::testing::eventually([&] { return (shown = ask::get_pending_ask(*asks)).has_value(); }));
    model_download::offer_autostart_after_tidy_up(handle, state_);  // a second tidy-up, the card still open
    EXPECT_FALSE(model_download::autostart_offer_due(*state_)) << "the open offer counts as made";
    ASSERT_TRUE(ask::answer_ask(*asks, shown->id, "no"));
    // The answer is handled on the offer's own thread, so the saved flag is waited for rather than
    // read at once.
    ASSERT_TRUE(brivo::testing::eventually([&] { return system().autostart_proposed; }));
    // A second offer would put its question as soon as the first was over.
    EXPECT_FALSE(brivo::testing::eventually([&] { return asks->last_id > shown->id; }, 2s)) << asks->last_id;
    // The offer is over by now, so it is the saved answer that keeps a new one from being due.
    EXPECT_FALSE(model_download::autostart_offer_due(*state_));
}

// The first row meets all the conditions and each other row breaks exactly one, so a failing row
// points to the check that was lost.
TEST_F(Proposals, TheOfferIsDueOnlyWhenAllFourConditionsHold) {
    struct Case {
        const char* what;
        bool item;
        bool refusal;
        bool proposed;
        bool entry;
        bool due;
    };
    const Case cases[] = {
        {"all four hold", true, false, false, false, true},
        {"no login item (portable)", false, false, false, false, false},
        {"the item carries a refusal", true, true, false, false, false},
        {"already answered", true, false, true, false, false},
        {"start at login already on", true, false, false, true, false},
    };
    for (const auto& c : cases) {
        // The row about start at login already being on leaves an entry in the home folder.
        // Removing it first keeps the rows independent of their order.
        fs::remove(home.entry());
        offer_state([&](core::AppStateSetup& setup) {
            if (!c.item) setup.login_item.reset();
            if (c.refusal)
                setup.login_item = std::make_shared<const autostart::LoginItem>(
                    autostart::LoginItem{"Brivo", "/opt/brivo/brivo", autostart::REFUSAL_READ_ONLY});
            setup.config.system.autostart_proposed = c.proposed;
        });
        if (c.entry) {
            // The entry is made through the real call and not by hand, so the row also holds if
            // the entry's contents change.
            ASSERT_TRUE(autostart::set_login_item(*state_->login_item, true).has_value());
        }
        EXPECT_EQ(model_download::autostart_offer_due(*state_), c.due) << c.what;
    }
}

// Covers both sides of save_model_answer: a first answer is written, a repeated one writes
// nothing, and a failed write gives a message in the current language that names what was not
// saved.
TEST_F(Proposals, TheModelAnswerIsSavedOnceAndItsFailureNamesTheAnswer) {
    offer_state();
    auto saved = model_download::save_model_answer(*state_, core::kWhatYourAnswer);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(saved->hardware.model_proposed);
    EXPECT_TRUE(on_disk()->hardware.model_proposed);
    // With the file gone, any second write would bring it back, so its absence afterwards proves
    // that the call succeeded without writing.
    fs::remove(state_->paths.config_path);
    ASSERT_TRUE(model_download::save_model_answer(*state_, core::kWhatYourAnswer).has_value());
    EXPECT_FALSE(fs::exists(state_->paths.config_path)) << "already set: nothing written";

    std::ofstream(dir / "blocker") << "x";
    // A new state is needed because the old one already has model_proposed set and would return
    // before trying to write.
    offer_state([&](core::AppStateSetup& setup) { setup.paths.config_path = dir / "blocker" / "config.json"; });
    EXPECT_EQ(model_download::save_model_answer(*state_, core::kWhatYourAnswer).error(), "Impossibile salvare la tua risposta sul disco.");
    // The failed save must not leave the flag set in memory, or the next attempt would take the
    // answer as saved and skip the write.
    EXPECT_FALSE(core::copy_settings(*state_).hardware.model_proposed);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(model_download::save_model_answer(*state_, core::kWhatYourAnswer).error(), "Couldn't save your answer to the disk.");
}

// The caller passes only what went wrong; the function adds the sentence about asking again, shows
// both for 7 s and plays the error sound. No animation goes with it.
TEST_F(Proposals, AnAnswerNotSavedIsToldWithoutAReaction) {
    set_ui_language(UiLanguage::English);
    model_download::tell_answer_not_saved(app, "Couldn't save your answer to the disk.");
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0]["text"], "Couldn't save your answer to the disk. I might ask you again next time.");
    EXPECT_EQ(lines()[0]["mood"], "error");
    EXPECT_EQ(lines()[0]["ttl_ms"], 7000);
    EXPECT_EQ(sounds(), std::vector<std::string>{"error"});
    EXPECT_TRUE(anims().empty());
}

TEST_F(Proposals, TheGpuIsLeftOutOfTheFactsWhenItCannotBeUsed) {
    desktop::HardwareInfo facts;
    // An empty GpuInfo is enough: what counts here is whether the field has a value, not what is
    // in it.
    facts.gpu = desktop::GpuInfo{};
    facts.total_ram = 16ull << 30;
    EXPECT_TRUE(model_download::usable_hardware(facts, false).gpu.has_value());
    // Only the GPU is dropped from the returned facts; the memory must come through unchanged.
    const auto without = model_download::usable_hardware(facts, true);
    EXPECT_FALSE(without.gpu.has_value());
    EXPECT_EQ(without.total_ram, facts.total_ram);

    offer_state();
    struct Case {
        settings::GpuMode gpu;
        bool saved_failure;
        bool run_failure;
        bool unusable;
    };
    // The first row has no reason against the GPU, and each of the others has exactly one: it is
    // switched off, a failure is saved in the settings, or a failure happened in this run. Any one
    // of them is enough.
    for (const Case c : {Case{settings::GpuMode::Auto, false, false, false}, Case{settings::GpuMode::Off, false, false, true},
                         Case{settings::GpuMode::Auto, true, false, true}, Case{settings::GpuMode::Auto, false, true, true}}) {
        settings::Config settings;
        settings.llm.gpu = c.gpu;
        settings.llm.gpu_failed = c.saved_failure;
        // The failure of this run lives in the state and not in the settings passed in. It is
        // assigned for each row, so a true from one row does not reach the next.
        state_->llm.gpu_failed_run = c.run_failure;
        EXPECT_EQ(model_download::gpu_is_unusable(*state_, settings), c.unusable);
    }
}

}  // namespace
}  // namespace brivo::model_download::testing
