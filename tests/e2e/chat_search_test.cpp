// The chat's searches end to end, sharing one start of the real program with the
// stand-in model server beside it: a throwaway HOME whose user-dirs.dirs names
// Italian folders ("Documenti" and so on), an archive prepared with tidied
// documents, and questions typed into the chat bar. A file search shows cards
// while it runs and answers with the file; an archive question shows the
// document's card and the model's cited answer; a spending question adds up the
// stored amounts; a cancel stops a long scan; a Word file flooded with namespace
// declarations is read and found, and its scan ends with the answer.
#include "unit/extract/docx_builder.h"
#include "support/chat_requests.h"
#include "support/model_rig.h"
#include "support/probe_client.h"
#include "support/session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

class ChatSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session();
        const fs::path home = session->home();
        fs::create_directories(session->config_home());
        std::ofstream(session->config_home() / "user-dirs.dirs")
            << "XDG_DESKTOP_DIR=\"$HOME/Scrivania\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n";
        for (const char* folder : {"Scrivania", "Documenti", "Scaricati", "Documents", "Archivio/Bollette"})
            fs::create_directories(home / folder);
        std::ofstream(home / "Documenti" / "Contratto affitto.pdf") << "%PDF-1.4 finto";
        // Not one of this desktop's folders: never walked.
        std::ofstream(home / "Documents" / "Contratto vecchio.pdf") << "x";
        const fs::path program =
            install_brivo_with_model(*session, R"({"search": {"content_max_files": 500, "max_seconds": 60}})");
        scenario_path = new fs::path(session->root() / "scenario.json");
        set_scenario(json::object());
        brivo = &session->launch({.env = {"LANGUAGE=it", "BRIVO_FAKE_LLM_SCENARIO=" + scenario_path->string()},
                                  .program = program.string(),
                                  .probe = true});
        probe = new ProbeClient(session->probe_socket(), 90s);
        ASSERT_TRUE(wait_for([] {
            for (const auto& w : probe->request({{"op", "windows"}}).value)
                if (w.value("label", "") == "kessa" && w.value("visible", false)) return true;
            return false;
        }, 90s)) << "the pet was never shown";
        ASSERT_TRUE(probe->request({{"op", "create"}, {"window", "chat"}, {"page", "chat.html"}, {"width", 360},
                                    {"height", 376}})
                        .ok);
        ASSERT_TRUE(probe->request({{"op", "show"}, {"window", "chat"}}).ok);
        ASSERT_TRUE(probe->wait_until("chat",
                                      "if (!window.__BRIVO_SHELL__ || document.readyState !== 'complete') return false; "
                                      "if (!window.__done) { window.__done = []; window.__results = []; "
                                      "await window.__BRIVO_SHELL__.listen('kessa://chat-done', (p) => "
                                      "window.__done.push(p)); await window.__BRIVO_SHELL__.listen("
                                      "'kessa://chat-results', (p) => window.__results.push(p)); } return true;",
                                      90s));
        prepare_archive();
    }
    static void TearDownTestSuite() {
        delete probe;
        probe = nullptr;
        delete session;
        session = nullptr;
        delete scenario_path;
    }

    // Two tidied documents (recorded as tidied on another computer, whose files
    // are not looked at) with amounts, their files in place.
    static void prepare_archive() {
        const fs::path folder = session->home() / "Archivio" / "Bollette";
        std::ofstream(folder / "Bolletta luce marzo.pdf") << "x";
        std::ofstream(folder / "Bolletta luce aprile.pdf") << "x";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((session->brivo_data() / "brivo.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        const std::string sql =
            "INSERT INTO operations (created_at, kind, category, dest_dir, machine) VALUES ('2026-04-20 10:00:00', "
            "'copy', 'bollette', '" + folder.string() + "', 'altro-computer');"
            "INSERT INTO documents (operation_id, source_path, dest_name, sha256, size, category, doc_date, doc_type, "
            "sender, summary, keywords, amount_cents) VALUES "
            "((SELECT max(id) FROM operations), '/src/1.pdf', 'Bolletta luce marzo.pdf', '" + std::string(64, 'a') +
            "', 1, 'bollette', '2026-03-05', 'Bolletta', 'Enel', 'Bolletta della luce di marzo.', 'luce energia', 8250),"
            "((SELECT max(id) FROM operations), '/src/2.pdf', 'Bolletta luce aprile.pdf', '" + std::string(64, 'b') +
            "', 1, 'bollette', '2026-04-05', 'Bolletta', 'Enel', 'Bolletta della luce di aprile.', 'luce energia', 7125);";
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM documents WHERE dest_name = 'Bolletta luce aprile.pdf'", -1, &statement,
                           nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW) april_id = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    static void set_scenario(const json& scenario) { write_scenario(*scenario_path, scenario); }
    static bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
        return eventually(condition, limit, 100ms);
    }
    static std::uint64_t ask(const std::string& text) { return chat_ask(*probe, text); }
    static json done_of(std::uint64_t id, std::chrono::seconds limit = 90s) { return chat_done_of(*probe, id, limit); }
    static std::vector<json> results_of(std::uint64_t id) {
        std::vector<json> found;
        for (const auto& results : probe->eval("chat", "return window.__results || []").value)
            if (results.value("id", std::uint64_t{0}) == id) found.push_back(results);
        return found;
    }

    // The scans' closing log lines ("ricerca nel PC: … fermata: …") so far.
    static std::vector<std::string> scans_ended() {
        std::ifstream in(session->brivo_data() / "logs" / "brivo.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.find("ricerca nel PC: ") != std::string::npos && line.find(" fermata: ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    static inline Session* session = nullptr;
    static inline Process* brivo = nullptr;
    static inline ProbeClient* probe = nullptr;
    static inline fs::path* scenario_path = nullptr;
    static inline std::int64_t april_id = 0;
};

TEST_F(ChatSearch, AFileSearchWalksTheItalianFoldersShowingCardsWhileItRuns) {
    const std::uint64_t id = ask("cerca contratto nel pc");
    const json done = done_of(id);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], "Ho trovato un file: «Contratto affitto.pdf».");
    const auto events = results_of(id);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["searching"], true);
    EXPECT_EQ(events.back()["searching"], false);
    ASSERT_EQ(events.back()["hits"].size(), 1u);
    EXPECT_EQ(events.back()["hits"][0]["title"], "Contratto affitto.pdf");
    EXPECT_EQ(events.back()["hits"][0]["detail"], "Documenti");
    EXPECT_TRUE(probe->wait_until("chat", "return document.querySelectorAll('.card').length === 1"))
        << probe->eval("chat", "return document.body.innerHTML").value.dump();
}

