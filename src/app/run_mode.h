// How this run of the program runs: normal, portable (data beside the program) or
// demo (a throw-away folder), and the facts start-up hands to the set-up hook.
//
// The demo decision is a pure function of the arguments and of BRIVO_DEMO's value,
// so that tests can table it.
#pragma once

#include "common/text.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::app {

enum class RunMode { Normal, Portable, Demo };

// "normale", "portatile", "demo": the words of the first log line.
std::string_view run_mode_word(RunMode mode);

// A log line produced before logging runs; set-up writes them in order.
struct StartupRecord {
    enum class Level { Info, Warn };
    Level level = Level::Info;
    std::string text;
    bool operator==(const StartupRecord&) const = default;
};

// What start-up hands to the set-up hook.
struct StartupContext {
    std::optional<std::filesystem::path> portable_root;     // the folder holding "Brivo.portable"
    std::vector<StartupRecord> records;
    std::optional<std::filesystem::path> demo_data_folder;  // present exactly in demo mode
    std::optional<UiLanguage> demo_language;                // unset: the system's language
};

// Demo wins over portable.
RunMode run_mode_of(const StartupContext& context);

// The outcome of the demo decision: no demo, or demo with an optional language.
struct DemoRequest {
    bool demo = false;
    std::optional<UiLanguage> language;
    bool operator==(const DemoRequest&) const = default;
};

// `args` are the arguments after the program name; `brivo_demo` is BRIVO_DEMO's
// value (none when unset). The first argument that decides wins ("--demo", or
// "--demo=" and a language); otherwise BRIVO_DEMO ("1", "true", "it", "en", trimmed,
// any case) decides.
DemoRequest demo_decision(std::span<const std::string> args, std::optional<std::string_view> brivo_demo);

// Trimmed, ASCII letters lower-cased: "it" is Italian, "en" English, anything else none.
std::optional<UiLanguage> parse_ui_language(std::string_view text);

// The warnings among the records, each as "\n\n" and its text, for the won't-start message.
std::string collected_warnings(std::span<const StartupRecord> records);

}  // namespace brivo::app
