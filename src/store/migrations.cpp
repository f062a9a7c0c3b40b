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

}  // namespace

const std::array<std::string_view, 2> MIGRATIONS = {SCRIPT_0, SCRIPT_1};

}  // namespace brivo::store
