#include "store/migrations.h"

namespace brivo::store {
namespace {

// Version 0 -> 1: history, its full-text index, reminders, the watched folder's
// records and the meta keys.
constexpr std::string_view SCRIPT_0 = R"sql(
CREATE TABLE operations (
    id INTEGER PRIMARY KEY,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime')),
    kind TEXT NOT NULL CHECK (kind IN ('copy','move')),
    category TEXT NOT NULL,
    dest_dir TEXT NOT NULL,
    on_stick INTEGER NOT NULL DEFAULT 0,
    created_dir INTEGER NOT NULL DEFAULT 0,
    machine TEXT NOT NULL,
    undone_at TEXT
);
CREATE INDEX operations_last ON operations(undone_at, id DESC);
CREATE TABLE documents (
    id INTEGER PRIMARY KEY,
    operation_id INTEGER NOT NULL REFERENCES operations(id) ON DELETE CASCADE,
    source_path TEXT NOT NULL,
    source_on_stick INTEGER NOT NULL DEFAULT 0,
    dest_name TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    size INTEGER NOT NULL,
    category TEXT NOT NULL,
    doc_date TEXT,
    doc_type TEXT,
    sender TEXT,
    summary TEXT NOT NULL DEFAULT '',
    keywords TEXT NOT NULL DEFAULT '',
    ocr INTEGER NOT NULL DEFAULT 0,
    removed_at TEXT
);
CREATE INDEX documents_sha ON documents(sha256) WHERE removed_at IS NULL;
CREATE INDEX documents_op ON documents(operation_id);
CREATE INDEX documents_cat_date ON documents(category, doc_date);
CREATE VIRTUAL TABLE documents_fts USING fts5(
    dest_name, sender, doc_type, category, summary, keywords,
    content='documents', content_rowid='id',
    tokenize='unicode61 remove_diacritics 2', prefix='3');
CREATE TRIGGER documents_ai AFTER INSERT ON documents WHEN new.removed_at IS NULL BEGIN
    INSERT INTO documents_fts(rowid, dest_name, sender, doc_type, category, summary, keywords)
    VALUES (new.id, new.dest_name, new.sender, new.doc_type, new.category, new.summary, new.keywords);
END;
CREATE TRIGGER documents_ad AFTER DELETE ON documents WHEN old.removed_at IS NULL BEGIN
    INSERT INTO documents_fts(documents_fts, rowid, dest_name, sender, doc_type, category, summary, keywords)
    VALUES ('delete', old.id, old.dest_name, old.sender, old.doc_type, old.category, old.summary, old.keywords);
END;
CREATE TRIGGER documents_au AFTER UPDATE ON documents BEGIN
    INSERT INTO documents_fts(documents_fts, rowid, dest_name, sender, doc_type, category, summary, keywords)
    SELECT 'delete', old.id, old.dest_name, old.sender, old.doc_type, old.category, old.summary, old.keywords
    WHERE old.removed_at IS NULL;
    INSERT INTO documents_fts(rowid, dest_name, sender, doc_type, category, summary, keywords)
    SELECT new.id, new.dest_name, new.sender, new.doc_type, new.category, new.summary, new.keywords
    WHERE new.removed_at IS NULL;
END;
CREATE TABLE reminders (
    id INTEGER PRIMARY KEY,
    due_date TEXT NOT NULL,
    due_time TEXT,
    text TEXT NOT NULL,
    document_id INTEGER REFERENCES documents(id) ON DELETE SET NULL,
    origin TEXT NOT NULL CHECK (origin IN ('document','chat','manual')),
    told INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime')),
    deleted_at TEXT
);
CREATE INDEX reminders_due ON reminders(due_date) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX reminders_doc ON reminders(document_id, due_date, text) WHERE document_id IS NOT NULL;
CREATE TABLE watch_seen (
    path TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    decision TEXT NOT NULL CHECK (decision IN ('baseline','asked','accepted','declined')),
    seen_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime'))
) WITHOUT ROWID;
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
)sql";

// Version 1 -> 2: amounts on documents, and the notes with their index.
constexpr std::string_view SCRIPT_1 = R"sql(
ALTER TABLE documents ADD COLUMN amount_cents INTEGER;
CREATE TABLE notes (
    id INTEGER PRIMARY KEY,
    text TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime'))
);
CREATE VIRTUAL TABLE notes_fts USING fts5(
    text,
    content='notes', content_rowid='id',
    tokenize='unicode61 remove_diacritics 2', prefix='3');
CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN
    INSERT INTO notes_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER notes_ad AFTER DELETE ON notes BEGIN
    INSERT INTO notes_fts(notes_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER notes_au AFTER UPDATE OF text ON notes BEGIN
    INSERT INTO notes_fts(notes_fts, rowid, text) VALUES ('delete', old.id, old.text);
    INSERT INTO notes_fts(rowid, text) VALUES (new.id, new.text);
END;
)sql";

// Version 2 -> 3: operation and document ids are never handed out again, not even
// once the history is cleared (AUTOINCREMENT), so nothing that names an old one (a
// note of stopped work, a document a preview saw) can reach a later tidy-up; and
// the watched folder's 'tidied' files, settled for good when the history of their
// tidy-up is cleared. SQLite gives AUTOINCREMENT only to a new table: each table
// is built anew with every row and id, with foreign keys off (migrate_store), so
// the drop neither cascades nor lets go of the reminders' documents. A note's link
// to an operation no longer there (a clear before this version) is marked cleared.
constexpr std::string_view SCRIPT_2 = R"sql(
CREATE TABLE operations_v3 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime')),
    kind TEXT NOT NULL CHECK (kind IN ('copy','move')),
    category TEXT NOT NULL,
    dest_dir TEXT NOT NULL,
    on_stick INTEGER NOT NULL DEFAULT 0,
    created_dir INTEGER NOT NULL DEFAULT 0,
    machine TEXT NOT NULL,
    undone_at TEXT
);
INSERT INTO operations_v3(id, created_at, kind, category, dest_dir, on_stick, created_dir, machine, undone_at)
    SELECT id, created_at, kind, category, dest_dir, on_stick, created_dir, machine, undone_at FROM operations;
