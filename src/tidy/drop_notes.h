// What the pet says about a prepared batch, and the small helpers of the drop
// flow: the problem, duplicate and stop notes, the cloud-folder check of move
// mode, the batch date, the category's label for log lines and the sentence of
// each model failure. Pure functions of their arguments and the interface
// language.
#pragma once

#include "llm/llm_error.h"
#include "organizer/pending_batch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::tidy {

// "OneDrive", "iCloud Drive", or none.
std::optional<std::string> cloud_service_of(std::string_view path);

// The data_documento of the first ok item with an analysis whose date reads as "%Y-%m-%d".
std::optional<std::string> batch_date(const std::vector<organizer::PendingItem>& items);

// "Lavoro", "Viaggio", "Scuola", "Fatture", "Personale", "Altro".
std::string_view display_category(settings::Category category);

std::optional<std::string> problem_note(const organizer::PendingBatch& batch, const std::vector<organizer::FileIssue>& rejected);
std::optional<std::string> duplicate_note(const std::vector<organizer::PendingItem>& items);
std::optional<std::string> stop_note(std::uint32_t not_read);

// The sentence for a failed preview job (any kind but ModelMissing).
std::string model_failure_sentence(const llm::LlmError& error);

}  // namespace brivo::tidy
