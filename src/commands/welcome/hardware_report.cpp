/*
 * Gathers what the computer offers, chooses a language model for it and turns the result into JSON
 * for the page. hardware_report_job probes memory, graphics card and disk, lets recommend_model
 * choose, then builds one row for each entry of the model table. It runs as a blocking job, and
 * reads the download record and the last failure under their own mutexes. The order inside the job
 * counts, since the rows read the recommendation, memory and file system already stored in the
 * report.
 */
#include "commands/welcome/hardware_report.h"

#include "model_download/proposals.h"

#include "common/files.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/utf8.h"
#include "llm/download/download.h"
#include "llm/model_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The table's order matters: its first entry is taken as the small model and its second as the big
// one, so reordering the table changes the recommendations.
const settings::ModelSpec& small_model() { return settings::model_table()[0]; }
const settings::ModelSpec& big_model() { return settings::model_table()[1]; }

// The {} places in these sentences are filled by position, so both languages must use the same
// values in the same order.
constexpr TextPair kMemoryUnreadable{
    "Non riesco a leggere la memoria di questo computer: per prudenza consiglio {}, che va bene ovunque.",
    "I can't read this computer's memory: to be safe I recommend {}, which works everywhere."};
constexpr TextPair kTooLittleMemory{
    "Questo computer ha {} di memoria: sotto i {} GB un modello lo rallenterebbe troppo, quindi il riordino resta "
    "spento.",
    "This computer has {} of memory: below {} GB a model would slow it down too much, so tidying up stays off."};
constexpr TextPair kPortable{
    "Nella versione portatile parto da {}, che gira bene su quasi tutti i computer. {} si può scegliere a mano.",
    "In the portable version I start with {}, which runs well on almost any computer. {} can be chosen by hand."};
constexpr TextPair kBelowBig{"Con {} di memoria il modello giusto è {}: {} ne vuole almeno {} GB.",
                             "With {} of memory the right model is {}: {} needs at least {} GB."};
constexpr TextPair kGpuTurnedOff{
    "{} di memoria, ma la scheda video non ha funzionato con il modello (o è spenta in config.json): sul solo "
    "processore {} sarebbe troppo lento. Consiglio {}.",
    "{} of memory, but the graphics card didn't work with the model (or it's turned off in config.json): on the "
    "processor alone {} would be too slow. I recommend {}."};
constexpr TextPair kNoGpu{
    "{} di memoria ma nessuna scheda video adatta: sul solo processore {} sarebbe troppo lento. Consiglio {}.",
    "{} of memory but no suitable graphics card: on the processor alone {} would be too slow. I recommend {}."};
constexpr TextPair kSmallGpu{"{} di memoria, ma la scheda video{} ha {}: per {} ne servono almeno {}. Consiglio {}.",
                             "{} of memory, but the graphics card{} has {}: {} needs at least {}. I recommend {}."};
// The text shown for the limit that recommend_model tests as kBigModelGpuMemory. The two are
// written separately, so a change to one needs a change to the other.
constexpr TextPair kBigModelGpuText{"6,8 GB", "6.8 GB"};
constexpr TextPair kUnified{
    "{} di memoria condivisa con la grafica{}: questo computer regge {}, il modello più capace.",
    "{} of memory shared with the graphics{}: this computer can handle {}, the most capable model."};
constexpr TextPair kGpu{"{} di memoria e la scheda video{} con {}: questo computer regge {}, il modello più capace.",
                        "{} of memory and the graphics card{} with {}: this computer can handle {}, the most capable "
                        "model."};

constexpr TextPair kFatBlocked{
    "La cartella dei modelli è su un disco FAT32, che non contiene file oltre i 4 GB: per {} serve un disco in exFAT "
    "o NTFS.",
    "The models folder is on a FAT32 disk, which can't hold files over 4 GB: {} needs a disk formatted as exFAT or "
    "NTFS."};
constexpr TextPair kMemoryBlocked{"Servono almeno {} GB di memoria (qui {}).", "At least {} GB of memory needed (here {})."};

// Compared exactly and in lower case. The name exfat is not listed, so such a disk does not block
// a large model.
constexpr std::array<std::string_view, 5> kFatNames{"fat", "vfat", "fat16", "fat32", "msdos"};

// " {name}" for a GPU with a name, so that it follows "la scheda video" after one space.
std::string gpu_name_part(const desktop::HardwareInfo& hardware) {
    // No card and a blank name both give an empty string, so the sentence closes up without a
    // stray space.
    if (!hardware.gpu) return {};
    const std::string_view name = utf8::trim(hardware.gpu->name);
    return name.empty() ? std::string() : " " + std::string(name);
}

