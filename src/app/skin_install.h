// Installing the shipped skin. The pet page reads its look from "skin" in the data
// folder; the program ships one in "skin" among its resources. At every start the
// two "version" values of "manifest.json" are compared, and when they differ the
// installed skin is kept aside as "skin.bak-<suffix>" and the shipped one copied in
// its place, "manifest.json" last: a copy cut short leaves a folder without a
// version, which the next start sets aside and installs again.
//
// The suffix is the installed version's JSON text reduced to ASCII letters and
// digits ("1.2.0" -> "120", 3 -> "3"), or "vecchia" when nothing is left or the
// installed skin has no version.
#pragma once

#include "common/error.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace brivo::app {

// Never fails toward set-up: every failure is logged ("installazione skin: {}").
void install_skin(const std::filesystem::path& resources_folder, const std::filesystem::path& data_folder);

// The "version" of "manifest.json" in `folder`, any JSON value; none when the file
// is missing, unreadable, not JSON, not an object or without the key.
std::optional<nlohmann::json> skin_manifest_version(const std::filesystem::path& folder);

// "skin.bak-" and the suffix of the installed version.
std::string skin_backup_name(const std::optional<nlohmann::json>& installed_version);

// Copies one file, replacing a file of that name.
IoResult<void> copy_skin_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace brivo::app
