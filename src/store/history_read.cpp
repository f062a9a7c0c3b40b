// Reading tidy-ups back: operations (the last undoable one, one by id) and single documents, each
// row read by position in DOC_COLUMNS with its paths resolved for this computer.
#include "common/log.h"
#include "store/internal/log_target.h"
#include "store/history.h"
#include "store/internal/sqlite.h"
#include "store/stored_path.h"

#include <limits>

namespace brivo::store {
namespace {

// The file a document landed as: its folder joined with its name. A name that is
// not one plain file name (never recorded so) would lead elsewhere: no path.
std::optional<std::filesystem::path> join_dest(const std::optional<std::filesystem::path>& dest_dir,
                                               std::string_view dest_name) {
    // An unresolved folder gives no path, since the bare name would otherwise read as relative to
    // the working directory.
    if (!dest_dir) return std::nullopt;
    // The slash test matters for absolute names too: joining a folder with "/x/y" by the path
    // operator drops the folder and yields "/x/y".
    if (dest_name.empty() || dest_name == "." || dest_name == ".." ||
        dest_name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    return *dest_dir / dest_name;
}

}  // namespace

// An unknown key is logged and read as Altro, so one odd category doesn't stop the reading of a
// whole list or operation.
settings::Category category_from_store(std::string_view key) {
    if (auto category = settings::parse_category(key)) return *category;
    log_warn(STORE_LOG_TARGET, "categoria sconosciuta nell'archivio: {}", key);
    return settings::Category::Altro;
}

// Reads the current row only; the caller has already stepped the statement. The indexes follow
// DOC_COLUMNS, whatever order they are read in here, so a column added or moved there must be
// matched here. All columns are read before the record is filled, and the first failure is
// returned with no partial record.
StoreResult<DocumentRecord> read_document_row(const Store& store, const Row& row,
                                              std::optional<std::string_view> this_machine) {
    auto dest_name = row.text(4);
    if (!dest_name) return fail(dest_name);
    auto on_stick = row.integer(13);
    if (!on_stick) return fail(on_stick);
    auto machine = row.text(14);
    if (!machine) return fail(machine);
    auto id = row.integer(0);
    if (!id) return fail(id);
    auto operation_id = row.integer(1);
    if (!operation_id) return fail(operation_id);
    auto source_text = row.text(2);
    if (!source_text) return fail(source_text);
    auto source_on_stick = row.integer(3);
    if (!source_on_stick) return fail(source_on_stick);
    auto dest_dir = row.text(12);
    if (!dest_dir) return fail(dest_dir);
    auto sha256 = row.text(5);
    if (!sha256) return fail(sha256);
    auto size = row.integer(6);
    if (!size) return fail(size);
    auto category = row.text(7);
    if (!category) return fail(category);
    auto doc_date = row.optional_text(8);
    if (!doc_date) return fail(doc_date);
    auto doc_type = row.optional_text(9);
    if (!doc_type) return fail(doc_type);
    auto sender = row.optional_text(10);
    if (!sender) return fail(sender);
    auto summary = row.text(11);
    if (!summary) return fail(summary);
    auto amount = row.optional_integer(15);
    if (!amount) return fail(amount);

    DocumentRecord record;
    record.id = *id;
    record.operation_id = *operation_id;
    // The source has its own stick flag, separate from the operation's: a file copied from the
    // stick to the computer has one set and the other clear.
    record.source_path = resolve_stored_path(store, *source_text, *source_on_stick != 0);
    // This has to come before the next line, which moves the name out of dest_name.
    record.dest_path = join_dest(resolve_stored_path(store, *dest_dir, *on_stick != 0), *dest_name);
    record.dest_name = std::move(*dest_name);
    record.sha256 = std::move(*sha256);
    // A negative size would turn into a huge number in the unsigned cast, so it is read as 0.
    record.size = *size < 0 ? 0 : static_cast<std::uint64_t>(*size);
    record.category = store::category_from_store(*category);
    record.doc_date = std::move(*doc_date);
    record.doc_type = std::move(*doc_type);
    record.sender = std::move(*sender);
    record.summary = std::move(*summary);
    record.amount_cents = *amount;
    // True only when the caller names a machine, the row carries a different one and the
    // destination is not on the stick. With row machine "A" and caller "B", a document on the
    // computer's disk is elsewhere, but one on the stick is not, as the stick travels.
    record.elsewhere = this_machine.has_value() && *machine != *this_machine && *on_stick == 0;
    return record;
}

namespace {

// The operation the query finds (its columns as below), with its live documents.
StoreResult<std::optional<OperationRecord>> read_operation(Store& store, std::string_view where,
                                                           std::initializer_list<SqlParam> params) {
    // Held until the function returns, so the operation and its documents are read under the same
    // lock.
    LockedStore locked = StoreAccess::lock(store);
    // The clause is pasted into the SQL as text. The callers below pass fixed clauses and send
    // their values through params; keep it so for new ones.
    auto operation = Statement::prepare(
        locked.db(),
        "SELECT id, created_at, kind, category, dest_dir, on_stick, created_dir, machine, undone_at IS NOT NULL "
        "FROM operations " + std::string(where));
    if (!operation) return fail(operation);
    if (auto bound = operation->bind(params); !bound) return fail(bound);
    auto found = operation->step();
    if (!found) return fail(found);
    // No matching operation is a success with an empty optional, distinct from a failed query.
    if (!*found) return std::optional<OperationRecord>();

    const Row row = operation->row();
    auto id = row.integer(0);
    if (!id) return fail(id);
    auto created_at = row.text(1);
    if (!created_at) return fail(created_at);
    auto kind = row.text(2);
    if (!kind) return fail(kind);
    auto category = row.text(3);
    if (!category) return fail(category);
    auto dest_dir = row.text(4);
    if (!dest_dir) return fail(dest_dir);
    auto on_stick = row.integer(5);
    if (!on_stick) return fail(on_stick);
    auto created_dir = row.integer(6);
    if (!created_dir) return fail(created_dir);
    // Out of range is an error here, not clamped: the value must fit 32 bits for the cast below to
    // keep it intact, so -1 or 4294967296 fails the read.
    if (*created_dir < 0 || *created_dir > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(
            database_error(fmt::format("created_dir fuori dall'intervallo: {}", *created_dir)));
    }
    auto machine = row.text(7);
    if (!machine) return fail(machine);
    auto undone = row.integer(8);
    if (!undone) return fail(undone);

    OperationRecord record;
    record.id = *id;
    record.created_at = std::move(*created_at);
    record.kind = *kind == "move" ? OperationKind::Move : OperationKind::Copy;
    record.category = store::category_from_store(*category);
    record.on_stick = *on_stick != 0;
    record.created_dir = static_cast<std::uint32_t>(*created_dir);
    record.machine = std::move(*machine);
    record.undone = *undone != 0;

    // Removed documents are left out, so after an undo stopped halfway this holds just what
    // remains to undo. The list may be empty.
    auto documents = for_each_row(
        locked.db(),
        std::string(DOC_COLUMNS) +
            " FROM documents d JOIN operations o ON o.id = d.operation_id "
            "WHERE d.operation_id = ?1 AND d.removed_at IS NULL ORDER BY d.id",
        {record.id}, [&](const Row& row) -> StoreResult<void> {
            // With no machine given, elsewhere stays false on these documents; the operation's own
            // machine field is there for the caller to compare.
            auto document = read_document_row(store, row, std::nullopt);
            if (!document) return fail(document);
            record.live_documents.push_back(std::move(*document));
            return {};
        });
    if (!documents) return fail(documents);
    // Kept exactly as resolved, without the fallback to the stored text that list_operations_task
    // uses for display.
    record.dest_dir = resolve_stored_path(store, *dest_dir, record.on_stick);
    return std::optional<OperationRecord>(std::move(record));
}

}  // namespace

// The highest id not yet marked undone. An operation undone only in part has no undone_at, so it
// is still found here and the undo can be resumed.
StoreResult<std::optional<OperationRecord>> last_undoable_operation(Store& store) {
    return read_operation(store, "WHERE undone_at IS NULL ORDER BY id DESC LIMIT 1", {});
}

// Unlike last_undoable_operation, this also finds operations already undone; check the record's
// undone field before acting on one.
StoreResult<std::optional<OperationRecord>> operation_by_id(Store& store, std::int64_t id) {
    return read_operation(store, "WHERE id = ?1", {id});
}

// A removed document gives the same empty optional as an id that doesn't exist. The join is needed
// because the folder, stick flag and machine belong to the operation, not to the document.
StoreResult<std::optional<DocumentRecord>> document_by_id(Store& store, std::int64_t id,
                                                          std::optional<std::string_view> this_machine) {
    LockedStore locked = StoreAccess::lock(store);
    auto statement = Statement::prepare(
        locked.db(), std::string(DOC_COLUMNS) +
                         " FROM documents d JOIN operations o ON o.id = d.operation_id "
                         "WHERE d.id = ?1 AND d.removed_at IS NULL");
    if (!statement) return fail(statement);
    if (auto bound = statement->bind({id}); !bound) return fail(bound);
    auto found = statement->step();
    if (!found) return fail(found);
    if (!*found) return std::optional<DocumentRecord>();
    auto document = read_document_row(store, statement->row(), this_machine);
    if (!document) return fail(document);
    return std::optional<DocumentRecord>(std::move(*document));
}

}  // namespace brivo::store
