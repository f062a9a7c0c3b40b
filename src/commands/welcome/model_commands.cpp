/*
 * Carries out two requests on a built-in model: making it the one in use, or removing its files.
 * Both turn the `id` argument into an entry of the model table first, and both end with a hardware
 * report built after the work, so the page sees the new state. set_model turns down low memory and
 * a blocked model before it changes anything, then saves the answer, stops a download of another
 * model and chooses between checking, switching and downloading. delete_model stops the model's
 * own download before the files go. The two share the download record in `AppState`, emptied by
 * one helper under its mutex.
 */
#include "commands/welcome/model_commands.h"

#include "commands/welcome/hardware_report.h"
#include "common/fileops.h"
#include "common/log.h"
#include "core/conventions.h"
#include "llm/model_files.h"
#include "llm/server.h"
#include "model_download/proposals.h"

#include <cerrno>
#include <mutex>
#include <thread>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;

constexpr TextPair kUnknownModel{"Non conosco questo modello.", "I don't know this model."};
constexpr TextPair kModelInUse{"È il modello in uso: prima scegline un altro.",
                               "It's the model in use: pick another one first."};
constexpr TextPair kModelLoaded{
    "Il modello è in uso in questa sessione: chiudi Brivo e riaprila, poi riprova.",
    "The model is in use in this session: close Brivo and reopen it, then try again."};
constexpr TextPair kNotDeleted{"Impossibile eliminare il file del modello: forse è aperto da un altro programma.",
                               "Couldn't delete the model file: maybe another program has it open."};

// The pointer leads into the table itself, so callers can tell entries apart by address; null
// means that no id matched exactly.
const settings::ModelSpec* table_entry_for_id(std::string_view id) {
    for (const settings::ModelSpec& entry : settings::model_table())
        if (entry.id == id) return &entry;
    return nullptr;
}

// A missing or unreadable `id` and an unknown one both come back as an error text, so a successful
// result never holds null and callers dereference it without a check.
core::Sentence<const settings::ModelSpec*> read_entry(const core::CommandCall& call) {
    auto id = shell::read_string(call.args, "id", call.command);
    if (!id) return std::unexpected(id.error());
    const settings::ModelSpec* entry = table_entry_for_id(*id);
    if (!entry) return std::unexpected(kUnknownModel.str());
    return entry;
}

// Takes the running download out of the record and cancels it when `matches`
// says so; the task stops on its own, unawaited.
template <typename Matches>
void cancel_download_if(core::AppState& state, Matches matches) {
    // Keeps the record alive after the state has let go of it, so that cancel() runs once the
    // mutex is released.
    std::shared_ptr<core::DownloadRecord> taken;
    {
        std::lock_guard lock(state.download.mutex);
        if (!state.download.value || !matches(*state.download.value)) return;
        taken = std::move(state.download.value);
        state.download.value.reset();
    }
    if (taken->task) taken->task->cancel();
}

// Appends to the whole file name: "m.gguf" becomes "m.gguf.part", where replacing the extension
// would give "m.part".
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// One file: removed, already missing, or refused on the last attempt.
IoResult<void> remove_with_retries(const fs::path& path, const std::function<void(Duration)>& wait) {
    // With 11 attempts 200 ms apart there are 10 waits, so a file that stays refused holds the
    // calling thread for about 2 seconds.
    for (int attempt = 1;; ++attempt) {
        if (fileops::unlink(path.c_str()) == 0) {
            log_info(core::kCommandsLog, "eliminato {}", path.string());
            return {};
        }
        // Copied at once, because any later call may overwrite errno.
        const int error = errno;
        if (error == ENOENT) return {};
        if (attempt >= kModelFileRemovalAttempts) return std::unexpected(IoError::from_errno(error));
        if (wait) {
            wait(kModelFileRemovalWait);
        } else {
            std::this_thread::sleep_for(kModelFileRemovalWait);
        }
    }
}

}  // namespace

IoResult<void> delete_model_files(const fs::path& model_file, const std::function<void(Duration)>& wait) {
    // The first refusal ends the loop, so a model file that stays also keeps its companions.
    // Running the removal again is fine after a partial success, since files already gone count as
    // removed.
    for (const fs::path& path : {model_file, with_suffix(model_file, ".part"), with_suffix(model_file, ".part.ok")}) {
        if (auto removed = remove_with_retries(path, wait); !removed) return removed;
    }
    return {};
}

