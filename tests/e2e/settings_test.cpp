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
// And the settings page itself in its window, driven as a user would (clicks,
// typing and commits dispatched in the page, the folder chooser and Alt+F4
// through xdotool), over an archive holding one tidy-up made before the start:
//  - ten tabs; "Grande" lands in config.json and the pet's window grows;
//  - every tab's document fits the window, and the wheel over the side bar moves
//    nothing;
//  - the volume config.json holds is shown, and kept by a save of another setting;
//  - "800" minutes refused with its sentence, a switch turned back, config.json
//    byte for byte; an outside do-not-disturb shown once the window is focused;
//  - "Sfoglia…" answered in the chooser fills the watched folder, Escape changes
//    nothing; the history's undo and the amounts; start at login writes and
//    removes the autostart entry; the about tab's links reach the default
//    application and "Rivedi il benvenuto" shows the welcome;
//  - the model tab downloads the bigger model, served by the stand-in's file
//    server in its place, with live progress, and switches to it;
//  - a switch and a typed main folder closed with Alt+F4 at once both land.
// A typed personality still waiting for its save when the tray's "Esci" or SIGTERM
// comes is saved all the same (a start of its own for each quit).
#include "desktop_file_manager.h"
#include "support/file_chooser.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include "common/files.h"
#include "store/machine_id.h"
#include "store/store.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <regex>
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

// The tidy-up already in the archive at the start: one invoice copied today from
// the downloads into Fatture/2026, the original and its copy both on disk.
struct SeededTidyUp {
    fs::path original;
    fs::path copy;
};

SeededTidyUp seed_archive(const fs::path& data, const fs::path& home) {
    const std::string bytes = "%PDF-1.4\n% fattura di prova\n%%EOF\n";
    SeededTidyUp seeded{home / "Scaricati" / "fattura.pdf", home / "Documenti" / "Fatture" / "2026" / "fattura.pdf"};
    for (const fs::path& path : {seeded.original, seeded.copy}) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    EXPECT_TRUE(store::open_store(data / "brivo.db").has_value());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((data / "brivo.db").c_str(), &db), SQLITE_OK);
    const std::string sql = fmt::format(
        "INSERT INTO operations (kind, category, dest_dir, machine) VALUES ('copy', 'fatture', '{}', '{}');"
        "INSERT INTO documents (operation_id, source_path, dest_name, sha256, size, category, doc_date, sender, "
        "amount_cents) VALUES ((SELECT max(id) FROM operations), '{}', 'fattura.pdf', '{}', {}, 'fatture', "
        "'2026-03-01', 'Acqua Pura', 12345);",
        seeded.copy.parent_path().string(), store::this_machine_id(), seeded.original.string(), sha256_hex(bytes),
        bytes.size());
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return seeded;
}

class SettingsCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session({.openbox = true});
        // A recorder is the default application, in XDG folders of the test's own.
        install_recorder_application(apps());
        fs::create_directories(data());
        turn_off_toolkit_animations(apps() / "config");
        std::ofstream(data() / "config.json")
            << R"({"ui": {"language": "auto", "welcome_done": true}, "sound": {"volume": 0.35}})";
        seeded = seed_archive(data(), session->home());
        // The bigger built-in model is served by the stand-in's file server, slowly
        // enough for its progress to be seen; the computer has 32 GB.
        const std::string port = serve_model();
        std::ofstream(session->root() / "meminfo") << "MemTotal:       33554432 kB\nMemAvailable:   16777216 kB\n";
        brivo = &session->launch({.env = {"LANGUAGE=it", "XDG_DATA_HOME=" + (apps() / "data").string(),
                                          "XDG_CONFIG_HOME=" + (apps() / "config").string(),
                                          "BRIVO_TEST_MEMINFO=" + (session->root() / "meminfo").string(),
                                          "BRIVO_TEST_NO_STARTUP_TASK=1",
                                          fmt::format("BRIVO_TEST_MODEL_TABLE=ministral-8b http://127.0.0.1:{}/big.gguf "
                                                      "{} {} 0", port, sha256_hex(served_model()),
                                                      served_model().size())},
                                  .probe = true});
        probe = new ProbeClient(session->probe_socket(), 90s);
        ASSERT_TRUE(wait_for([] {
            const auto pet = window("kessa");
            return pet && pet->value("visible", false);
        })) << "the pet was never shown";
    }
    // Two megabytes the stand-in serves as the bigger model's file.
    static const std::string& served_model() {
        static const std::string bytes = [] {
            std::string model(2 << 20, '\0');
            for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>((i * 7919) >> 5);
            return model;
        }();
        return bytes;
    }
    // Starts the file server; its port.
    static std::string serve_model() {
        const fs::path served = session->root() / "served";
        fs::create_directories(served);
        std::ofstream(served / "big.bin", std::ios::binary) << served_model();
        std::ofstream(served / "scenario.json") << R"({"file_chunk_delay_ms": 250})";
        session->launch({.args = {"--brivo-serve-file", (served / "big.bin").string(), "--port", "0", "--port-file",
                                  (served / "port").string()},
                         .env = {"BRIVO_FAKE_LLM_SCENARIO=" + (served / "scenario.json").string()},
                         .program = BRIVO_E2E_STAND_IN});
        EXPECT_TRUE(wait_for([&] { return !read_file(served / "port").empty(); })) << "no file server";
        return std::to_string(std::stoi("0" + read_file(served / "port")));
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

    // ---- the settings page ----
    // Helpers every page script starts with: a row of a panel by its label, a tab
    // selected by a click, the status line's text.
    static std::string page_script(const std::string& body) {
        return R"(
const panel = (key) => document.querySelector('#panel-' + key);
const rowOf = (key, label) => [...panel(key).querySelectorAll('.row')]
  .find((row) => row.querySelector('.row-label')?.textContent === label);
const control = (key, label, selector) => rowOf(key, label)?.querySelector(selector);
const showTab = (key) => document.querySelector('#tab-' + key).click();
const statusText = () => document.querySelector('.status')?.textContent ?? null;
const buttonOf = (key, text) => [...panel(key).querySelectorAll('button')].find((b) => b.textContent === text);
)" + body;
    }
    static json page(const std::string& body) {
        const auto answer = probe->eval("settings", page_script(body));
        EXPECT_TRUE(answer.ok) << answer.error << "\n" << body;
        return answer.value;
    }
    static bool page_until(const std::string& body, std::chrono::seconds limit = 60s) {
        return probe->wait_until("settings", page_script(body), limit);
    }
    static void open_settings_page() {
        const auto opened = probe->request({{"op", "open"}, {"window", "settings"}});
        ASSERT_TRUE(opened.ok) << opened.error;
        ASSERT_TRUE(page_until("return document.querySelectorAll('[role=tab]').length === 10;"))
            << "the settings page was never built";
    }
    static json settings_file() { return json::parse(read_file(config_path()), nullptr, false); }
    // Whether config.json comes to hold each value at its JSON pointer.
    static bool file_holds(const std::vector<std::pair<std::string, json>>& values) {
        return wait_for([&] {
            const json file = settings_file();
            return file.is_object() && std::ranges::all_of(values, [&](const auto& value) {
                const json::json_pointer at(value.first);
                return file.contains(at) && file.at(at) == value.second;
            });
        });
    }
    // A click on the page's button that opens the folder chooser, answered by typing `folder`
    // (or with Escape when it is empty).
    static void browse(const std::string& click, const std::string& folder) {
        page("setTimeout(() => { " + click + " }, 0); return null;");
        if (folder.empty()) {
            cancel_chooser(*session, "Scegli una cartella");
            return;
        }
        answer_chooser(*session, "Scegli una cartella", folder);
    }
    static std::string recorded() {
        const fs::path path = recorder_arguments(apps());
        if (!wait_for([&] { return fs::exists(path); })) return "(the default application never ran)";
        const std::string text = read_file(path);
        fs::remove(path);
        return text;
    }

    static fs::path apps() { return session->root() / "apps"; }
    // The program's data folder under the recorder's XDG data folder.
    static fs::path data() { return apps() / "data" / "brivo"; }
    static fs::path config_path() { return data() / "config.json"; }

    // pick_folder from its own probe connection, while the test answers the chooser.
    static std::future<ProbeAnswer> pick_folder() {
        return invoke_aside(*session, "settings", "pick_folder");
    }
    static void activate(const std::string& title) { activate_window(*session, title); }

    static inline Session* session = nullptr;
    static inline Process* brivo = nullptr;
    static inline ProbeClient* probe = nullptr;
    static inline SeededTidyUp seeded;
};

