// The sample reminders and notes in a fresh archive, and a failing insert that
// costs one warning while the others are still added.
#include "demo/demo.h"

#include "store/store.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace brivo::demo {
namespace {

namespace fs = std::filesystem;
using testing::LogRecorder;
using testing::TempDir;

constexpr Date kMarch15{2026, 3, 15};

// Rows of a query, each row's columns joined by "|" (NULL as "-").
std::vector<std::string> rows(const fs::path& archive, const char* sql) {
    // Opens its own read-only connection, so the tests see what is in the archive and not what the
    // store may hold in memory.
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(archive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // A statement that cannot be prepared gives no rows, which then shows up as a mismatch in the
    // caller's comparison.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto* text = sqlite3_column_text(statement, c);
                // SQLite's text pointer is valid only until the next step, so it is copied into a
                // string at once. NULL comes back as a null pointer and must be replaced before a
                // string is built from it.
                row += (c > 0 ? "|" : "") + std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "-");
            }
            out.push_back(row);
        }
    }
    // Must come before the close: with a statement still open, sqlite3_close refuses and the
    // connection leaks.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Returns void because ASSERT_EQ leaves by a plain return. That ends only this helper, not the
// test calling it.
void exec(const fs::path& archive, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(archive.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class DemoSeed : public ::testing::Test {
protected:
    // The archive is created in the test's own folder, and the store takes over the connection.
    std::unique_ptr<store::Store> open() {
        auto connection = store::open_store(archive);
        EXPECT_TRUE(connection.has_value());
        return std::make_unique<store::Store>(std::move(*connection), std::nullopt);
    }
    TempDir dir;
    fs::path archive = dir / "brivo.db";
};

TEST_F(DemoSeed, FourRemindersOnTheirDaysAndThreeNotesInOrder) {
    auto store = open();
    LogRecorder log;
    seed_demo_reminders(*store, UiLanguage::English, kMarch15);
    // The days are 3, 5, 9 and 20 after 15 March, so the last one crosses the end of the month
    // into 4 April. Only the meeting has a time.
    EXPECT_EQ(rows(archive, "SELECT due_date, due_time, text, origin FROM reminders ORDER BY id"),
              (std::vector<std::string>{"2026-03-18|18:30|Residents' meeting|manual",
                                        "2026-03-20|-|Pay the Pinewood Graphic Studio invoice|manual",
                                        "2026-03-24|-|Village Energy electricity bill|manual",
                                        "2026-04-04|-|Oak Tree car insurance renewal|manual"}));
    const auto notes = rows(archive, "SELECT text FROM notes ORDER BY id");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes, demo_notes(UiLanguage::English));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DemoSeed, AFailingInsertIsOneWarningAndTheOthersAreAdded) {
    auto store = open();
    // RAISE(ABORT) makes just the matching insert fail, with the given text as its error. The
    // patterns match Italian words, so the seeding below has to be in Italian. One looks at the
    // start of the text, the other anywhere in it.
    exec(archive,
         "CREATE TRIGGER refuse_bill BEFORE INSERT ON reminders WHEN NEW.text LIKE 'Bolletta%' "
         "BEGIN SELECT RAISE(ABORT, 'scadenza rifiutata'); END;"
         "CREATE TRIGGER refuse_toner BEFORE INSERT ON notes WHEN NEW.text LIKE '%toner%' "
         "BEGIN SELECT RAISE(ABORT, 'nota rifiutata'); END;");
    LogRecorder log;
    seed_demo_reminders(*store, UiLanguage::Italian, kMarch15);
    EXPECT_EQ(rows(archive, "SELECT text FROM reminders ORDER BY id"),
              (std::vector<std::string>{"Riunione di condominio", "Pagare la fattura dello Studio Grafico Pinoli",
                                        "Rinnovo polizza auto Assicurazioni Quercia"}));
    // Three notes are seeded and one is refused, so two remain.
    EXPECT_EQ(rows(archive, "SELECT count(*) FROM notes"), std::vector<std::string>{"2"});
    const auto warnings = log.messages(LogLevel::Warn, "brivo_lib::demo");
    // One warning for each refused row, the reminder's before the note's, since the reminders are
    // added first.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("demo: scadenza non aggiunta: ")) << warnings[0];
    EXPECT_NE(warnings[0].find("scadenza rifiutata"), std::string::npos) << warnings[0];
    EXPECT_TRUE(warnings[1].starts_with("demo: nota non aggiunta: ")) << warnings[1];
}

}  // namespace
}  // namespace brivo::demo
