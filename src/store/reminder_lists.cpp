// The reminders page's two lists.
#include "common/text.h"
#include "store/internal/sqlite.h"
#include "store/reminders.h"

namespace brivo::store {
namespace {

constexpr TextPair kTodayNotValid{"Data di oggi non valida.", "Today's date isn't valid."};

// The statement stops inside its WHERE, so each tail must go on with AND. The test on removed_at
// sits in the join and not in the WHERE: a reminder whose document was removed is still listed,
// with a null document id and name.
constexpr std::string_view kBase =
    "SELECT r.id, r.due_date, r.due_time, r.text, r.origin, d.id, d.dest_name FROM reminders r "
    "LEFT JOIN documents d ON d.id = r.document_id AND d.removed_at IS NULL WHERE r.deleted_at IS NULL";
constexpr std::string_view kUpcoming = " AND r.due_date >= ?1 ORDER BY r.due_date, coalesce(r.due_time, ''), r.id";
// Exact reverse of the upcoming order, so a reminder with no time comes first on its day there and
// last on its day here.
constexpr std::string_view kRecent =
    " AND r.due_date < ?1 AND r.due_date >= ?2 ORDER BY r.due_date DESC, coalesce(r.due_time, '') DESC, r.id DESC";

// Columns are read by position, so the order here must match the SELECT in kBase. A column of the
// wrong type fails the whole list, not just this row.
StoreResult<ReminderRow> read_row(const Row& row) {
    ReminderRow out;
    auto id = row.integer(0);
    if (!id) return fail(id);
    auto date = row.text(1);
    if (!date) return fail(date);
    auto time = row.optional_text(2);
    if (!time) return fail(time);
    auto text = row.text(3);
    if (!text) return fail(text);
    auto origin = row.text(4);
    if (!origin) return fail(origin);
    auto document_id = row.optional_integer(5);
    if (!document_id) return fail(document_id);
    auto document_name = row.optional_text(6);
    if (!document_name) return fail(document_name);
    out.id = *id;
    out.due_date = std::move(*date);
    out.due_time = std::move(*time);
    out.text = std::move(*text);
    const bool known = *origin == "document" || *origin == "chat" || *origin == "manual";
    out.origin = known ? std::move(*origin) : std::string("manual");
    out.document_id = *document_id;
    if (out.document_id) out.document_name = std::move(*document_name);
    return out;
}

StoreResult<void> read_into(sqlite3* db, std::string_view tail, std::initializer_list<SqlParam> params,
                            std::vector<ReminderRow>& rows) {
    const std::string sql = std::string(kBase) + std::string(tail);
    // The tail is one of the constants above, while the dates are bound as parameters and never
    // pasted into the SQL.
    return for_each_row(db, sql, params, [&](const Row& row) -> StoreResult<void> {
        auto read = read_row(row);
        if (!read) return fail(read);
        rows.push_back(std::move(*read));
        return {};
    });
}

}  // namespace

StoreResult<ReminderLists> list_reminder_rows(Store& store, std::string_view today) {
    const auto day = parse_date(today);
    if (!day) return std::unexpected(StoreError::message(kTodayNotValid.str()));
    // For today 2024-03-15 the window opens on 2024-02-14. That day is included and today is not,
    // since today belongs to the upcoming list, so no reminder is in both. The dates are compared
    // as text, which sorts like the calendar in this fixed form.
    const std::string window_start = format_date(add_days(*day, -30));
    ReminderLists lists;
    LockedStore locked = StoreAccess::lock(store);
    if (auto read = read_into(locked.db(), kUpcoming, {today}, lists.upcoming); !read) return fail(read);
    if (auto read = read_into(locked.db(), kRecent, {today, std::string_view(window_start)}, lists.recent); !read) {
        return fail(read);
    }
    return lists;
}

}  // namespace brivo::store
