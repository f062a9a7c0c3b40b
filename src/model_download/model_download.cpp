// The download task and what the user hears of it.
//
// One task per model at a time. Cancelling a task raises its flag: the transfer
// stops within about a second and a retry pause at once; the task then ends
// without a word, and takes its percentage off the bubble. Its guard clears the
// record on every way out, but only while the record is still its own: a newer
// task for the same model (A, then B, then A again) keeps its record, so a third
// start can never run two tasks on one file.
//
// The record's task handle is the ownership of the download. A task writes the
// record, the percentage and the last failure only while it owns the download,
// checked under the record's mutex in the same hold as the write: a replaced task
// may still be inside its transfer, and what it reports belongs to a download the
// user no longer sees.
#include "model_download/model_download.h"

#include "common/log.h"
#include "core/command_texts.h"
#include "llm/model_files.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"

#include <cerrno>
#include <mutex>

namespace brivo::model_download {
namespace {

constexpr TextPair kProgress{"Sto scaricando il mio cervello: {}%", "Downloading my brain: {}%"};
constexpr TextPair kRetry{"La connessione si è interrotta: riprendo da sola tra poco ({}%).",
                          "The connection dropped: I'll resume on my own shortly ({}%)."};
constexpr TextPair kReady{"Ho il mio cervello! Ora trascinami dei documenti.",
                          "I have my brain! Now drag some documents onto me."};
constexpr TextPair kMissing{"Mi manca ancora il cervello: lo sto scaricando ({}%)",
                            "I don't have my brain yet: I'm downloading it ({}%)"};
constexpr TextPair kLowMemory{
    "Questo computer ha {} di memoria: il mio cervello lo rallenterebbe troppo, quindi non riordino. Se vuoi provare "
    "lo stesso: Impostazioni, Modello.",
    "This computer has {} of memory: my brain would slow it down too much, so I'm not tidying up. If you want to try "
    "anyway: Settings, Model."};
constexpr TextPair kNetworkFailure{
    "Non riesco a scaricare il mio cervello: controlla la connessione. Riprovo quando mi dai dei file.",
    "I can't download my brain: check the connection. I'll try again when you give me some files."};
constexpr TextPair kBadAnswer{
    "Non riesco a scaricare il mio cervello: il server ha risposto in modo inatteso. Se la rete chiede un accesso "
    "(hotel, ufficio), fallo prima dal browser; altrimenti serve una versione più nuova di Brivo.",
    "I can't download my brain: the server answered unexpectedly. If the network asks you to sign in (hotel, "
    "office), do it from the browser first; otherwise a newer version of Brivo is needed."};
constexpr TextPair kDamaged{"Il cervello scaricato era rovinato: lo riscarico quando mi dai dei file.",
                            "The downloaded brain was damaged: I'll download it again when you give me some files."};
constexpr TextPair kNoSpace{"Non c'è abbastanza spazio per il mio cervello{}.{}",
                            "There isn't enough space for my brain{}.{}"};
constexpr TextPair kNoSpaceDetail{": servono {} liberi", ": I need {} free"};
constexpr TextPair kOtherDownloadNote{
    " Un download interrotto di {} occupa {}: lo puoi eliminare in Impostazioni, Modello.",
    " An interrupted download of {} takes up {}: you can delete it in Settings, Model."};
constexpr TextPair kFileTooLarge{
    "Questo disco non contiene file così grandi (succede con FAT32): per questo modello serve un disco in exFAT o "
    "NTFS.",
    "This disk can't hold files this large (it happens with FAT32): this model needs a disk formatted as exFAT or "
    "NTFS."};
constexpr TextPair kDiskFailure{"Non riesco a salvare il mio cervello sul disco.", "I can't save my brain to the disk."};

// FAT32 holds files of at most 4 GiB − 1; a partial file this long hit that wall.
constexpr std::uint64_t kFat32Limit = 4160749567;

constexpr std::uint64_t kHappyMs = 2500;
constexpr std::uint64_t kConfusedMs = 4000;

int read_percent(core::AppState& state) {
    const int percent = state.download_percent.load();
    return percent < 0 ? 0 : percent;
}

// " An interrupted download of {} takes up {}…" for the other table model's
// partial file, so that the user can free its space; empty when there is none.
std::string other_download_note(const settings::ModelConfig& model, const std::filesystem::path& models_dir) {
    for (const settings::ModelSpec& entry : settings::model_table()) {
        if (llm::same_model_digest(model.sha256, entry.sha256)) continue;
        const std::uint64_t size = llm::partial_download_size(models_dir, model_config_from_spec(entry));
        if (size > 0) return fill(kOtherDownloadNote, entry.name, format_gigabytes(size));
    }
    return {};
}

// Under the record's mutex: `task` still owns the download.
bool owns(const std::shared_ptr<core::DownloadRecord>& record, const CancelFlag& task) {
    return record && record->task.get() == &task;
}

// The failure of the download `task` owns, kept for the pages; false when the
// task was replaced meanwhile (nothing is kept).
bool keep_failure(core::AppState& state, const CancelFlag& task, const std::string& sha256,
                  const std::string& sentence) {
    std::lock_guard lock(state.download.mutex);
    if (!owns(state.download.value, task)) return false;
    std::lock_guard failure(state.download_failure.mutex);
    state.download_failure.value = std::make_pair(sha256, sentence);
    return true;
}

// The line the task last said about how it goes (a percentage, a retry): taken
// away when the task ends, however it ends, so that a download cancelled, replaced
// or deleted leaves no percentage behind. Only the task says and takes its lines:
// a newer task's line is never touched, and a line already replaced is not shown
// again.
class ProgressLine {
public:
    explicit ProgressLine(const pet::PetApp& app) : app_(app) {}
    ~ProgressLine() {
        if (seq_) pet::withdraw_line(app_, *seq_);
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    void said(std::optional<std::uint64_t> seq) {
        if (seq) seq_ = seq;
    }

private:
    const pet::PetApp& app_;
    std::optional<std::uint64_t> seq_;
};

// Runs download_guard_drop exactly once, however the task ends.
class DownloadGuard {
public:
    DownloadGuard(std::shared_ptr<core::AppState> state, std::shared_ptr<CancelFlag> task)
        : state_(std::move(state)), task_(std::move(task)) {}
    ~DownloadGuard() {
        std::lock_guard lock(state_->download.mutex);
        auto& record = state_->download.value;
        if (record && record->task == task_) record.reset();  // the handle is dropped, not raised
    }
    DownloadGuard(const DownloadGuard&) = delete;
    DownloadGuard& operator=(const DownloadGuard&) = delete;

private:
    std::shared_ptr<core::AppState> state_;
    std::shared_ptr<CancelFlag> task_;
};

void download_task(const core::PetHandle& app, const std::shared_ptr<core::AppState>& state, const settings::ModelConfig& model,
                   const std::optional<settings::ModelSpec>& switch_to, const std::shared_ptr<CancelFlag>& cancel,
                   ModelTaskOptions options) {
    DownloadGuard guard(state, cancel);
    ProgressLine progress_line(*app);
    const std::filesystem::path& models_dir = state->paths.models_dir;
    log_info(core::kCommandsLog, "download del modello {} in {}", model.file_name, models_dir.string());
    options.download.cancel = cancel.get();
    const std::string sha256 = model.sha256;
    const desktop::DesktopPlatform* platform = app->platform;
    const llm::FreeSpace free_space = [platform](const std::filesystem::path& folder) -> IoResult<std::uint64_t> {
        if (!platform) return std::unexpected(IoError::other("piattaforma assente"));
        return platform->free_space_bytes(folder);
    };
    // Called on this task's thread.
    const llm::DownloadProgress progress = [&](std::uint64_t done, std::uint64_t total) {
        progress_line.said(download_progress_text(*app, *cancel, done, total));
    };
    auto result = llm::download_model(models_dir, model, free_space, progress, options.download);
    for (const Duration delay : options.retry_delays) {
        if (cancel->cancelled()) return;
        if (result || result.error().kind != llm::DownloadErrorKind::Network) break;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
        log_warn(core::kCommandsLog, "download del modello interrotto ({}): riprovo tra {} s",
                 llm::fmt_download_error(result.error()), seconds);
        if (!update_download_record(*state, *cancel, true)) return;
        const int percent = read_percent(*state);
        progress_line.said(pet::speak_unless_chat(*app, fill(kRetry, percent), pet::BubbleMood::Progress, 6000,
                                                  static_cast<float>(percent) / 100.0f));
        if (!cancel->sleep_for(delay)) return;
        if (!update_download_record(*state, *cancel, false)) return;
        result = llm::download_model(models_dir, model, free_space, progress, options.download);
    }
    if (cancel->cancelled()) return;

    if (result) {
        log_info(core::kCommandsLog, "modello pronto: {}", result->string());
        if (!switch_to) {
            pet::play_anim_for(*app, pet::Anim::Happy, kHappyMs);
            pet::say(*app, kReady.str(), pet::BubbleMood::Success, 5000);
            return;
        }
        if (auto switched = switch_model(*state, *switch_to); !switched) {
            tell_model_problem(*app, switched.error());
            return;
        }
        pet::play_anim_for(*app, pet::Anim::Happy, kHappyMs);
        pet::speak_unless_chat(*app, fill(kModelSwitched, switch_to->name), pet::BubbleMood::Success, 5000, std::nullopt);
        return;
    }
    log_error(core::kCommandsLog, "download del modello: {}", llm::fmt_download_error(result.error()));
    std::string sentence = download_failure_sentence(result.error(), model, models_dir);
    if (!keep_failure(*state, *cancel, sha256, sentence)) return;
    tell_model_problem(*app, std::move(sentence));
}

// The low-memory notice; `answer`: to a tidy-up the user asked for.
void tell_low_memory(const pet::PetApp& app, core::AppState& state, bool answer) {
    pet::play_anim_for(app, pet::Anim::Confused, kConfusedMs);
    std::string text = format_gb_memory_text(state.hardware.total_ram);
    if (answer) {
        pet::say_answer(app, std::move(text), pet::BubbleMood::Info, 9000);
    } else {
        pet::speak_unless_chat(app, std::move(text), pet::BubbleMood::Info, 9000, std::nullopt);
    }
}

}  // namespace

void tell_model_problem(const pet::PetApp& app, std::string sentence) {
    pet::play_anim_for(app, pet::Anim::Confused, kConfusedMs);
    pet::play_sound(app, pet::Sound::Error);
    pet::show_bubble(app, {std::move(sentence), pet::BubbleMood::Error, 6000, std::nullopt});
}

std::string download_failure_sentence(const llm::DownloadError& error, const settings::ModelConfig& model,
                                      const std::filesystem::path& models_dir) {
    switch (error.kind) {
        case llm::DownloadErrorKind::NoSpace:
            return fill(kNoSpace, fill(kNoSpaceDetail, format_gigabytes(error.needed)),
                        other_download_note(model, models_dir));
        case llm::DownloadErrorKind::Network: return kNetworkFailure.str();
        case llm::DownloadErrorKind::BadResponse: return kBadAnswer.str();
        case llm::DownloadErrorKind::ChecksumMismatch: return kDamaged.str();
        case llm::DownloadErrorKind::Io:
            if (llm::partial_download_size(models_dir, model) >= kFat32Limit || error.io.code == EFBIG)
                return kFileTooLarge.str();
            if (error.io.code == ENOSPC || error.io.code == EDQUOT)
                return fill(kNoSpace, "", other_download_note(model, models_dir));
            return kDiskFailure.str();
    }
    return kDiskFailure.str();
}

void start_model_task(const core::PetHandle& app, settings::ModelConfig model, std::optional<settings::ModelSpec> switch_to,
                      ModelTaskOptions options) {
    std::shared_ptr<core::AppState> state = core::app_state();
    if (!state || !app) return;
    std::lock_guard lock(state->download.mutex);
    auto& record = state->download.value;
    if (record && llm::same_model_digest(record->model.sha256, model.sha256)) return;
    if (record) {
        log_info(core::kCommandsLog, "download di {} interrotto: ora serve {}", record->model.file_name, model.file_name);
        if (record->task) record->task->cancel();
    }
    state->download_percent = -1;
    {
        std::lock_guard failure(state->download_failure.mutex);
        state->download_failure.value.reset();
    }
    auto cancel = std::make_shared<CancelFlag>();
    record = std::make_shared<core::DownloadRecord>();
    record->model = model;
    record->total = model.size;
    // Stored before the task can look: it takes this lock before its guard reads the record.
    record->task = cancel;
    spawn([app, state, model = std::move(model), switch_to = std::move(switch_to), cancel,
           options = std::move(options)] { download_task(app, state, model, switch_to, cancel, options); });
}

std::optional<std::uint64_t> download_progress_text(const pet::PetApp& app, const CancelFlag& task,
                                                   std::uint64_t done, std::uint64_t total) {
    std::shared_ptr<core::AppState> state = core::app_state();
    if (!state) return std::nullopt;
    const int percent = total == 0 ? 0
                                   : static_cast<int>(std::min<unsigned __int128>(
                                         100, static_cast<unsigned __int128>(done) * 100 / total));
    int previous = 0;
    {
        // The percentage too: a start resets it under this mutex.
        std::lock_guard lock(state->download.mutex);
        auto& record = state->download.value;
        if (!owns(record, task)) return std::nullopt;
        record->done = done;
        record->total = total;
        if (!record->sample_time) {
            record->sample_time = brivo::Clock::now();
            record->sample_bytes = done;
        }
        previous = state->download_percent.exchange(percent);
    }
    if (previous == percent) return std::nullopt;
    return pet::speak_unless_chat(app, fill(kProgress, percent), pet::BubbleMood::Progress, std::nullopt,
                                  static_cast<float>(percent) / 100.0f);
}

bool update_download_record(core::AppState& state, const CancelFlag& task, bool retrying) {
    std::lock_guard lock(state.download.mutex);
    auto& record = state.download.value;
    if (!owns(record, task)) return false;
    record->retrying = retrying;
    record->sample_time.reset();
    return true;
}

bool memory_is_low(core::AppState& state) {
    const std::uint64_t total = state.hardware.total_ram;
    return total != 0 && total < llm::LOW_MEMORY_BYTES && !core::copy_settings(state).hardware.allow_low_ram;
}

void ensure_model_download(const core::PetHandle& app) {
    std::shared_ptr<core::AppState> state = core::app_state();
    if (!state || memory_is_low(*state)) return;
    start_model_task(app, core::copy_settings(*state).model, std::nullopt);
}

void model_missing_notice(const core::PetHandle& app) {
    std::shared_ptr<core::AppState> state = core::app_state();
    if (!state || !app) return;
    if (memory_is_low(*state)) {
        tell_low_memory(*app, *state, true);
        return;
    }
    ensure_model_download(app);
    const int percent = read_percent(*state);
    pet::play_anim_for(*app, pet::Anim::Confused, kConfusedMs);
    pet::say_answer(*app, fill(kMissing, percent), pet::BubbleMood::Progress, 5000,
                    static_cast<float>(percent) / 100.0f);
}

void low_memory_notice(const pet::PetApp& app) {
    std::shared_ptr<core::AppState> state = core::app_state();
    if (!state) return;
    tell_low_memory(app, *state, false);
}

std::string format_gb_memory_text(std::uint64_t total_memory) {
    return fill(kLowMemory, format_gigabytes(total_memory));
}

}  // namespace brivo::model_download
