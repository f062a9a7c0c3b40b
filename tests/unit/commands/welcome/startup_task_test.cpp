// What a start does once the pet is on screen: the welcome window on the first
// start, the low-memory notice once, the better-suited model proposed once on the
// computer the state describes (memory, GPU, portable copy, GPU settings), the
// answers acted on and remembered, and the configured model's download.
#include "commands/welcome/startup_task.h"

#include "settings/config_file.h"
#include "unit/commands/ask_user.h"
#include "unit/model_download/model_flow_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brivo::commands::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kGiB = 1ull << 30;
// References and not copies: the proposal test recognises a table row by its address. The first
// row must remain the small model and the second the big one.
const settings::ModelSpec& kSmall = settings::MODEL_TABLE[0];
const settings::ModelSpec& kBig = settings::MODEL_TABLE[1];

// The parts of a computer that decide the recommendation; start_on() turns them into a registered
// state.
struct Computer {
    std::uint64_t memory = 16 * kGiB;
    std::optional<std::uint64_t> vram;  // a GPU with this much memory
    bool portable = false;
};
Computer ram(std::uint64_t memory) { return Computer{memory, std::nullopt, false}; }
Computer ram_gpu(std::uint64_t memory, std::uint64_t vram, bool portable = false) {
    return Computer{memory, vram, portable};
}

// Runs the startup task against a state described by a Computer and some settings, with a
// simulated user who answers the questions. Calling run() twice on one state stands for two starts
// in a row.
class StartupTask : public model_download::testing::ModelFlowFixture {
protected:
    StartupTask() {
        // A table model's download must never reach the hub from a test.
        ::setenv("https_proxy", "http://127.0.0.1:9", 1);
    }
    ~StartupTask() override {
        // The download has to end while the proxy set by the constructor is still in force, so the
        // variable is removed last.
        stop_download();
        clock->drop_timers();
        ::unsetenv("https_proxy");
    }

    // Settings of someone who has been through the welcome and has this table model configured.
    // The proposal isn't marked as made, so a question may follow.
    settings::Config later_start(const settings::ModelSpec& model) {
        settings::Config settings;
        settings.ui.welcome_done = true;
        settings.model = settings::model_config_from_spec(model);
        return settings;
    }
    // The GPU goes straight into the state's hardware here, and a portable root folder is what
    // makes a copy portable.
    std::shared_ptr<core::AppState> start_on(const Computer& computer, const settings::Config& settings) {
        return register_state(settings, computer.memory, [&](core::AppStateSetup& setup) {
            if (computer.vram) setup.hardware.gpu = desktop::GpuInfo{"Radeon", *computer.vram, false};
            if (computer.portable) setup.paths.portable_root_dir = dir / "stick";
        });
    }
    // A sparse file of the exact size passes for a downloaded model without filling the disk.
    void present(const settings::ModelSpec& model) { sparse_file(std::string(model.file_name), model.size); }

    // The callback stands in for the welcome window: it counts the attempts to open it and fails
    // with the given text when a refusal is set.
    void run() {
        startup_task(handle_, [this]() -> std::expected<void, std::string> {
            ++welcome_opened;
            if (welcome_refusal) return std::unexpected(*welcome_refusal);
            return {};
        });
    }

    // The digest of the download under way, if any.
    std::optional<std::string> downloading() {
        // The digest is copied under the lock, because the download may clear its record at any
        // moment.
        std::lock_guard lock(state_->download.mutex);
        if (!state_->download.value) return std::nullopt;
        return state_->download.value->model.sha256;
    }
    void stop_download() {
        // The proposal test lets go of its state before the destructor runs, so there may be
        // nothing left to stop.
        if (!state_) return;
        {
            // The lock ends with this block, before the wait for the record to disappear.
            std::lock_guard lock(state_->download.mutex);
            if (state_->download.value && state_->download.value->task) state_->download.value->task->cancel();
        }
        wait_for_no_download();
    }
    bool proposed_in_memory() { return core::copy_settings(*state_).hardware.model_proposed; }
    // Parses the saved file again, which tells an answer that was really written from one held in
    // memory. A file that can't be parsed counts as not proposed.
    bool proposed_on_disk() {
        auto read = settings::config_from_slice(brivo::testing::read_all(state_->paths.config_path));
        return read && read->hardware.model_proposed;
    }
    // Adding the comparison's result counts the sound events named "ask" and skips other sounds.
    std::size_t asks_played() {
        std::size_t asks = 0;
        for (const auto& p : sent("kessa://sound")) asks += p["name"] == "ask";
        return asks;
    }