// First, on the program as it started: the later cases change the pet and its windows.
TEST_F(SettingsCommands, PickFolderOpensTheChooser) {
    const fs::path chosen = session->home() / "Archivio";
    fs::create_directories(chosen);
    auto typed = pick_folder();
    answer_chooser(*session, "Scegli una cartella", chosen.string());
    const ProbeAnswer answer = typed.get();
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, chosen.string());

    auto cancelled = pick_folder();
    cancel_chooser(*session, "Scegli una cartella");
    const ProbeAnswer none = cancelled.get();
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.value.is_null());
}

// ---- the settings page in its window ----

TEST_F(SettingsCommands, ThePageShowsTenTabsAndAChoiceTakesEffect) {
    open_settings_page();
    EXPECT_EQ(page("return [...document.querySelectorAll('[role=tab] .tab-label')].map((label) => label.textContent);"),
              json::array({"Riordino e destinazioni", "Cartella sorvegliata", "Cerca nel computer", "Ketta",
                           "Concentrazione", "Pausa e scorciatoia", "Chat", "Modello", "Sistema", "Informazioni"}));
    EXPECT_EQ(window("settings")->value("title", ""), "Impostazioni – Brivo");
    EXPECT_EQ(page("return statusText();"), "Le modifiche si salvano da sole.");

    const int before = window("kessa")->value("width", 0);
    const auto choose_size = [](const std::string& size) {
        page("showTab('kessa'); const size = control('kessa', 'Dimensione', 'select'); size.value = '" + size +
             "'; size.dispatchEvent(new Event('change')); return null;");
    };
    choose_size("grande");
    EXPECT_TRUE(file_holds({{"/pet/size", "grande"}}))
        << read_file(config_path());
    EXPECT_TRUE(page_until("return statusText() === 'Salvato.';")) << page("return statusText();");
    EXPECT_TRUE(wait_for([&] { return window("kessa")->value("width", 0) > before; }))
        << before << " -> " << window("kessa")->dump();

    // Back to the normal size for the cases that follow.
    choose_size("normale");
    EXPECT_TRUE(file_holds({{"/pet/size", "normale"}}));
}

// Only the content column scrolls: a document taller than the window lets the wheel
// over the side bar lift the whole page over an empty band.
TEST_F(SettingsCommands, EveryTabFitsTheWindowAndTheWheelOverTheSideBarMovesNothing) {
    open_settings_page();
    activate("Impostazioni – Brivo");
    const auto placed = window("settings");
    ASSERT_TRUE(placed);
    const std::string side_x = std::to_string(placed->value("x", 0) + 98);
    const std::string side_y = std::to_string(placed->value("y", 0) + placed->value("height", 0) / 2);
    for (const std::string key : {"tidy", "watch", "search", "kessa", "focus", "pause", "chat", "model", "system",
                                  "about"}) {
        page("showTab('" + key + "'); return null;");
        EXPECT_EQ(page("return document.scrollingElement.scrollHeight - innerHeight;"), 0) << key;
        xdotool({"mousemove", side_x, side_y, "click", "5", "click", "5"});
        // The wheel's scroll comes after xdotool's end: a page that can move has moved within this.
        EXPECT_FALSE(page_until("return document.scrollingElement.scrollTop > 0;", 1s)) << key;
        page("document.scrollingElement.scrollTop = 0; return null;");
    }
}

// On an Italian desktop (the session's locale) too: the volume config.json holds is
// the one get_settings gives and the page shows, and a save of another setting keeps it.
TEST_F(SettingsCommands, TheVolumeIsTheOneTheFileHolds) {
    EXPECT_EQ(view()["values"]["sound"]["volume"], 0.35);
    open_settings_page();
    EXPECT_EQ(page("showTab('kessa'); return control('kessa', 'Volume', 'output').textContent;"), "35%");
    const json tricks = page("return control('kessa', 'Salti e capriole', 'input').checked;");
    page("control('kessa', 'Salti e capriole', 'input').click(); return null;");
    EXPECT_TRUE(file_holds({{"/pet/tricks", !tricks.get<bool>()}})) << read_file(config_path());
    EXPECT_EQ(settings_file()["sound"]["volume"], 0.35) << read_file(config_path());

    // The switch back as it was, for the cases that follow.
    ASSERT_TRUE(page_until("return !control('kessa', 'Salti e capriole', 'input').disabled;"));
    page("control('kessa', 'Salti e capriole', 'input').click(); return null;");
    EXPECT_TRUE(file_holds({{"/pet/tricks", tricks}}));
}

