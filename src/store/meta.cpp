/*
 * Keeps small facts as text rows in the meta table: the date of the last brief under one fixed
 * key, and stop notices under a shared key prefix. Each store operation holds the store's lock
 * until it returns. Notices are written by upsert, listed by a key range and deleted singly;
 * callers see their keys without the prefix, which is added on the way in and cut off on the way
 * out.
 */
#include "store/meta.h"

#include "store/internal/sqlite.h"
#include "store/internal/stopped_move_sql.h"

namespace brivo::store {
namespace {
constexpr std::string_view LAST_BRIEF_KEY = "last_brief";
constexpr std::string_view STOP_NOTICE_PREFIX = "stop_notice:";

std::string stop_notice_key(std::string_view key) { return std::string(STOP_NOTICE_PREFIX) + std::string(key); }
}  // namespace

StoreResult<void> set_last_brief(Store& store, std::string_view date) {
    LockedStore locked = StoreAccess::lock(store);
    return execute(locked.db(),
                   "INSERT INTO meta(key, value) VALUES (?1, ?2) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   {LAST_BRIEF_KEY, date});
}

StoreResult<std::optional<std::string>> last_brief(Store& store) {
    LockedStore locked = StoreAccess::lock(store);
    auto statement = Statement::prepare(locked.db(), "SELECT value FROM meta WHERE key = ?1");
    if (!statement) return fail(statement);
    if (auto bound = statement->bind({LAST_BRIEF_KEY}); !bound) return fail(bound);
    auto found = statement->step();
    if (!found) return fail(found);
    // No row is a success with an empty optional, so callers can tell a brief never recorded from
    // a failed read.
    if (!*found) return std::optional<std::string>();
    auto value = statement->row().text(0);
    if (!value) return fail(value);
    return std::optional<std::string>(std::move(*value));
}

StoreResult<void> keep_stop_notice(Store& store, std::string_view key, std::string_view value,
                                   const std::optional<StoppedMove>& stopped_move) {
    constexpr std::string_view kKeep =
        "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
    LockedStore locked = StoreAccess::lock(store);
    // The notice and the mark of the stopped move are kept together or not at all: when the second
    // write fails, the return destroys the open transaction, which rolls back the first.
    auto transaction = Transaction::begin_durable(locked.db());
    if (!transaction) return std::unexpected(transaction.error());
    if (auto kept = execute(locked.db(), kKeep, {std::string_view(stop_notice_key(key)), value}); !kept) return kept;
    if (stopped_move) {
        const std::string mark = stopped_move_key(stopped_move->operation);
        // The planned count goes in as decimal text, so 12 is bound as "12".
        const std::string planned = std::to_string(stopped_move->planned);
        if (auto marked = execute(locked.db(), kKeep, {std::string_view(mark), std::string_view(planned)}); !marked)
            return marked;
    }
    return transaction->commit();
}

StoreResult<std::vector<std::pair<std::string, std::string>>> stop_notices(Store& store) {
    LockedStore locked = StoreAccess::lock(store);
    std::vector<std::pair<std::string, std::string>> notices;
    // Keys are compared as text: the prefix's range, "stop_notice:" up to "stop_notice;".
    std::string end(STOP_NOTICE_PREFIX);
    // Raising the last character from ':' to ';' gives an exclusive upper bound for the keys with
    // this prefix, and derives it from the constant so the two stay in step.
    end.back() = static_cast<char>(end.back() + 1);
    auto read = for_each_row(locked.db(), "SELECT key, value FROM meta WHERE key >= ?1 AND key < ?2 ORDER BY key",
                             {STOP_NOTICE_PREFIX, std::string_view(end)}, [&](const Row& row) -> StoreResult<void> {
                                 auto key = row.text(0);
                                 if (!key) return fail(key);
                                 auto value = row.text(1);
                                 if (!value) return fail(value);
                                 notices.emplace_back(key->substr(STOP_NOTICE_PREFIX.size()), std::move(*value));
                                 return {};
                             });
    // After an error the notices gathered so far are dropped; callers get the full list or none.
    if (!read) return fail(read);
    return notices;
}

StoreResult<void> forget_stop_notice(Store& store, std::string_view key) {
    LockedStore locked = StoreAccess::lock(store);
    // Deleting a key that is not there succeeds too. A stopped-move mark saved along with the
    // notice stays.
    return execute(locked.db(), "DELETE FROM meta WHERE key = ?1", {std::string_view(stop_notice_key(key))});
}

}  // namespace brivo::store