    int welcome_opened = 0;
    std::optional<std::string> welcome_refusal;
    // The predicate tells the simulated user whether at least n question sounds have been played.
    AskUser user{clock, [this](std::size_t n) { return asks_played() >= n; }};
};

// 8 GiB with the big model configured and missing would lead to both a question and a download on
// a later start. Their absence shows that the task stops once the welcome is open.
TEST_F(StartupTask, FirstStartOpensTheWelcomeAndNothingElse) {
    settings::Config settings = later_start(kBig);
    settings.ui.welcome_done = false;
    start_on(ram(8 * kGiB), settings);
    run();
    EXPECT_EQ(welcome_opened, 1);
    EXPECT_TRUE(logged(LogLevel::Info, "benvenuto aperto (primo avvio)"));
    EXPECT_TRUE(user.asked().empty());
    EXPECT_FALSE(downloading());
    EXPECT_FALSE(proposed_in_memory());
}

// A window that can't open must not leave the user without a model: the task logs the refusal and
// carries on. The computer suits the big model, yet nothing is proposed because the configured one
// isn't in the table.
TEST_F(StartupTask, AWelcomeThatDoesNotOpenGoesOnAsALaterStart) {
    settings::Config settings = later_start(kSmall);
    settings.ui.welcome_done = false;
    settings.model = served_model();  // a model of the user's own: never proposed away
    start_on(ram_gpu(32 * kGiB, 12 * kGiB), settings);
    welcome_refusal = "finestra rifiutata";
    run();
    EXPECT_EQ(welcome_opened, 1);
    EXPECT_TRUE(logged(LogLevel::Warn, "benvenuto non aperto: finestra rifiutata"));
    EXPECT_TRUE(user.asked().empty());
    // The file appears from a background download, so it is waited for.
    ASSERT_TRUE(wait_until([&] { return fs::exists(state_->paths.models_dir / "model.gguf"); }))
        << "the custom model was not downloaded";
}

// A flag that is missing altogether is treated like one that says the welcome is done; just an
// explicit false opens the window. The small model already suits 8 GiB, so nothing is asked.
TEST_F(StartupTask, SettingsWithoutTheWelcomeFlagAreALaterStart) {
    settings::Config settings = later_start(kSmall);
    settings.ui.welcome_done.reset();
    start_on(ram(8 * kGiB), settings);
    present(kSmall);
    run();
    EXPECT_EQ(welcome_opened, 0);
    EXPECT_TRUE(user.asked().empty());
    EXPECT_FALSE(downloading());
}

// One computer with its configured model, and the question expected, if any.
struct ProposalCase {
    const char* name;
    Computer computer;
    const settings::ModelSpec* configured;
    // Last change to the settings before they are registered. May be empty, and calling an empty
    // std::function throws, so the loop tests it first.
    std::function<void(settings::Config&)> adjust;
    bool gpu_failed_run = false;
    bool recommended_present = false;
    UiLanguage language = UiLanguage::Italian;
    std::optional<std::string> question;  // none: nothing is asked
};

