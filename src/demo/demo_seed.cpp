// The sample reminders and notes, added to the demo's fresh archive.
#include "demo/demo.h"

#include "common/log.h"
#include "store/notes.h"
#include "store/reminders.h"

namespace brivo::demo {

namespace {
constexpr const char* kLog = "brivo_lib::demo";
}  // namespace

void seed_demo_reminders(store::Store& store, UiLanguage language, const Date& today) {
    for (const DemoReminder& reminder : demo_reminders(language)) {
        // The offset is applied to the date, not to its day number, so it crosses month ends: 3
        // days after 30 January is 2 February.
        const std::string due = format_date(add_days(today, reminder.day_offset));
        auto added = insert_reminder(store, due, reminder.time, reminder.text, store::ReminderOrigin::Manual);
        // The loop goes on after a failure: each insert stands alone, so one refused reminder
        // costs neither the others nor the notes.
        if (!added) log_warn(kLog, "demo: scadenza non aggiunta: {}", store::display_store_error(added.error()));
    }
    for (const std::string& note : demo_notes(language)) {
        auto added = insert_note(store, note);
        if (!added) log_warn(kLog, "demo: nota non aggiunta: {}", display_store_error(added.error()));
    }
}

}  // namespace brivo::demo