TEST_F(SettingsCommands, ARefusedMinutesValueKeepsEverySaveBack) {
    open_settings_page();
    const std::string before = read_file(config_path());
    const auto saves = [] {
        const auto calls = probe->request({{"op", "calls"}, {"window", "settings"}});
        EXPECT_TRUE(calls.ok) << calls.error;
        return std::count_if(calls.value.begin(), calls.value.end(),
                             [](const json& call) { return call.value("cmd", "") == "save_settings"; });
    };
    const auto sent_before = saves();
    page("showTab('kessa'); const minutes = control('kessa', 'Si addormenta dopo', 'input'); minutes.value = '800';"
         "minutes.dispatchEvent(new Event('change')); return null;");
    const std::string refused = "Non salvato: i minuti del sonno vanno da 0 a 720.";
    EXPECT_TRUE(page_until("return statusText() === " + json(refused).dump() + ";")) << page("return statusText();");
    EXPECT_EQ(page("return rowOf('kessa', 'Si addormenta dopo').querySelector('.desc').textContent;"),
              "Scrivi un numero di minuti da 0 a 720.");

    // A switch turned while the field is invalid: its save is refused and it turns back.
    const json was_on = page("return control('kessa', 'Salti e capriole', 'input').checked;");
    page("control('kessa', 'Salti e capriole', 'input').click(); return null;");
    EXPECT_TRUE(page_until("const s = control('kessa', 'Salti e capriole', 'input'); return !s.disabled && s.checked === " +
                           was_on.dump() + ";"));
    EXPECT_EQ(page("return statusText();"), refused);
    EXPECT_EQ(saves(), sent_before);
    EXPECT_EQ(read_file(config_path()), before);

    // Corrected, the next save goes through with the switch as it was.
    page("const minutes = control('kessa', 'Si addormenta dopo', 'input'); minutes.value = '30';"
         "minutes.dispatchEvent(new Event('change')); return null;");
    EXPECT_TRUE(file_holds({{"/pet/sleep_idle_minutes", 30}}));
    EXPECT_EQ(settings_file()["pet"]["tricks"], was_on);
}

TEST_F(SettingsCommands, AnOutsideDoNotDisturbShowsOnceTheWindowIsFocused) {
    open_settings_page();
    page("showTab('kessa'); return null;");
    const std::string dnd_switch = "control('kessa', 'Non disturbare', 'input')";
    ASSERT_EQ(page("return " + dnd_switch + ".checked;"), false);
    // Turned on elsewhere while another window has the focus.
    ASSERT_TRUE(probe->request({{"op", "open"}, {"window", "reminders"}}).ok);
    activate("Scadenze – Brivo");
    json values = view()["values"];
    values["dnd"] = true;
    ASSERT_TRUE(save(values).ok);
    EXPECT_EQ(page("return " + dnd_switch + ".checked;"), false);
    activate("Impostazioni – Brivo");
    EXPECT_TRUE(page_until("return " + dnd_switch + ".checked;")) << "the switch never showed the outside change";
    ASSERT_TRUE(probe->request({{"op", "close"}, {"window", "reminders"}}).ok);

    // Turned off in the page, it is saved off.
    page(dnd_switch + ".click(); return null;");
    EXPECT_TRUE(page_until("return !" + dnd_switch + ".disabled && statusText() === 'Salvato.';"));
    EXPECT_EQ(view()["values"]["dnd"], false);
}

TEST_F(SettingsCommands, BrowseFillsTheWatchedFolderAndEscapeChangesNothing) {
    open_settings_page();
    const fs::path folder = session->home() / "Scansioni";
    fs::create_directories(folder);
    page("showTab('watch'); return null;");
    const std::string click = "rowOf('watch', 'Cartella').querySelector('button.browse').click();";
    const std::string field = "control('watch', 'Cartella', 'input')";
    browse(click, folder.string());
    EXPECT_TRUE(page_until("return " + field + ".value === " + json(folder.string()).dump() + ";"))
        << page("return " + field + ".value;");
    EXPECT_TRUE(file_holds({{"/watch/folder", folder.string()}}))
        << read_file(config_path());
    EXPECT_TRUE(page_until("return statusText() === 'Salvato.';"));

    const std::string before = read_file(config_path());
    browse(click, "");
    EXPECT_TRUE(page_until("return !rowOf('watch', 'Cartella').querySelector('button.browse').disabled;"));
    EXPECT_EQ(page("return " + field + ".value;"), folder.string());
    EXPECT_EQ(read_file(config_path()), before);
}

