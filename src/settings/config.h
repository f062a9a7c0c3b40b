// The settings model: `Config`, the content of config.json, as 17 section
// records. The module also holds the text form of the file (config_file.h), its
// saving (config_save.h), the model table (model_table.h) and the document
// categories that key the destination templates (category.h).
//
// Every member starts at its default, so a default-constructed record
// is the record's defaults and `Config{}` equals `default_config()`.
//
// A Config is a plain value: copies are deep, and two values compare equal
// member by member (the settings-save pattern skips a save on equality).
// Texts are held as UTF-8; paths as file-system paths, which may hold any bytes
// but must be UTF-8 to be written (see config_file.h).
#pragma once

#include "common/text.h"
#include "settings/category.h"
#include "settings/model_table.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::settings {

// The chat personas. default_config stores the Italian one whatever the
// interface language; the English one is only shown for an English interface.
inline constexpr std::string_view DEFAULT_PERSONA_IT =
    "Sei Brivo, una ketta rossa adulta che vive sul desktop dell'utente e lo aiuta a tenere in ordine i "
    "documenti. Parli in italiano con tono sobrio e cordiale, con un filo di ironia, mai infantile. "
    "Rispondi in 2-4 frasi brevi e utili, senza elenchi lunghi, senza markdown e senza emoji. Se non sai "
    "una cosa lo dici chiaramente: non inventi fatti, nomi, numeri, date o link.";
inline constexpr std::string_view DEFAULT_PERSONA_EN =
    "You are Brivo, a grown-up red kessa who lives on the user's desktop and helps keep their documents "
    "in order. You speak English with a sober, friendly tone, with a touch of irony, never childish. "
    "Answer in 2-4 short, useful sentences, without long lists, without markdown and without emoji. If "
    "you don't know something you say so clearly: you don't make up facts, names, numbers, dates or links.";

// Enumerations; their JSON words are in the comments.
enum class GpuMode { Auto, Off };                      // "auto", "off" (strict)
enum class PetSize { Small, Normal, Large };           // "piccola", "normale", "grande" (lenient)
enum class PetActivity { Calm, Normal, Lively };       // "calma", "normale", "vivace" (lenient)
enum class LanguageSetting { Italian, English, Auto }; // "it", "en", "auto" (lenient)

std::string_view gpu_mode_key(GpuMode mode);
std::string_view pet_size_key(PetSize size);
std::string_view pet_activity_key(PetActivity activity);
std::string_view language_setting_key(LanguageSetting language);

// Strict: nullopt for any other text.
std::optional<GpuMode> gpu_mode_from_key(std::string_view text);
std::optional<UiLanguage> ui_language_from_key(std::string_view text);  // "it", "en"
// Lenient: any other text gives "normale", "normale", "auto".
PetSize pet_size_from_text(std::string_view text);
PetActivity pet_activity_from_text(std::string_view text);
LanguageSetting language_setting_from_text(std::string_view text);

struct ModelConfig {
    std::string url{model_table()[0].url};
    std::string sha256{model_table()[0].sha256};  // 64 lower-case hex digits expected
    std::uint64_t size = model_table()[0].size;   // bytes; the file counts only at exactly this length
    std::string file_name{model_table()[0].file_name};
    bool operator==(const ModelConfig&) const = default;
};

struct LlmConfig {
    std::uint32_t ctx_size = 4096;           // tokens
    GpuMode gpu = GpuMode::Auto;
    bool gpu_failed = false;
    std::uint64_t idle_shutdown_secs = 600;
    float temperature = 0.1f;
    std::int64_t seed = 42;
    bool mmap = true;
    bool operator==(const LlmConfig&) const = default;
};

struct ExtractConfig {
    std::uint64_t max_chars = 6000;
    std::uint32_t max_pages = 2;
    bool operator==(const ExtractConfig&) const = default;
};