// True for an entry of any type, with links followed. A failed stat, for instance for lack of
// permission, counts as absent.
bool exists_with_metadata(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The report must already hold its recommendation, file system and memory. The active test
// compares addresses, so active must point to the table's own entry and not to a copy; null leaves
// the row inactive.
ModelRow model_row(const settings::ModelSpec& entry, const HardwareReport& report, const fs::path& models_dir,
                   const fs::path& volume, const settings::ModelSpec* active,
                   const std::optional<std::pair<std::string, std::string>>& last_error) {
    ModelRow row;
    row.id = entry.id;
    row.label = entry.name;
    row.size = entry.size;
    row.license = entry.license;
    // The file helpers take settings, so a throwaway Config carries just this entry's model and
    // the user's own settings stay out of it.
    settings::Config settings;
    settings.model = settings::model_config_from_spec(entry);
    row.present = llm::model_file_present(settings, models_dir);
    row.active = active == &entry;
    row.recommended = report.recommended && *report.recommended == entry.id;
    row.blocked = model_blocked(entry, report.file_system, report.mem.total_ram);
    // Measured first, because the needed space is worked out from it.
    row.partial = llm::partial_download_size(volume, settings.model);
    row.needed_space = needed_space(volume, entry, row.partial);
    // The stored failure belongs to one model digest, so it shows only on the row with that
    // digest.
    if (last_error && llm::same_model_digest(last_error->first, entry.sha256)) row.last_error = last_error->second;
    return row;
}

// An absent value is written as null, so its key is still present in the JSON.
ordered_json optional_json(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}
ordered_json optional_json(const std::optional<std::uint64_t>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

// The first test that matches decides, so their order counts: unknown memory, too little memory,
// portable, below the big model's minimum, then the graphics card. A null model means that none is
// recommended; a reason is given either way.
Recommendation recommend_model(const desktop::HardwareInfo& usable, bool portable, bool gpu_off) {
    const std::uint64_t total = usable.total_ram;
    // Must come before the low-memory test, which would also catch a total of 0 and switch the
    // tidy-up's sentence to "too little".
    if (total == 0) return {&small_model(), fill(kMemoryUnreadable, small_model().name)};
    const std::string memory = format_gigabytes(total);
    // The 6 here and the 16 below are only text. The tests use LOW_MEMORY_BYTES and the big
    // model's min_memory, so a change to those needs these numbers checked too.
    if (total < llm::LOW_MEMORY_BYTES) return {nullptr, fill(kTooLittleMemory, memory, 6)};
    if (portable) return {&small_model(), fill(kPortable, small_model().name, big_model().name)};
    if (total < big_model().min_memory)
        return {&small_model(), fill(kBelowBig, memory, small_model().name, big_model().name, 16)};
    // gpu_off only selects the explanation: without a usable card the small model is recommended
    // in both cases.
    if (!usable.gpu && gpu_off)
        return {&small_model(), fill(kGpuTurnedOff, memory, big_model().name, small_model().name)};
    if (!usable.gpu) return {&small_model(), fill(kNoGpu, memory, big_model().name, small_model().name)};
    const std::string name = gpu_name_part(usable);
    // Shared-memory graphics are held to the same limit; the unified flag only selects the
    // sentence once the limit is met.
    if (usable.gpu->vram < kBigModelGpuMemory)
        return {&small_model(), fill(kSmallGpu, memory, name, format_gigabytes(usable.gpu->vram), big_model().name,
                                     kBigModelGpuText.str(), small_model().name)};
    if (usable.gpu->unified) return {&big_model(), fill(kUnified, memory, name, big_model().name)};
    return {&big_model(), fill(kGpu, memory, name, format_gigabytes(usable.gpu->vram), big_model().name)};
}

// Gives the sentence saying why a model cannot be used here, or nothing. The disk is tested first,
// so its sentence wins when both reasons apply. An unknown file system or a memory total of 0
// blocks nothing.
std::optional<std::string> model_blocked(const settings::ModelSpec& entry, std::optional<std::string_view> file_system,
                                         std::uint64_t total_ram) {
    if (file_system && entry.size >= kFatFileLimit) {
        const std::string_view type = utf8::trim(*file_system);
        if (std::find(kFatNames.begin(), kFatNames.end(), type) != kFatNames.end())
            return fill(kFatBlocked, entry.name);
    }
    if (total_ram > 0 && total_ram < entry.min_memory) {
        constexpr std::uint64_t kGiB = 1073741824;
        // Rounds up to whole GiB, then up to an even number: 14.5 GiB becomes 15 and then 16,
        // while exactly 8 GiB stays 8.
        std::uint64_t gigabytes = entry.min_memory / kGiB + (entry.min_memory % kGiB != 0 ? 1 : 0);
        gigabytes += gigabytes % 2;
        return fill(kMemoryBlocked, gigabytes, format_gigabytes(total_ram));
    }
    return std::nullopt;
}

std::uint64_t needed_space(const fs::path& volume_folder, const settings::ModelSpec& entry, std::uint64_t partial) {
    settings::Config settings;
    settings.model = settings::model_config_from_spec(entry);
    if (llm::model_file_present(settings, volume_folder)) return 0;
    const auto marker = read_file(llm::marker_path(llm::partial_download_path(volume_folder, settings.model)));
    // Only bytes covered by both the partial file and its marker count as kept; without a marker
    // none do. With a size of 5000, a partial of 3000 and a marker of 2000, 2000 are kept, so 3000
    // plus the margin are needed.
    std::uint64_t kept = std::min(partial, marker ? llm::parse_marker(*marker) : 0);
    // A kept count above the full size would make the unsigned subtraction below wrap to a huge
    // number, so it is treated as nothing kept.
    if (kept > entry.size) kept = 0;
    return entry.size - kept + llm::DOWNLOAD_SPACE_MARGIN;
}

// Speed and time left are filled in only when they can be measured: a sample exists, no retry is
// under way, bytes have arrived since the sample and at least 3 seconds have passed. Otherwise
// both stay empty.
DownloadProgressView download_progress_view(const core::DownloadRecord& record, Clock::time_point now) {
    DownloadProgressView view;
    const settings::ModelSpec* entry = llm::table_entry_for_sha256(record.model.sha256);
    // A digest that is not in the table is reported under the custom id.
    view.id = entry ? std::string(entry->id) : std::string(kCustomDownloadId);
    view.done = record.done;
    view.total = record.total;
    view.retrying = record.retrying;
    // Requiring done to be above sample_bytes also keeps the unsigned difference from wrapping and
    // the rate above zero for the division.
    if (!record.sample_time || record.retrying || record.done <= record.sample_bytes) return view;
    const double elapsed = std::chrono::duration<double>(now - *record.sample_time).count();
    if (elapsed < 3.0) return view;
    const double rate = static_cast<double>(record.done - record.sample_bytes) / elapsed;
    // A done count beyond the total gives 0 left instead of a wrapped number. For example, 300 MB
    // in 10 seconds is 30 MB/s, and with 600 MB left the estimate is 20 seconds; part of a second
    // rounds up.
    const std::uint64_t left = record.done > record.total ? 0 : record.total - record.done;
    view.eta_secs = static_cast<std::uint64_t>(std::ceil(static_cast<double>(left) / rate));
    view.speed_bps = static_cast<std::uint64_t>(rate);
    return view;
}

// Disk queries need a path that exists, so until the models folder is there its parent stands in,
// one level up only. A bare relative name has no parent and is returned unchanged.
fs::path models_volume_folder(const fs::path& models_dir) {
    if (exists_with_metadata(models_dir)) return models_dir;
    const fs::path parent = models_dir.parent_path();
    return parent.empty() ? models_dir : parent;
}

// Without a platform the memory, file system and free space keep their defaults and the report is
// still built. A failed free-space query is logged and leaves that field unset.
HardwareReport hardware_report_job(const pet::PetApp& app, core::AppState& state) {
    HardwareReport report;
    report.portable = state.paths.portable_root_dir.has_value();
    if (app.platform) report.mem = app.platform->probe_hardware(!report.portable);
    const fs::path& models_dir = state.paths.models_dir;
    const fs::path volume = models_volume_folder(models_dir);
    if (app.platform) {
        report.file_system = app.platform->filesystem_type(volume);
        if (auto free = app.platform->free_space_bytes(volume)) {
            report.free_space = *free;
        } else {
            log_warn(core::kCommandsLog, "spazio libero dei modelli: {}", free.error().text());
        }
    }
    const settings::Config settings = core::copy_settings(state);
    // Needs a card found by the probe, so a computer without one gets the no-card reason and not
    // the turned-off one.
    report.gpu_off = report.mem.gpu.has_value() && model_download::gpu_is_unusable(state, settings);
    const Recommendation recommendation =
        recommend_model(model_download::usable_hardware(report.mem, report.gpu_off), report.portable, report.gpu_off);
    if (recommendation.model) report.recommended = std::string(recommendation.model->id);
    report.reason = recommendation.reason;
    // A digest outside the table gives null: the report then says custom_model and no row is
    // active.
    const settings::ModelSpec* active = llm::table_entry_for_sha256(settings.model.sha256);
    report.custom_model = active == nullptr;
    {
        // The view is built from values under the lock, so the report keeps nothing that points
        // into the live record.
        std::lock_guard lock(state.download.mutex);
        if (state.download.value) report.download = download_progress_view(*state.download.value, Clock::now());
    }
    std::optional<std::pair<std::string, std::string>> last_error;
    {
        // Copied once, so the rows all see the same failure and the lock is free while model files
        // are looked up.
        std::lock_guard lock(state.download_failure.mutex);
        last_error = state.download_failure.value;
    }
    for (const settings::ModelSpec& entry : settings::model_table())
        report.models.push_back(model_row(entry, report, models_dir, volume, active, last_error));
    // An unreadable total of 0 is not reported as low memory.
    report.low_ram = report.mem.total_ram > 0 && report.mem.total_ram < llm::LOW_MEMORY_BYTES;
    report.allow_low_ram = settings.hardware.allow_low_ram;
    return report;
}

// The cause of an interrupted job goes to the log, and the caller gets the general internal-error
// sentence.
core::Sentence<HardwareReport> build_hardware_report(const pet::PetApp& app, core::AppState& state) {
    auto built = core::blocking_job([&] { return hardware_report_job(app, state); });
    if (!built) {
        log_error(core::kCommandsLog, "lettura dell'hardware interrotta: {}", built.error());
        return std::unexpected(core::kInternalError.str());
    }
    return std::move(*built);
}

// ordered_json keeps the keys in the order they are added here. A missing card or download is
// written as null, not left out.
nlohmann::ordered_json hardware_report_json(const HardwareReport& report) {
    ordered_json mem;
    mem["total_ram"] = report.mem.total_ram;
    mem["available_ram"] = report.mem.available_ram;
    if (report.mem.gpu) {
        ordered_json gpu;
        gpu["name"] = report.mem.gpu->name;
        gpu["vram"] = report.mem.gpu->vram;
        gpu["unified"] = report.mem.gpu->unified;
        mem["gpu"] = std::move(gpu);
    } else {
        mem["gpu"] = nullptr;
    }
    ordered_json json;
    json["mem"] = std::move(mem);
    json["gpu_off"] = report.gpu_off;
    json["portable"] = report.portable;
    json["file_system"] = optional_json(report.file_system);
    json["free_space"] = optional_json(report.free_space);
    json["models"] = ordered_json::array();
    for (const ModelRow& row : report.models) {
        ordered_json item;
        item["id"] = row.id;
        item["label"] = row.label;
        item["size"] = row.size;
        item["license"] = row.license;
        item["present"] = row.present;
        item["active"] = row.active;
        item["recommended"] = row.recommended;
        item["blocked"] = optional_json(row.blocked);
        item["partial"] = row.partial;
        item["needed_space"] = row.needed_space;
        item["last_error"] = optional_json(row.last_error);
        json["models"].push_back(std::move(item));
    }
    json["recommended"] = optional_json(report.recommended);
    json["reason"] = report.reason;
    json["low_ram"] = report.low_ram;
    json["allow_low_ram"] = report.allow_low_ram;
    json["custom_model"] = report.custom_model;
    if (report.download) {
        ordered_json download;
        download["id"] = report.download->id;
        download["done"] = report.download->done;
        download["total"] = report.download->total;
        download["eta_secs"] = optional_json(report.download->eta_secs);
        download["speed_bps"] = optional_json(report.download->speed_bps);
        download["retrying"] = report.download->retrying;
        json["download"] = std::move(download);
    } else {
        json["download"] = nullptr;
    }
    return json;
}

// Needs nothing from the call itself; a failed report passes its sentence on as the command's
// error.
core::CommandResult get_hardware(const pet::PetApp& app, core::AppState& state, const core::CommandCall&) {
    auto report = build_hardware_report(app, state);
    if (!report) return std::unexpected(report.error());
    return hardware_report_json(*report);
}

}  // namespace brivo::commands