TEST_F(SettingsCommands, TheHistoryListsAndUndoesTheLastTidyUpBesideItsAmounts) {
    open_settings_page();
    page("showTab('tidy'); return null;");
    ASSERT_TRUE(page_until("return panel('tidy').querySelectorAll('.history li.op').length === 1;"))
        << page("return panel('tidy').querySelector('.history').textContent;");
    const json row = page(
        "const li = panel('tidy').querySelector('.history li.op');"
        "return [li.querySelector('.op-title').textContent, li.querySelector('.op-sub').textContent];");
    EXPECT_EQ(row[0], "Copiato 1 file · Fatture");
    const std::string sub = row[1].get<std::string>();
    EXPECT_TRUE(sub.starts_with("oggi ") && sub.ends_with(" · " + seeded.copy.parent_path().string())) << sub;
    ASSERT_TRUE(page_until("return panel('tidy').querySelectorAll('.amounts tbody tr').length === 1;"));
    const json amount = page("return [...panel('tidy').querySelectorAll('.amounts tbody td')].map((td) => td.textContent);");
    ASSERT_EQ(amount.size(), 4u) << amount.dump();
    EXPECT_EQ(amount[0], "2026");
    EXPECT_EQ(amount[1], "Acqua Pura");
    EXPECT_EQ(amount[2], "1");
    EXPECT_NE(amount[3].get<std::string>().find("123,45"), std::string::npos) << amount.dump();

    page("panel('tidy').querySelector('.history button.undo').click(); return null;");
    ASSERT_TRUE(page_until("return document.querySelector('dialog.confirm').open;"));
    EXPECT_EQ(page("return document.querySelector('#confirm-title').textContent;"),
              "Annullare il riordino di 1 file in Fatture/2026?");
    page("document.querySelector('dialog.confirm .buttons button:not(.cancel)').click(); return null;");
    EXPECT_TRUE(page_until("return panel('tidy').querySelector('.message')?.textContent === 'Fatto: 1 copia nel Cestino.';"))
        << page("return panel('tidy').querySelector('.message')?.textContent;");
    EXPECT_TRUE(page_until("const li = panel('tidy').querySelector('.history li.op');"
                           "return li?.querySelector('.tag')?.textContent === 'Annullato' && !li.querySelector('button.undo');"));
    EXPECT_FALSE(fs::exists(seeded.copy));
    EXPECT_TRUE(fs::exists(seeded.original));
}

TEST_F(SettingsCommands, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    open_settings_page();
    const fs::path entry = apps() / "config" / "autostart" / "brivo.desktop";
    ASSERT_FALSE(fs::exists(entry));
    page("showTab('system'); return null;");
    const std::string toggle = "control('system', 'Avvia Brivo con il computer', 'input').click(); return null;";
    page(toggle);
    EXPECT_TRUE(page_until("return statusText() === 'Avvio con il computer acceso.';")) << page("return statusText();");
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_NE(read_file(entry).find("Exec="), std::string::npos) << read_file(entry);
    EXPECT_EQ(page("return control('system', 'Avvia Brivo con il computer', 'input').checked;"), true);

    page(toggle);
    EXPECT_TRUE(page_until("return statusText() === 'Avvio con il computer spento.';")) << page("return statusText();");
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(SettingsCommands, TheAboutLinksReachTheDefaultApplicationAndTheWelcome) {
    open_settings_page();
    page("showTab('about'); buttonOf('about', 'Nuove versioni').click(); return null;");
    // Without a releases address the shipped README stands in; GIO hands it over as a path.
    const std::string readme = recorded();
    EXPECT_TRUE(readme.starts_with("/") && readme.ends_with("/resources/README.md\n")) << readme;

    page("buttonOf('about', 'Licenze').click(); return null;");
    std::string folder = recorded();
    EXPECT_TRUE(folder.ends_with("/licenses\n") || folder.ends_with("/licenses/\n")) << folder;
    folder = folder.substr(0, folder.find('\n'));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "INDEX.txt")) << folder;
    EXPECT_EQ(page("return [...panel('about').querySelectorAll('.link-status')].map((p) => p.textContent).join('');"), "");

    page("buttonOf('about', 'Rivedi il benvenuto').click(); return null;");
    EXPECT_TRUE(wait_for([] {
        const auto welcome = window("welcome");
        return welcome && welcome->value("visible", false);
    })) << "the welcome window was never shown";
}

