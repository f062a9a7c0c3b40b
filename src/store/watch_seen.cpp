/*
 * Records and looks up what was decided about files in the watched folder, with the path as the
 * key of each row. Sizes are checked before the lock is taken, so a refused size leaves the
 * archive untouched. Lookups and single decisions run one statement, while the two list operations
 * share for_each_file and differ only in the SQL they pass, whose conditions decide which rows may
 * change.
 */
#include "store/watch_seen.h"

#include "common/text.h"
#include "common/utf8.h"
#include "store/internal/sqlite.h"
#include "store/internal/watch_seen_sql.h"
#include "store/stored_path.h"

#include <limits>
#include <string>

namespace brivo::store {
namespace {

constexpr TextPair kInvalidSize{"Dimensione del file non valida.", "Invalid file size."};

// The insert leaves seen_at to the table, but a conflict keeps the existing row, so the update has
// to renew the time itself.
constexpr std::string_view kDecision =
    "INSERT INTO watch_seen(path, size, mtime, decision) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(path) DO UPDATE "
    "SET size = excluded.size, mtime = excluded.mtime, decision = excluded.decision, "
    "seen_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime')";
// Size and mtime must match as well as the path, so an acceptance given for an earlier content is
// not turned into a refusal of the new one. A file without a matching row changes nothing and is
// no error.
constexpr std::string_view kCancelled =
    "UPDATE watch_seen SET decision = 'declined', seen_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
    "WHERE path = ?1 AND size = ?2 AND mtime = ?3 AND decision = 'accepted'";
// The final WHERE protects earlier decisions. A row with size 10, mtime 100 and 'asked' is left
// alone when the same values arrive, but becomes 'baseline' when the size is now 12. Without it,
// every start of watching would settle the files still open.
constexpr std::string_view kBaseline =
    "INSERT INTO watch_seen(path, size, mtime, decision) VALUES (?1, ?2, ?3, 'baseline') ON CONFLICT(path) DO "
    "UPDATE SET size = excluded.size, mtime = excluded.mtime, decision = 'baseline', "
    "seen_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
    "WHERE watch_seen.size <> excluded.size OR watch_seen.mtime <> excluded.mtime";

// SQLite integers are signed 64-bit: 2^63 - 1 is the largest size accepted, and 2^63 would turn
// negative in the cast.
StoreResult<std::int64_t> stored_size(std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(StoreError::message(kInvalidSize.str()));
    return static_cast<std::int64_t>(size);
}

// Rows are found by exact text, so lookups and writes must both go through this conversion.
std::string path_text(const std::filesystem::path& path) {
    return utf8::lossy(path.native());
}

}  // namespace

// The SQL constants above spell some of these texts out as literals; a change here has to be made
// there too.
std::string_view decision_text(WatchSeenDecision decision) {
    switch (decision) {
        case WatchSeenDecision::Baseline: return "baseline";
        case WatchSeenDecision::Asked: return "asked";
        case WatchSeenDecision::Accepted: return "accepted";
        case WatchSeenDecision::Declined: return "declined";
        case WatchSeenDecision::Tidied: return "tidied";
    }
    // Reached only by a value outside the enumerators; "asked" keeps such a file open instead of
    // settling it.
    return "asked";
}

StoreResult<WatchSeenState> watch_seen_state(Store& store, const std::filesystem::path& path, std::uint64_t size,
                                             std::int64_t mtime) {
    auto stored = stored_size(size);
    if (!stored) return fail(stored);
    const std::string text = path_text(path);
    // The path is bound in two forms: the whole text, as the rows written here hold it, and the
    // root-relative text with its flag, the form made by stored_path_text. Both strings are bound
    // as views and declared before the statement, so they outlive it.
    const StoredPath source = stored_path_text(store.stick_root(), path);
    LockedStore locked = StoreAccess::lock(store);
    auto statement = Statement::prepare(locked.db(), WATCH_SEEN_LOOKUP_SQL);
    if (!statement) return fail(statement);
    if (auto bound = statement->bind({std::string_view(text), *stored, mtime, std::string_view(source.text),
                                      std::int64_t{source.on_stick ? 1 : 0}});
        !bound)
        return fail(bound);
    auto found = statement->step();
    if (!found) return fail(found);
    // No row and a row holding 0 are different answers: the first means the file was never
    // recorded in this state, the second that it is still open.
    if (!*found) return WatchSeenState::Unknown;
    auto settled = statement->row().integer(0);
    if (!settled) return fail(settled);
    return *settled != 0 ? WatchSeenState::Settled : WatchSeenState::Open;
}

StoreResult<void> insert_watch_seen(Store& store, const std::filesystem::path& path, std::uint64_t size,
                                    std::int64_t mtime, WatchSeenDecision decision) {
    auto stored = stored_size(size);
    if (!stored) return fail(stored);
    const std::string text = path_text(path);
    LockedStore locked = StoreAccess::lock(store);
    return execute(locked.db(), kDecision, {std::string_view(text), *stored, mtime, decision_text(decision)});
}

namespace {

// Runs `sql` (?1 path, ?2 size, ?3 mtime) for every file, in one transaction.
StoreResult<void> for_each_file(Store& store, std::span<const SeenFile> files, std::string_view sql) {
    // A first pass over all sizes, so that one bad file refuses the whole list before the
    // transaction begins. It also makes the plain cast in the second loop fit.
    for (const SeenFile& file : files) {
        if (auto stored = stored_size(file.size); !stored) return fail(stored);
    }
    LockedStore locked = StoreAccess::lock(store);
    auto transaction = Transaction::begin(locked.db());
    if (!transaction) return fail(transaction);
    // Prepared once and bound anew for each file. Commit is reached only after every file has run;
    // an error returns earlier and leaves the transaction uncommitted.
    auto statement = Statement::prepare(locked.db(), sql);
    if (!statement) return fail(statement);
    for (const SeenFile& file : files) {
        const std::string text = path_text(file.path);
        if (auto bound = statement->bind({std::string_view(text), static_cast<std::int64_t>(file.size), file.mtime});
            !bound)
            return fail(bound);
        if (auto ran = statement->run(); !ran) return fail(ran);
    }
    return transaction->commit();
}

}  // namespace

StoreResult<void> settle_cancelled_watch_files(Store& store, std::span<const SeenFile> files) {
    return for_each_file(store, files, kCancelled);
}

StoreResult<void> insert_watch_baseline(Store& store, std::span<const SeenFile> files) {
    return for_each_file(store, files, kBaseline);
}

}  // namespace brivo::store
