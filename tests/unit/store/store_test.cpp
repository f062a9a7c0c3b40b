// Opening the archive: creation, the migration steps, refusals that leave the
// file untouched, the full-text triggers, the checkpoint and the shared lock.
#include "archive_fixture.h"
#include "store/history.h"
#include "store/migrations.h"
#include "store/notes.h"
#include "store/row.h"
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace brivo::store {
namespace {

using testing::LogRecorder;
using testing::RawDb;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

// The order by name is what allows the exact ElementsAre check on the triggers.
std::vector<std::string> schema_names(RawDb& db, std::string_view type) {
    return db.column(fmt::format("SELECT name FROM sqlite_master WHERE type = '{}' ORDER BY name", type));
}

// The names come in table order, and the ElementsAre checks compare that order too. A column that
// lands in another position therefore fails the test.
std::vector<std::string> columns_of(RawDb& db, std::string_view table) {
    return db.column(fmt::format("SELECT name FROM pragma_table_info('{}')", table));
}

// A file an older build left at `version`, its scripts run as that build ran them.
void write_older_file(const std::filesystem::path& path, int version) {
    RawDb db(path);
    // The script at index v leads from version v to v + 1. For version 2 the loop runs indexes 0
    // and 1 and leaves the scripts at 2 and 3 for open_store.
    for (int v = 0; v < version; ++v) db.exec(MIGRATIONS[static_cast<std::size_t>(v)]);
    // The number is set by hand because open_store starts its migration from it; without it the
    // file would look new and the first script would run again.
    db.exec(fmt::format("PRAGMA user_version = {};", version));
}

// What `queries` read from the archive at `path`, each query's answer as one text.
std::vector<std::string> rows_of(const std::filesystem::path& path, std::initializer_list<std::string_view> queries) {
    // A connection of its own reads the file, apart from the one a store may hold. Each query
    // gives a single text, so queries over several rows have to join them with group_concat.
    RawDb db(path);
    std::vector<std::string> rows;
    for (std::string_view sql : queries) rows.push_back(db.text(sql));
    return rows;
}

// A version-1 file with one tidied document; with a notes table made by hand, the
// second script cannot run.
void write_version_1_file(const std::filesystem::path& path, bool with_notes_table) {
    write_older_file(path, 1);
    RawDb db(path);
    // The insert names no amount_cents, because that column does not exist yet in version 1.
    db.exec("INSERT INTO operations(id, kind, category, dest_dir, machine) VALUES (1, 'copy', 'altro', '/d', 'm');"
            "INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category)"
            " VALUES (1, 1, '/s/a.pdf', 'a.pdf', 'x', 1, 'altro');");
    if (with_notes_table) db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY);");
}

TEST(OpenStore, NewFileReachesVersion4WithEveryObjectOfEveryScript) {
    TempDir dir;
    // The recorder must exist before the archive is opened, as the messages are logged during the
    // migration.
    LogRecorder log;
    auto store = testing::open_test_store(dir / "brivo.db");

    // A second connection checks what is really in the file rather than what the store reports.
    RawDb db(dir / "brivo.db");
    EXPECT_EQ(db.integer("PRAGMA user_version"), 4);
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
    // A superset check, because SQLite adds tables of its own, such as the ones FTS5 keeps behind
    // each full-text table.
    EXPECT_THAT(schema_names(db, "table"),
                IsSupersetOf({"operations", "documents", "documents_fts", "reminders", "watch_seen", "meta",
                              "notes", "notes_fts"}));
    // SQLite may also create automatic indexes for keys, so here too extra names are allowed.
    EXPECT_THAT(schema_names(db, "index"),
                IsSupersetOf({"operations_last", "documents_sha", "documents_op", "documents_cat_date",
                              "documents_source", "reminders_due", "reminders_doc"}));
    // Triggers come from the scripts alone, so this list is exact: one each for delete, insert and
    // update on both indexed tables.
    EXPECT_THAT(schema_names(db, "trigger"), ElementsAre("documents_ad", "documents_ai", "documents_au",
                                                          "notes_ad", "notes_ai", "notes_au"));
    EXPECT_THAT(columns_of(db, "operations"), ElementsAre("id", "created_at", "kind", "category", "dest_dir",
                                                          "on_stick", "created_dir", "machine", "undone_at"));
    EXPECT_THAT(columns_of(db, "documents"),
                ElementsAre("id", "operation_id", "source_path", "source_on_stick", "dest_name", "sha256", "size",
                            "category", "doc_date", "doc_type", "sender", "summary", "keywords", "ocr",
                            "removed_at", "amount_cents"));
    EXPECT_THAT(columns_of(db, "reminders"), ElementsAre("id", "due_date", "due_time", "text", "document_id",
                                                         "origin", "told", "created_at", "deleted_at"));
    EXPECT_THAT(columns_of(db, "watch_seen"), ElementsAre("path", "size", "mtime", "decision", "seen_at"));
    EXPECT_THAT(columns_of(db, "notes"), ElementsAre("id", "text", "created_at"));
    EXPECT_THAT(columns_of(db, "documents_fts"),
                ElementsAre("dest_name", "sender", "doc_type", "category", "summary", "keywords"));
    // A new file passes through all four steps and logs each one; it does not jump straight to the
    // newest schema.
    EXPECT_THAT(store_messages(log, LogLevel::Info),
                ElementsAre("archivio: schema 1", "archivio: schema 2", "archivio: schema 3", "archivio: schema 4"));
}

TEST(OpenStore, ConnectionRunsWithTheArchivePragmas) {
    TempDir dir;
    auto store = testing::open_test_store(dir / "brivo.db");
    std::vector<std::int64_t> values;
    // These settings belong to a connection and not to the file, foreign_keys among them. They
    // have to be read through the store itself, since a RawDb would report its own values.
    for (std::string_view pragma : {"PRAGMA foreign_keys", "PRAGMA synchronous", "PRAGMA secure_delete"}) {
        // The callback returns an error instead of storing a made-up number when the column cannot
        // be read.
        auto read = query_rows(*store, pragma, {}, [&](const Row& row) -> StoreResult<void> {
            auto value = row.integer(0);
            if (!value) return std::unexpected(value.error());
            values.push_back(*value);
            return {};
        });
        ASSERT_TRUE(read) << display_store_error(read.error());
    }
    EXPECT_THAT(values, ElementsAre(1, 1, 1));  // on, NORMAL, on
}

TEST(OpenStore, Version1FileRunsOnlyTheLaterScripts) {
    TempDir dir;
    write_version_1_file(dir / "brivo.db", false);
    LogRecorder log;
    auto store = testing::open_test_store(dir / "brivo.db");

    RawDb db(dir / "brivo.db");
    EXPECT_EQ(db.integer("PRAGMA user_version"), 4);
    // The document from before the migration is still there, and the column it gained is NULL
    // rather than 0, so an unknown amount stays different from a zero one.
    EXPECT_EQ(db.text("SELECT dest_name || ' ' || ifnull(amount_cents, '<null>') FROM documents WHERE id = 1"),
              "a.pdf <null>");
    EXPECT_THAT(schema_names(db, "table"), IsSupersetOf({"notes", "notes_fts"}));
    // There is no line for schema 1, which shows that the first script was not run again.
    EXPECT_THAT(store_messages(log, LogLevel::Info),
                ElementsAre("archivio: schema 2", "archivio: schema 3", "archivio: schema 4"));
}

// Version 2 -> 3 builds the history tables and the watched folder's anew: every
// row stays with its id, its reminders and its index entry, and an id is never
// handed out again once the history is cleared. A note's link to an operation a
// clear of an older build took away no longer leads anywhere.
TEST(OpenStore, Version2FileKeepsEveryRowAndNeverHandsAnIdOutAgain) {
    TempDir dir;
    // The file gets the scripts at indexes 0 and 1, so the rebuild of the tables is still to come.
    write_older_file(dir / "brivo.db", 2);
    {
        RawDb db(dir / "brivo.db");
        // The ids have gaps on purpose: the highest operation is 7 and the highest document 12,
        // numbers the end of the test relies on. Foreign keys are switched on because SQLite has
        // them off by default on a new connection, and a wrong link in these rows would otherwise
        // go in unnoticed. The entry tidy_note:gone points to operation 2, which does not exist,
        // while tidy_note:live points to operation 4, which does.
        db.exec("PRAGMA foreign_keys = ON;"
                "INSERT INTO operations(id, created_at, kind, category, dest_dir, on_stick, created_dir, machine,"
                " undone_at) VALUES (4, '2025-03-01 10:00:00', 'move', 'fatture', '/d', 1, 2, 'm', NULL),"
                " (7, '2025-03-02 10:00:00', 'copy', 'altro', '/e', 0, 0, 'm', '2025-03-03 10:00:00');"
                "INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category, sender,"
                " summary, amount_cents) VALUES (9, 4, '/s/a.pdf', 'luce.pdf', 'x', 5, 'fatture', 'Acme',"
                " 'bolletta luce', 8250), (12, 7, '/s/b.pdf', 'b.pdf', 'y', 6, 'altro', NULL, 'varie', NULL);"
                "INSERT INTO reminders(id, due_date, text, document_id, origin) VALUES (3, '2025-04-01', 'paga', 9,"
                " 'document');"
                "INSERT INTO watch_seen(path, size, mtime, decision) VALUES ('/w/a.pdf', 5, 1, 'accepted');"
                "INSERT INTO meta(key, value) VALUES ('tidy_note:live', '4'), ('tidy_note:gone', '2'),"
                " ('stop_notice:x', 'testo');");
    }
    // Taken once before and once after the migration, so that one comparison covers all the rows.
    // Columns that hold NULL here go through ifnull: a single NULL would turn the joined text of
    // its row into NULL, group_concat would skip it, and a lost row could pass unseen. The last
    // query finds a document by its summary and so shows that the index still leads to the same
    // id.
    const auto dump = [&] {
        return rows_of(
            dir / "brivo.db",
            {"SELECT group_concat(id || created_at || kind || category || dest_dir || on_stick || created_dir ||"
             " machine || ifnull(undone_at, '-'), '|') FROM operations ORDER BY id",
             "SELECT group_concat(id || operation_id || source_path || dest_name || sha256 || size || category ||"
             " ifnull(sender, '-') || summary || ifnull(amount_cents, '-'), '|') FROM documents ORDER BY id",
             "SELECT group_concat(id || document_id, '|') FROM reminders",
             "SELECT group_concat(path || size || mtime || decision || seen_at, '|') FROM watch_seen",
             "SELECT group_concat(rowid, '|') FROM documents_fts WHERE documents_fts MATCH 'bolletta'"});
    };
    // This has to be read before open_test_store, which migrates the file at once.
    const std::vector<std::string> before = dump();
    LogRecorder log;
    auto store = testing::open_test_store(dir / "brivo.db");
    RawDb db(dir / "brivo.db");
    EXPECT_EQ(db.integer("PRAGMA user_version"), 4);
    EXPECT_THAT(store_messages(log, LogLevel::Info), ElementsAre("archivio: schema 3", "archivio: schema 4"));
    EXPECT_EQ(dump(), before);
    // FTS5 takes its commands as inserts into the table itself. This one raises an error when it
    // finds the index inconsistent.
    db.exec("INSERT INTO documents_fts(documents_fts) VALUES ('integrity-check')");
    // The note that led to the missing operation 2 now says "cleared", the one to operation 4
    // keeps its link, and a key of another kind is left alone.
    EXPECT_EQ(db.text("SELECT group_concat(key || '=' || value, ' ') FROM meta ORDER BY key"),
              "stop_notice:x=testo tidy_note:gone=cleared tidy_note:live=4");
    EXPECT_EQ(db.integer("SELECT count(*) FROM pragma_foreign_key_check"), 0);
    // Dropping a table in SQLite also drops its triggers and indexes, so a script that rebuilds
    // tables must create them again. Without the triggers, later changes would no longer reach the
    // full-text index.
    EXPECT_THAT(schema_names(db, "trigger"), IsSupersetOf({"documents_ad", "documents_ai", "documents_au"}));
    EXPECT_THAT(schema_names(db, "index"), IsSupersetOf({"operations_last", "documents_sha", "documents_op",
                                                         "documents_cat_date", "documents_source"}));

    // The store's connection has its foreign keys back: a document goes with its operation.
    ASSERT_TRUE(clear_history_task(*store));
    // The reminder outlives the cleared history and merely loses its link. That happens through
    // the foreign keys, so it also shows that they are active again after the rebuild.
    EXPECT_EQ(db.text("SELECT ifnull(document_id, '<null>') FROM reminders WHERE id = 3"), "<null>");
    // A record with a single file is enough to make SQLite hand out one new operation id and one
    // new document id.
    TidyupRecord later;
    later.dest_dir = "/d";
    later.machine = "m";
    later.today = "2025-03-05";
    later.files.resize(1);
    later.files[0].source_path = "/s/c.pdf";
    later.files[0].dest_name = "c.pdf";
    later.files[0].sha256 = std::string(64, 'a');
    auto next = record_tidyup_task(*store, later);
    ASSERT_TRUE(next) << display_store_error(next.error());
    // The table is empty now, yet the new operation gets 7 + 1 = 8. A plain rowid table would
    // start again at 1, and an old reference kept elsewhere could then lead to an unrelated
    // operation.
    EXPECT_EQ(*next, 8);
    // The same holds for documents: the highest id so far was 12, so the new one is 13.
    EXPECT_EQ(db.integer("SELECT id FROM documents"), 13);
}

// Version 3 -> 4 only adds the index of the documents' sources: every row of
// every table stays as it was, and the full-text index with it.
TEST(OpenStore, Version3FileKeepsEveryRowAndGainsTheIndexOfSources) {
    TempDir dir;
    write_older_file(dir / "brivo.db", 3);
    {
        RawDb db(dir / "brivo.db");
        // The rows cover both values of source_on_stick, an undone operation with its removed
        // document, reminders with and without a link, and two watch decisions. The word
        // "bolletta" stands in a document and in a note, so both full-text indexes have something
        // to find.
        db.exec("PRAGMA foreign_keys = ON;"
                "INSERT INTO operations(id, created_at, kind, category, dest_dir, on_stick, created_dir, machine,"
                " undone_at) VALUES (4, '2025-03-01 10:00:00', 'move', 'fatture', '/d', 1, 2, 'm', NULL),"
                " (7, '2025-03-02 10:00:00', 'copy', 'altro', '/e', 0, 0, 'm', '2025-03-03 10:00:00');"
                "INSERT INTO documents(id, operation_id, source_path, source_on_stick, dest_name, sha256, size,"
                " category, sender, summary, removed_at, amount_cents) VALUES (9, 4, 'in/a.pdf', 1, 'luce.pdf', 'x',"
                " 5, 'fatture', 'Acme', 'bolletta luce', NULL, 8250), (12, 7, '/s/b.pdf', 0, 'b.pdf', 'y', 6,"
                " 'altro', NULL, 'varie', '2025-03-03 10:00:00', NULL);"
                "INSERT INTO reminders(id, due_date, text, document_id, origin) VALUES (3, '2025-04-01', 'paga', 9,"
                " 'document'), (5, '2025-05-01', 'chiama', NULL, 'chat');"
                "INSERT INTO watch_seen(path, size, mtime, decision, seen_at) VALUES ('/w/a.pdf', 5, 1, 'tidied',"
                " '2025-03-04 10:00:00'), ('/w/b.pdf', 6, 2, 'asked', '2025-03-04 11:00:00');"
                "INSERT INTO meta(key, value) VALUES ('tidy_note:x', 'cleared'), ('last_brief', '2025-03-04');"
                "INSERT INTO notes(id, text) VALUES (2, 'bolletta da pagare');");
    }
    // Compared with the dump of the version 2 test this one also reads meta, notes, the notes
    // index and the sqlite_sequence entry for documents. That entry holds the highest id handed
    // out, here 12; if it were lost, ids could be used again.
    const auto dump = [&] {
        return rows_of(
            dir / "brivo.db",
            {"SELECT group_concat(id || created_at || kind || category || dest_dir || on_stick || created_dir ||"
             " machine || ifnull(undone_at, '-'), '|') FROM operations ORDER BY id",
             "SELECT group_concat(id || operation_id || source_path || source_on_stick || dest_name || sha256 ||"
             " size || category || ifnull(sender, '-') || summary || ifnull(removed_at, '-') ||"
             " ifnull(amount_cents, '-'), '|') FROM documents ORDER BY id",
             "SELECT group_concat(id || due_date || text || ifnull(document_id, '-') || origin, '|') FROM reminders",
             "SELECT group_concat(path || size || mtime || decision || seen_at, '|') FROM watch_seen",
             "SELECT group_concat(key || value, '|') FROM meta",
             "SELECT group_concat(id || text, '|') FROM notes",
             "SELECT group_concat(rowid, '|') FROM documents_fts WHERE documents_fts MATCH 'bolletta'",
             "SELECT group_concat(rowid, '|') FROM notes_fts WHERE notes_fts MATCH 'bolletta'",
             "SELECT seq FROM sqlite_sequence WHERE name = 'documents'"});
    };
    const std::vector<std::string> before = dump();
    LogRecorder log;
    auto store = testing::open_test_store(dir / "brivo.db");
    RawDb db(dir / "brivo.db");
    EXPECT_EQ(db.integer("PRAGMA user_version"), 4);
    // A single message: the file was at version 3, so one script was left to run.
    EXPECT_THAT(store_messages(log, LogLevel::Info), ElementsAre("archivio: schema 4"));
    EXPECT_EQ(dump(), before);
    // The order of the columns matters, because SQLite uses an index from its first column on. A
    // search by source_path alone can use it, one by size alone cannot seek in it.
    EXPECT_THAT(db.column("SELECT name FROM pragma_index_info('documents_source')"),
                ElementsAre("source_path", "source_on_stick", "size"));
    db.exec("INSERT INTO documents_fts(documents_fts) VALUES ('integrity-check')");
    // This checks the file as a whole, including whether the new index matches its table, which
    // the comparison of rows cannot show.
    EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
}

TEST(OpenStore, CurrentFileOpensWithoutSchemaWrites) {
    TempDir dir;
    { auto first = testing::open_test_store(dir / "brivo.db"); }
    // SQLite raises this counter with each change of the schema, so an equal value after the
    // second opening means that nothing was created, altered or dropped. The first store is closed
    // before the value is read.
    std::int64_t cookie = RawDb(dir / "brivo.db").integer("PRAGMA schema_version");
    LogRecorder log;
    { auto second = testing::open_test_store(dir / "brivo.db"); }
    EXPECT_EQ(RawDb(dir / "brivo.db").integer("PRAGMA schema_version"), cookie);
    // Migration messages are logged at Info level, so an empty list shows that no step ran.
    EXPECT_TRUE(store_messages(log, LogLevel::Info).empty());
}

TEST(OpenStore, NewerSchemaIsRefusedWithoutAnyWrite) {
    TempDir dir;
    {
        RawDb db(dir / "brivo.db");
        // Version 5 is one above the newest that the scripts reach, the smallest number that must
        // be refused.
        db.exec("CREATE TABLE future (x); INSERT INTO future VALUES (1); PRAGMA user_version = 5;");
    }
    // The raw bytes are kept, because a comparison through SQL would miss a change in the file
    // header.
    const std::string before = testing::read_all(dir / "brivo.db");

    auto opened = open_store(dir / "brivo.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, StoreErrorKind::NewerSchema);
    // The error carries the version found, so that the message can name it.
    EXPECT_EQ(opened.error().schema, 5);
    EXPECT_EQ(display_store_error(opened.error()), "archivio di una versione più recente di Brivo (schema 5)");
    EXPECT_EQ(testing::read_all(dir / "brivo.db"), before);
    // No log file may remain either. Switching to WAL is itself a write to the database header, so
    // the version has to be checked before the journal mode is set.
    EXPECT_FALSE(std::filesystem::exists(dir / "brivo.db-wal"));
    // "delete" is SQLite's default journal mode; "wal" would mean that the refused file had been
    // switched after all.
    EXPECT_EQ(RawDb(dir / "brivo.db").text("PRAGMA journal_mode"), "delete");
}

TEST(OpenStore, NegativeVersionGivesItsMessage) {
    TempDir dir;
    // SQLite stores user_version as a signed number, so a file can really carry -1. No migration
    // script belongs to such a version.
    RawDb(dir / "brivo.db").exec("CREATE TABLE t (x); PRAGMA user_version = -1;");

    auto opened = open_store(dir / "brivo.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, StoreErrorKind::Message);
    EXPECT_EQ(display_store_error(opened.error()), "versione dell'archivio non valida");
    // The number is still -1, so the refusal did not repair or reset it.
    EXPECT_EQ(RawDb(dir / "brivo.db").integer("PRAGMA user_version"), -1);
}

TEST(OpenStore, FailedSecondScriptLeavesTheFileAtVersion1) {
    TempDir dir;
    write_version_1_file(dir / "brivo.db", true);  // "CREATE TABLE notes" of script 1 will fail

    auto opened = open_store(dir / "brivo.db");
    ASSERT_FALSE(opened);
    // The failure comes from SQLite while the script runs, so it has another kind than the
    // refusals that are decided by the version number.
    EXPECT_EQ(opened.error().kind, StoreErrorKind::Sqlite);
    RawDb db(dir / "brivo.db");
    // The version must not move ahead of the schema. If it said 2 here, the next opening would
    // skip a script whose objects are not there.
    EXPECT_EQ(db.integer("PRAGMA user_version"), 1);
    // Neither the new column nor the new index table is there: a script that fails part of the way
    // must leave none of its changes behind.
    EXPECT_THAT(columns_of(db, "documents"), ::testing::Not(::testing::Contains("amount_cents")));
    EXPECT_THAT(schema_names(db, "table"), ::testing::Not(::testing::Contains("notes_fts")));
}

TEST(OpenStore, DamagedAndBusyFilesAreToldApartByTheirPrimaryCode) {
    TempDir dir;
    // 4096 bytes of "x" lack the header text with which an SQLite database begins, so the file is
    // taken as no database at all.
    dir.write("garbage.db", std::string(4096, 'x'));
    auto damaged = open_store(dir / "garbage.db");
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind, StoreErrorKind::Sqlite);
    // SQLite can report extended codes that keep the primary code in their lowest byte. Comparing
    // the primary code keeps the check valid for these variants.
    EXPECT_EQ(damaged.error().primary_code(), 26);  // SQLITE_NOTADB

    RawDb holder(dir / "busy.db");
    // The open transaction holds an exclusive lock, so even reading from another connection has to
    // wait. The holder must keep it until open_store has given up.
    holder.exec("CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);");
    auto busy = open_store(dir / "busy.db");  // waits out the 2-second busy timeout
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().primary_code(), 5);  // SQLITE_BUSY
    holder.exec("ROLLBACK");
}

TEST(OpenStore, JournalModeOtherThanWalIsOnlyAWarning) {
    LogRecorder log;
    // A database in memory has no file for a write-ahead log, so SQLite answers the request for
    // WAL with "memory". This gives a connection without WAL and without special file systems.
    auto connection = open_store(":memory:");
    ASSERT_TRUE(connection) << display_store_error(connection.error());
    EXPECT_THAT(store_messages(log, LogLevel::Warn), ElementsAre("archivio senza WAL (journal_mode=memory)"));
    Store store(std::move(*connection), std::nullopt);
    // The archive has to be usable after the warning, so a real write follows.
    EXPECT_TRUE(insert_note(store, "funziona"));
}

TEST(StoreError, LogTextsPerKind) {
    EXPECT_EQ(display_store_error(StoreError::sqlite(5, "database is locked")), "archivio: database is locked");
    // The expected text is built from the same IoError, so the test does not depend on how the
    // system words the error.
    EXPECT_EQ(display_store_error(StoreError::from_io(IoError::from_errno(2))),
              "archivio: " + IoError::from_errno(2).text());
    // This kind forms a full sentence of its own and a plain message is shown as it is; the SQLite
    // and file errors get the prefix "archivio: ".
    EXPECT_EQ(display_store_error(StoreError::newer_schema(7)),
              "archivio di una versione più recente di Brivo (schema 7)");
    EXPECT_EQ(display_store_error(StoreError::message("La data non è valida.")), "La data non è valida.");
}

TEST(FullTextTriggers, DocumentsIndexFollowsInsertSoftRemovalAndDelete) {
    TempDir dir;
    auto store = testing::open_test_store(dir / "brivo.db");
    RawDb db(dir / "brivo.db");
    // The third document is inserted with removed_at already set, which the insert trigger has to
    // respect.
    db.exec("INSERT INTO operations(id, kind, category, dest_dir, machine) VALUES (1, 'copy', 'fatture', '/d', 'm');"
            "INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category, summary)"
            " VALUES (1, 1, '/s/a', 'fattura_caffè.pdf', 'x', 1, 'fatture', 'bolletta luce'),"
            "        (2, 1, '/s/b', 'fattura_due.pdf', 'y', 1, 'fatture', 'bolletta gas');"
            "INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category, removed_at)"
            " VALUES (3, 1, '/s/c', 'fattura_vecchia.pdf', 'z', 1, 'fatture', '2025-01-01 00:00:00');");
    // A rowid in the index equals the id of the document, so the hits can be compared with ids
    // directly.
    auto hits = [&](std::string_view query) {
        return db.column(fmt::format(
            "SELECT rowid FROM documents_fts WHERE documents_fts MATCH '{}' ORDER BY rowid", query));
    };
    EXPECT_THAT(hits("bolletta"), ElementsAre("1", "2"));
    // The word is found inside "fattura_caffè.pdf", so the underscore separates words as well.
    EXPECT_THAT(hits("caffe"), ElementsAre("1"));  // accents folded
    EXPECT_THAT(hits("fatt*"), ElementsAre("1", "2"));  // the removed document is not indexed

    // A soft removal is an update and not a delete. The update trigger therefore has to take the
    // document out of the index although its row stays in the table.
    db.exec("UPDATE documents SET removed_at = '2025-02-01 00:00:00' WHERE id = 1");
    EXPECT_THAT(hits("bolletta"), ElementsAre("2"));
    db.exec("UPDATE documents SET summary = 'bolletta acqua' WHERE id = 2");
    // The old word must be gone as well. Adding the new text without removing the old one would
    // leave document 2 to be found under "gas".
    EXPECT_THAT(hits("gas"), ElementsAre());
    EXPECT_THAT(hits("acqua"), ElementsAre("2"));
    db.exec("DELETE FROM documents WHERE id = 2");
    // Document 1 left with its soft removal and document 2 with the real one, so nothing is left
    // to find.
    EXPECT_THAT(hits("bolletta"), ElementsAre());
    db.exec("INSERT INTO documents_fts(documents_fts) VALUES ('integrity-check')");
}

TEST(FullTextTriggers, NotesIndexFollowsInsertUpdateAndDelete) {
    TempDir dir;
    auto store = testing::open_test_store(dir / "brivo.db");
    RawDb db(dir / "brivo.db");
    db.exec("INSERT INTO notes(id, text) VALUES (1, 'chiamare il dentista'), (2, 'comprare il pane')");
    auto hits = [&](std::string_view query) {
        return db.column(
            fmt::format("SELECT rowid FROM notes_fts WHERE notes_fts MATCH '{}' ORDER BY rowid", query));
    };
    EXPECT_THAT(hits("dent*"), ElementsAre("1"));
    // The row keeps its id and changes one word, so the old word must lose its hit and the new one
    // must lead to the same note.
    db.exec("UPDATE notes SET text = 'chiamare il idraulico' WHERE id = 1");
    EXPECT_THAT(hits("dentista"), ElementsAre());
    EXPECT_THAT(hits("idraulico"), ElementsAre("1"));
    db.exec("DELETE FROM notes WHERE id = 2");
    EXPECT_THAT(hits("pane"), ElementsAre());
    db.exec("INSERT INTO notes_fts(notes_fts) VALUES ('integrity-check')");
}

TEST(SchemaKeys, OperationCascadesToDocumentsAndDocumentsReleaseTheirReminders) {
    TempDir dir;
    auto store = testing::open_test_store(dir / "brivo.db");
    RawDb db(dir / "brivo.db");
    db.exec("PRAGMA foreign_keys = ON;"
            "INSERT INTO operations(id, kind, category, dest_dir, machine) VALUES (1, 'copy', 'altro', '/d', 'm'),"
            " (2, 'copy', 'altro', '/d', 'm');"
            "INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category)"
            " VALUES (1, 1, '/s', 'a', 'x', 1, 'altro'), (2, 2, '/s', 'b', 'y', 1, 'altro');"
            "INSERT INTO reminders(id, due_date, text, document_id, origin) VALUES (1, '2025-01-01', 't', 2, 'document');"
            "DELETE FROM operations WHERE id = 1;"
            "DELETE FROM documents WHERE id = 2;");
    // Document 1 went with its operation and document 2 by its own delete, so none remains.
    EXPECT_THAT(db.column("SELECT id FROM documents"), ElementsAre());
    // The raw connection shows NULL as "<null>". The reminder itself is still there; only its link
    // was emptied.
    EXPECT_EQ(db.text("SELECT document_id FROM reminders WHERE id = 1"), "<null>");
}

TEST(Checkpoint, EmptiesTheWriteAheadLog) {
    TempDir dir;
    auto store = testing::open_test_store(dir / "brivo.db");
    ASSERT_TRUE(insert_note(*store, "una nota"));
    // Without this check an empty log afterwards could also mean that the insert had not used it.
    ASSERT_GT(std::filesystem::file_size(dir / "brivo.db-wal"), 0u);
    auto done = checkpoint_store(*store);
    ASSERT_TRUE(done) << display_store_error(done.error());
    // The file still exists but has a length of 0. A checkpoint that copied the pages without
    // cutting the log would leave its size as it was.
    EXPECT_EQ(std::filesystem::file_size(dir / "brivo.db-wal"), 0u);
}

TEST(StoreLock, ConcurrentWritersShareTheOneConnection) {
    TempDir dir;
    auto store = testing::open_test_store(dir / "brivo.db");
    constexpr int kThreads = 8;
    constexpr int kNotesEach = 40;
    std::vector<std::thread> threads;
    // The threads only count their failures and the check is made after they have ended. The
    // counter is atomic because all of them may raise it at once.
    std::atomic<int> failures = 0;
    for (int t = 0; t < kThreads; ++t) {
        // The number t is captured by value, as the loop changes it while earlier threads are
        // still running. The other variables are captured by reference and live until the threads
        // have been joined.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNotesEach; ++i) {
                if (!insert_note(*store, fmt::format("nota {} {}", t, i))) ++failures;
                // Reads are mixed with the writes, so the one connection is shared by both kinds
                // of use and not by inserts alone.
                if (!list_notes_task(*store, 5)) ++failures;
            }
        });
    }
    // Joining comes before the checks, since the counts are final only then. Destroying a thread
    // that was not joined would also end the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // 8 threads with 40 notes each make 320 rows; a smaller number would mean that an insert
    // reported success and was lost.
    EXPECT_EQ(RawDb(dir / "brivo.db").integer("SELECT count(*) FROM notes"), kThreads * kNotesEach);
}

}  // namespace
}  // namespace brivo::store