// A download started from the model tab and cancelled there while it runs: its
// percentage goes from the bubble and nothing takes its place. (The served file
// hangs halfway meanwhile; the next case downloads it whole.)
TEST_F(SettingsCommands, ADownloadCancelledFromTheModelTabLeavesNoPercentageInTheBubble) {
    const fs::path scenario = session->root() / "served" / "scenario.json";
    std::ofstream(scenario) << R"({"file_chunk_delay_ms": 250, "file_stall_after": 1048576})";
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        std::ofstream(scenario) << R"({"file_chunk_delay_ms": 250})";
    });
    ASSERT_TRUE(probe->wait_until("bubble",
                                  "if (!window.__BRIVO_SHELL__ || document.readyState !== 'complete') return false; "
                                  "if (!window.__said) { window.__said = []; await window.__BRIVO_SHELL__"
                                  ".listen('kessa://say', (p) => window.__said.push(p.text)); } return true;",
                                  60s));
    const auto bubble_visible = [] { return window("bubble").value_or(json::object()).value("visible", false); };
    const auto said_lines = [] { return probe->eval("bubble", "return window.__said;").value; };
    const std::string percentage = "Sto scaricando il mio cervello: ";

    open_settings_page();
    page("showTab('model'); return null;");
    const std::string row = "panel('model').querySelector('li.model[data-model=\"ministral-8b\"]')";
    const auto click_and_confirm = [&](const std::string& action) {
        const std::string button = row + "?.querySelector('[data-action=\"ministral-8b:" + action + "\"]')";
        ASSERT_TRUE(page_until("return Boolean(" + button + ");")) << page("return panel('model').textContent;");
        page(button + ".click(); return null;");
        ASSERT_TRUE(page_until("return document.querySelector('dialog.confirm').open;"));
        page("document.querySelector('dialog.confirm .buttons button:not(.cancel)').click(); return null;");
    };
    click_and_confirm("use");
    ASSERT_FALSE(HasFatalFailure());
    // A percentage above 0 on the screen.
    ASSERT_TRUE(wait_for([&] {
        const json said = said_lines();
        if (!bubble_visible() || !said.is_array() || said.empty()) return false;
        const std::string last = said.back();
        return last.starts_with(percentage) && last != percentage + "0%";
    }, 120s)) << said_lines().dump();

    click_and_confirm("cancel");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(page_until("return Boolean(" + row + "?.querySelector('[data-action=\"ministral-8b:use\"]'));"))
        << "the download still shows: " << page("return " + row + "?.textContent;");
    ASSERT_TRUE(wait_for([&] { return !bubble_visible(); })) << "the percentage stayed: " << said_lines().dump();
    // Gone for good: nothing comes back in its place.
    const std::size_t lines = said_lines().size();
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(bubble_visible()) << said_lines().dump();
    EXPECT_EQ(said_lines().size(), lines) << said_lines().dump();
}

TEST_F(SettingsCommands, TheModelTabDownloadsAndSwitchesToTheServedModel) {
    open_settings_page();
    page("showTab('model'); return null;");
    const std::string row = "panel('model').querySelector('li.model[data-model=\"ministral-8b\"]')";
    const std::string use = row + "?.querySelector('[data-action=\"ministral-8b:use\"]')";
    ASSERT_TRUE(page_until("return Boolean(" + use + ");")) << page("return panel('model').textContent;");
    EXPECT_EQ(page("return " + use + ".textContent;"), "Scarica e usa…");
    page(use + ".click(); return null;");
    ASSERT_TRUE(page_until("return document.querySelector('dialog.confirm').open;"));
    EXPECT_EQ(page("return document.querySelector('#confirm-title').textContent;"), "Scaricare Ministral 3 8B?");
    page("document.querySelector('dialog.confirm .buttons button:not(.cancel)').click(); return null;");

    // The progress bar drawn once, then only moved by the polls.
    ASSERT_TRUE(page_until("const bar = " + row + "?.querySelector('progress'); window.firstBar = bar;"
                           "window.firstDone = bar?.value; return Boolean(bar);"))
        << page("return " + row + "?.textContent;");
    const std::regex progress(R"(\d+%: .+ di .+\..* Intanto puoi usare Brivo come sempre\.)");
    const std::string text = page("return " + row + ".querySelector('.progress-text').textContent;").get<std::string>();
    EXPECT_TRUE(std::regex_match(text, progress)) << text;
    EXPECT_TRUE(page_until("const bar = " + row + "?.querySelector('progress');"
                           "return bar === window.firstBar && bar.value > window.firstDone;"))
        << "no poll moved the same bar";

    EXPECT_TRUE(page_until("return panel('model').querySelector('[data-role=announcer]').textContent === "
                           "'Download di Ministral 3 8B finito.';", 120s))
        << page("return panel('model').querySelector('[data-role=announcer]').textContent;");
    EXPECT_TRUE(page_until("return [..." + row + ".querySelectorAll('.tag')].some((tag) => tag.textContent === ', In uso');"))
        << page("return " + row + ".textContent;");
    EXPECT_EQ(read_file(data() / "models" / "Ministral-3-8B-Instruct-2512-Q4_K_M.gguf"), served_model());
    EXPECT_TRUE(file_holds({{"/model/file_name", "Ministral-3-8B-Instruct-2512-Q4_K_M.gguf"}}))
        << read_file(config_path());
}

