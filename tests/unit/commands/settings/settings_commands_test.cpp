// get_settings and save_settings over the pet's fakes and a state in a temporary
// folder: what a save writes (or leaves byte for byte), what it brings in line
// (engine messages, events, do-not-disturb, the language, the shortcut, the
// watcher, the model download), and the fields other commands own surviving a save.
#include "commands/settings/settings_commands.h"

#include "pet_state/engine_channel.h"
#include "pet_state/pet_readers.h"
#include "settings/config_file.h"
#include "settings/config_save.h"
#include "unit/commands/commands_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>

namespace brivo::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pet::EngineMsg;

// Binary mode keeps the bytes as they are on disk, so two results compare the file byte for byte.
// A file that can't be opened gives an empty string rather than an error.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An engine that keeps every message; `settle` waits until all sent so far arrived.
class RecordingEngine {
public:
    // The loop given to `start_engine` ends only when a receive comes back empty and the channel
    // is closed, so the destructor's reset is what lets it finish.
    RecordingEngine() {
        pet::reset_engine_channel_for_tests();
        // The lambda holds its own copy of the shared pointer, so the mutex and the list stay
        // alive while the loop runs, even if this object is destroyed first.
        pet::start_engine([shared = shared_](pet::EngineReceiver receiver) {
            for (;;) {
                // An empty result can also mean that 60 seconds passed in silence. That is why
                // `closed()` is asked before leaving, and a mere timeout goes round again.
                auto msg = receiver.recv_until(std::chrono::steady_clock::now() + 60s);
                if (!msg) {
                    if (receiver.closed()) return;
                    continue;
                }
                std::lock_guard lock(shared->mutex);
                shared->got.push_back(*msg);
                shared->changed.notify_all();
            }
        });
    }
    ~RecordingEngine() { pet::reset_engine_channel_for_tests(); }

    // The messages since the last call, DndChanged left out (set_dnd sends it).
    std::vector<EngineMsg::Kind> settle() {
        // Refresh works as an end marker: the receiver stores messages in the order they arrive,
        // so once a Refresh is last in the list, everything sent before it is there too.
        pet::send_engine(EngineMsg::refresh());
        std::unique_lock lock(shared_->mutex);
        // The result of the wait is ignored. After 20 seconds without the marker the method goes
        // on with what has arrived, and the caller's comparison has to notice the difference.
        shared_->changed.wait_for(lock, 20s, [&] {
            return !shared_->got.empty() && shared_->got.back().kind == EngineMsg::Kind::Refresh;
        });
        std::vector<EngineMsg::Kind> kinds;
        for (const auto& msg : shared_->got) {
            // Each Refresh is dropped, not just the marker, so a test can't use this method to
            // check that a save sent one.
            if (msg.kind != EngineMsg::Kind::Refresh && msg.kind != EngineMsg::Kind::DndChanged) kinds.push_back(msg.kind);
        }
        shared_->got.clear();
        return kinds;
    }

private:
    // `mutex` guards `got`, which the receiving loop fills and `settle` reads and empties.
    // `changed` wakes `settle` after each new message.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<EngineMsg> got;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class SettingsCommands : public testing::CommandsFixture {
protected:
    SettingsCommands() {
        state = make_state();
        // The defaults are written first so that tests comparing the file before and after a save
        // have real bytes to compare.
        EXPECT_TRUE(settings::save_config(state->paths.config_path, settings::default_config()));
        // Only keys starting with "Ctrl+" pass. Saves send the shortcut along with the other
        // values, so the stored default has to be accepted here too.
        effects.hooks.parse_shortcut = [](std::string_view keys) -> std::expected<std::string, std::string> {
            if (keys.starts_with("Ctrl+")) return std::string(keys);
            return std::unexpected(std::string("Scorciatoia non valida."));
        };
        effects.hooks.register_chat_shortcut = [this] { ++shortcut_registrations; };
        effects.hooks.shortcut_failure = [this] { return shortcut_failure; };
        // Every folder exists and none is on the network, so folder checks never decide the
        // outcome of a test in this class.
        effects.folders.is_directory = [](const std::filesystem::path&) { return true; };
        effects.folders.is_network_mount = [](const std::filesystem::path&) { return false; };
        // With a fixed system language, the setting "auto" resolves to English whatever machine
        // runs the tests.
        effects.language.system_language = [] { return UiLanguage::English; };
        effects.language.emit = [this](std::string_view event, std::string payload) {
            return shell->emit(event, std::move(payload));
        };
        // The hooks capture `this` and read the members when called, so a test can change
        // `model_present` or `shortcut_failure` between two saves.
        effects.model_ready = [this] { return model_present; };
        effects.ensure_model_download = [this] { ++downloads; };
        effects.start_watching = [this] { ++watch_starts; };
        // Drops whatever the setup sent, so the first `settle` of a test reports only what the
        // test caused.
        engine.settle();
    }