// The checks come first and the settings are written next; only after that is a download stopped
// or started. A failed save therefore leaves the running download alone.
core::CommandResult set_model(const core::PetHandle& app, core::AppState& state, const core::CommandCall& call) {
    auto read = read_entry(call);
    if (!read) return std::unexpected(read.error());
    const settings::ModelSpec& entry = **read;
    if (model_download::memory_is_low(state)) return std::unexpected(model_download::format_gb_memory_text(state.hardware.total_ram));

    auto report = build_hardware_report(*app, state);
    if (!report) return std::unexpected(report.error());
    // The refusal is the very sentence the report gives for this model's row.
    for (const ModelRow& row : report->models)
        if (row.id == entry.id && row.blocked) return std::unexpected(*row.blocked);

    if (auto answered = model_download::save_model_answer(state, core::kWhatYourAnswer); !answered) return std::unexpected(answered.error());

    // A download of the chosen model itself is left running; only one for a different digest is
    // stopped.
    cancel_download_if(state, [&](const core::DownloadRecord& record) {
        return !llm::same_model_digest(record.model.sha256, entry.sha256);
    });

    const settings::Config settings = core::copy_settings(state);
    const settings::ModelSpec* configured = llm::table_entry_for_sha256(settings.model.sha256);
    // Compared by address, which relies on both lookups returning entries of the same table. A
    // configured digest outside the table matches no entry and goes on to the other two branches.
    if (configured == &entry) {
        if (!llm::model_ready(settings, state.hardware, state.paths.models_dir)) model_download::ensure_model_download(app);
    } else if (model_download::model_is_present(state, entry)) {
        if (auto switched = model_download::switch_model(state, entry); !switched) return std::unexpected(switched.error());
    } else {
        model_download::start_model_task(app, settings::model_config_from_spec(entry), entry);
    }

    // Built again because the first report predates the switch or the download started above.
    auto fresh = build_hardware_report(*app, state);
    if (!fresh) return std::unexpected(fresh.error());
    return hardware_report_json(*fresh);
}

core::CommandResult delete_model(const core::PetHandle& app, core::AppState& state, const core::CommandCall& call) {
    auto read = read_entry(call);
    if (!read) return std::unexpected(read.error());
    const settings::ModelSpec& entry = **read;
    const settings::ModelConfig section = model_config_from_spec(entry);
    // The companions' names are derived from this path, so the same file name rule covers all
    // three files.
    const fs::path model_file = state.paths.models_dir / llm::validated_model_file_name(section);

    // A model whose file is absent or incomplete skips both checks: its partial
    // download may go even when it is the configured model.
    if (model_download::model_is_present(state, entry)) {
        if (llm::table_entry_for_sha256(core::copy_settings(state).model.sha256) == &entry)
            return std::unexpected(kModelInUse.str());
        // Component by component, after dropping "." and resolving ".." lexically.
        if (llm::model_path_and_ctx(state.llm).first.lexically_normal() == model_file.lexically_normal())
            return std::unexpected(kModelLoaded.str());
    }

    // Digests compared as the report compares them: a download started from a
    // hand-edited upper-case digest is this model's download too, and must stop
    // before its files go.
    cancel_download_if(state, [&](const core::DownloadRecord& record) {
        return llm::same_model_digest(record.model.sha256, entry.sha256);
    });
    {
        // The last error is forgotten together with the files, so that the fresh report does not
        // show a failure of a download that no longer exists.
        std::lock_guard lock(state.download_failure.mutex);
        state.download_failure.value.reset();
    }

    // The job borrows `model_file` by reference, which holds because the call returns only with
    // the job's result. The removal may sleep between attempts, hence the blocking pool.
    auto deleted = core::blocking_job([&] { return delete_model_files(model_file); });
    // Two layers of failure: the outer one means that the job itself broke off, the inner one that
    // the system refused to remove a file. The user gets a different sentence for each.
    if (!deleted) {
        log_error(core::kCommandsLog, "eliminazione del modello interrotta: {}", deleted.error());
        return std::unexpected(core::kInternalError.str());
    }
    if (!*deleted) {
        log_error(core::kCommandsLog, "eliminazione del modello {}: {}", entry.id, deleted->error().text());
        return std::unexpected(kNotDeleted.str());
    }

    auto fresh = build_hardware_report(*app, state);
    if (!fresh) return std::unexpected(fresh.error());
    return hardware_report_json(*fresh);
}

}  // namespace brivo::commands