TEST_F(ChatSearch, AnArchiveQuestionShowsTheDocumentAndTheCitedAnswer) {
    set_scenario({{"content", "È [#" + std::to_string(april_id) + "], nella cartella «Bollette»."}});
    const std::uint64_t id = ask("dove ho messo la bolletta della luce di aprile?");
    const json done = done_of(id);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], "È «Bolletta luce aprile.pdf», nella cartella «Bollette».");
    const auto events = results_of(id);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0]["hits"].size(), 1u);
    EXPECT_EQ(events[0]["hits"][0]["kind"], "document");
    EXPECT_EQ(events[0]["hits"][0]["detail"], "Bollette · Enel · su un altro computer");
    set_scenario(json::object());
}

TEST_F(ChatSearch, ASpendingQuestionAddsUpTheStoredAmounts) {
    const std::uint64_t id = ask("quanto ho speso di luce nel 2026?");
    const json done = done_of(id);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"],
              "Secondo i documenti che ho riordinato, nel 2026 per «luce» hai speso 153,75 € (2 documenti).");
    const auto events = results_of(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["hits"].size(), 2u);
}

TEST_F(ChatSearch, ACancelStopsALongScan) {
    // Hundreds of documents to read through, none holding the word.
    const fs::path folder = session->home() / "Scaricati" / "Lenti";
    testing::write_slow_docx_folder(folder, 500);

    const std::uint64_t id = ask("cerca il preventivo nel pc");
    ASSERT_TRUE(wait_for([&] { return !results_of(id).empty(); }));
    ASSERT_TRUE(probe->invoke("chat", "chat_cancel").ok);
    const json done = done_of(id);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], "Ho interrotto la ricerca prima di trovare qualcosa.");
    EXPECT_EQ(results_of(id).back()["searching"], false);
    fs::remove_all(folder);
}

// 250 nested elements, each declaring the same 1,900 namespace prefixes, around
// 420,000 empty paragraphs: when a lookup cost every declaration in scope, reading
// them took minutes and outlasted every search, which then blamed a folder and
// left its scan walking. The reading is bounded by the processor time it costs
// the program, not by the wall clock of a machine that may be busy; the speed
// of the full flood is the extract bench's.
TEST_F(ChatSearch, AWordFileFloodedWithNamespaceDeclarationsIsFoundAndItsScanEnds) {
    const fs::path docx = session->home() / "Documenti" / "Verbale assemblea.docx";
    testing::write_zip(docx, {{"word/document.xml",
                               testing::namespace_flood_xml("Verbale n. 7: rinnovo della locazione dell'ufficio.", 250,
                                                            1900, 420'000)}});
    const std::size_t scans_before = scans_ended().size();
    const auto start = std::chrono::steady_clock::now();
    const auto processor_before = processor_time(brivo->pid());
    ASSERT_TRUE(processor_before.has_value());
    const std::uint64_t id = ask("cerca locazione nel pc");
    const json done = done_of(id, 60s);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], "Ho trovato un file: «Verbale assemblea.docx».");
    const auto processor_after = processor_time(brivo->pid());
    ASSERT_TRUE(processor_after.has_value());
    const auto processor = *processor_after - *processor_before;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(processor, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(processor).count()
                              << " ms of processor";
    const auto events = results_of(id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["note"], nullptr);
    ASSERT_TRUE(wait_for([&] { return scans_ended().size() > scans_before; }, 10s)) << "the scan never ended";
    EXPECT_NE(scans_ended().back().find(" 1 trovati in "), std::string::npos) << scans_ended().back();
    EXPECT_NE(scans_ended().back().find("fermata: None"), std::string::npos) << scans_ended().back();
    double used = 0;
    EXPECT_TRUE(settles_to_idle(brivo->pid(), 0.25, 2s, 30s, &used)) << used * 100 << " % of a core";
    std::printf("Verbale assemblea.docx found in %lld ms, %lld ms of processor; then %.0f %% of a core\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(processor).count()),
                used * 100);
    fs::remove(docx);
}

}  // namespace
}  // namespace brivo::e2e
