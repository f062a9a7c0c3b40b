// Having a language model, the command layer's side: at most one background
// download task at a time, recorded in `AppState` for the pages; progress,
// retries and plain-words failures in the pet's bubble; the switch to a model
// once its file is there; and the two notices a tidy-up gives when the model
// cannot be used (too little memory, or still downloading).
//
// Lock order: the download record's mutex, then the last-download-error mutex;
// every other holder takes either alone, for a copy or an update. The record's
// mutex is never held across a download, a wait or a bubble.
//
// The application handle is the registered PetApp; `AppState` is looked up through
// core::app_state() and every operation does nothing while it is absent.
#pragma once

#include "common/runtime.h"
#include "common/text.h"
#include "core/app_state.h"
#include "core/conventions.h"
#include "llm/download/download.h"
#include "pet_state/pet_app.h"
#include "settings/config.h"
#include "settings/model_table.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brivo::model_download {

inline constexpr TextPair kModelSwitched{"Fatto: ora uso {}.", "Done: now I'm using {}."};

// Pauses before each retry of a dropped download: six tries in all.
inline const std::vector<Duration> DOWNLOAD_RETRY_DELAYS = {std::chrono::seconds(5), std::chrono::seconds(15),
                                                            std::chrono::seconds(30), std::chrono::seconds(60),
                                                            std::chrono::seconds(120)};

struct ModelTaskOptions {
    std::vector<Duration> retry_delays = DOWNLOAD_RETRY_DELAYS;
    llm::DownloadOptions download;  // its cancel flag is the task's own
};

// Starts the download task for `model` unless that model is already downloading
// (a second switch target is then dropped); another model's task is cancelled.
// With a switch target, the model becomes the active one once downloaded.
void start_model_task(const core::PetHandle& app, settings::ModelConfig model, std::optional<settings::ModelSpec> switch_to,
                      ModelTaskOptions options = {});

// The progress function of a task (known by its cancel flag, the record's task
// handle): while it owns the download, stores done and total in the record and
// tells the user each new whole percentage; a replaced task's report changes
// nothing. The number of the line it said, if any (the task takes its last line
// away when it ends).
std::optional<std::uint64_t> download_progress_text(const pet::PetApp& app, const CancelFlag& task,
                                                   std::uint64_t done, std::uint64_t total);
// Marks the retry pause of the download `task` owns; false when it owns it no more.
bool update_download_record(core::AppState& state, const CancelFlag& task, bool retrying);

// Makes a table model active: saves the choice, points later starts at its file
// and stops the running server. A failure is the sentence to show.
std::expected<void, std::string> switch_model(core::AppState& state, const settings::ModelSpec& entry);
bool model_is_present(core::AppState& state, const settings::ModelSpec& entry);

// Total memory known and below 5.5 GiB while the user did not allow low memory.
bool memory_is_low(core::AppState& state);
// A task for the configured model unless memory is low.
void ensure_model_download(const core::PetHandle& app);
// A tidy-up found no usable model: the low-memory notice, or a download and "I
// don't have my brain yet" with the current percentage.
void model_missing_notice(const core::PetHandle& app);
void low_memory_notice(const pet::PetApp& app);
std::string format_gb_memory_text(std::uint64_t total_memory);

// A model problem the user must see: the confused animation, the error sound and
// the sentence in the bubble for 6 s.
void tell_model_problem(const pet::PetApp& app, std::string sentence);

// The sentence for a failed download of `model` (files in `models_dir`).
std::string download_failure_sentence(const llm::DownloadError& error, const settings::ModelConfig& model,
                                      const std::filesystem::path& models_dir);

}  // namespace brivo::model_download
