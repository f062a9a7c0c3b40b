/*
 * Decides which computer a portable setup's absolute folders belong to. Both the saved and the new
 * setup are reduced to sorted lists of label and folder, and comparing these shows which folders
 * are new and which were kept. The result is the machine id to store, nothing, or a refusal naming
 * the kept folders.
 */
#include "organizer/destination_map.h"

#include "common/text.h"
#include "common/utf8.h"
#include "organizer/categories.h"
#include "organizer/destination.h"

#include <algorithm>

namespace brivo::organizer {

namespace {

constexpr TextPair MAIN_FOLDER_LABEL{"Cartella principale", "Main folder"};
constexpr TextPair FOLDERS_ON_OTHER_COMPUTER{
    "{}: impostate su un altro computer. Per aggiungere qui una destinazione completa, prima cambiale o "
    "toglile (oppure usa percorsi relativi, che restano sulla chiavetta).",
    "{}: set on another computer. To add a full destination here, first change or remove them (or use "
    "relative paths, which stay on the USB drive)."};

// Binary search relies on the map being sorted. Label and folder must both match, so a changed
// path counts as a new entry.
bool contains(const DestinationFolderMap& map, const FolderMapEntry& entry) {
    return std::binary_search(map.begin(), map.end(), entry);
}

}  // namespace

DestinationFolderMap destination_folder_map(const std::optional<std::filesystem::path>& root,
                                            const organizer::CategoryTemplates& destinations) {
    const UiLanguage language = ui_language();
    DestinationFolderMap map;
    if (root) {
        std::string text = utf8::lossy(root->native());
        // The slash test admits roots that the template parser refuses, such as "/" alone.
        if (text.starts_with('/') || destination_is_valid(text)) {
            map.push_back({std::string(MAIN_FOLDER_LABEL.in(language)), std::move(text)});
        }
    }
    for (const auto& [category, template_text] : destinations) {
        if (destination_is_valid(template_text)) {
            const std::u32string chars = utf8::decode(template_text);
            map.push_back({std::string(category_folder_label(category, language)),
                           utf8::encode(utf8::trim(chars))});
        }
    }
    // Sorting comes first because unique removes only neighbouring duplicates, and contains needs
    // the order too.
    std::sort(map.begin(), map.end());
    map.erase(std::unique(map.begin(), map.end()), map.end());
    return map;
}

std::string display_folder_refusal(const FolderRefusal& refusal) {
    return fill(FOLDERS_ON_OTHER_COMPUTER, refusal.labels);
}

std::expected<std::optional<std::string>, FolderRefusal> destination_folder_diff(
    const settings::OrganizerConfig& previous, const std::optional<std::filesystem::path>& new_root,
    const organizer::CategoryTemplates& new_destinations, bool portable, std::string_view machine_id) {
    const DestinationFolderMap now = destination_folder_map(new_root, new_destinations);
    if (!portable || now.empty()) {
        return std::nullopt;
    }
    const DestinationFolderMap before = destination_folder_map(previous.destination_root, previous.destinations);
    // With no recorded owner, this computer takes the folders over.
    if (!previous.host_paths_machine) {
        return std::string(machine_id);
    }
    const bool adds_folder = std::any_of(now.begin(), now.end(), [&](const FolderMapEntry& entry) {
        return !contains(before, entry);
    });
    // Say machine A saved folders /a and /b, and B now saves. Keeping /b and adding /x is refused
    // with the label of /b; replacing both makes B the owner.
    if (adds_folder && *previous.host_paths_machine != machine_id) {
        std::string labels;
        for (const FolderMapEntry& entry : now) {
            if (contains(before, entry)) {
                if (!labels.empty()) {
                    labels += ", ";
                }
                labels += entry.label;
            }
        }
        if (!labels.empty()) {
            return std::unexpected(FolderRefusal{std::move(labels)});
        }
        return std::string(machine_id);
    }
    // Reached on the owning computer, or when nothing was added: removing folders elsewhere leaves
    // the owner unchanged.
    return previous.host_paths_machine;
}

}  // namespace brivo::organizer