// A question comes when the recommended model isn't the configured one and none was proposed
// before. "Lighter" or "more accurate" depends on the direction of the change, and the part in
// brackets on whether the file is already on disk.
TEST_F(StartupTask, TheProposalFollowsTheComputer) {
    const auto gpu_off = [](settings::Config& s) { s.llm.gpu = settings::GpuMode::Off; };
    const auto gpu_failed = [](settings::Config& s) { s.llm.gpu_failed = true; };
    const auto proposed = [](settings::Config& s) { s.hardware.model_proposed = true; };
    // 2147023008 bytes are 1.9996 GiB, printed as 2 GB; the big model's 5198911904 are 4.84,
    // printed as 4.8.
    const std::string lighter_download =
        "Questo computer è adatto a un cervello più leggero (Ministral 3 3B, 2 GB da scaricare: intanto uso quello "
        "di adesso). Lo uso?";
    const std::string accurate_download =
        "Questo computer è adatto a un cervello più preciso (Ministral 3 8B, 4,8 GB da scaricare: intanto uso quello "
        "di adesso). Lo uso?";
    // The GPU bound is met at 7346395552 bytes and missed one byte below. 14 GiB falls short of
    // the 14.5 GiB the big model asks for, so even a 12 GiB card doesn't help there.
    const std::vector<ProposalCase> cases = {
        {"8 GiB on the big model", ram(8 * kGiB), &kBig, {}, false, false, UiLanguage::Italian, lighter_download},
        {"8 GiB, the small one on disk", ram(8 * kGiB), &kBig, {}, false, true, UiLanguage::Italian,
         "Questo computer è adatto a un cervello più leggero (Ministral 3 3B, già scaricato). Lo uso?"},
        {"memory unknown", ram(0), &kBig, {}, false, false, UiLanguage::Italian, lighter_download},
        {"32 GiB with a big GPU", ram_gpu(32 * kGiB, 12 * kGiB), &kSmall, {}, false, false, UiLanguage::Italian,
         accurate_download},
        {"in English", ram_gpu(32 * kGiB, 12 * kGiB), &kSmall, {}, false, false, UiLanguage::English,
         "This computer suits a more accurate brain (Ministral 3 8B, 4.8 GB to download: meanwhile I keep the "
         "current one). Shall I use it?"},
        {"GPU just big enough", ram_gpu(32 * kGiB, 7346395552), &kSmall, {}, false, false, UiLanguage::Italian,
         accurate_download},
        {"GPU a byte short", ram_gpu(32 * kGiB, 7346395551), &kSmall, {}, false, false, UiLanguage::Italian, std::nullopt},
        {"GPU turned off", ram_gpu(32 * kGiB, 12 * kGiB), &kSmall, gpu_off, false, false, UiLanguage::Italian, std::nullopt},
        {"GPU failed before", ram_gpu(32 * kGiB, 12 * kGiB), &kSmall, gpu_failed, false, false, UiLanguage::Italian,
         std::nullopt},
        {"GPU failed this run", ram_gpu(32 * kGiB, 12 * kGiB), &kSmall, {}, true, false, UiLanguage::Italian, std::nullopt},
        {"32 GiB without a GPU", ram(32 * kGiB), &kSmall, {}, false, false, UiLanguage::Italian, std::nullopt},
        {"14 GiB with a big GPU", ram_gpu(14 * kGiB, 12 * kGiB), &kSmall, {}, false, false, UiLanguage::Italian,
         std::nullopt},
        {"portable on the small model", ram_gpu(32 * kGiB, 12 * kGiB, true), &kSmall, {}, false, false,
         UiLanguage::Italian, std::nullopt},
        {"portable on the big model", ram_gpu(32 * kGiB, 12 * kGiB, true), &kBig, {}, false, false, UiLanguage::Italian,
         lighter_download},
        {"already proposed", ram(8 * kGiB), &kBig, proposed, false, false, UiLanguage::Italian, std::nullopt},
    };
    // Refusing each proposal keeps the configured model in place, so the same checks at the end of
    // the loop hold for every row.
    user.answer_with("no");
    for (const ProposalCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_ui_language(c.language);
        settings::Config settings = later_start(*c.configured);
        if (c.adjust) c.adjust(settings);
        start_on(c.computer, settings);
        state_->llm.gpu_failed_run = c.gpu_failed_run;
        // The configured model is always on disk, which rules out a download for it. The address
        // comparison works because the rows point into the table itself.
        for (const auto& entry : settings::MODEL_TABLE)
            if (&entry == c.configured || c.recommended_present) present(entry);
        // The list of questions grows across the rows, so each row looks at the difference from
        // here.
        const std::size_t before = user.asked().size();
        run();
        const auto asked = user.asked();
        if (!c.question) {
            EXPECT_EQ(asked.size(), before);
            // Without a question the mark keeps the value it started with, which is true in the
            // "already proposed" row.
            EXPECT_EQ(proposed_in_memory(), settings.hardware.model_proposed);
        } else {
            ASSERT_EQ(asked.size(), before + 1);
            EXPECT_EQ(asked.back().text, *c.question);
            const bool italian = c.language == UiLanguage::Italian;
            EXPECT_EQ(asked.back().buttons, (std::vector<std::pair<std::string, std::string>>{
                                                {"yes", italian ? "Sì, usalo" : "Yes, use it"},
                                                {"no", italian ? "No, grazie" : "No, thanks"}}));
            // Being asked and answering counts, whatever the answer: a "no" is remembered as well.
            EXPECT_TRUE(proposed_in_memory());
            EXPECT_TRUE(proposed_on_disk());
        }
        EXPECT_EQ(core::copy_settings(*state_).model, settings::model_config_from_spec(*c.configured));
        EXPECT_FALSE(downloading()) << "the configured model is on disk";
        state_.reset();
        core::clear_app_state_for_tests();
        // The saved answer and the planted model files must not reach the next row, where they
        // would silence the question or turn "to download" into "already downloaded".
        fs::remove_all(dir / "data");
    }
}