    // Goes through text and back, so tests compare plain JSON as the page would receive it. On
    // failure it records the error and returns null instead of stopping the test.
    json view() {
        auto answer = get_settings(app, *state, effects.hooks);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? json::parse(answer->dump()) : json();
    }
    // Always adds `moveConfirmed`; a test about that argument being absent has to call
    // `save_settings` itself.
    core::CommandResult save(const json& values, bool move_confirmed = false) {
        return save_settings(app, *state, effects, json{{"values", values}, {"moveConfirmed", move_confirmed}});
    }
    std::string config_file() { return file_text(state->paths.config_path); }

    // Declared before the other members, so the channel is already running when the constructor
    // body builds the state, and it is torn down after them.
    RecordingEngine engine;
    std::shared_ptr<core::AppState> state;
    SettingsEffects effects;
    int shortcut_registrations = 0;
    std::optional<std::string> shortcut_failure;
    bool model_present = true;
    int downloads = 0;
    int watch_starts = 0;
};

TEST_F(SettingsCommands, SavingTheViewUnchangedWritesAndAppliesNothing) {
    const json before = view();
    const std::string file = config_file();
    const auto written = std::filesystem::last_write_time(state->paths.config_path);
    auto answer = save(before["values"]);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(json::parse(answer->dump()), before);
    EXPECT_EQ(config_file(), file);
    // The modification time can reveal a rewrite with identical bytes, which the text comparison
    // above would miss.
    EXPECT_EQ(std::filesystem::last_write_time(state->paths.config_path), written);
    EXPECT_TRUE(engine.settle().empty());
    EXPECT_TRUE(shell->payloads_of("kessa://seasonal").empty());
    EXPECT_TRUE(shell->payloads_of("kessa://language").empty());
    // The counters only go up, so a sum of zero means that none of the three hooks ran.
    EXPECT_EQ(shortcut_registrations + downloads + watch_starts, 0);
}

TEST_F(SettingsCommands, DndAloneLeavesTheFileAndFlipsThePet) {
    json values = view()["values"];
    const std::string file = config_file();
    values["dnd"] = true;
    auto answer = save(values);
    ASSERT_TRUE(answer) << answer.error();
    // Do-not-disturb is not kept in the configuration file, so changing it alone must not cause a
    // write.
    EXPECT_EQ(config_file(), file);
    EXPECT_TRUE(pet::is_dnd(app));
    EXPECT_EQ((*answer)["values"]["dnd"], true);
}

TEST_F(SettingsCommands, PetChangesSendTheirEngineMessagesOnce) {
    json values = view()["values"];
    values["pet"]["climb_windows"] = false;
    values["pet"]["hide_edges"] = false;
    values["pet"]["size"] = "grande";
    values["pet"]["tricks"] = false;
    ASSERT_TRUE(save(values));
    // Four changed fields end in two messages: switching off both `climb_windows` and `hide_edges`
    // gives one ComeOut, and it comes before the SettingsChanged.
    EXPECT_EQ(engine.settle(), (std::vector{EngineMsg::Kind::ComeOut, EngineMsg::Kind::SettingsChanged}));

    // Turning them on again sends nothing; the size alone one SettingsChanged.
    values["pet"]["climb_windows"] = true;
    values["pet"]["hide_edges"] = true;
    ASSERT_TRUE(save(values));
    EXPECT_TRUE(engine.settle().empty());
    // `values` still holds "grande" from the first save, so the size is the only difference from
    // what is stored.
    values["pet"]["size"] = "piccola";
    ASSERT_TRUE(save(values));
    EXPECT_EQ(engine.settle(), (std::vector{EngineMsg::Kind::SettingsChanged}));
    // The new size must be both in memory and in the file.
    EXPECT_EQ(core::copy_settings(*state).pet.size, settings::PetSize::Small);
    EXPECT_EQ(settings::config_from_str(config_file())->pet.size, settings::PetSize::Small);
}

TEST_F(SettingsCommands, SeasonalShortcutWatchAndLowMemory) {
    json values = view()["values"];
    values["pet"]["seasonal"] = false;
    values["shortcut"]["keys"] = "Ctrl+Alt+K";
    values["watch"]["enabled"] = true;
    values["allow_low_ram"] = true;
    // Set before the save, because `model_ready` reads it while the save runs.
    model_present = false;
    ASSERT_TRUE(save(values));
    EXPECT_EQ(sent("kessa://seasonal"), (std::vector<json>{json{{"enabled", false}}}));
    EXPECT_EQ(shortcut_registrations, 1);
    EXPECT_EQ(watch_starts, 1);
    EXPECT_EQ(downloads, 1);

    // Allowing low memory with the model present asks for nothing.
    values["allow_low_ram"] = false;
    // Storing false first makes the next true a real change. The count staying at 1 then shows
    // that the present model is what prevents the download.
    ASSERT_TRUE(save(values));
    model_present = true;
    values["allow_low_ram"] = true;
    ASSERT_TRUE(save(values));
    EXPECT_EQ(downloads, 1);
}

