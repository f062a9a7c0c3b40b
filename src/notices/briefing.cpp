// The notices job's pass and the morning briefing.
#include "ask/ask.h"
#include "common/log.h"
#include "common/time.h"
#include "common/utf8.h"
#include "notices/internal/due_step.h"
#include "notices/notices.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"
#include "store/meta.h"
#include "store/summaries.h"

#include <algorithm>

namespace brivo::notices {
namespace {

constexpr TextPair kToday{"Oggi", "Today"};
constexpr TextPair kTomorrow{"Domani", "Tomorrow"};
constexpr TextPair kAt{"{} alle {}", "{} at {}"};
constexpr TextPair kAnd{"e", "and"};
constexpr TextPair kOneMore{"{} e un'altra", "{} and 1 more"};
constexpr TextPair kMore{"{} e altre {}", "{} and {} more"};
constexpr TextPair kTidiedOne{"La settimana scorsa ho riordinato 1 documento.", "Last week I tidied up 1 document."};
constexpr TextPair kTidiedMany{"La settimana scorsa ho riordinato {} documenti.", "Last week I tidied up {} documents."};
constexpr TextPair kGoodMorning{"Buongiorno. {}", "Good morning. {}"};

// Four hours. A previous pass with this many idle seconds or more, followed by a pass below
// kPresentIdleSecs, reads as the user coming back.
constexpr std::uint64_t kAwayIdleSecs = 14400;

// `more` counts the candidates beyond the listed ones. They are only mentioned as a number, and
// brief_marks leaves their told level alone.
struct Group {
    std::vector<store::DueReminder> listed;
    std::size_t more = 0;
};

// The group's reminders still to tell, without a time first, then by id; three listed.
Group candidates(const std::vector<store::DueReminder>& reminders, std::uint8_t threshold) {
    Group group;
    for (const auto& r : reminders) {
        // With threshold 2 a reminder told on its eve (level 1) still enters today's group; with
        // threshold 1 it stays out of tomorrow's.
        if (r.told < threshold) group.listed.push_back(r);
    }
    std::ranges::stable_sort(group.listed, [](const store::DueReminder& a, const store::DueReminder& b) {
        // An empty optional compares less than any time, which is what puts the reminders without
        // a time first.
        if (a.due_time != b.due_time) return a.due_time < b.due_time;
        return a.id < b.id;
    });
    if (group.listed.size() > 3) {
        // Counted before the resize, which would lose the number: five candidates give `more` 2
        // and three listed.
        group.more = group.listed.size() - 3;
        group.listed.resize(3);
    }
    return group;
}

// A text over 50 characters keeps 49 and gains the ellipsis, so it is 50 long. The time is added
// after the cut and so is never shortened away.
std::string item(const store::DueReminder& r) {
    std::string text(utf8::trim(r.text));
    if (utf8::count_chars(text) > 50) text = std::string(utf8::first_chars(text, 49)) + "…";
    if (r.due_time) return fill(kAt, text, format_time(*r.due_time));
    return text;
}

// Joins the half-open range from..to with commas; an empty range gives an empty string.
std::string joined(const std::vector<std::string>& items, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += ", ";
        out += items[i];
    }
    return out;
}

// Three candidates give "Today: a, b and c.", four "Today: a, b, c and 1 more.", five "Today: a,
// b, c and 2 more.". An empty group gives no sentence, so its label is never spoken alone.
std::optional<std::string> group_sentence(const Group& group, const TextPair& label) {
    if (group.listed.empty()) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& r : group.listed) items.push_back(item(r));
    std::string list;
    if (group.more == 0) {
        list = items.size() == 1 ? items[0]
                                 : fmt::format("{} {} {}", joined(items, 0, items.size() - 1), kAnd.str(), items.back());
    } else if (group.more == 1) {
        list = fill(kOneMore, joined(items, 0, items.size()));
    } else {
        list = fill(kMore, joined(items, 0, items.size()), group.more);
    }
    return fmt::format("{}: {}.", label.str(), list);
}

// 55 ms per character plus 2500, held between 4 and 20 seconds: 100 characters stay for 8000 ms,
// 27 or fewer get the minimum, 319 or more the maximum.
std::uint64_t brief_lifetime_ms(std::string_view text) {
    const std::uint64_t ms = 55 * utf8::count_chars(text) + 2500;
    return std::clamp<std::uint64_t>(ms, 4000, 20000);
}

