// Reminder notices: which reminder to tell in this pass, its line, and how it is
// told (a question for a document's reminder, the bubble otherwise).
#include "ask/ask.h"
#include "common/log.h"
#include "common/months.h"
#include "common/runtime.h"
#include "common/utf8.h"
#include "documents/documents.h"
#include "notices/internal/due_step.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"

#include <algorithm>
#include <chrono>

namespace brivo::notices {
namespace {

using namespace std::chrono_literals;

constexpr TextPair kDayAt{"Promemoria delle {}", "Reminder for {}"};
constexpr TextPair kDayAllDay{"Oggi scade", "Due today"};
constexpr TextPair kEveAt{"Domani alle {}", "Tomorrow at {}"};
constexpr TextPair kEveAllDay{"Domani scade", "Due tomorrow"};
constexpr TextPair kLateAt{"Promemoria del {} alle {}", "Reminder for {} at {}"};
constexpr TextPair kLateAllDay{"È scaduto il {}", "Was due on {}"};
constexpr TextPair kOpenDocument{"Apri documento", "Open document"};

constexpr auto kRepeatAfter = 600s;
// The 160 characters of a line less the two of ": ", which reminder_line puts between head and
// text.
constexpr std::size_t kLineRoom = 158;

// "05/03" in Italian, "5 Mar" in English.
std::string short_date(const Date& date) {
    if (ui_language() == UiLanguage::Italian) return fmt::format("{:02}/{:02}", date.day, date.month);
    return fmt::format("{} {}", date.day, month_abbreviation(UiLanguage::English, date.month));
}

std::string head(const store::DueReminder& r, DueNoticeKind kind) {
    const std::optional<std::string> time = r.due_time ? std::optional(format_time(*r.due_time)) : std::nullopt;
    switch (kind) {
        case DueNoticeKind::Day: return time ? fill(kDayAt, *time) : kDayAllDay.str();
        case DueNoticeKind::Eve: return time ? fill(kEveAt, *time) : kEveAllDay.str();
        case DueNoticeKind::Late:
            return time ? fill(kLateAt, short_date(r.due_date), *time) : fill(kLateAllDay, short_date(r.due_date));
    }
    return {};
}

// Eve and Late need level 0, so a reminder told on its eve gets no Late notice, while Day accepts
// levels 0 and 1. A reminder for today at 15:00 gives nothing at 14:59 and Day from 15:00 on;
// without a time it is Day at once.
std::optional<DueNoticeKind> kind_of(const store::DueReminder& r, const DueStepInputs& in) {
    const Date tomorrow = add_days(in.today, 1);
    if (r.due_date == tomorrow && r.told == 0) return DueNoticeKind::Eve;
    if (r.due_date == in.today && r.told < 2 && (!r.due_time || *r.due_time <= in.now)) return DueNoticeKind::Day;
    if (r.due_date < in.today && r.told == 0) return DueNoticeKind::Late;
    return std::nullopt;
}

// An empty time sorts before any set one, and the id settles ties, so the choice does not depend
// on the order of the rows.
bool by_date_time_id(const store::DueReminder& a, const store::DueReminder& b) {
    if (a.due_date != b.due_date) return a.due_date < b.due_date;
    if (a.due_time != b.due_time) return a.due_time < b.due_time;
    return a.id < b.id;
}

// Drops entries whose reminder is no longer due today, then takes out the first
// entry old enough for its repeat (only when the user may be interrupted).
std::optional<std::int64_t> take_repeat(const pet::PetApp& app, Notices& notices,
                                        const std::vector<store::DueReminder>& due, const DueStepInputs& in) {
    const auto now = app.clock->now();
    std::lock_guard lock(notices.unconfirmed.mutex);
    auto& entries = notices.unconfirmed.entries;
    // Runs before the test for interrupting, so entries are dropped even while the user is away. A
    // reminder missing from `due`, or moved to another date, loses its repeat.
    std::erase_if(entries, [&](const auto& entry) {
        return std::ranges::none_of(due, [&](const store::DueReminder& r) {
            return r.id == entry.first && r.due_date == in.today;
        });
    });
    if (!in.can || in.idle >= kPresentIdleSecs || entries.empty()) return std::nullopt;
    // Entries are appended, so the search starts from the one added first. At most one is taken
    // per call; others old enough wait for a later pass.
    const auto old = std::ranges::find_if(entries, [&](const auto& entry) { return now - entry.second >= kRepeatAfter; });
    if (old == entries.end()) return std::nullopt;
    // Copied before the erase, which invalidates the iterator. Taking the entry out under the lock
    // means it is repeated once.
    const std::int64_t id = old->first;
    entries.erase(old);
    return id;
}

}  // namespace

// With the head "Due today" (9) and the suffix " (Bills)" (8) the text has 158 - 17 = 141
// characters. A longer one keeps 140 plus the ellipsis, and the line is 9 + 2 + 141 + 8 = 160.
std::string reminder_line(const store::DueReminder& reminder, DueNoticeKind kind) {
    const std::string first = head(reminder, kind);
    const std::string suffix = reminder.folder ? fmt::format(" ({})", *reminder.folder) : std::string();
    const std::size_t taken = utf8::count_chars(first) + utf8::count_chars(suffix);
    // The sizes are unsigned, so the subtraction is made only when it cannot wrap.
    const std::size_t room = taken >= kLineRoom ? 0 : kLineRoom - taken;
    std::string text(utf8::trim(reminder.text));
    if (utf8::count_chars(text) > room) {
        // With no room the text becomes the ellipsis alone, and room - 1 is never computed from
        // zero. Head and folder are not cut, so such a line can pass 160.
        text = room == 0 ? std::string("…") : std::string(utf8::first_chars(text, room - 1)) + "…";
    }
    return fmt::format("{}: {}{}", first, text, suffix);
}

void reminder_notice(const pet::PetApp& app, core::AppState& state, Notices& notices, const store::DueReminder& reminder,
                     DueNoticeKind kind, bool remember) {
    const std::string line = reminder_line(reminder, kind);
    log_info(kNoticesLog, "scadenza {} ({})", reminder.id, kind_name(kind));
    pet::play_sound(app, pet::Sound::Reminder);
    const auto generation = pet::set_pet_anim(app, pet::Anim::Talk, pet::Facing::Keep, std::nullopt);
    pet::return_to_idle_later(app, generation, 2500);
    if (reminder.document_id) {
        // Line, id and document are copied because `reminder` belongs to the caller and may be
        // gone when the task runs. The three references rely on objects that live for the whole
        // run.
        spawn([&app, &state, &notices, line, id = reminder.id, remember, document = *reminder.document_id] {
            reminder_notice_task(app, state, notices, line, id, remember, document);
        });
        return;
    }
    // The bubble brings back no answer, so the notice is recorded as unconfirmed at once when
    // `remember` is set.
    pet::speak_unless_chat(app, line, pet::BubbleMood::Info, 12000, std::nullopt);
    push_notice(app, notices, reminder.id, remember);
}

void reminder_notice_task(const pet::PetApp& app, core::AppState& state, Notices& notices, const std::string& text,
                          std::int64_t reminder_id, bool repeat, std::int64_t document_id) {
    auto answer = ask::ask(app, text, {ask::ask_button("open", kOpenDocument.str()), ask::ask_button("no", "Ok")});
    // When the question cannot be asked, the same line goes to the bubble, so the reminder is
    // still told, and it is queued like any bubble notice.
    if (!answer) {
        log_warn(kNoticesLog, "scadenza {}: {}", reminder_id, answer.error());
        pet::speak_unless_chat(app, text, pet::BubbleMood::Info, 12000, std::nullopt);
        push_notice(app, notices, reminder_id, repeat);
        return;
    }
    // No error but no choice either: the notice counts as unconfirmed.
    if (!*answer) {
        push_notice(app, notices, reminder_id, repeat);
        return;
    }
    // Either button confirms the notice, so from here on nothing is queued for a repeat, not even
    // when the document fails to open.
    if (**answer != "open") return;
    if (auto opened = documents::open_document_by_id(app, state, document_id); !opened) {
        pet::say(app, opened.error(), pet::BubbleMood::Error, 6000);
    }
}

namespace detail {

void due_reminder_step(const pet::PetApp& app, core::AppState& state, Notices& notices, const DueStepInputs& in) {
    store::Store& store = *state.store;
    // Late notices reach back 30 days; tomorrow is included for the Eve notices.
    auto due = store::due_reminders_between(store, format_date(add_days(in.today, -30)), format_date(add_days(in.today, 1)));
    if (!due) {
        log_warn(kNoticesLog, "scadenze: {}", store::display_store_error(due.error()));
        return;
    }
    // A repeat goes before any new notice and is not held back by `from`; take_repeat itself
    // checks that the user is present and may be interrupted.
    if (auto repeat = take_repeat(app, notices, *due, in)) {
        const auto it = std::ranges::find_if(*due, [&](const store::DueReminder& r) { return r.id == *repeat; });
        if (it != due->end()) {
            log_info(kNoticesLog, "scadenza {} ripetuta: non confermata", *repeat);
            // `remember` is false, so a repeat left unconfirmed is not queued again.
            reminder_notice(app, state, notices, *it, DueNoticeKind::Day, false);
            return;
        }
    }
    if (!in.can || in.now < in.from || in.idle >= kPresentIdleSecs) return;
    std::optional<std::pair<store::DueReminder, DueNoticeKind>> first;
    for (const auto& r : *due) {
        const auto kind = kind_of(r, in);
        // Keeps the smallest by date, time and id: a late reminder from yesterday goes before one
        // of today. The others keep their level and wait for later passes.
        if (kind && (!first || by_date_time_id(r, first->first))) first.emplace(r, *kind);
    }
    if (!first) return;
    const auto& [reminder, kind] = *first;
    // Marked before it is told. If the mark fails nothing is said, since an unrecorded notice
    // would come back at the next pass.
    if (auto marked = store::mark_reminder_told(store, reminder.id, static_cast<std::uint8_t>(kind)); !marked) {
        log_warn(kNoticesLog, "scadenza {}: {}", reminder.id, store::display_store_error(marked.error()));
        return;
    }
    // Only Day notices are remembered, because take_repeat drops entries whose reminder is not due
    // today.
    reminder_notice(app, state, notices, reminder, kind, kind == DueNoticeKind::Day);
}

}  // namespace detail
}  // namespace brivo::notices
