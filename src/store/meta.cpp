#include "store/meta.h"

#include "store/internal/sqlite.h"

namespace brivo::store {
namespace {
constexpr std::string_view LAST_BRIEF_KEY = "last_brief";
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
    if (!*found) return std::optional<std::string>();
    auto value = statement->row().text(0);
    if (!value) return fail(value);
    return std::optional<std::string>(std::move(*value));
}

}  // namespace brivo::store