// The big model stays configured and in use while the small one is downloaded, so there is a
// working model in the meantime.
TEST_F(StartupTask, YesStartsTheRecommendedModelsDownload) {
    start_on(ram(8 * kGiB), later_start(kBig));
    present(kBig);
    user.answer_with("yes");
    run();
    ASSERT_EQ(user.asked().size(), 1u);
    EXPECT_EQ(downloading(), std::string(kSmall.sha256));
    EXPECT_EQ(core::copy_settings(*state_).model, settings::model_config_from_spec(kBig)) << "switched only once downloaded";
    EXPECT_TRUE(proposed_on_disk());
}

// The switch comes before the check on the configured model's file. In the opposite order the
// missing big model would be fetched for nothing.
TEST_F(StartupTask, YesWithTheRecommendedModelOnDiskSwitchesAtOnce) {
    start_on(ram(8 * kGiB), later_start(kBig));
    present(kSmall);
    user.answer_with("yes");
    run();
    EXPECT_EQ(core::copy_settings(*state_).model, settings::model_config_from_spec(kSmall));
    EXPECT_EQ(last_bubble()["text"], "Fatto: ora uso Ministral 3 3B.");
    EXPECT_FALSE(downloading()) << "the big model, no longer configured, is not fetched";
}

// Refusing the proposal doesn't end the task: the model the user keeps isn't on disk, so its
// download starts.
TEST_F(StartupTask, NoKeepsTheModelAndFetchesItWhenMissing) {
    start_on(ram(8 * kGiB), later_start(kBig));
    user.answer_with("no");
    run();
    ASSERT_EQ(user.asked().size(), 1u);
    EXPECT_EQ(core::copy_settings(*state_).model, settings::model_config_from_spec(kBig));
    EXPECT_TRUE(proposed_on_disk());
    EXPECT_EQ(downloading(), std::string(kBig.sha256));
}

