// The watched folder and the start-up task in the real program under Xvfb, in a
// throwaway home whose XDG download folder is "Scaricati":
//  - a start with watching on and the `model` section pointing at the stand-in's
//    file server: the model downloads with its progress in the bubble; a PDF that
//    lands in the download folder is asked about beside the pet, naming the folder
//    as the desktop does, "No, grazie" is remembered in the archive, three
//    downloads saved 1.3 s apart around a listing are one question, and "Non
//    chiedere più" on another one switches watching off in config.json;
//  - a first start (`welcome_done` false) watching "Scansioni": the welcome window
//    opens, and the folder deleted is told once in the bubble;
//  - watching "in" with the model beside the program: six bills asked about are
//    asked about again at the next start after every kind of stop that came before
//    their tidy-up, and "No, grazie" holds across a start; bills tidied and then
//    cleared from the history, and bills whose preview was cancelled, are asked
//    about at no later start; a start with no stopped work takes Settings' clear
//    from its first moment.
#include "support/model_rig.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"
#include "support/wait.h"

#include "common/files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The decision the archive holds for `path`, empty when none.
std::string watch_decision(const fs::path& archive, const fs::path& path) {
    sqlite3* db = nullptr;
    std::string decision;
    if (sqlite3_open_v2(archive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT decision FROM watch_seen WHERE path = ?1", -1, &statement, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(statement, 1, path.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                decision = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return decision;
}

// Generous: a loaded machine makes every start and page slow.
constexpr auto kPatience = 60s;
constexpr auto kPoll = 100ms;

constexpr const char* kReadBubble =
    "const b = document.querySelector('.bubble'); "
    "return b.classList.contains('shown') ? b.querySelector('.sr-only').textContent : null;";
constexpr const char* kReadQuestion =
    "const card = document.querySelector('#app .card'); if (!card) return null;"
    "return {text: card.querySelector('p').textContent,"
    "        buttons: [...card.querySelectorAll('.actions button')].map((b) => [b.dataset.action, b.textContent])};";

class WatchedFolderRun : public ::testing::Test {
protected:
    WatchedFolderRun() {
        fs::create_directories(session.config_home());
        std::ofstream(session.config_home() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n";
        fs::create_directories(downloads);
        fs::create_directories(session.brivo_data());
    }
    ~WatchedFolderRun() override {
        if (brivo) {
            EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
        }
    }

    // Starts the program (`program`, else the one under test) with the start-up task
    // and these settings (merged over the Italian interface, a pet that never sleeps
    // and watching on); `at_once` runs as soon as the probe answers, before the pet shows.
    void start(const json& settings, const fs::path& program = {}, const std::function<void()>& at_once = {}) {
        json config = {{"ui", {{"language", "it"}, {"welcome_done", true}}},
                       {"pet", {{"sleep_idle_minutes", 0}, {"night_start", "00:00"}, {"night_end", "00:00"}}},
                       {"watch", {{"enabled", true}}}};
        config.merge_patch(settings);
        std::ofstream(session.brivo_data() / "config.json", std::ios::binary) << config.dump(2);
        brivo = &session.launch({.env = {"BRIVO_TEST_NO_STARTUP_TASK"}, .program = program.string(), .probe = true});
        probe.emplace(session.probe_socket(), 90s);
        if (at_once) at_once();
        ASSERT_TRUE(eventually([&] { return window_listed("kessa", true); }, kPatience, kPoll)) << "the pet was never shown";
    }

    bool window_listed(const std::string& label, bool visible_too = false) {
        const auto windows = probe->request({{"op", "windows"}});
        if (!windows.ok) return false;
        for (const auto& w : windows.value)
            if (w["label"] == label && (!visible_too || w["visible"] == true)) return true;
        return false;
    }
    std::string log() { return read_file(session.brivo_data() / "logs" / "brivo.log"); }
    bool logged(const std::string& line, std::chrono::seconds timeout = 60s) {
        return eventually([&] { return log().find(line) != std::string::npos; }, timeout, kPoll);
    }
    json bubble() {
        const auto answer = probe->eval("bubble", kReadBubble);
        return answer.ok ? answer.value : json();
    }
    bool bubble_says(const std::string& line, std::chrono::seconds timeout = 60s) {
        return eventually([&] { return bubble() == line; }, timeout, kPoll);
    }
    // The card whose text is `text`, with its buttons, once the ask window shows it
    // (null when it never did within `timeout`). Other cards shown meanwhile are
    // kept in `shown_before`.
    json question(const std::string& text, std::chrono::seconds timeout) {
        shown_before.clear();
        json shown;
        const bool asked = eventually(
            [&] {
                const auto answer = probe->eval("ask", kReadQuestion);
                shown = answer.ok ? answer.value : json();
                if (!shown.is_object()) return false;
                const std::string seen = shown.value("text", "");
                if (seen == text) return true;
                if (std::ranges::find(shown_before, seen) == shown_before.end()) shown_before.push_back(seen);
                return false;
            },
            timeout, kPoll);
        EXPECT_TRUE(asked) << "never asked \"" << text << "\"; shown meanwhile: " << json(shown_before).dump();
        return asked ? shown : json();
    }
    // The cards about arrivals among those shown before the last one waited for.
    std::vector<std::string> arrivals_asked_before() const {
        std::vector<std::string> arrivals;
        for (const std::string& text : shown_before)
            if (text.starts_with("È arrivato ") || text.starts_with("Sono arrivati ")) arrivals.push_back(text);
        return arrivals;
    }
    void click(const std::string& action) {
        probe->click_soon("ask", "#app .card .actions button[data-action=\"" + action + "\"]");
    }
    // A document saved a minute ago lands in `folder`.
    fs::path arrive(const fs::path& folder, const std::string& name) {
        return arrive(folder, name, "%PDF-1.4\n% " + name + "\n%%EOF\n");
    }
    fs::path arrive(const fs::path& folder, const std::string& name, const std::string& bytes) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        fs::last_write_time(path, fs::file_time_type::clock::now() - 60s);
        return path;
    }
    // The tray's "Esci", and the program's clean end.
    void quit() {
        probe->request({{"op", "menu_activate"}, {"menu", "tray"}, {"item", "quit"}}, 10s);
        const auto status = brivo->wait_exit(120s);
        ASSERT_TRUE(status) << "still running after the quit";
        EXPECT_TRUE(status->clean()) << status->describe();
    }
    void kill() {
        brivo->signal(SIGKILL);
        ASSERT_TRUE(brivo->wait_exit(60s));
    }
    // Before the next start in the same home: what the ended run printed.
    void ended() {
        EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
        brivo = nullptr;
        probe.reset();
    }

    Session session;
    fs::path downloads = session.home() / "Scaricati";
    Process* brivo = nullptr;
    std::optional<ProbeClient> probe;
    std::vector<std::string> shown_before;
};

TEST_F(WatchedFolderRun, TheModelDownloadsThenArrivalsAreAskedAboutAndAnswersRemembered) {
    // The stand-in serves the "model" slowly enough for its progress to be seen.
    std::string model(2 << 20, '\0');
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>((i * 7919) >> 5);
    const fs::path served = session.root() / "served";
    fs::create_directories(served);
    std::ofstream(served / "brain.bin", std::ios::binary) << model;
    std::ofstream(served / "scenario.json") << R"({"file_chunk_delay_ms": 250})";
    session.launch({.args = {"--brivo-serve-file", (served / "brain.bin").string(), "--port", "0", "--port-file",
                             (served / "port").string()},
                    .env = {"BRIVO_FAKE_LLM_SCENARIO=" + (served / "scenario.json").string()},
                    .program = BRIVO_E2E_STAND_IN});
    ASSERT_TRUE(eventually([&] { return !read_file(served / "port").empty(); }, 30s, kPoll)) << "no file server";
    const std::string port = read_file(served / "port");

    start({{"model", {{"url", "http://127.0.0.1:" + std::to_string(std::stoi(port)) + "/brain.gguf"},
                      {"sha256", sha256_hex(model)},
                      {"size", model.size()},
                      {"file_name", "brain.gguf"}}},
           {"hardware", {{"allow_low_ram", true}}}});

    const std::regex progress("Sto scaricando il mio cervello: [0-9]+%");
    EXPECT_TRUE(eventually([&] {
        const json line = bubble();
        return line.is_string() && std::regex_match(line.get<std::string>(), progress);
    }, kPatience, kPoll)) << bubble();
    EXPECT_TRUE(bubble_says("Ho il mio cervello! Ora trascinami dei documenti.")) << bubble();
    EXPECT_EQ(read_file(session.brivo_data() / "models" / "brain.gguf"), model);

    // Watching began once the folder's present files were recorded.
    ASSERT_TRUE(logged("sorveglio " + downloads.string() + " (pdf)"));
    const fs::path archive = session.brivo_data() / "brivo.db";
    const fs::path invoice = arrive(downloads, "fattura.pdf");
    // The listing that finds it settled puts it on record: the watcher's listings
    // follow every 10 s from then.
    ASSERT_TRUE(eventually([&] { return watch_decision(archive, invoice) == "asked"; }, kPatience, kPoll));
    const auto listed_at = std::chrono::steady_clock::now();
    // A listing every 10 s, two alike, then 5 quiet seconds on the tick's grid. The
    // desktop calls the download folder "Scaricati".
    const json asked = question("È arrivato fattura.pdf in Scaricati: lo riordino?", 45s);
    EXPECT_EQ(asked, json::parse(R"({"text": "È arrivato fattura.pdf in Scaricati: lo riordino?",
        "buttons": [["yes", "Riordina"], ["no", "No, grazie"], ["never", "Non chiedere più"]]})"));
    click("no");
    EXPECT_TRUE(eventually([&] { return watch_decision(archive, invoice) == "declined"; }, kPatience, kPoll))
        << watch_decision(archive, invoice);
    ASSERT_TRUE(eventually([&] { return !window_listed("ask"); }, kPatience, kPoll)) << "the ask window stayed";

    // Three downloads 1.3 s apart, each saved as ".part" and renamed once whole, as
    // browsers do, placed around a listing so that it sees the first and not the
    // last: one question about the three.
    auto listing = listed_at;
    while (listing < std::chrono::steady_clock::now() + 3s) listing += 10s;
    std::vector<fs::path> fines;
    for (const char* name : {"multa_vigili.pdf", "multa_autostrada.pdf", "multa_parcheggio.pdf"}) {
        std::this_thread::sleep_until(listing - 1300ms + static_cast<int>(fines.size()) * 1300ms);
        const fs::path path = downloads / name;
        std::ofstream(path.string() + ".part", std::ios::binary) << "%PDF-1.4\n% " << name << "\n%%EOF\n";
        fs::rename(path.string() + ".part", path);
        fines.push_back(path);
    }
    EXPECT_TRUE(question("Sono arrivati 3 file in Scaricati: li riordino?", 60s).is_object());
    EXPECT_EQ(arrivals_asked_before(), std::vector<std::string>{});
    click("no");
    EXPECT_TRUE(eventually([&] {
        for (const fs::path& fine : fines)
            if (watch_decision(archive, fine) != "declined") return false;
        return true;
    }, kPatience, kPoll)) << watch_decision(archive, fines.back());
    ASSERT_TRUE(eventually([&] { return !window_listed("ask"); }, kPatience, kPoll)) << "the ask window stayed";

    // The next question is about the next download, none about one of the three.
    const fs::path contract = arrive(downloads, "contratto.pdf");
    EXPECT_TRUE(question("È arrivato contratto.pdf in Scaricati: lo riordino?", 45s).is_object());
    EXPECT_EQ(arrivals_asked_before(), std::vector<std::string>{});
    click("never");
    EXPECT_TRUE(eventually([&] {
        const json settings = json::parse(read_file(session.brivo_data() / "config.json"), nullptr, false);
        return settings.is_object() && settings["watch"]["enabled"] == false;
    }, kPatience, kPoll)) << read_file(session.brivo_data() / "config.json");
    EXPECT_TRUE(bubble_says("Va bene, non guardo più quella cartella. Puoi riaccenderla dalle Impostazioni."))
        << bubble();
    EXPECT_EQ(watch_decision(archive, contract), "declined");
    EXPECT_TRUE(brivo->running());
}

TEST_F(WatchedFolderRun, AFirstStartOpensTheWelcomeAndADeletedFolderIsToldOnce) {
    const fs::path scans = session.home() / "Scansioni";
    fs::create_directories(scans);
    start({{"ui", {{"welcome_done", false}}}, {"watch", {{"folder", scans.string()}}}});
    EXPECT_TRUE(eventually([&] { return window_listed("welcome", true); }, kPatience, kPoll)) << "no welcome window";
    EXPECT_TRUE(logged("benvenuto aperto (primo avvio)"));

    ASSERT_TRUE(logged("sorveglio " + scans.string() + " (pdf)"));
    fs::remove_all(scans);
    const std::string told = "Non riesco a guardare la cartella Scansioni: non c'è più. Puoi cambiarla nelle Impostazioni.";
    EXPECT_TRUE(bubble_says(told, 30s)) << bubble();
    // Two more listings fail alike and say nothing more.
    const std::string warned = "cartella sorvegliata: ";
    ASSERT_TRUE(logged(warned));
    EXPECT_FALSE(eventually([&] { return occurrences(log(), warned) > 1; }, 25s, kPoll)) << log();
    EXPECT_TRUE(brivo->running());
}

// What the user said or did not say before a stop decides what the next start
// asks: the reading of bolletta0.txt is held back by the stand-in model so that
// "Esci" meets it.
TEST_F(WatchedFolderRun, ArrivalsNeverTidiedAreAskedAboutAgainAfterEveryKindOfStop) {
    const fs::path in = session.home() / "in";
    fs::create_directories(in);
    const fs::path program = install_brivo_with_model(session);
    const json settings = {{"model", {{"file_name", "model.gguf"}, {"size", 13}}},
                           {"llm", {{"gpu", "off"}}},
                           {"hardware", {{"allow_low_ram", true}}},
                           {"ocr", {{"enabled", false}}},
                           {"watch", {{"folder", in.string()}, {"extensions", {"txt"}}}}};
    const fs::path archive = session.brivo_data() / "brivo.db";
    const std::string watching = "sorveglio " + in.string() + " (txt)";
    std::vector<fs::path> bills;
    const auto decisions = [&] {
        std::vector<std::string> found;
        for (const fs::path& bill : bills) found.push_back(watch_decision(archive, bill));
        return found;
    };
    const auto all = [](const char* decision) { return std::vector<std::string>(6, decision); };
    const std::string asked = "Sono arrivati 6 file in in: li riordino?";

    start(settings, program);
    ASSERT_TRUE(logged(watching));
    for (int i = 0; i < 6; ++i) {
        const std::string name = "bolletta" + std::to_string(i) + ".txt";
        bills.push_back(arrive(in, name, "Fattura n. " + std::to_string(i) + " di Acme Energia, totale 82,50 euro." +
                                             (i == 0 ? " [[brivo-delay-ms=45000]]" : "")));
    }
    ASSERT_TRUE(question(asked, 90s).is_object());

    // "Esci" with the card open.
    quit();
    ended();
    EXPECT_EQ(decisions(), all("asked"));
    start(settings, program);
    ASSERT_TRUE(question(asked, 90s).is_object()) << "after Esci with the card open";

    // A kill with the card open.
    kill();
    ended();
    start(settings, program);
    ASSERT_TRUE(question(asked, 90s).is_object()) << "after a kill with the card open";

    // "Riordina", then "Esci" while the first bill is read.
    click("yes");
    ASSERT_TRUE(bubble_says("Leggo bolletta0.txt (1/6)…", 120s)) << bubble();
    quit();
    ended();
    EXPECT_EQ(decisions(), all("accepted"));
    start(settings, program);
    ASSERT_TRUE(question(asked, 90s).is_object()) << "after Riordina and Esci while reading";

    // "No, grazie" holds across a start: only a newcomer is asked about.
    click("no");
    EXPECT_TRUE(eventually([&] { return decisions() == all("declined"); }, kPatience, kPoll)) << decisions().front();
    quit();
    ended();
    start(settings, program);
    ASSERT_TRUE(eventually([&] { return occurrences(log(), watching) == 5; }, kPatience, kPoll));
    arrive(in, "nuova.txt", "Fattura n. 7 di Acme Energia.");
    EXPECT_TRUE(question("È arrivato nuova.txt in in: lo riordino?", 90s).is_object());
    EXPECT_EQ(arrivals_asked_before(), std::vector<std::string>{});
}

// "Riordina" and "Conferma" on three bills, then Settings' "Cancella storico";
// "Riordina" on two more, then "Annulla" in the preview. The next start asks only
// about a newcomer.
TEST_F(WatchedFolderRun, BillsTidiedThenClearedAndBillsCancelledAreNotAskedAboutAgain) {
    const fs::path in = session.home() / "in";
    fs::create_directories(in);
    fs::create_directories(session.home() / "Desktop");
    const fs::path program = install_brivo_with_model(session);
    const json settings = {{"model", {{"file_name", "model.gguf"}, {"size", 13}}},
                           {"llm", {{"gpu", "off"}}},
                           {"hardware", {{"allow_low_ram", true}}},
                           {"ocr", {{"enabled", false}}},
                           {"system", {{"autostart_proposed", true}}},  // no question after the first tidy-up
                           {"watch", {{"folder", in.string()}, {"extensions", {"txt"}}}}};
    const fs::path archive = session.brivo_data() / "brivo.db";
    const std::string watching = "sorveglio " + in.string() + " (txt)";
    const auto bills = [&](int from, int count) {
        std::vector<fs::path> arrived;
        for (int i = from; i < from + count; ++i)
            arrived.push_back(arrive(in, "bolletta" + std::to_string(i) + ".txt",
                                     "Fattura n. " + std::to_string(i) + " di Acme Energia, totale 82,50 euro."));
        return arrived;
    };
    const auto decisions = [&](const std::vector<fs::path>& files) {
        std::vector<std::string> found;
        for (const fs::path& file : files) found.push_back(watch_decision(archive, file));
        return found;
    };
    // The preview's batch once it holds `count` files.
    const auto batch_of = [&](std::size_t count) {
        json batch;
        eventually([&] {
            const auto answer = probe->invoke("preview", "get_pending_batch");
            batch = answer.ok ? answer.value : json();
            return batch.is_object() && batch["items"].size() == count;
        }, 120s, kPoll);
        return batch;
    };

    start(settings, program);
    ASSERT_TRUE(logged(watching));
    const std::vector<fs::path> tidied = bills(0, 3);
    ASSERT_TRUE(question("Sono arrivati 3 file in in: li riordino?", 90s).is_object());
    click("yes");
    const json batch = batch_of(3);
    ASSERT_EQ(batch["items"].size(), 3u) << batch.dump();
    json items = json::array();
    for (const auto& item : batch["items"])
        items.push_back({{"id", item["id"]}, {"name", "Bolletta " + std::to_string(items.size())}});
    const json edit = {{"batch_id", batch["id"]}, {"category", "fatture"}, {"folder_name", "Bollette"}, {"items", items}};
    ASSERT_TRUE(probe->invoke("preview", "confirm_batch", {{"edit", edit}}).ok);
    EXPECT_TRUE(bubble_says("Fatto! 3 file in Bollette.", 120s)) << bubble();
    const auto cleared = probe->invoke("settings", "clear_history");
    ASSERT_TRUE(cleared.ok) << cleared.error;
    EXPECT_EQ(decisions(tidied), std::vector<std::string>(3, "tidied"));

    const std::vector<fs::path> cancelled = bills(3, 2);
    ASSERT_TRUE(question("Sono arrivati 2 file in in: li riordino?", 90s).is_object());
    click("yes");
    ASSERT_EQ(batch_of(2)["items"].size(), 2u);
    ASSERT_TRUE(probe->invoke("preview", "cancel_batch").ok);
    EXPECT_TRUE(eventually([&] { return decisions(cancelled) == std::vector<std::string>(2, "declined"); }, kPatience,
                           kPoll))
        << decisions(cancelled).front();
    quit();
    ended();

    // Nothing was left stopped: Settings' clear is taken from the start's first moment.
    start(settings, program, [&] {
        const auto cleared_at_once = probe->invoke("settings", "clear_history");
        EXPECT_TRUE(cleared_at_once.ok) << cleared_at_once.error;
    });
    ASSERT_TRUE(eventually([&] { return occurrences(log(), watching) == 2; }, kPatience, kPoll));
    arrive(in, "nuova.txt", "Fattura n. 7 di Acme Energia.");
    EXPECT_TRUE(question("È arrivato nuova.txt in in: lo riordino?", 90s).is_object());
    EXPECT_EQ(arrivals_asked_before(), std::vector<std::string>{});
    EXPECT_EQ(decisions(tidied), std::vector<std::string>(3, "tidied"));
    EXPECT_EQ(decisions(cancelled), std::vector<std::string>(2, "declined"));
    for (const fs::path& bill : tidied) EXPECT_TRUE(fs::exists(bill)) << "copy mode keeps " << bill;
}

}  // namespace
}  // namespace brivo::e2e
