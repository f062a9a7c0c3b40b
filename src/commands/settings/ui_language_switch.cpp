/*
 * Moves a running program to another language in one pass: the setting is resolved to a concrete
 * language, that becomes the current one, and the callbacks in `targets` then carry it to the
 * tray, the windows and the pages. Nothing is undone when a later step fails, so the new language
 * stays in force.
 */
#include "commands/settings/ui_language_switch.h"

#include "common/log.h"
#include "core/command_texts.h"
#include "shell/app_windows.h"

#include <array>

namespace brivo::commands {

namespace {

constexpr const char* kMenuLog = "brivo_lib::menu";
// The tool windows whose titles are fixed texts, in the order they are retitled.
constexpr std::array<std::string_view, 4> kTitledWindows{"settings", "reminders", "pdftools", "welcome"};

}  // namespace

// `system_language` is called for Auto alone; when it is empty, Auto means English.
UiLanguage resolve_language_setting(settings::LanguageSetting setting, const std::function<UiLanguage()>& system_language) {
    switch (setting) {
        case settings::LanguageSetting::Italian: return UiLanguage::Italian;
        case settings::LanguageSetting::English: return UiLanguage::English;
        case settings::LanguageSetting::Auto: break;
    }
    return system_language ? system_language() : UiLanguage::English;
}

void apply_ui_language(const LanguageTargets& targets, settings::LanguageSetting setting) {
    const UiLanguage language = resolve_language_setting(setting, targets.system_language);
    set_ui_language(language);
    const std::string code(language_code(language));
    log_info(core::kCommandsLog, "lingua dell'interfaccia: {}", code);

    // Only relabel_tray is handed the language. The two refreshes and app_window_title below take
    // none, so they depend on set_ui_language having run.
    if (targets.relabel_tray) targets.relabel_tray(language);
    if (targets.refresh_tray_menu) targets.refresh_tray_menu();
    if (targets.refresh_undo_item) targets.refresh_undo_item();

    for (const auto label : kTitledWindows) {
        if (!targets.window_exists || !targets.window_exists(label)) continue;
        const auto title = shell::app_window_title(label);
        if (!title || !targets.set_title) continue;
        if (auto set = targets.set_title(label, title->str()); !set) {
            log_warn(kMenuLog, "titolo di {}: {}", label, set.error());
        }
    }

    if (!targets.emit) return;
    // The payload is JSON text, so the bare code gets its quotes here.
    if (auto sent = targets.emit("kessa://language", "\"" + code + "\""); !sent) {
        log_warn(core::kCommandsLog, "evento della lingua: {}", sent.error());
    }
}

}  // namespace brivo::commands