TEST_F(SettingsCommands, LanguageSwitchRunsEvenToTheSystemsLanguage) {
    json values = view()["values"];
    values["language"] = "it";  // from auto, on a system that prefers English
    auto answer = save(values);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(ui_language(), UiLanguage::Italian);
    EXPECT_EQ(sent("kessa://language"), (std::vector<json>{json("it")}));
    values["language"] = "auto";
    answer = save(values);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(ui_language(), UiLanguage::English);
    // The event carries the resolved language, "en", not the word "auto" that was saved.
    EXPECT_EQ(sent("kessa://language").back(), json("en"));
    // The view answered is already in the new language.
    set_ui_language(UiLanguage::English);
    EXPECT_EQ((*answer)["default_personality"], view()["default_personality"]);
}

TEST_F(SettingsCommands, AFailedCheckSavesAndAppliesNothing) {
    json values = view()["values"];
    const std::string file = config_file();
    values["dnd"] = true;
    values["pet"]["size"] = "grande";
    // The hour lacks its leading zero. The other two edits are valid, so if checks and effects
    // were mixed, one of them could be applied before this refusal.
    values["reminders"]["from_time"] = "7:05";
    auto answer = save(values);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Avvisi dalle: scrivi l'ora come HH:MM (per esempio 08:30).");
    EXPECT_EQ(config_file(), file);
    // This flag is not in the file, so the comparison above would not show it.
    EXPECT_FALSE(pet::is_dnd(app));
    EXPECT_TRUE(engine.settle().empty());

    set_ui_language(UiLanguage::English);
    // The same values are refused in the language active at the time of the save.
    EXPECT_EQ(save(values).error(), "Reminders from: write the time as HH:MM (for example 08:30).");
}

TEST_F(SettingsCommands, UnreadableValuesAnswerTheArgumentError) {
    json values = view()["values"];
    values.erase("pet");
    EXPECT_EQ(save(values).error(), "invalid args `values` for command `save_settings`: missing field `pet`");
    // Starts from a fresh view, because `pet` was erased from the previous values.
    values = view()["values"];
    values["pet"] = 5;
    EXPECT_EQ(save(values).error(),
              "invalid args `values` for command `save_settings`: invalid type: integer `5`, expected struct PetConfig");
    EXPECT_EQ(save_settings(app, *state, effects, json{{"values", view()["values"]}}).error(),
              "invalid args `moveConfirmed` for command `save_settings`: command save_settings missing required key "
              "moveConfirmed");
}

TEST_F(SettingsCommands, FieldsOtherCommandsOwnSurviveASave) {
    json values = view()["values"];
    values["personality"] = "Rispondi in rima.";
    // Between the page's read and its save, a model switch, a start-at-login
    // choice and the end of the welcome are stored.
    settings::Config elsewhere = core::copy_settings(*state);
    elsewhere.model.file_name = "altro-modello.gguf";
    elsewhere.llm.ctx_size = 8192;
    elsewhere.system.autostart_proposed = true;
    elsewhere.system.autostart_wanted = true;
    elsewhere.hardware.model_proposed = true;
    elsewhere.ui.welcome_done = true;
    {
        // Changes only the state in memory; the file still holds the defaults. The braces release
        // the lock before the save works on the same configuration.
        std::lock_guard lock(state->config.mutex);
        state->config.value = elsewhere;
    }
    ASSERT_TRUE(save(values));
    const settings::Config saved = *settings::config_from_str(config_file());
    EXPECT_EQ(saved.chat.personality, "Rispondi in rima.");
    EXPECT_EQ(saved.model.file_name, "altro-modello.gguf");
    // This number was never on disk before the save, so finding it there shows that the page's
    // values were laid over the current state, not over the old file or the page's earlier read.
    EXPECT_EQ(saved.llm.ctx_size, 8192u);
    EXPECT_TRUE(saved.system.autostart_proposed && saved.system.autostart_wanted && saved.hardware.model_proposed);
    EXPECT_EQ(saved.ui.welcome_done, true);
    EXPECT_EQ(core::copy_settings(*state), saved);
}

TEST_F(SettingsCommands, AFailedWriteKeepsTheOldSettings) {
    json values = view()["values"];
    values["personality"] = "Nuova personalità.";
    // A directory occupies the name of the temporary file, so the write fails without any change
    // to permissions.
    std::filesystem::create_directory(state->paths.data_dir / "config.json.tmp");
    auto answer = save(values);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Impossibile salvare le impostazioni sul disco.");
    EXPECT_NE(view()["values"]["personality"], "Nuova personalità.");
    const auto errors = messages(LogLevel::Error);
    // Must stop the test when the list is empty, since `front()` on an empty vector is undefined.
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.front().starts_with("salvataggio di le impostazioni: ")) << errors.front();
}

TEST_F(SettingsCommands, ShortcutFailureReachesTheView) {
    EXPECT_TRUE(view()["shortcut_error"].is_null());
    // No save happens in between: the failure is asked for again each time a view is built.
    shortcut_failure = "Non riesco ad attivare la scorciatoia.";
    EXPECT_EQ(view()["shortcut_error"], "Non riesco ad attivare la scorciatoia.");
}

}  // namespace
}  // namespace brivo::commands
