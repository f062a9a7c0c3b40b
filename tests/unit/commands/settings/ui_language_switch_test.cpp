// The language switch over a recording tray and window list: the order of its
// steps, the titles of the open windows only, the event, and failures that are
// logged while the next step still runs.
#include "commands/settings/ui_language_switch.h"

#include "common/log.h"

#include <gtest/gtest.h>

#include <set>

namespace brivo::commands {
namespace {

// The callbacks append to one shared list, so a single comparison checks both which steps ran and
// in what order. They read the members when called, so a test can change open or refused_title
// after construction.
class UiLanguageSwitch : public ::testing::Test {
protected:
    UiLanguageSwitch() {
        targets.system_language = [this] { return system; };
        targets.relabel_tray = [this](UiLanguage language) {
            steps.push_back(std::string("tray ") + std::string(language_code(language)));
        };
        targets.refresh_tray_menu = [this] { steps.push_back("focus item"); };
        targets.refresh_undo_item = [this] { steps.push_back("undo item"); };
        targets.window_exists = [this](std::string_view label) { return open.contains(std::string(label)); };
        targets.set_title = [this](std::string_view label, std::string_view title) -> std::expected<void, std::string> {
            // Returns before recording, so a refused title is missing from steps and shows up only
            // in the log.
            if (label == refused_title) return std::unexpected(std::string("finestra chiusa"));
            steps.push_back(std::string(label) + ": " + std::string(title));
            return {};
        };
        targets.emit = [this](std::string_view event, std::string payload) -> std::expected<void, std::string> {
            steps.push_back(std::string(event) + " " + payload);
            return {};
        };
    }
    // The interface language is shared by the whole process; a test ending in English would
    // otherwise pass it on to the next one.
    ~UiLanguageSwitch() override { set_ui_language(UiLanguage::Italian); }

    // Declared before capture, whose callback writes to it. Members are destroyed in reverse
    // order, so the capture is gone before the vector is.
    std::vector<std::string> logged;
    ScopedLogCapture capture{[this](LogLevel level, std::string_view target, std::string_view message) {
        if (level <= LogLevel::Info) logged.push_back(std::string(target) + " " + std::string(message));
    }};
    LanguageTargets targets;
    UiLanguage system = UiLanguage::Italian;
    std::set<std::string> open{"settings", "welcome"};
    std::string refused_title;
    std::vector<std::string> steps;
};

TEST_F(UiLanguageSwitch, EveryStepInOrderForTheOpenWindows) {
    set_ui_language(UiLanguage::Italian);
    apply_ui_language(targets, settings::LanguageSetting::English);
    EXPECT_EQ(ui_language(), UiLanguage::English);
    // The event comes last, after the tray and the titles. Its payload is JSON text, hence the
    // quotes around en.
    EXPECT_EQ(steps, (std::vector<std::string>{"tray en", "focus item", "undo item", "settings: Settings – Brivo",
                                               "welcome: Welcome – Brivo", "kessa://language \"en\""}));
    EXPECT_EQ(logged, (std::vector<std::string>{"brivo_lib::commands lingua dell'interfaccia: en"}));
}

TEST_F(UiLanguageSwitch, AutoOnAnItalianSystemStillRelabelsEverything) {
    set_ui_language(UiLanguage::Italian);
    // The expected titles put reminders before pdftools, while the set sorts them the other way
    // round. The order therefore comes from the switch and not from the open windows.
    open = {"reminders", "pdftools"};
    // Auto is resolved through system_language, which answers Italian here. The language stays the
    // same, yet every step still runs, so there is no early exit for an unchanged language.
    apply_ui_language(targets, settings::LanguageSetting::Auto);
    EXPECT_EQ(ui_language(), UiLanguage::Italian);
    EXPECT_EQ(steps, (std::vector<std::string>{"tray it", "focus item", "undo item", "reminders: Scadenze – Brivo",
                                               "pdftools: Strumenti PDF – Brivo", "kessa://language \"it\""}));
}

TEST_F(UiLanguageSwitch, WithoutATrayAndWithAFailedTitleTheRestRuns) {
    // An empty callback has to be skipped, since calling an empty std::function throws.
    targets.relabel_tray = nullptr;
    refused_title = "settings";
    apply_ui_language(targets, settings::LanguageSetting::English);
    EXPECT_EQ(steps, (std::vector<std::string>{"focus item", "undo item", "welcome: Welcome – Brivo",
                                               "kessa://language \"en\""}));
    // Being last also shows that the line announcing the new language is logged before the titles
    // are set.
    EXPECT_EQ(logged.back(), "brivo_lib::menu titolo di settings: finestra chiusa");

    // The replacement records nothing in steps, so only the log can show this failure. The
    // settings title is still refused in this second switch, but its line comes before the one for
    // the event.
    targets.emit = [](std::string_view, std::string) -> std::expected<void, std::string> {
        return std::unexpected(std::string("nessuna finestra"));
    };
    apply_ui_language(targets, settings::LanguageSetting::Italian);
    EXPECT_EQ(logged.back(), "brivo_lib::commands evento della lingua: nessuna finestra");
}

}  // namespace
}  // namespace brivo::commands