// Last of the page's cases: it closes the window.
TEST_F(SettingsCommands, ASwitchAndATypedFolderClosedAtOnceBothLand) {
    open_settings_page();
    const fs::path root = session->home() / "Riordinati";
    fs::create_directories(root);
    const bool sound_was = view()["values"]["sound"]["enabled"].get<bool>();
    activate("Impostazioni – Brivo");
    const auto typed = std::chrono::steady_clock::now();
    page("showTab('kessa'); control('kessa', 'Suoni', 'input').click(); showTab('tidy');"
         "const field = control('tidy', 'Cartella principale', 'input'); field.focus(); field.value = " +
         json(root.string()).dump() + "; field.dispatchEvent(new Event('input')); return null;");
    xdotool({"key", "--clearmodifiers", "alt+F4"});
    const auto closed_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typed);
    EXPECT_TRUE(wait_for([] { return !window("settings"); })) << "the settings window stayed";
    EXPECT_TRUE(file_holds({{"/sound/enabled", !sound_was}, {"/organizer/destination_root", root.string()}})) << read_file(config_path()) << "\nAlt+F4 came " << closed_after.count() << " ms after the typing";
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
        const std::string state = read_file(data() / "state.json");
        return state.find("\"dnd\":true") != std::string::npos || state.find("\"dnd\": true") != std::string::npos;
    })) << read_file(data() / "state.json");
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

// A portable copy: its own start, since the mode is fixed at the start.
TEST(SettingsPortableCopy, ShowsThePortableNotesInsteadOfStartAtLogin) {
    Session session({.openbox = true});
    const fs::path program = program_under_test();
    const fs::path stick = session.root() / "stick";
    fs::create_directories(stick / "data");
    place_program(program, stick / "brivo");
    fs::create_directory_symlink(fs::path(program).parent_path() / "resources", stick / "resources");
    std::ofstream(stick / "Brivo.portable").close();
    std::ofstream(stick / "data" / "config.json") << R"({"ui": {"language": "it", "welcome_done": true}})";
    Process& brivo = session.launch({.env = {"LANGUAGE=it", "BRIVO_TEST_NO_STARTUP_TASK=1"},
                                     .program = (stick / "brivo").string(), .probe = true});
    ProbeClient probe(session.probe_socket(), 90s);
    ASSERT_TRUE(probe.request({{"op", "open"}, {"window", "settings"}}).ok);
    ASSERT_TRUE(probe.wait_until("settings", "return document.querySelectorAll('[role=tab]').length === 10;"))
        << "the settings page was never built";
    const auto shown = probe.eval("settings", R"(
      const system = document.querySelector('#panel-system');
      return {
        tag: document.querySelector('.brand .tag')?.textContent ?? null,
        startup: [...system.querySelectorAll('.group')].find((g) => g.querySelector('h3').textContent === 'Avvio')
          .querySelector('.note').textContent,
        switches: [...system.querySelectorAll('.row-label')].map((label) => label.textContent),
      };)");
    ASSERT_TRUE(shown.ok) << shown.error;
    EXPECT_EQ(shown.value["tag"], "Portatile");
    EXPECT_EQ(shown.value["startup"],
              "Nella versione portatile Brivo non si avvia da sola: lascerebbe tracce su questo computer.");
    const json labels = shown.value["switches"];
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Avvia Brivo con il computer"), 0) << labels.dump();
    EXPECT_FALSE(fs::exists(session.config_home() / "autostart"));

    // No folder chooser either: the path is typed by hand.
    const auto picked = probe.invoke("settings", "pick_folder", json::object());
    EXPECT_FALSE(picked.ok);
    EXPECT_EQ(picked.error, "Nella versione portatile scrivi il percorso a mano.");
    const Finished search =
        session.run({.args = {"search", "--onlyvisible", "--name", "Scegli una cartella"}, .program = "xdotool"});
    ASSERT_TRUE(search.status.has_value());
    EXPECT_EQ(search.out, "") << "a chooser was mapped";
    EXPECT_EQ(unexpected_reports(brivo.stderr_text()), "");
}

