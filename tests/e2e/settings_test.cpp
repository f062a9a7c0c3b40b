// The settings commands in the real program under Xvfb with openbox, called as
// the settings window through the probe, one program start for the group:
//  - get_settings answers the view; an edit lands in config.json and takes
//    effect (the pet's do-not-disturb);
//  - one refused save per kind of rule answers its sentence and leaves
//    config.json byte for byte;
//  - test_destination names this month's folder;
//  - pick_folder opens the system's folder chooser: a typed and accepted folder
//    comes back as its path, Escape gives null;
//  - switching to English reloads the open welcome page in English and retitles
//    the windows.
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SettingsCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session({.openbox = true});
        fs::create_directories(session->brivo_data());
        std::ofstream(session->brivo_data() / "config.json") << R"({"ui": {"language": "auto", "welcome_done": true}})";
        brivo = &session->launch({.env = {"LANGUAGE=it"}, .probe = true});
        probe = new ProbeClient(session->probe_socket(), 90s);
        ASSERT_TRUE(wait_for([] {
            const auto pet = window("kessa");
            return pet && pet->value("visible", false);
        })) << "the pet was never shown";
    }
    static void TearDownTestSuite() {
        if (brivo) {
            EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
        }
        delete probe;
        probe = nullptr;
        delete session;
        session = nullptr;
    }

    static std::optional<json> window(const std::string& label) {
        for (const auto& w : probe->request({{"op", "windows"}}).value)
            if (w.value("label", "") == label) return w;
        return std::nullopt;
    }
    static bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return condition();
    }
    static void xdotool(std::vector<std::string> args) {
        Process& tool = session->launch({.args = std::move(args), .program = "xdotool"});
        const auto status = tool.wait_exit(40s);
        EXPECT_TRUE(status && status->clean()) << tool.stderr_text();
    }

    static json view() {
        const auto answer = probe->invoke("settings", "get_settings", json::object());
        EXPECT_TRUE(answer.ok) << answer.error;
        return answer.value;
    }
    static ProbeAnswer save(const json& values, bool move_confirmed = false) {
        return probe->invoke("settings", "save_settings", {{"values", values}, {"moveConfirmed", move_confirmed}});
    }
    static fs::path config_path() { return session->brivo_data() / "config.json"; }

    // pick_folder from its own probe connection, while the test answers the chooser.
    static std::future<ProbeAnswer> pick_folder() {
        return std::async(std::launch::async, [] {
            ProbeClient second(session->probe_socket(), 30s);
            return second.request({{"op", "invoke"}, {"window", "settings"}, {"cmd", "pick_folder"}, {"args", json::object()}},
                                  120s);
        });
    }
    static void wait_for_chooser(const std::string& title) {
        xdotool({"search", "--sync", "--onlyvisible", "--name", title, "windowactivate", "--sync"});
    }

    static inline Session* session = nullptr;
    static inline Process* brivo = nullptr;
    static inline ProbeClient* probe = nullptr;
};

// First, on the program as it started: the later cases change the pet and its windows.
TEST_F(SettingsCommands, PickFolderOpensTheChooser) {
    const fs::path chosen = session->home() / "Archivio";
    fs::create_directories(chosen);
    auto typed = pick_folder();
    wait_for_chooser("Scegli una cartella");
    // Out of the recent files first: there a typed location is never accepted.
    xdotool({"key", "--clearmodifiers", "alt+Home"});
    xdotool({"key", "--clearmodifiers", "ctrl+l"});
    xdotool({"type", "--delay", "30", chosen.string()});
    xdotool({"key", "Return"});
    const ProbeAnswer answer = typed.get();
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, chosen.string());

    auto cancelled = pick_folder();
    wait_for_chooser("Scegli una cartella");
    xdotool({"key", "Escape"});
    const ProbeAnswer none = cancelled.get();
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.value.is_null());
}

TEST_F(SettingsCommands, AValidEditLandsInTheFileAndTakesEffect) {
    json values = view()["values"];
    ASSERT_TRUE(values.is_object());
    EXPECT_EQ(values["pet"]["size"], "normale");
    values["pet"]["size"] = "grande";
    values["reminders"]["from_time"] = " 09:15 ";
    values["personality"] = "Rispondi in breve.";
    values["dnd"] = true;
    const auto saved = save(values);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.value["values"]["reminders"]["from_time"], "09:15");
    EXPECT_EQ(saved.value["values"]["dnd"], true);

    const json file = json::parse(read_file(config_path()));
    EXPECT_EQ(file["pet"]["size"], "grande");
    EXPECT_EQ(file["reminders"]["from_time"], "09:15");
    EXPECT_EQ(file["chat"]["personality"], "Rispondi in breve.");
    EXPECT_FALSE(file.contains("dnd"));
    EXPECT_EQ(file["ui"]["welcome_done"], true);
    EXPECT_TRUE(wait_for([&] {
        const std::string state = read_file(session->brivo_data() / "state.json");
        return state.find("\"dnd\":true") != std::string::npos || state.find("\"dnd\": true") != std::string::npos;
    })) << read_file(session->brivo_data() / "state.json");
}

