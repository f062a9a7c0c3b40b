// Reminders in the archive: the ones due in a date range, how far the user was
// told about each, adding one (from the chat or by hand) and deleting one.
// Reminders of tidied documents are written with the tidy-up (history.h).
#pragma once

#include "common/time.h"
#include "store/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::store {

class Store;

// Told levels, only ever raised: 0 not told, 1 told the day before, 2 told on the
// day (once its time had come), 3 told after the date had passed.
struct DueReminder {
    std::int64_t id = 0;
    Date due_date;
    std::optional<TimeOfDay> due_time;   // none: the whole day
    std::string text;
    std::uint8_t told = 0;               // 0..3
    std::optional<std::int64_t> document_id;  // while the linked document is live
    // The linked document's folder, its last two pieces ("Riordinati/fatture").
    std::optional<std::string> folder;
};

enum class ReminderOrigin { Chat, Manual };

// Reminders not deleted and due from `from` to `to` (both "%Y-%m-%d", inclusive),
// by date, time (none first) and id. Rows whose stored date does not read are
// skipped with a warning; a stored time that does not read gives no time.
StoreResult<std::vector<DueReminder>> due_reminders_between(Store& store, std::string_view from,
                                                            std::string_view to);

// Raises the told level (never lowers it); an unknown id changes nothing.
StoreResult<void> mark_reminder_told(Store& store, std::int64_t id, std::uint8_t level);

// Checks the date, then the time ("HH:MM" after trimming; blank or absent: none),
// then the text (1 to 300 characters after trimming); returns the new id.
StoreResult<std::int64_t> insert_reminder(Store& store, std::string_view date,
                                          std::optional<std::string_view> time, std::string_view text,
                                          ReminderOrigin origin);

// A reminder as the reminders page lists it.
struct ReminderRow {
    std::int64_t id = 0;
    std::string due_date;                 // "%Y-%m-%d" as stored
    std::optional<std::string> due_time;  // "%H:%M"; none: the whole day
    std::string text;
    std::string origin;                   // "document", "chat" or "manual"
    std::optional<std::int64_t> document_id;    // while the linked document is live
    std::optional<std::string> document_name;   // its dest_name
};
struct ReminderLists {
    std::vector<ReminderRow> upcoming;  // due from `today` on, soonest first
    std::vector<ReminderRow> recent;    // due in the 30 days before `today`, latest first
};
// Both lists under one hold of the archive, so they see the same state. A `today`
// that is not a real "%Y-%m-%d" date gives the message "Data di oggi non valida.".
StoreResult<ReminderLists> list_reminder_rows(Store& store, std::string_view today);

// Marks the reminder deleted; false when it was already deleted or never existed.
StoreResult<bool> soft_delete_reminder(Store& store, std::int64_t id);

}  // namespace brivo::store
