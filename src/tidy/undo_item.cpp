/*
 * Keeps the undo entry of the menu and tray in step with the history, and tracks which tidy-ups
 * are running. Each refresh takes a number first, works out the text and then applies it, so a
 * slow refresh cannot overwrite a newer one. While a tidy-up is under way the entry stays plain
 * and disabled.
 */
#include "tidy/undo_item.h"

#include "common/log.h"
#include "common/months.h"
#include "common/runtime.h"
#include "common/text.h"
#include "common/utf8.h"
#include "core/app_state.h"
#include "core/conventions.h"
#include "menu/menu_items.h"
#include "menu/tray_menu.h"
#include "organizer/names.h"

#include <atomic>
#include <mutex>
#include <set>

namespace brivo::tidy {
namespace {

// The Italian form has three slots and the English four, since only English varies the word for
// "file". The two calls that fill it must pass matching arguments.
constexpr TextPair kUndoText{"Annulla: {} file in {} ({})", "Undo: {} {} in {} ({})"};
constexpr TextPair kToday{"oggi {}", "today {}"};
constexpr TextPair kYesterday{"ieri {}", "yesterday {}"};
constexpr std::size_t kFolderLimit = 40;

UndoItem plain_item() { return UndoItem{menu::menu_item_label(menu::MenuItemId::Undo), false}; }

// Shortens the time to its first five characters, so "14:07:31" becomes "14:07". The date becomes
// "today" or "yesterday", otherwise day and month, with the year only when it is not the current
// one. A date that does not parse is shown as it was stored.
std::string when_text(std::string_view created_at, std::string_view today_text) {
    const std::size_t space = created_at.find(' ');
    const std::string_view date_part = created_at.substr(0, space);
    const std::string_view time_part = space == std::string_view::npos ? std::string_view() : created_at.substr(space + 1);
    const std::string time(utf8::first_chars(time_part, 5));
    const std::optional<Date> date = parse_date(date_part);
    const std::optional<Date> today = parse_date(today_text);
    if (!date || !today) return fmt::format("{} {}", date_part, time);
    if (*date == *today) return fill(kToday, time);
    if (*date == add_days(*today, -1)) return fill(kYesterday, time);
    const std::string_view month = month_abbreviation(ui_language(), date->month);
    if (date->year == today->year) return fmt::format("{} {} {}", date->day, month, time);
    return fmt::format("{} {} {} {}", date->day, month, date->year, time);
}

// The newest refresh that set the tray's item; older ones finishing later keep off.
std::atomic<std::uint64_t> refreshes_started{0};
std::mutex applied_mutex;
std::uint64_t newest_applied = 0;

// A count rather than a flag, so when two tidy-ups overlap the end of one does not make the entry
// available.
std::atomic<int> tidy_ups_under_way{0};

std::mutex growing_mutex;
std::set<std::int64_t> growing;

}  // namespace

std::string undo_item_operation_text(const store::OperationRecord& record, std::string_view today) {
    const std::size_t count = record.live_documents.size();
    const std::string folder =
        organizer::shorten_file_name(record.dest_dir ? organizer::short_folder_display(*record.dest_dir) : std::string(), kFolderLimit);
    const std::string when = when_text(record.created_at, today);
    if (ui_language() == UiLanguage::Italian) return fill(kUndoText, count, folder, when);
    return fill(kUndoText, count, count == 1 ? "file" : "files", folder, when);
}

UndoItem undo_item_text() {
    if (tidy_up_under_way()) return plain_item();
    const std::shared_ptr<core::AppState> state = core::app_state();
    if (!state || !state->store) return plain_item();
    auto last = core::archive_job(state->store, [](store::Store& store) { return store::last_undoable_operation(store); });
    if (!last) {
        log_warn(menu::kLogTarget, "voce Annulla: {}", last.error());
        return plain_item();
    }
    if (!*last) return plain_item();
    return UndoItem{undo_item_operation_text(**last, format_date(local_now().date)), true};
}

std::uint64_t begin_undo_item_refresh() { return ++refreshes_started; }

void set_undo_item(std::uint64_t refresh, const UndoItem& item) {
    const std::shared_ptr<menu::TrayMenu> tray = menu::tray_menu();
    if (!tray) return;
    std::lock_guard lock(applied_mutex);
    // If refresh 8 was applied first, 7 stops here. The lock also covers both tray calls, so the
    // label and the enabled state come from the same refresh.
    if (refresh < newest_applied) return;
    newest_applied = refresh;
    const std::string_view id = menu::menu_item_id(menu::MenuItemId::Undo);
    auto done = tray->set_label(id, item.text);
    if (done) done = tray->set_enabled(id, item.enabled);
    if (!done) log_warn(menu::kLogTarget, "voce Annulla del tray: {}", done.error());
}

void refresh_undo_item() {
    const std::uint64_t refresh = begin_undo_item_refresh();
    set_undo_item(refresh, undo_item_text());
}

void start_refresh_undo_item() {
    // The number is taken before the task starts, so refreshes rank by when they were asked for
    // and not by when their tasks happen to run.
    const std::uint64_t refresh = begin_undo_item_refresh();
    spawn([refresh] { set_undo_item(refresh, undo_item_text()); });
}

// Rises with each refresh started, including the one at the start of a tidy-up, so a changed value
// does not prove the history itself changed.
std::uint64_t history_revision() { return refreshes_started.load(); }

TidyUpUnderWay::TidyUpUnderWay() {
    ++tidy_ups_under_way;
    // Set here, not on a task: the item must be unavailable before the first record.
    set_undo_item(begin_undo_item_refresh(), plain_item());
}

TidyUpUnderWay::~TidyUpUnderWay() {
    // Must come before the refresh, which would otherwise still see this tidy-up as running and
    // leave the entry disabled.
    --tidy_ups_under_way;
    start_refresh_undo_item();
}

bool tidy_up_under_way() { return tidy_ups_under_way.load() > 0; }

void mark_operation_growing(std::int64_t operation_id) {
    std::lock_guard lock(growing_mutex);
    // A set holds each id once, so a single operation_grown undoes repeated marks.
    growing.insert(operation_id);
}

void operation_grown(std::int64_t operation_id) {
    std::lock_guard lock(growing_mutex);
    growing.erase(operation_id);
}

bool operation_growing(std::int64_t operation_id) {
    std::lock_guard lock(growing_mutex);
    return growing.contains(operation_id);
}

}  // namespace brivo::tidy
