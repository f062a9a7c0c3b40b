// The settings page's view of a destination setup in portable mode: which
// absolute folders it names (the folder map), and whether a change may be saved
// on this computer (the folder diff). A USB drive carries the settings from
// computer to computer; absolute folders set on another computer must not be
// mixed with new ones set here.
#pragma once

#include "settings/category.h"
#include "settings/config.h"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::organizer {

// Templates per category, in category order.
using CategoryTemplates = std::map<settings::Category, std::string>;

struct FolderMapEntry {
    std::string label;   // "Cartella principale" / "Main folder", or a category label (UI language)
    std::string folder;  // the anchored path text

    auto operator<=>(const FolderMapEntry&) const = default;
};

// Ordered by label, then folder text (byte order); no duplicates; may be empty.
using DestinationFolderMap = std::vector<FolderMapEntry>;

// The anchored folders of a setup: the root when it starts with "/" or is an
// anchored template, and every category template that is anchored (relative ones
// follow the main folder wherever it is).
DestinationFolderMap destination_folder_map(const std::optional<std::filesystem::path>& root,
                                            const organizer::CategoryTemplates& destinations);

// A refused save: the labels of folders set on another computer, joined with ", ".
struct FolderRefusal {
    std::string labels;

    bool operator==(const FolderRefusal&) const = default;
};

// The refusal's sentence in the interface language.
std::string display_folder_refusal(const FolderRefusal& refusal);

// The `host_paths_machine` the new setup carries, or a refusal. `previous` gives
// the saved `destination_root`, `destinations` and `host_paths_machine`.
std::expected<std::optional<std::string>, FolderRefusal> destination_folder_diff(
    const settings::OrganizerConfig& previous, const std::optional<std::filesystem::path>& new_root,
    const organizer::CategoryTemplates& new_destinations, bool portable, std::string_view machine_id);

}  // namespace brivo::organizer
