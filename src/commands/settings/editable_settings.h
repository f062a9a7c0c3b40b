// What the settings page sends back with save_settings: the settings it may
// edit, each optional field absent when the page did not give it (the stored
// value then stays). `destination_root` is the exception: absent and null
// alike mean no main folder.
#pragma once

#include "settings/category.h"
#include "settings/config.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brivo::commands {

struct SearchEditable {
    std::vector<std::string> roots;  // the extra folders, as texts
    bool read_contents = false;
    bool operator==(const SearchEditable&) const = default;
};

struct EditableSettings {
    std::optional<std::string> destination_root;
    std::map<settings::Category, std::string> destinations;
    bool move_files = false;
    settings::WatchConfig watch;
    settings::RemindersConfig reminders;
    settings::PetConfig pet;
    bool dnd = false;
    std::string personality;
    std::optional<SearchEditable> search;
    std::optional<settings::FocusConfig> focus;
    std::optional<settings::SoundConfig> sound;
    std::optional<bool> ocr_enabled;
    std::optional<bool> allow_low_ram;
    std::optional<settings::PauseConfig> pause;
    std::optional<settings::ShortcutConfig> shortcut;
    std::optional<settings::LanguageSetting> language;
    bool operator==(const EditableSettings&) const = default;
};

}  // namespace brivo::commands
