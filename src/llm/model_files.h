// Which model file the settings point at, whether it is on disk, and whether the
// model can be used now. The settings' `model` section, not the built-in table,
// names the model in use; a hand-edited section counts as a table model only when
// its digest matches an entry.
#pragma once

#include "desktop/records.h"
#include "settings/config.h"
#include "settings/model_table.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivo::llm {

// Below this total memory (when known) the model is not used unless the user allowed it.
inline constexpr std::uint64_t LOW_MEMORY_BYTES = 5905580032;  // 5.5 GiB

// The configured file name when it is one plain path component (a trailing "/" or
// "/." is tolerated and kept); otherwise a warning and the first entry's file name.
std::string validated_model_file_name(const settings::ModelConfig& model);

// The model file (models folder + validated name, links followed) is a regular file
// of exactly the configured size. Never logs.
bool model_file_present(const settings::Config& config, const std::filesystem::path& models_dir);

// Not low on memory (or low memory allowed) and the model file present.
bool model_ready(const settings::Config& config, const desktop::HardwareInfo& hardware, const std::filesystem::path& models_dir);

// Two digests name the same model: white space trimmed, equal ignoring ASCII case.
bool same_model_digest(std::string_view a, std::string_view b);

// The table entry whose digest the configured one names: trimmed, exactly 64
// characters, equal ignoring ASCII case. The first entry is tried first. Null for
// a model that is not in the table.
const settings::ModelSpec* table_entry_for_sha256(std::string_view configured_sha256);

}  // namespace brivo::llm