// The mark is set by an answer, not by the attempt to ask. Both ways of getting none are tried on
// the same state: a window that can't be built, then a question left without a reply.
TEST_F(StartupTask, AQuestionNotShownOrNotAnsweredComesBackNextStart) {
    start_on(ram(8 * kGiB), later_start(kBig));
    present(kBig);
    shell->refuse_builds(1000, false);
    run();
    EXPECT_TRUE(logged_starting(LogLevel::Warn, "proposta del modello non mostrata: "));
    EXPECT_FALSE(proposed_in_memory());

    // Lifts the refusal, so the second run gets as far as showing the question.
    shell->refuse_builds(0, false);
    user.answer_with(std::nullopt);
    run();
    ASSERT_EQ(user.asked().size(), 1u);
    EXPECT_TRUE(logged(LogLevel::Info, "proposta del modello senza risposta: la rifaccio al prossimo avvio"));
    EXPECT_FALSE(proposed_in_memory());
    // The file may not exist at all, so that is checked before it is read.
    EXPECT_FALSE(fs::exists(state_->paths.config_path) && proposed_on_disk());
    EXPECT_FALSE(downloading());
}

TEST_F(StartupTask, AnAnswerNotSavedIsToldAndStillActedOn) {
    start_on(ram(8 * kGiB), later_start(kBig));
    // A directory with something inside stands where the settings file should go, so saving fails.
    fs::create_directories(state_->paths.config_path / "blocked");
    user.answer_with("yes");
    run();
    const auto texts = bubble_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Impossibile salvare la tua risposta sul disco. Potrei richiedertelo la prossima volta."),
              texts.end());
    // The failed save affects what is remembered, not what was chosen: the small model's download
    // starts anyway.
    EXPECT_EQ(downloading(), std::string(kSmall.sha256));
}

// The small model is configured and missing, which would normally start a download; with 4 GiB the
// notice replaces it.
TEST_F(StartupTask, LowMemoryIsToldOnceAndNeverDownloads) {
    start_on(ram(4 * kGiB), later_start(kSmall));
    run();
    EXPECT_EQ(bubble_texts(), std::vector<std::string>{
                                  "Questo computer ha 4 GB di memoria: il mio cervello lo rallenterebbe troppo, quindi "
                                  "non riordino. Se vuoi provare lo stesso: Impostazioni, Modello."});
    // The notice uses the same mark as the proposal, and that is what keeps the second run silent.
    EXPECT_TRUE(proposed_on_disk());
    EXPECT_FALSE(downloading());
    EXPECT_TRUE(user.asked().empty());

    run();  // the next start
    EXPECT_EQ(bubble_texts().size(), 1u);
    EXPECT_FALSE(downloading());
}

// When the mark can't be saved it isn't kept in memory either, so the notice returns at the next
// start instead of being lost.
TEST_F(StartupTask, LowMemoryNotSavedIsLoggedAndToldAgainNextStart) {
    start_on(ram(4 * kGiB), later_start(kSmall));
    fs::create_directories(state_->paths.config_path / "blocked");
    run();
    EXPECT_TRUE(logged(LogLevel::Warn, "Impossibile salvare la tua risposta sul disco."));
    EXPECT_FALSE(proposed_in_memory());
    run();
    // Exactly two bubbles, one notice for each run: here the failed save goes to the log and isn't
    // told to the user.
    EXPECT_EQ(bubble_texts().size(), 2u);
}

// Someone who has allowed low memory gets neither the notice nor a proposal, even with the big
// model on 4 GiB, and the mark stays unset. The missing configured model is still downloaded.
TEST_F(StartupTask, LowMemoryAllowedOnlyChecksTheDownload) {
    settings::Config settings = later_start(kBig);
    settings.hardware.allow_low_ram = true;
    start_on(ram(4 * kGiB), settings);
    run();
    EXPECT_TRUE(user.asked().empty());
    EXPECT_FALSE(proposed_in_memory());
    EXPECT_EQ(downloading(), std::string(kBig.sha256));
}

}  // namespace
}  // namespace brivo::commands::testing