// The briefing's own steps; false when the reminders could not be read (nothing
// recorded, the next pass tries again).
bool give_briefing(const pet::PetApp& app, store::Store& store, Notices& notices, const Date& today) {
    const std::string today_text = format_date(today);
    const std::string tomorrow_text = format_date(add_days(today, 1));
    auto due = store::due_reminders_between(store, today_text, tomorrow_text);
    if (!due) {
        log_warn(kNoticesLog, "briefing: {}: riprovo al prossimo giro", store::display_store_error(due.error()));
        return false;
    }
    std::vector<store::DueReminder> todays, tomorrows;
    // Whatever is not dated today goes to tomorrow's list, which relies on the query range
    // covering just these two days.
    for (auto& r : *due) (r.due_date == today ? todays : tomorrows).push_back(std::move(r));
    std::optional<std::uint32_t> count;
    // From a Monday, minus 7 to minus 1 is the previous Monday to Sunday: on the 15th it counts
    // the 8th to the 14th. If the count fails, the briefing goes on without that sentence.
    if (iso_weekday(today) == 1) {
        auto counted = store::count_tidied_between(store, format_date(add_days(today, -7)), format_date(add_days(today, -1)));
        if (counted) count = *counted;
    }
    const auto text = brief_text(todays, tomorrows, count);
    if (!text) {
        log_info(kNoticesLog, "briefing: niente da dire");
    } else {
        // brief_marks picks from the same two lists as brief_text, so only reminders actually read
        // out are marked. A failed mark is logged and the briefing is still spoken; that reminder
        // keeps its old level and may be told again.
        for (const auto& [id, kind] : brief_marks(todays, tomorrows)) {
            if (auto marked = store::mark_reminder_told(store, id, static_cast<std::uint8_t>(kind)); !marked) {
                log_warn(kNoticesLog, "briefing, scadenza {}: {}", id, store::display_store_error(marked.error()));
            }
        }
        log_info(kNoticesLog, "briefing detto ({} caratteri)", utf8::count_chars(*text));
        const auto generation = pet::set_pet_anim(app, pet::Anim::Talk, pet::Facing::Keep, std::nullopt);
        pet::return_to_idle_later(app, generation, 2500);
        pet::speak_unless_chat(app, *text, pet::BubbleMood::Info, brief_lifetime_ms(*text), std::nullopt);
    }
    {
        // Reached also when there was nothing to say, so a quiet morning counts as briefed and
        // later passes go on to the due reminders.
        std::lock_guard lock(notices.presence.mutex);
        notices.presence.first_brief_pending = false;
    }
    if (auto recorded = store::set_last_brief(store, today_text); !recorded) {
        log_warn(kNoticesLog, "briefing: {}", store::display_store_error(recorded.error()));
    }
    return true;
}

// A date that cannot be read, is absent or does not parse counts as not briefed.
bool briefed_today(store::Store& store, const Date& today) {
    auto stored = last_brief(store);
    if (!stored || !*stored) return false;
    const auto day = parse_date(**stored);
    return day && *day == today;
}

}  // namespace

std::optional<std::string> brief_text(const std::vector<store::DueReminder>& today, const std::vector<store::DueReminder>& tomorrow,
                                      std::optional<std::uint32_t> tidied_last_week) {
    std::vector<std::string> sentences;
    if (auto s = group_sentence(candidates(today, 2), kToday)) sentences.push_back(std::move(*s));
    if (auto s = group_sentence(candidates(tomorrow, 1), kTomorrow)) sentences.push_back(std::move(*s));
    // An empty optional is not equal to 1, and neither a missing count nor 0 adds a sentence.
    if (tidied_last_week == 1u) {
        sentences.push_back(kTidiedOne.str());
    } else if (tidied_last_week && *tidied_last_week >= 2) {
        sentences.push_back(fill(kTidiedMany, *tidied_last_week));
    }
    if (sentences.empty()) return std::nullopt;
    std::string all = sentences[0];
    for (std::size_t i = 1; i < sentences.size(); ++i) all += " " + sentences[i];
    return fill(kGoodMorning, all);
}

std::vector<std::pair<std::int64_t, DueNoticeKind>> brief_marks(const std::vector<store::DueReminder>& today,
                                                                const std::vector<store::DueReminder>& tomorrow) {
    std::vector<std::pair<std::int64_t, DueNoticeKind>> marks;
    for (const auto& r : candidates(today, 2).listed) {
        // A reminder with a time is read out but not marked, so due_reminder_step can still give
        // its Day notice when that time comes.
        if (!r.due_time) marks.emplace_back(r.id, DueNoticeKind::Day);
    }
    for (const auto& r : candidates(tomorrow, 1).listed) marks.emplace_back(r.id, DueNoticeKind::Eve);
    return marks;
}

void morning_brief_job(const pet::PetApp& app, core::AppState& state, Notices& notices) {
    // The local copy keeps the store alive while the briefing uses it.
    const std::shared_ptr<store::Store> store = state.store;
    if (!store) return;
    const settings::RemindersConfig settings = core::copy_settings(state).reminders;
    const LocalDateTime local = to_local(app.clock->wall_now());
    const Date today = local.date;
    const TimeOfDay now{local.time.hour, local.time.minute, 0};
    // A setting that does not parse falls back to 08:30.
    const TimeOfDay from = parse_time(settings.from_time).value_or(TimeOfDay{8, 30, 0});
    const std::uint64_t idle = app.platform->idle_seconds_or_zero();
    const bool can = can_show_notice(app);
    bool pending;
    std::uint64_t previous;
    {
        // The old value is taken and replaced under one lock, on every pass that gets here, so
        // `previous` is the idle time seen one pass earlier.
        std::lock_guard lock(notices.presence.mutex);
        pending = notices.presence.first_brief_pending;
        previous = notices.presence.last_idle_secs;
        notices.presence.last_idle_secs = idle;
    }
    // A briefing needs the user present and either none completed since start or a long absence
    // just ended: previous 15000 and idle 20 qualifies, previous 600 does not. A from_time of
    // 06:00 still waits until 07:00 here, while the due step below gets it unraised.
    if (settings.morning_brief && !briefed_today(*store, today) && can && now >= std::max(from, TimeOfDay{7, 0, 0}) &&
        idle < kPresentIdleSecs && (pending || previous >= kAwayIdleSecs)) {
        give_briefing(app, *store, notices, today);
        // Returns even when the briefing could not read the reminders, so one pass never both
        // briefs and gives a reminder notice.
        return;
    }
    detail::due_reminder_step(app, state, notices, DueStepInputs{today, now, from, idle, can});
}

}  // namespace brivo::notices
