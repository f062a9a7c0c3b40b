// finish_welcome: what it records, the window it closes and the greeting that
// fits the state of the model.
#include "welcome_fixture.h"

#include "commands/welcome/welcome_commands.h"

#include <gtest/gtest.h>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;
using testing::small_entry;
// The shift is done in 64 bits, since 4 * GiB is 4294967296, one past what a 32-bit unsigned
// integer can hold.
constexpr std::uint64_t GiB = 1ull << 30;

// Drives the command directly and reads its effects back from config.json on disk and from the
// messages sent to the fakes. The helpers dereference state_, so a test has to call register_state
// before it uses finish or saved_settings.
class FinishWelcomeTest : public testing::WelcomeFixture {
protected:
    core::CommandResult finish(bool close) {
        const nlohmann::json args{{"close", close}};
        return finish_welcome(app, *state_, core::CommandCall{"finish_welcome", args, "welcome"});
    }
    // Parses the file again on each call, so an expectation on it proves the end was written to
    // disk and not just changed in memory.
    nlohmann::json saved_settings() { return nlohmann::json::parse(brivo::testing::read_all(state_->paths.config_path)); }
    std::vector<std::string> greetings() {
        std::vector<std::string> texts;
        for (const auto& line : sent("kessa://say")) texts.push_back(line["text"]);
        return texts;
    }
    // True once a single matching animation is found; others may have been sent before or after
    // it.
    bool played_happy() {
        for (const auto& payload : sent("kessa://anim"))
            if (payload["anim"] == "happy") return true;
        return false;
    }
};

TEST_F(FinishWelcomeTest, WithoutCloseOnlyRecordsTheEnd) {
    register_state(settings::Config{});
    // The window is open here, so the empty list of close calls below shows that close=false
    // leaves it alone, not that there was nothing to close.
    shell->add_window("welcome", pet::FakeWindow{true, {0, 0}, {560, 680}, 1});
    ASSERT_TRUE(finish(false));
    EXPECT_EQ(saved_settings()["ui"]["welcome_done"], true);
    EXPECT_EQ(saved_settings()["hardware"]["model_proposed"], true);
    EXPECT_TRUE(greetings().empty());
    EXPECT_TRUE(shell->calls_of("close").empty());
    EXPECT_FALSE(played_happy());
}

TEST_F(FinishWelcomeTest, GreetingFitsTheModelsState) {
    // The rows also fix which state wins when several hold. The first has the model on disk but 4
    // GB of memory, and memory decides; the second has both a model and a running download, and
    // the model decides.
    const struct {
        const char* name;
        std::uint64_t memory;
        bool model_present;
        bool downloading;
        const char* italian;
        const char* english;
    } cases[] = {
        {"low memory, even with a model", 4 * GiB, true, false,
         "Questo computer ha 4 GB di memoria: il mio cervello lo rallenterebbe troppo, quindi non riordino. Se vuoi "
         "provare lo stesso: Impostazioni, Modello.",
         "This computer has 4 GB of memory: my brain would slow it down too much, so I'm not tidying up. If you want "
         "to try anyway: Settings, Model."},
        {"ready", 16 * GiB, true, true,
         "Eccomi! Trascinami un documento e lo metto in ordine. Per parlarmi fai doppio clic su di me.",
         "Here I am! Drag a document onto me and I'll file it. To talk to me, double-click me."},
        {"downloading", 16 * GiB, false, true, "Intanto scarico il mio cervello: ti avviso io quando è pronto.",
         "Meanwhile I'm downloading my brain: I'll let you know when it's ready."},
        {"otherwise", 16 * GiB, false, false,
         "Va bene: scarico il mio cervello la prossima volta che mi apri o quando mi dai un documento. Puoi farlo "
         "subito da Impostazioni, Modello.",
         "All right: I'll download my brain the next time you open me or when you give me a document. You can do it "
         "now from Settings, Model."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
            set_ui_language(language);
            // Gives the same memory to the registered state and to the fake platform, so both
            // sources of the figure agree. Each round needs its own state because the last one was
            // dropped at the end of the loop body.
            register_state(settings::Config{}, c.memory);
            // The file has the size the model table gives but no real content, so a large model
            // costs almost no disk space.
            if (c.model_present) sparse_file(std::string(small_entry().file_name), small_entry().size);
            if (c.downloading) plant_download(std::string(small_entry().sha256));
            // Empties the fake's records just before the call, so the count of one greeting below
            // belongs to this round alone.
            shell->clear_records();
            ASSERT_TRUE(finish(true));
            read_lines();
            ASSERT_EQ(greetings().size(), 1u);
            EXPECT_EQ(greetings()[0], language == UiLanguage::Italian ? c.italian : c.english);
            const auto line = sent("kessa://say").back();
            EXPECT_EQ(line["mood"], "info");
            EXPECT_EQ(line["ttl_ms"], 8000);
            EXPECT_TRUE(played_happy());
            EXPECT_TRUE(shell->calls_of("close").empty()) << "the window was already closed: nothing to close";
            EXPECT_TRUE(messages(LogLevel::Warn).empty());
            // This clean-up runs in order: stop_download and remove_all both go through state_, so
            // the reset comes last. Without removing the data folder, the model file planted for
            // "ready" would still be there in the "downloading" round, which expects none.
            stop_download();
            fs::remove_all(state_->paths.data_dir);
            core::clear_app_state_for_tests();
            state_.reset();
        }
    }
}

TEST_F(FinishWelcomeTest, OpenWindowIsClosedAndARefusalOnlyLogged) {
    register_state(settings::Config{});
    shell->add_window("welcome", pet::FakeWindow{true, {0, 0}, {560, 680}, 1});
    ASSERT_TRUE(finish(true));
    EXPECT_EQ(shell->calls_of("close").size(), 1u);
    EXPECT_EQ(shell->calls_of("close")[0].label, "welcome");

    // The first half asked for the window to be closed, so it is added again before the refusal is
    // tried.
    shell->add_window("welcome", pet::FakeWindow{true, {0, 0}, {560, 680}, 1});
    shell->refuse("close");
    shell->clear_records();
    ASSERT_TRUE(finish(true));
    bool warned = false;
    // Compares only the start of the warning, leaving the wording of the reason free; |= keeps an
    // earlier match when later warnings differ.
    for (const auto& text : messages(LogLevel::Warn)) warned |= text.starts_with("chiusura del benvenuto: ");
    EXPECT_TRUE(warned);
    EXPECT_EQ(greetings().size(), 1u) << "the greeting is still given";
}

TEST_F(FinishWelcomeTest, UnsavedEndLeavesTheWindowOpen) {
    register_state(settings::Config{});
    // A directory already holds the name config.json.tmp, so it can't be opened for writing as a
    // file and the save fails.
    fs::create_directories(state_->paths.data_dir / "config.json.tmp");
    shell->add_window("welcome", pet::FakeWindow{true, {0, 0}, {560, 680}, 1});
    const auto answer = finish(true);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Impossibile salvare la fine del benvenuto sul disco.");
    EXPECT_TRUE(shell->calls_of("close").empty());
    EXPECT_TRUE(greetings().empty());
    // The copy in memory must not claim the end either; a value never set counts as false.
    EXPECT_FALSE(core::copy_settings(*state_).ui.welcome_done.value_or(false));
}

}  // namespace
}  // namespace brivo::commands