DROP TABLE operations;
ALTER TABLE operations_v3 RENAME TO operations;
CREATE INDEX operations_last ON operations(undone_at, id DESC);
CREATE TABLE documents_v3 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    operation_id INTEGER NOT NULL REFERENCES operations(id) ON DELETE CASCADE,
    source_path TEXT NOT NULL,
    source_on_stick INTEGER NOT NULL DEFAULT 0,
    dest_name TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    size INTEGER NOT NULL,
    category TEXT NOT NULL,
    doc_date TEXT,
    doc_type TEXT,
    sender TEXT,
    summary TEXT NOT NULL DEFAULT '',
    keywords TEXT NOT NULL DEFAULT '',
    ocr INTEGER NOT NULL DEFAULT 0,
    removed_at TEXT,
    amount_cents INTEGER
);
INSERT INTO documents_v3(id, operation_id, source_path, source_on_stick, dest_name, sha256, size, category, doc_date,
                         doc_type, sender, summary, keywords, ocr, removed_at, amount_cents)
    SELECT id, operation_id, source_path, source_on_stick, dest_name, sha256, size, category, doc_date,
           doc_type, sender, summary, keywords, ocr, removed_at, amount_cents FROM documents;
DROP TABLE documents;
ALTER TABLE documents_v3 RENAME TO documents;
CREATE INDEX documents_sha ON documents(sha256) WHERE removed_at IS NULL;
CREATE INDEX documents_op ON documents(operation_id);
CREATE INDEX documents_cat_date ON documents(category, doc_date);
CREATE TRIGGER documents_ai AFTER INSERT ON documents WHEN new.removed_at IS NULL BEGIN
    INSERT INTO documents_fts(rowid, dest_name, sender, doc_type, category, summary, keywords)
    VALUES (new.id, new.dest_name, new.sender, new.doc_type, new.category, new.summary, new.keywords);
END;
CREATE TRIGGER documents_ad AFTER DELETE ON documents WHEN old.removed_at IS NULL BEGIN
    INSERT INTO documents_fts(documents_fts, rowid, dest_name, sender, doc_type, category, summary, keywords)
    VALUES ('delete', old.id, old.dest_name, old.sender, old.doc_type, old.category, old.summary, old.keywords);
END;
CREATE TRIGGER documents_au AFTER UPDATE ON documents BEGIN
    INSERT INTO documents_fts(documents_fts, rowid, dest_name, sender, doc_type, category, summary, keywords)
    SELECT 'delete', old.id, old.dest_name, old.sender, old.doc_type, old.category, old.summary, old.keywords
    WHERE old.removed_at IS NULL;
    INSERT INTO documents_fts(rowid, dest_name, sender, doc_type, category, summary, keywords)
    SELECT new.id, new.dest_name, new.sender, new.doc_type, new.category, new.summary, new.keywords
    WHERE new.removed_at IS NULL;
END;
CREATE TABLE watch_seen_v3 (
    path TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    decision TEXT NOT NULL CHECK (decision IN ('baseline','asked','accepted','declined','tidied')),
    seen_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime'))
) WITHOUT ROWID;
INSERT INTO watch_seen_v3(path, size, mtime, decision, seen_at) SELECT path, size, mtime, decision, seen_at FROM watch_seen;
DROP TABLE watch_seen;
ALTER TABLE watch_seen_v3 RENAME TO watch_seen;
UPDATE meta SET value = 'cleared' WHERE substr(key, 1, 10) = 'tidy_note:'
    AND NOT EXISTS (SELECT 1 FROM operations WHERE CAST(id AS TEXT) = meta.value);
)sql";

// Version 3 -> 4: the documents by the file they came from. The watched folder
// asks whether a file it sees was tidied, and a clear of the history asks it of
// every file still open: each answer reads only that file's entries.
constexpr std::string_view SCRIPT_3 = R"sql(
CREATE INDEX documents_source ON documents(source_path, source_on_stick, size);
)sql";

}  // namespace

const std::array<std::string_view, 4> MIGRATIONS = {SCRIPT_0, SCRIPT_1, SCRIPT_2, SCRIPT_3};

}  // namespace brivo::store
