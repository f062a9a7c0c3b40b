// Switching the interface language while the program runs: the process-wide
// language first (every text produced afterwards follows it), then the native
// parts that hold fixed texts (the tray's items, the focus and undo items, the
// titles of the open tool windows), then "kessa://language" so every page
// reloads its texts. Each step that fails is logged and the next one runs.
#pragma once

#include "common/text.h"
#include "settings/config.h"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace brivo::commands {

// Where the switch reaches; an empty member is a part the program lacks (no tray).
struct LanguageTargets {
    // The language "auto" stands for: the system's first preferred language.
    std::function<UiLanguage()> system_language;
    // Relabels every tray item, the stop-reading item held aside included; the
    // tray logs its own failures.
    std::function<void(UiLanguage)> relabel_tray;
    std::function<void()> refresh_tray_menu;  // the focus item's text
    std::function<void()> refresh_undo_item;  // started, not awaited
    std::function<bool(std::string_view label)> window_exists;
    std::function<std::expected<void, std::string>(std::string_view label, std::string_view title)> set_title;
    std::function<std::expected<void, std::string>(std::string_view event, std::string payload_json)> emit;
};

UiLanguage resolve_language_setting(settings::LanguageSetting setting, const std::function<UiLanguage()>& system_language);

// Never fails.
void apply_ui_language(const LanguageTargets& targets, settings::LanguageSetting setting);

}  // namespace brivo::commands
