/*
 * Lists, adds and deletes reminders and exports the coming ones to a calendar file. The work on
 * stored data runs as archive jobs, with today's local date taken before the job starts. Export
 * goes in steps: gather the due reminders, choose a folder, build the calendar text, write a new
 * file, then show it in the file manager.
 */
#include "commands/reminders/reminder_commands.h"

#include "commands/routed_bodies.h"
#include "common/demo_inbox.h"
#include "common/fileops.h"
#include "common/files.h"
#include "common/runtime.h"
#include "core/conventions.h"
#include "reminders/ics.h"
#include "store/reminders.h"

#include <nlohmann/json.hpp>

#include <cerrno>

namespace brivo::commands {
namespace {

using nlohmann::ordered_json;

constexpr TextPair kNothingToExport{"Non ci sono scadenze da esportare.", "There are no reminders to export."};
constexpr TextPair kNoDesktop{"Scrivania non trovata: imposta una cartella di destinazione.",
                              "Desktop not found: set a destination folder."};
constexpr TextPair kCalendarNotWritten{"Non riesco a scrivere il file del calendario.",
                                       "I can't write the calendar file."};
constexpr TextPair kCalendarFileName{"brivo-scadenze.ics", "brivo-reminders.ics"};

// Absent optional values are sent as null, so each row carries the same seven keys.
ordered_json row_json(const store::ReminderRow& row) {
    ordered_json json;
    json["id"] = row.id;
    json["due_date"] = row.due_date;
    json["due_time"] = row.due_time ? ordered_json(*row.due_time) : ordered_json(nullptr);
    json["text"] = row.text;
    json["origin"] = row.origin;
    json["document_id"] = row.document_id ? ordered_json(*row.document_id) : ordered_json(nullptr);
    json["document_name"] = row.document_name ? ordered_json(*row.document_name) : ordered_json(nullptr);
    return json;
}

// Both arrays are created before they are filled, so an empty list reaches the page as [];
// `db_available` tells an archive with no reminders from no archive at all.
ordered_json view_json(const store::ReminderLists& lists, bool db_available) {
    ordered_json view;
    view["upcoming"] = ordered_json::array();
    for (const auto& row : lists.upcoming) view["upcoming"].push_back(row_json(row));
    view["recent"] = ordered_json::array();
    for (const auto& row : lists.recent) view["recent"].push_back(row_json(row));
    view["db_available"] = db_available;
    return view;
}

// Takes the local day, so the list and the export turn over at the user's midnight and not at
// UTC's.
std::string today_text() { return format_date(local_now().date); }

// Where the calendar file goes: the demo documents folder, the portable root, or
// the Desktop (none when HOME is not set).
std::optional<std::filesystem::path> export_folder(const pet::PetApp& app, core::AppState& state) {
    // The first one present wins, so the Desktop is asked for only when neither of the others is
    // set.
    if (auto demo = demo_inbox()) return demo;
    if (state.paths.portable_root_dir) return state.paths.portable_root_dir;
    return app.platform->desktop_dir();
}

IoResult<void> write_text(int fd, const std::string& text) {
    // errno is read at once, before another call can change it.
    if (fileops::write_all(fd, text.data(), text.size()) < 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

}  // namespace

core::CommandResult list_reminders(core::AppState& state, const core::CommandCall&) {
    // An absent archive is answered here as an empty view, before a job is tried.
    if (!state.store) return view_json({}, false);
    const std::string today = today_text();
    auto lists = core::archive_job(state.store, [&](store::Store& store) { return store::list_reminder_rows(store, today); });
    if (!lists) return std::unexpected(lists.error());
    log_debug(core::kCommandsLog, "scadenze lette dalla pagina: {} prossime, {} recenti", lists->upcoming.size(),
              lists->recent.size());
    return view_json(*lists, true);
}

core::CommandResult add_reminder(core::AppState& state, const core::CommandCall& call) {
    auto date = shell::read_string(call.args, "date", call.command);
    if (!date) return std::unexpected(date.error());
    auto time = shell::read_optional_string(call.args, "time", call.command);
    if (!time) return std::unexpected(time.error());
    auto text = shell::read_string(call.args, "text", call.command);
    if (!text) return std::unexpected(text.error());
    auto id = core::archive_job(state.store, [&](store::Store& store) {
        // The view points into `time`, which outlives the job. A missing time stays missing:
        // "09:30" gives a view of five characters, while a call without a time gives nullopt and
        // not an empty text.
        const auto time_view = *time ? std::optional<std::string_view>(**time) : std::nullopt;
        return store::insert_reminder(store, *date, time_view, *text, store::ReminderOrigin::Manual);
    });
    if (!id) return std::unexpected(id.error());
    return *id;
}

core::CommandResult delete_reminder(core::AppState& state, const core::CommandCall& call) {
    auto id = shell::read_i64(call.args, "id", call.command);
    if (!id) return std::unexpected(id.error());
    auto deleted = core::archive_job(state.store, [&](store::Store& store) { return store::soft_delete_reminder(store, *id); });
    if (!deleted) return std::unexpected(deleted.error());
    return nullptr;
}

core::CommandResult export_reminders_ics(const pet::PetApp& app, core::AppState& state, const core::CommandCall&) {
    const std::string today = today_text();
    // The range needs an end, so the last day a four-digit year can hold stands for "no end".
    auto due = core::archive_job(state.store, [&](store::Store& store) { return store::due_reminders_between(store, today, "9999-12-31"); });
    if (!due) return std::unexpected(due.error());
    // Checked before a folder is chosen, so an empty export leaves no file behind.
    if (due->empty()) return std::unexpected(kNothingToExport.str());
    const auto folder = export_folder(app, state);
    if (!folder) return std::unexpected(kNoDesktop.str());
    const std::string calendar = reminders::ics_calendar(*due, std::chrono::system_clock::now());
    const std::string name = kCalendarFileName.str();

    // Declared outside the try so that it is still there afterwards. The error is a filler: the
    // call replaces it, and when the call throws, the catch returns before it is read.
    IoResult<std::filesystem::path> written = std::unexpected(IoError::other(""));
    try {
        written = create_unique_file(*folder, name, [&](int fd) { return write_text(fd, calendar); });
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    // The log gets the system's reason, the user a fixed sentence.
    if (!written) {
        log_warn(core::kCommandsLog, "esportazione delle scadenze: {}", written.error().text());
        return std::unexpected(kCalendarNotWritten.str());
    }
    // The file is already written, so a failed reveal is at most logged and the path is answered
    // all the same.
    auto revealed = run_blocking([&] { return app.platform->reveal_path(*written); });
    if (revealed && !*revealed) log_warn(core::kCommandsLog, "cartella del file .ics: {}", revealed->error().text());
    return written->string();
}

void register_reminder_commands() {
    core::register_command_body("list_reminders", commands::with_app_state(list_reminders));
    core::register_command_body("add_reminder", commands::with_app_state(commands::add_reminder));
    core::register_command_body("delete_reminder", with_app_state(commands::delete_reminder));
    core::register_command_body("export_reminders_ics", commands::with_pet_and_app_state(commands::export_reminders_ics));
}

}  // namespace brivo::commands