struct OrganizerConfig {
    std::optional<std::filesystem::path> destination_root;
    std::map<Category, std::string> destinations;  // folder template per category
    bool move_files = false;
    std::optional<std::string> host_paths_machine;  // machine identity where the root was chosen
    std::optional<UiLanguage> folder_language;
    bool operator==(const OrganizerConfig&) const = default;
};

struct PetConfig {
    std::uint64_t sleep_idle_minutes = 5;
    std::string night_start = "23:00";  // "HH:MM", not checked here
    std::string night_end = "07:00";
    bool tricks = true;
    bool climb_windows = true;
    bool hide_edges = true;
    bool seasonal = true;
    PetSize size = PetSize::Normal;
    PetActivity activity = PetActivity::Normal;
    bool operator==(const PetConfig&) const = default;
};

struct ChatConfig {
    std::string personality{DEFAULT_PERSONA_IT};
    std::uint32_t max_tokens = 220;
    bool operator==(const ChatConfig&) const = default;
};

struct WatchConfig {
    bool enabled = false;
    std::optional<std::filesystem::path> folder;  // not set: the Downloads folder
    std::vector<std::string> extensions{"pdf"};
    bool operator==(const WatchConfig&) const = default;
};

struct RemindersConfig {
    std::string from_time = "08:30";  // "HH:MM"
    bool morning_brief = true;
    bool operator==(const RemindersConfig&) const = default;
};

struct SearchConfig {
    std::vector<std::filesystem::path> roots;
    bool read_contents = true;
    std::uint32_t max_depth = 8;
    std::uint32_t max_files = 20000;
    std::uint64_t max_seconds = 15;
    std::uint32_t max_results = 30;
    std::uint32_t content_max_files = 40;
    std::uint64_t content_max_bytes = 20971520;  // 20 MiB
    std::optional<std::string> roots_machine;
    bool operator==(const SearchConfig&) const = default;
};

struct FocusConfig {
    std::uint32_t minutes = 25;
    std::uint32_t break_minutes = 5;
    bool operator==(const FocusConfig&) const = default;
};

struct SoundConfig {
    bool enabled = false;
    float volume = 0.5f;  // 0 to 1, not clamped here
    bool operator==(const SoundConfig&) const = default;
};

struct HardwareConfig {
    bool allow_low_ram = false;
    bool model_proposed = false;
    bool operator==(const HardwareConfig&) const = default;
};

struct OcrConfig {
    bool enabled = true;
    std::vector<std::string> languages{"it", "en"};  // language codes, preferred first
    bool operator==(const OcrConfig&) const = default;
};

struct SystemConfig {
    bool autostart_proposed = false;
    bool autostart_wanted = false;
    bool operator==(const SystemConfig&) const = default;
};

struct PauseConfig {
    bool enabled = false;
    std::uint32_t minutes = 50;
    bool operator==(const PauseConfig&) const = default;
};

struct ShortcutConfig {
    bool enabled = true;
    std::string keys = "Ctrl+Alt+F";
    bool operator==(const ShortcutConfig&) const = default;
};

struct UiConfig {
    LanguageSetting language = LanguageSetting::Auto;
    std::optional<bool> welcome_done;
    bool operator==(const UiConfig&) const = default;
};

// The sections in the order they are written.
struct Config {
    ModelConfig model;
    LlmConfig llm;
    ExtractConfig extract;
    OrganizerConfig organizer;
    PetConfig pet;
    ChatConfig chat;
    WatchConfig watch;
    RemindersConfig reminders;
    SearchConfig search;
    FocusConfig focus;
    SoundConfig sound;
    HardwareConfig hardware;
    OcrConfig ocr;
    SystemConfig system;
    PauseConfig pause;
    ShortcutConfig shortcut;
    UiConfig ui;
    bool operator==(const Config&) const = default;
};

// Every key at its default; folder_language and welcome_done not set.
Config default_config();
OcrConfig default_ocr_config();
// The entry's url, sha256, file name and size.
ModelConfig model_config_from_spec(const ModelSpec& spec);

}  // namespace brivo::settings
