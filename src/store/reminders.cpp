/*
 * Reads the reminders due in a date range, records how far each was told, and adds or deletes
 * single ones. Dates, times and texts are checked before the store is locked, so bad input never
 * reaches the database. Deleting only stamps deleted_at; the range query passes over stamped rows,
 * which stay in the table.
 */
#include "store/reminders.h"

#include "common/log.h"
#include "store/internal/log_target.h"
#include "common/text.h"
#include "common/utf8.h"
#include "store/internal/checks.h"
#include "store/internal/split.h"
#include "store/internal/sqlite.h"

#include <algorithm>

namespace brivo::store {
namespace {

constexpr std::size_t REMINDER_MAX_CHARS = 300;

// The destination folder's last two pieces, split at "/" and "\".
std::optional<std::string> folder_label(std::string_view dest_dir) {
    // For example "C:\Docs\Riordinati\fatture" gives "Riordinati/fatture", joined with "/"
    // whichever separator was stored; a path of one piece gives that piece alone.
    const auto pieces = split_pieces(dest_dir, "/\\");
    if (pieces.empty()) return std::nullopt;
    if (pieces.size() == 1) return std::string(pieces.back());
    return fmt::format("{}/{}", pieces[pieces.size() - 2], pieces.back());
}

std::optional<TimeOfDay> read_time(const std::optional<std::string>& text) {
    // An absent time and one that doesn't parse both end as none, so the reminder then counts for
    // the whole day.
    if (!text) return std::nullopt;
    return parse_time(*text);  // exactly "HH:MM"
}

// One row of the due-reminders query; none when its date does not read.
StoreResult<std::optional<DueReminder>> read_due_row(const Row& row) {
    auto id = row.integer(0);
    if (!id) return fail(id);
    auto date_text = row.text(1);
    if (!date_text) return fail(date_text);
    auto time_text = row.optional_text(2);
    if (!time_text) return fail(time_text);
    auto text = row.text(3);
    if (!text) return fail(text);
    auto told = row.integer(4);
    if (!told) return fail(told);
    auto document_id = row.optional_integer(5);
    if (!document_id) return fail(document_id);
    auto dest_dir = row.optional_text(6);
    if (!dest_dir) return fail(dest_dir);

    // Unlike the column errors above, which end the whole read, a bad date yields an empty
    // optional inside a success: the caller drops this row and goes on with the next.
    auto date = parse_date(*date_text);
    if (!date) {
        log_warn(STORE_LOG_TARGET, "scadenza {} con data non valida: {}", *id, *date_text);
        return std::optional<DueReminder>();
    }
    DueReminder reminder;
    reminder.id = *id;
    reminder.due_date = *date;
    reminder.due_time = read_time(*time_text);
    reminder.text = std::move(*text);
    // Clamped before it is narrowed: a stored 256 becomes 3, where the cast alone would turn it
    // into 0, not told.
    reminder.told = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*told, 0, 3));
    reminder.document_id = *document_id;
    // The operation is joined through the live document, so a removed document leaves both the id
    // and the folder empty.
    if (reminder.document_id && *dest_dir) reminder.folder = folder_label(**dest_dir);
    return std::optional<DueReminder>(std::move(reminder));
}

}  // namespace

StoreResult<std::vector<DueReminder>> due_reminders_between(Store& store, std::string_view from,
                                                            std::string_view to) {
    // The query compares dates as text, which follows the calendar only when both ends have the
    // fixed "%Y-%m-%d" form. A range whose start is after its end matches nothing.
    if (auto checked = check_date(from); !checked) return fail(checked);
    if (auto checked = check_date(to); !checked) return fail(checked);
    std::vector<DueReminder> reminders;
    LockedStore locked = StoreAccess::lock(store);
    auto read = for_each_row(
        locked.db(),
        "SELECT r.id, r.due_date, r.due_time, r.text, r.told, d.id, o.dest_dir FROM reminders r "
        "LEFT JOIN documents d ON d.id = r.document_id AND d.removed_at IS NULL "
        "LEFT JOIN operations o ON o.id = d.operation_id "
        "WHERE r.deleted_at IS NULL AND r.due_date BETWEEN ?1 AND ?2 "
        "ORDER BY r.due_date, coalesce(r.due_time, ''), r.id",
        {from, to}, [&](const Row& row) -> StoreResult<void> {
            auto reminder = read_due_row(row);
            if (!reminder) return fail(reminder);
            if (*reminder) reminders.push_back(std::move(**reminder));
            return {};
        });
    if (!read) return fail(read);
    return reminders;
}

StoreResult<void> mark_reminder_told(Store& store, std::int64_t id, std::uint8_t level) {
    LockedStore locked = StoreAccess::lock(store);
    // The comparison is made inside the UPDATE, so no earlier read is needed: level 1 on a
    // reminder already at 2 leaves 2.
    return execute(locked.db(), "UPDATE reminders SET told = max(told, ?2) WHERE id = ?1",
                   {id, std::int64_t{level}});
}

StoreResult<std::int64_t> insert_reminder(Store& store, std::string_view date,
                                          std::optional<std::string_view> time, std::string_view text,
                                          ReminderOrigin origin) {
    constexpr TextPair BAD_TIME{"L'ora non è valida.", "The time isn't valid."};
    constexpr TextPair BAD_TEXT{"Il testo deve avere da 1 a 300 caratteri.",
                                "The text must be 1 to 300 characters long."};
    if (auto checked = check_date(date); !checked) return fail(checked);
    // A view into the caller's text, not a copy, so it is good only during this call. " 09:30 " is
    // stored as "09:30"; a blank time leaves this empty and is stored as NULL, which the queries
    // sort ahead of any time.
    std::optional<std::string_view> stored_time;
    if (time) {
        std::string_view trimmed = utf8::trim(*time);
        if (!trimmed.empty()) {
            if (!parse_time(trimmed)) {
                return std::unexpected(StoreError::message(BAD_TIME.str()));
            }
            stored_time = trimmed;
        }
    }
    std::string_view trimmed_text = utf8::trim(text);
    std::size_t length = utf8::count_chars(trimmed_text);
    if (length < 1 || length > REMINDER_MAX_CHARS) return std::unexpected(StoreError::message(BAD_TEXT.str()));

    LockedStore locked = StoreAccess::lock(store);
    // document_id is left out and stays NULL, and the unique index on reminders covers only rows
    // with a document. The same date and text can therefore be added twice, each with its own id.
    auto inserted = execute(locked.db(),
                            "INSERT INTO reminders(due_date, due_time, text, origin) VALUES (?1, ?2, ?3, ?4)",
                            {date, stored_time ? SqlParam(*stored_time) : SqlParam(nullptr), trimmed_text,
                             std::string_view(origin == ReminderOrigin::Chat ? "chat" : "manual")});
    if (!inserted) return fail(inserted);
    return sqlite3_last_insert_rowid(locked.db());
}

StoreResult<bool> soft_delete_reminder(Store& store, std::int64_t id) {
    LockedStore locked = StoreAccess::lock(store);
    // The test on deleted_at keeps the time of the first deletion and makes a second call change
    // no row, which is what gives false. The unique index doesn't look at deleted_at, so a deleted
    // reminder of a document still holds its document, date and text there.
    auto updated = execute(locked.db(),
                           "UPDATE reminders SET deleted_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
                           "WHERE id = ?1 AND deleted_at IS NULL",
                           {id});
    if (!updated) return fail(updated);
    return changed_rows(locked.db()) > 0;
}

}  // namespace brivo::store
