// The history as the settings page lists it: one row per operation, newest first,
// with the number of documents still to undo (all it recorded, once undone), as the
// tray's undo item counts them after an undo that was stopped halfway, and the
// mark of a move stopped while it copied.
#include "store/history.h"
#include "store/internal/sqlite.h"
#include "store/internal/stopped_move_sql.h"
#include "store/stored_path.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace brivo::store {

// Columns are read by position, so the order in the SELECT and the indexes in the row handler must
// change together. The count switches on undone_at: of 10 documents with 4 already removed, an
// operation still open shows 6, and once marked undone it shows 10. The first column that can't be
// read ends the whole listing with its error.
StoreResult<std::vector<OperationSummary>> list_operations_task(Store& store, std::uint32_t limit) {
    // A limit of 0 becomes 1 and 500 becomes 200. The result is widened because SqlParam carries
    // whole numbers as 64-bit.
    const std::int64_t clamped = std::clamp<std::uint32_t>(limit, 1, 200);
    LockedStore locked = StoreAccess::lock(store);
    std::vector<OperationSummary> rows;
    auto listed = for_each_row(
        locked.db(),
        "SELECT o.id, o.created_at, o.kind, o.category, o.dest_dir, o.on_stick, o.machine, o.undone_at IS NOT NULL, "
        "(SELECT count(*) FROM documents d WHERE d.operation_id = o.id AND (o.undone_at IS NOT NULL OR "
        "d.removed_at IS NULL)), (SELECT m.value FROM meta m WHERE m.key = ?2 || o.id) "
        "FROM operations o ORDER BY o.id DESC LIMIT ?1",
        {clamped, STOPPED_MOVE_PREFIX}, [&](const Row& row) -> StoreResult<void> {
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
            auto machine = row.text(6);
            if (!machine) return fail(machine);
            auto undone = row.integer(7);
            if (!undone) return fail(undone);
            auto files = row.integer(8);
            if (!files) return fail(files);
            // The subquery gives NULL when the operation has no mark in meta, hence the optional
            // read here and the second test on the inner value below.
            auto stopped_move = row.optional_text(9);
            if (!stopped_move) return fail(stopped_move);
            OperationSummary summary;
            summary.id = *id;
            summary.created_at = std::move(*created_at);
            // Any stored kind other than "move" is listed as a copy.
            summary.kind = *kind == "move" ? OperationKind::Move : OperationKind::Copy;
            summary.category = store::category_from_store(*category);
            summary.on_stick = *on_stick != 0;
            // When the folder can't be resolved on this computer, the row still shows the text as
            // stored.
            const auto resolved = resolve_stored_path(store, *dest_dir, summary.on_stick);
            summary.dest_dir = resolved ? resolved->string() : *dest_dir;
            summary.machine = std::move(*machine);
            summary.undone = *undone != 0;
            // Both bounds are applied in 64 bits before the cast, so nothing wraps.
            summary.files = static_cast<std::uint32_t>(
                std::min<std::int64_t>(std::max<std::int64_t>(*files, 0), std::numeric_limits<std::uint32_t>::max()));
            if (*stopped_move) {
                // A mark that doesn't begin with a number leaves stopped_move_planned unset
                // instead of failing the list.
                std::uint64_t planned = 0;
                const std::string& text = **stopped_move;
                if (std::from_chars(text.data(), text.data() + text.size(), planned).ec == std::errc{})
                    summary.stopped_move_planned = planned;
            }
            rows.push_back(std::move(summary));
            return {};
        });
    if (!listed) return fail(listed);
    return rows;
}

}  // namespace brivo::store
