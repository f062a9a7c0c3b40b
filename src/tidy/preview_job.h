// The preview job of one drop: the supported files are read one after the
// other (progress in the bubble), hashed, looked up among the drop's earlier
// files and in the archive, described by the local model, and turned into the
// pending batch by the naming plan.
//
// The job runs on the drop task's pool thread; each file's reading and model
// step runs as a job of its own, raced against the stop signal: a stop answers
// at once and raises the job's cancel flag, which ends the model request (so the
// request lock is free again) and the document's read at its next piece; a
// text recognition already running finishes unheeded. After two files in a row without an answer the model is not asked
// again in this drop.
#pragma once

#include "core/app_state.h"
#include "desktop/platform.h"
#include "llm/http_calls.h"
#include "llm/llm_error.h"
#include "organizer/classification.h"
#include "organizer/pending_batch.h"
#include "settings/config.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brivo::tidy {

inline constexpr TextPair kReadError{"Errore durante la lettura del file.", "Error while reading the file."};
inline constexpr TextPair kCannotOpen{"Impossibile aprire il file: potrebbe essere stato spostato o mancano i permessi.",
                                      "Can't open the file: it may have been moved, or access is denied."};

using DuplicateLookup = std::function<std::optional<organizer::DuplicateInfo>(const std::string& digest)>;

struct PreviewContext {
    core::AppState* state = nullptr;                   // the language-model server
    const desktop::DesktopPlatform* platform = nullptr;
    settings::Config settings;                                  // copied once per drop
    std::filesystem::path pdf_engine_dir;
    std::filesystem::path main_folder;
    std::vector<UiLanguage> ocr_languages;            // empty: no text recognition
    tidy::DuplicateLookup duplicate_lookup;                 // empty without an archive
    std::optional<core::StopSignal> stop;              // shares the state's signal
    Duration classification_timeout = llm::CLASSIFICATION_TIMEOUT;  // per model request (tests shorten it)
};

// The context of one reading: the settings copy, the state's server and PDF engine
// folder, and the recognition languages both configured and offered by the system
// (none when recognition is off). The caller adds the rest for a whole drop.
PreviewContext reading_context(core::AppState& state, const desktop::DesktopPlatform* platform, settings::Config settings);

// Whether the text the model received came from text recognition.
struct OcrNotUsed {};
struct OcrUsed {};
struct OcrFailed {
    std::string text;
};
using OcrUse = std::variant<OcrNotUsed, OcrUsed, OcrFailed>;

struct Described {
    organizer::Classification classification;
    OcrUse ocr;
};
struct NotDescribed {
    organizer::ItemStatus status = organizer::ItemStatus::NoText;  // NoText or LlmFailed
    OcrUse ocr;
};
struct Unreadable {
    std::string reason;
};
struct NoAnswer {
    std::string message;
    OcrUse ocr;
    llm::LlmErrorKind kind = llm::LlmErrorKind::Http;  // Http or Timeout
};
using ClassifyOutcome = std::variant<Described, NotDescribed, Unreadable, NoAnswer>;

// At least 20 letters or digits (Unicode alphabetic or numeric).
bool has_enough_text(std::string_view text);

// The last component when it is a normal name, else the whole path; invalid UTF-8
// becomes U+FFFD.
std::string display_name(const std::filesystem::path& path);

// "Leggo {}…" / "Leggo {} ({}/{})…" in the interface language.
std::string reading_line(std::size_t index, std::size_t total, const std::string& name);

// Reads one file and has the model describe it. Fatal model errors (model missing,
// start failure, I/O) are the error; `cancel` ends a model request at once and
// the file's read at its next piece (NoAnswer "interrotto").
std::expected<ClassifyOutcome, llm::LlmError> classify_dropped_file(const PreviewContext& context,
                                                                    const std::filesystem::path& path,
                                                                    const std::string& name,
                                                                    const CancelFlag* cancel = nullptr);

using ProgressFn = std::function<void(std::size_t index, std::size_t total, const std::string& name)>;

std::expected<organizer::PendingBatch, llm::LlmError> prepare_preview(const PreviewContext& context,
                                                           std::vector<organizer::FileIssue> rejected,
                                                           const std::vector<std::filesystem::path>& files,
                                                           const ProgressFn& progress, std::uint64_t sequence);

}  // namespace brivo::tidy