TEST_F(SettingsCommands, ARefusedSaveLeavesTheFileAsItWas) {
    const json good = view()["values"];
    const std::string before = read_file(config_path());
    struct Refused {
        std::function<void(json&)> edit;
        std::string sentence;
    };
    const std::vector<Refused> cases{
        {[](json& v) { v["destination_root"] = "Documenti"; },
         "Cartella principale: scrivi il percorso completo (per esempio dalla Scrivania con \"Sfoglia…\")."},
        {[](json& v) { v["destinations"]["lavoro"] = "Lavoro/{colore}"; },
         "Lavoro: Segnaposto sconosciuto: {colore}. Valgono {cartella}, {anno}, {mese}, {categoria}."},
        {[](json& v) { v["move_files"] = true; }, "Per spostare i file invece di copiarli serve la tua conferma."},
        {[](json& v) { v["watch"]["extensions"] = json::array({"doc"}); },
         "Cartella sorvegliata: non so leggere i file .doc."},
        {[](json& v) {
             v["watch"]["enabled"] = true;
             v["watch"]["folder"] = "/nessuna/cartella";
         },
         "Cartella sorvegliata: non trovo la cartella /nessuna/cartella. Cambiala o spegni la sorveglianza."},
        {[](json& v) { v["reminders"]["from_time"] = "24:00"; },
         "Avvisi dalle: scrivi l'ora come HH:MM (per esempio 08:30)."},
        {[](json& v) { v["pet"]["sleep_idle_minutes"] = 721; }, "Sonno: al massimo 720 minuti (0 = mai)."},
        {[](json& v) { v["personality"] = std::string(4001, 'a'); }, "Personalità: al massimo 4000 caratteri."},
        {[](json& v) { v["search"]["roots"] = json::array({"/nessuna/cartella"}); },
         "Cerca nel computer: non trovo la cartella /nessuna/cartella."},
        {[](json& v) { v["focus"]["minutes"] = 181; }, "Concentrazione: da 1 a 180 minuti."},
        {[](json& v) { v["sound"]["volume"] = 1.01; }, "Volume: da 0 a 100%."},
        {[](json& v) { v["pause"]["minutes"] = 14; }, "Pausa attiva: da 15 a 180 minuti."},
        {[](json& v) { v.erase("pet"); }, "invalid args `values` for command `save_settings`: missing field `pet`"},
    };
    for (const auto& refused : cases) {
        json values = good;
        refused.edit(values);
        const auto answer = save(values);
        EXPECT_FALSE(answer.ok) << refused.sentence;
        EXPECT_EQ(answer.error, refused.sentence);
    }
    EXPECT_EQ(read_file(config_path()), before);
}

TEST_F(SettingsCommands, TestDestinationNamesThisMonthsFolder) {
    const auto answer =
        probe->invoke("settings", "test_destination", {{"template", "Fatture/{anno}/{mese}"}, {"category", "fatture"}});
    ASSERT_TRUE(answer.ok) << answer.error;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char month[64];
    std::strftime(month, sizeof month, "/Fatture/%Y/%m", &local);
    EXPECT_TRUE(answer.value["dir"].get<std::string>().ends_with(month)) << answer.value.dump();
    const auto bad = probe->invoke("settings", "test_destination", {{"template", "a/../b"}, {"category", "fatture"}});
    EXPECT_EQ(bad.error, "Il percorso non può contenere \"..\".");
}

TEST_F(SettingsCommands, SwitchingToEnglishReloadsTheWelcomeAndRetitles) {
    ASSERT_TRUE(probe->request({{"op", "open"}, {"window", "welcome"}}).ok);
    ASSERT_TRUE(probe->wait_until("welcome", "return document.querySelector('#step-title')?.textContent === 'Benvenuto in Brivo';", 60s));
    EXPECT_EQ(window("welcome")->value("title", ""), "Benvenuto – Brivo");
    json values = view()["values"];
    values["language"] = "en";
    const auto saved = save(values);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.value["default_personality"].get<std::string>().substr(0, 3), "You");
    EXPECT_TRUE(probe->wait_until("welcome", "return document.querySelector('#step-title')?.textContent === 'Welcome to Brivo';", 60s));
    EXPECT_EQ(window("welcome")->value("title", ""), "Welcome – Brivo");
    EXPECT_EQ(json::parse(read_file(config_path()))["ui"]["language"], "en");
    const auto refused = save(json::object({{"pet", 1}}));
    EXPECT_EQ(refused.error,
              "invalid args `values` for command `save_settings`: missing field `destinations`");
}

}  // namespace
}  // namespace brivo::e2e
