// Recording a confirmed tidy-up. Everything the user can get wrong is checked
// before the store is locked; then the operation with its first documents and
// their kept deadlines goes in as one transaction, and the files placed after them
// join it one transaction each.
#include "common/log.h"
#include "store/internal/log_target.h"
#include "common/text.h"
#include "common/time.h"
#include "common/utf8.h"
#include "store/history.h"
#include "store/internal/sqlite.h"
#include "store/stored_path.h"

#include <charconv>
#include <limits>

namespace brivo::store {
namespace {

constexpr TextPair BAD_TODAY{"Data di oggi non valida.", "Today's date isn't valid."};
constexpr TextPair NO_FILES{"Nessun file da registrare.", "No files to record."};
constexpr TextPair NO_MACHINE{"Computer non riconosciuto.", "Computer not recognized."};
constexpr TextPair BAD_SHA{"Impronta SHA-256 non valida.", "Invalid SHA-256 fingerprint."};
constexpr TextPair BAD_NAME{"Nome del file riordinato non valido.", "Invalid name for the tidied file."};
constexpr TextPair BAD_SIZE{"Dimensione del file non valida.", "Invalid file size."};

// Longer deadline descriptions are cut to this length, not refused.
constexpr std::size_t DEADLINE_MAX_CHARS = 300;
// The meta key of the last tidy-up an older build recorded whole with its note.
constexpr std::string_view LEGACY_NOTE_KEY = "tidy_note";
// Each note's operation is kept under this prefix and the note's id.
constexpr std::string_view NOTE_KEY_PREFIX = "tidy_note:";

// The value a link takes when the history of its tidy-up is cleared.
constexpr std::string_view CLEARED_NOTE = "cleared";

// A note with id "42" is kept under "tidy_note:42". The SQL that clears the history matches the
// prefix by its first 10 characters, so changing the prefix means changing that statement too. The
// legacy key has no colon and is not matched by it.
std::string note_key(std::string_view note_id) { return std::string(NOTE_KEY_PREFIX) + std::string(note_id); }

// Upper-case digits are refused, so a given digest has a single spelling in the archive and can be
// compared as plain text.
bool is_sha256_hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Both kinds of slash are refused, since the name must stay a single path component. Trimming is
// only for the test: "  " is refused, while " a.pdf" passes and is stored with its space.
bool is_valid_dest_name(std::string_view name) {
    return !utf8::trim(name).empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

StoreError refusal(const TextPair& text) { return StoreError::message(text.str()); }

// Returns the first refusal, or nothing when the record can be written. Both recording tasks rely
// on it having parsed the date, as they later dereference parse_date without a test. It also
// guarantees at least one file.
std::optional<StoreError> validate_files(const TidyupRecord& record) {
    if (!parse_date(record.today)) return refusal(BAD_TODAY);
    if (record.files.empty()) return refusal(NO_FILES);
    for (const TidyupFile& file : record.files) {
        if (!is_sha256_hex(file.sha256)) return refusal(BAD_SHA);
        if (!is_valid_dest_name(file.dest_name)) return refusal(BAD_NAME);
    }
    return std::nullopt;
}

// The machine is checked only for a new operation. Documents added later join an operation that
// already has one.
std::optional<StoreError> validate(const TidyupRecord& record) {
    if (utf8::trim(record.machine).empty()) return refusal(NO_MACHINE);
    return validate_files(record);
}

// Trimmed, or absent when nothing is left.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view trimmed = utf8::trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// A deadline that can't be kept is skipped and never fails the tidy-up; only a database error
// does. The statement is prepared by the caller and bound again for each deadline.
StoreResult<void> insert_deadlines(Statement& insert_reminder, std::int64_t document_id,
                                   const TidyupFile& file, const Date& today) {
    for (const KeptDeadline& deadline : file.deadlines) {
        // Trimmed before it is cut, so leading spaces don't use up the allowance: 5 spaces and 320
        // characters keep the first 300 of the 320.
        std::string_view description =
            utf8::first_chars(utf8::trim(deadline.description), DEADLINE_MAX_CHARS);
        auto date = parse_date(deadline.date);
        if (!date) {
            log_warn(STORE_LOG_TARGET, "scadenza con data non valida scartata: {}", deadline.date);
            continue;
        }
        // A deadline falling today is kept, yesterday's is dropped without a log line.
        if (*date < today || description.empty()) continue;
        auto bound = insert_reminder.bind({std::string_view(deadline.date), description, document_id});
        if (!bound) return bound;
        if (auto ran = insert_reminder.run(); !ran) return ran;
    }
    return {};
}

// Must run inside the caller's transaction: a failure on the third file leaves the first two
// inserted, and only the rollback takes them away. Both statements are prepared once and reused
// for every file.
StoreResult<void> insert_documents(sqlite3* db, std::int64_t operation_id, const TidyupRecord& record,
                                   const std::optional<std::filesystem::path>& stick_root, const Date& today) {
    auto insert_document = Statement::prepare(
        db,
        "INSERT INTO documents(operation_id, source_path, source_on_stick, dest_name, sha256, size, "
        "category, doc_date, doc_type, sender, summary, keywords, ocr, amount_cents) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    if (!insert_document) return std::unexpected(insert_document.error());
    // OR IGNORE lets a reminder that breaks a uniqueness rule of the table be passed over without
    // failing the transaction.
    auto insert_reminder = Statement::prepare(
        db,
        "INSERT OR IGNORE INTO reminders(due_date, text, document_id, origin) "
        "VALUES (?1, ?2, ?3, 'document')");
    if (!insert_reminder) return std::unexpected(insert_reminder.error());

    for (const TidyupFile& file : record.files) {
        const StoredPath source = stored_path_text(stick_root, file.source_path);
        // SQLite integers are signed 64-bit, so anything above 9223372036854775807 would turn
        // negative in the cast below.
        if (file.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(refusal(BAD_SIZE));
        }
        // These are named variables because SqlParam holds text as a view: the strings must live
        // until bind has copied them. Blank values are stored as NULL, not as empty text.
        const auto doc_date = trimmed_or_none(file.doc_date);
        const auto doc_type = trimmed_or_none(file.doc_type);
        const auto sender = trimmed_or_none(file.sender);
        std::optional<std::int64_t> amount;
        // Zero and negative amounts are stored as NULL, the same as no amount at all.
        if (file.amount_cents && *file.amount_cents > 0) amount = file.amount_cents;
        auto bound = insert_document->bind({
            operation_id,
            std::string_view(source.text),
            std::int64_t{source.on_stick},
            std::string_view(file.dest_name),
            std::string_view(file.sha256),
            static_cast<std::int64_t>(file.size),
            category_key_text(file.category),
            optional_param(doc_date),
            optional_param(doc_type),
            optional_param(sender),
            utf8::trim(file.summary),
            utf8::trim(file.keywords),
            std::int64_t{file.ocr},
            optional_param(amount),
        });
        if (!bound) return bound;
        if (auto ran = insert_document->run(); !ran) return ran;
        // Read before insert_deadlines, whose own inserts would replace the last row id.
        const std::int64_t document_id = sqlite3_last_insert_rowid(db);
        if (auto kept = insert_deadlines(*insert_reminder, document_id, file, today); !kept) return kept;
    }
    return {};
}

// Writes the operation, its documents and the note's link under one transaction. Each early return
// drops the open transaction, whose destructor rolls back, so an operation without its documents
// or its link is never left behind.
StoreResult<std::int64_t> write_record(sqlite3* db, const TidyupRecord& record, const StoredPath& dest_dir,
                                       const std::optional<std::filesystem::path>& stick_root,
                                       const Date& today) {
    auto transaction = Transaction::begin_durable(db);
    if (!transaction) return std::unexpected(transaction.error());

    auto inserted = execute(db,
                            "INSERT INTO operations(kind, category, dest_dir, on_stick, created_dir, machine) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                            {std::string_view(record.move_files ? "move" : "copy"),
                             category_key_text(record.category), std::string_view(dest_dir.text),
                             std::int64_t{dest_dir.on_stick}, std::int64_t{record.created_dir},
                             std::string_view(record.machine)});
    if (!inserted) return std::unexpected(inserted.error());
    // Taken right after the operation's insert, since each document inserted next changes the last
    // row id.
    const std::int64_t operation_id = sqlite3_last_insert_rowid(db);
    if (auto documents = insert_documents(db, operation_id, record, stick_root, today); !documents)
        return std::unexpected(documents.error());

    // An empty note id means no link is wanted. A note recorded a second time has its link moved
    // to the new operation, because the key is already there.
    if (!record.note_id.empty()) {
        auto noted = execute(db,
                             "INSERT INTO meta(key, value) VALUES (?1, ?2) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                             {std::string_view(note_key(record.note_id)), std::to_string(operation_id)});
        if (!noted) return std::unexpected(noted.error());
    }

    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
    return operation_id;
}

}  // namespace

// Validation and path conversion come before the lock, so refused input never makes other users of
// the store wait. Returns the new operation's id, which add_tidyup_documents_task takes for the
// files that follow.
StoreResult<std::int64_t> record_tidyup_task(Store& store, const TidyupRecord& record) {
    if (auto refused = validate(record)) return std::unexpected(std::move(*refused));
    // Dereferenced without a test because validate has already refused a date that doesn't parse.
    const Date today = *parse_date(record.today);
    const StoredPath dest_dir = stored_path_text(store.stick_root(), record.dest_dir);
    LockedStore locked = StoreAccess::lock(store);
    return write_record(locked.db(), record, dest_dir, store.stick_root(), today);
}

// Only the date and the files of the record are used; its folder, category, machine and note id
// are ignored, as the operation already has them.
StoreResult<void> add_tidyup_documents_task(Store& store, std::int64_t operation_id, const TidyupRecord& record) {
    if (auto refused = validate_files(record)) return std::unexpected(std::move(*refused));
    const Date today = *parse_date(record.today);
    LockedStore locked = StoreAccess::lock(store);
    auto transaction = Transaction::begin_durable(locked.db());
    if (!transaction) return std::unexpected(transaction.error());
    // Counted inside the write transaction, so no other connection can mark the operation undone
    // between this check and the inserts. The count is 0 both for an unknown id and for an undone
    // operation.
    auto live = query_integer(locked.db(), "SELECT count(*) FROM operations WHERE id = ?1 AND undone_at IS NULL",
                              {operation_id});
    if (!live) return std::unexpected(live.error());
    if (*live < 1) return std::unexpected(database_error(fmt::format("operazione {} non attiva", operation_id)));
    if (auto documents = insert_documents(locked.db(), operation_id, record, store.stick_root(), today); !documents)
        return documents;
    return transaction->commit();
}

// Changes the stored kind only; the documents and the undo state are untouched, and an operation
// already undone is updated as well.
StoreResult<void> set_operation_kind_task(Store& store, std::int64_t operation_id, OperationKind kind) {
    LockedStore locked = StoreAccess::lock(store);
    auto transaction = Transaction::begin_durable(locked.db());
    if (!transaction) return std::unexpected(transaction.error());
    auto set = execute(locked.db(), "UPDATE operations SET kind = ?1 WHERE id = ?2",
                       {std::string_view(kind == OperationKind::Move ? "move" : "copy"), operation_id});
    if (!set) return set;
    // An UPDATE that matches no row still succeeds in SQLite, so the row count is what reveals a
    // missing operation.
    if (changed_rows(locked.db()) == 0)
        return std::unexpected(database_error(fmt::format("operazione {} non più nello storico", operation_id)));
    return transaction->commit();
}

// Tells apart four cases: a link to an operation (id and names set), a link whose history was
// cleared (cleared set), a note known only by the legacy key (recorded_whole set), and a note
// never recorded, where the result keeps its defaults. Only a database error or an unreadable link
// is a failure.
StoreResult<NotedOperation> operation_of_note(Store& store, std::string_view note_id) {
    LockedStore locked = StoreAccess::lock(store);
    NotedOperation noted;
    auto id = Statement::prepare(locked.db(), "SELECT value FROM meta WHERE key = ?1");
    if (!id) return fail(id);
    if (auto bound = id->bind({std::string_view(note_key(note_id))}); !bound) return fail(bound);
    auto found = id->step();
    if (!found) return fail(found);
    if (*found) {
        auto text = id->row().text(0);
        if (!text) return fail(text);
        // Tested before the number is parsed, because this word would otherwise be reported as an
        // invalid operation.
        if (*text == CLEARED_NOTE) {
            noted.cleared = true;
            return noted;
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        // The whole text must be a number: "12" is accepted, while "12x" parses 12 but stops early
        // and is refused.
        if (error != std::errc() || end != text->data() + text->size())
            return std::unexpected(database_error(fmt::format("operazione della nota non valida: {}", *text)));
        noted.id = value;
        // No filter on removed_at, so the names of documents already undone are included, in the
        // order they were recorded.
        auto names = for_each_row(locked.db(), "SELECT dest_name FROM documents WHERE operation_id = ?1 ORDER BY id",
                                  {value}, [&](const Row& row) -> StoreResult<void> {
                                      auto name = row.text(0);
                                      if (!name) return fail(name);
                                      noted.names.push_back(std::move(*name));
                                      return {};
                                  });
        if (!names) return fail(names);
        return noted;
    }
    // Reached only when the note has no link of its own. Here the note id is the value stored
    // under the legacy key, not part of the key.
    auto legacy = query_integer(locked.db(), "SELECT count(*) FROM meta WHERE key = ?1 AND value = ?2",
                                {LEGACY_NOTE_KEY, note_id});
    if (!legacy) return fail(legacy);
    noted.recorded_whole = *legacy > 0;
    return noted;
}

// Only the link goes; the operation and its documents stay. A note with no link is a success too,
// since deleting no row is not an error.
StoreResult<void> forget_note_task(Store& store, std::string_view note_id) {
    LockedStore locked = StoreAccess::lock(store);
    return execute(locked.db(), "DELETE FROM meta WHERE key = ?1", {std::string_view(note_key(note_id))});
}

}  // namespace brivo::store