// Quitting while a typed edit waits for its save: the quit saves it, as closing the
// window does. The page's typed-save timer is kept from running out, so the quit
// always comes within the delay, however slow the machine. One start per quit, each
// checked by the next start.
class SettingsAtQuit : public ::testing::Test {
protected:
    void start() {
        probe.reset();
        brivo = &session.launch({.env = {"LANGUAGE=it", "BRIVO_TEST_NO_STARTUP_TASK=1"}, .probe = true});
        probe.emplace(session.probe_socket(), 90s);
        const auto opened = probe->request({{"op", "open"}, {"window", "settings"}});
        ASSERT_TRUE(opened.ok) << opened.error;
        ASSERT_TRUE(probe->wait_until("settings", "return document.querySelectorAll('[role=tab]').length === 10;"))
            << "the settings page was never built";
    }
    // The personality the page shows, as the program read it at this start.
    std::string shown_personality() {
        const auto shown = probe->eval("settings", "return document.querySelector('#panel-chat textarea').value;");
        EXPECT_TRUE(shown.ok) << shown.error;
        return shown.value.is_string() ? shown.value.get<std::string>() : std::string();
    }
    // Types `text` as the personality: one keystroke's input event, its save still waiting.
    void type_personality(const std::string& text) {
        const auto typed = probe->eval("settings", R"(
          document.querySelector('#tab-chat').click();
          const area = document.querySelector('#panel-chat textarea');
          area.focus();
          area.value = )" + json(text).dump() + R"(;
          const timers = window.setTimeout;
          window.setTimeout = () => 0;
          try { area.dispatchEvent(new Event('input')); } finally { window.setTimeout = timers; }
          return document.querySelector('.status').textContent;)");
        ASSERT_TRUE(typed.ok) << typed.error;
        EXPECT_EQ(typed.value, "Le modifiche si salvano da sole.") << "nothing was saved yet";
    }
    void expect_clean_end() {
        const auto status = brivo->wait_exit(60s);
        ASSERT_TRUE(status) << "still running after the quit";
        EXPECT_TRUE(status->clean()) << status->describe();
        EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
    }
    std::string stored_personality() {
        const json file = json::parse(read_file(session.brivo_data() / "config.json"), nullptr, false);
        const json::json_pointer at("/chat/personality");
        return file.is_object() && file.contains(at) && file.at(at).is_string() ? file.at(at).get<std::string>() : "";
    }

    Session session;
    Process* brivo = nullptr;
    std::optional<ProbeClient> probe;
};

TEST_F(SettingsAtQuit, EsciAndSigtermSaveWhatWasJustTyped) {
    fs::create_directories(session.brivo_data());
    std::ofstream(session.brivo_data() / "config.json") << R"({"ui": {"language": "it", "welcome_done": true}})";
    const std::string by_menu = "Rispondi in rima, per favore.";
    const std::string by_signal = "Rispondi come un pirata.";

    start();
    type_personality(by_menu);
    // Its answer may not come: the program is ending.
    probe->request({{"op", "menu_activate"}, {"menu", "tray"}, {"item", "quit"}}, 10s);
    expect_clean_end();
    EXPECT_EQ(stored_personality(), by_menu);

    start();
    EXPECT_EQ(shown_personality(), by_menu);
    type_personality(by_signal);
    ASSERT_TRUE(wait_until_handles(brivo->pid(), SIGTERM, 30s));
    brivo->signal(SIGTERM);
    expect_clean_end();
    EXPECT_EQ(stored_personality(), by_signal);

    start();
    EXPECT_EQ(shown_personality(), by_signal);
}

}  // namespace
}  // namespace brivo::e2e
