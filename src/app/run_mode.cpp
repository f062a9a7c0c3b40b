/*
 * Works out start-up values from what is passed in, keeping no state and reading neither the disk
 * nor the environment. demo_decision looks at the arguments before the environment value and
 * leaves language words to parse_ui_language. run_mode_of and collected_warnings read a
 * StartupContext's fields and records.
 */
#include "app/run_mode.h"

#include "app/internal/text_utils.h"
#include "common/utf8.h"

namespace brivo::app {

std::string_view run_mode_word(RunMode mode) {
    switch (mode) {
        case RunMode::Normal: return "normale";
        case RunMode::Portable: return "portatile";
        case RunMode::Demo: return "demo";
    }
    return "normale";
}

RunMode run_mode_of(const StartupContext& context) {
    if (context.demo_data_folder) return RunMode::Demo;
    if (context.portable_root) return RunMode::Portable;
    return RunMode::Normal;
}

std::optional<UiLanguage> parse_ui_language(std::string_view text) {
    const std::string word = ascii_lower(utf8::trim(text));
    if (word == "it") return UiLanguage::Italian;
    if (word == "en") return UiLanguage::English;
    return std::nullopt;
}

DemoRequest demo_decision(std::span<const std::string> args, std::optional<std::string_view> brivo_demo) {
    constexpr std::string_view kFlag = "--demo";
    constexpr std::string_view kWithLanguage = "--demo=";
    for (const auto& arg : args) {
        if (arg == kFlag) return {true, std::nullopt};
        // An unknown language still asks for a demo: "--demo=fr" gives demo with no language, and
        // so does a bare "--demo=".
        if (arg.starts_with(kWithLanguage)) return {true, parse_ui_language(std::string_view(arg).substr(kWithLanguage.size()))};
    }
    if (!brivo_demo || !utf8::is_valid(*brivo_demo)) return {};
    const std::string value = ascii_lower(utf8::trim(*brivo_demo));
    if (value == "1" || value == "true") return {true, std::nullopt};
    // Stricter than the flag: an unknown word such as "fr" or "0" here means no demo at all.
    if (auto language = parse_ui_language(value)) return {true, language};
    return {};
}

std::string collected_warnings(std::span<const StartupRecord> records) {
    std::string text;
    for (const auto& record : records) {
        if (record.level == StartupRecord::Level::Warn) text += "\n\n" + record.text;
    }
    return text;
}

}  // namespace brivo::app
