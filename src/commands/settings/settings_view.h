// The settings page's view: the settings it may edit and the read-only facts it
// draws with (portable mode, default folders, the archive, the default persona,
// the search limits in force, text recognition, start at login, a shortcut
// failure, the system language), and its JSON form.
//
// Building is split in two: the facts gathered from the running program
// (`ViewFacts`), and a pure function that turns settings and facts into the
// view, so every rule of the view is testable without a running program.
#pragma once

#include "autostart/autostart.h"
#include "commands/settings/editable_settings.h"
#include "common/text.h"
#include "settings/config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivo::commands {

struct SearchLimits {
    std::uint32_t max_depth = 0;
    std::uint32_t max_files = 0;
    std::uint64_t max_seconds = 0;
    std::uint32_t max_results = 0;
    std::uint32_t content_max_files = 0;
    std::uint64_t content_max_mb = 0;
    bool operator==(const SearchLimits&) const = default;
};

struct OcrStatus {
    bool available = false;
    std::vector<UiLanguage> languages;  // the ones text recognition will use, in order
    std::vector<std::string> missing;   // wanted but not supported, named in the UI language
    bool operator==(const OcrStatus&) const = default;
};

struct SettingsView {
    EditableSettings values;
    bool portable = false;
    bool can_pick_folder = true;
    std::optional<std::string> default_destination;
    std::optional<std::string> downloads_dir;
    std::string data_dir;
    std::string version;
    bool db_available = false;
    std::string default_personality;
    SearchLimits search_limits;
    OcrStatus ocr;
    autostart::AutostartStatus autostart;
    std::optional<std::string> shortcut_error;
    UiLanguage system_language = UiLanguage::English;
};

// What the view shows besides the settings, read from the running program.
struct ViewFacts {
    bool portable = false;
    std::optional<std::filesystem::path> default_destination;
    std::optional<std::filesystem::path> downloads_dir;
    std::filesystem::path data_dir;
    std::string version;
    bool db_available = false;
    bool dnd = false;
    std::vector<UiLanguage> ocr_supported;
    autostart::AutostartStatus autostart;
    std::optional<std::string> shortcut_error;
    UiLanguage system_language = UiLanguage::English;
    UiLanguage ui_language = UiLanguage::Italian;
};

SettingsView build_settings_view(const settings::Config& settings, const ViewFacts& facts);

// The limits as the search applies them.
SearchLimits search_limits_of(const settings::SearchConfig& search);
// Wanted languages: the settings' codes read as languages (an empty list wants
// both, Italian first); available, used and missing as text recognition sees them.
OcrStatus ocr_status(const std::vector<std::string>& codes, const std::vector<UiLanguage>& supported,
                     UiLanguage ui);

// One compact JSON object, keys in field order.
std::string serialize_settings_view(const SettingsView& view);

}  // namespace brivo::commands
