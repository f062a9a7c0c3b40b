// The checks of save_settings: the page's values turned into the settings to
// save, or the sentence of the first rule they break (in the interface
// language). The rules run in a fixed order on a working copy of the settings
// as they were when the save began; each passed rule puts its cleaned value
// into the copy, so fields no rule names keep the snapshot's value.
//
// Reads folder facts through `FolderFacts` (metadata only, never writes).
#pragma once

#include "commands/settings/editable_settings.h"
#include "common/text.h"
#include "settings/config.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::commands {

// What the rules ask of the file system. A folder whose metadata cannot be read
// counts as not found.
struct FolderFacts {
    std::function<bool(const std::filesystem::path&)> is_directory;
    // A folder on a network mount (shares are mounted folders here).
    std::function<bool(const std::filesystem::path&)> is_network_mount;
};

// The shortcut's own check: the normalised combination, or its sentence. The
// shortcut module that owns it is not part of the program yet; save_settings
// passes it in.
using ShortcutParser = std::function<std::expected<std::string, std::string>(std::string_view keys)>;

struct ValidationInput {
    const EditableSettings& values;
    bool move_confirmed = false;
    const settings::Config& snapshot;
    bool portable = false;
    std::string_view machine_id;
    const FolderFacts& folders;
    const ShortcutParser& parse_shortcut;
};

std::expected<settings::Config, std::string> validate_settings(const ValidationInput& input);

// The helpers of the rules.
std::expected<std::string, std::string> parse_time_hhmm(const TextPair& label, std::string_view text);
bool is_network_path(std::string_view text);
std::expected<std::vector<std::filesystem::path>, std::string> normalize_search_roots(
    const std::vector<std::string>& roots, const std::vector<std::filesystem::path>& old_roots, bool portable,
    const FolderFacts& folders);
std::expected<std::optional<std::string>, std::string> search_roots_machine(
    const settings::SearchConfig& old_search, const std::vector<std::filesystem::path>& roots, bool portable,
    std::string_view machine_id);
std::vector<std::filesystem::path> absolute_roots(const std::vector<std::filesystem::path>& roots);

}  // namespace brivo::commands
