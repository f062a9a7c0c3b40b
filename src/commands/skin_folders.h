// Reading a skin for the pet page: "manifest.json" and the SVG files its "files"
// array lists (at most 64 plain names ending in ".svg" in any case, each a regular
// file of at most 512 KiB in the same folder, valid UTF-8). The folders are tried
// in order, the installed skin before the shipped one; the first that reads whole
// wins, and each one that fails is logged with its reason.
#pragma once

#include "pet_state/anim.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brivo::commands {

struct SkinRead {
    nlohmann::ordered_json manifest;            // as read, keys in the file's order
    std::map<std::string, std::string> files;  // listed name -> SVG text
};

// Blocking. The failure is "Non trovo il mio costume: reinstalla Brivo." in the
// interface language.
std::expected<SkinRead, std::string> read_skin_folders(const std::vector<std::filesystem::path>& folders);

// One folder; the failure is the reason logged ("troppi file nel manifest (65)", ...).
std::expected<SkinRead, std::string> read_skin_folder(const std::filesystem::path& folder);

// The animation lengths a manifest declares: entries of "animations" named after an
// animation whose "duration" is a positive finite number of at most 60000 ms,
// rounded to whole milliseconds (halves up). Everything else is skipped.
std::map<pet::Anim, std::uint64_t> skin_durations(const nlohmann::ordered_json& manifest);

}  // namespace brivo::commands
