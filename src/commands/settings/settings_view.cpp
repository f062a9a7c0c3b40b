/*
 * Turns the stored settings and the facts gathered from the running program into the page's view,
 * and that view into one JSON object. Control runs in two separate steps: build_settings_view
 * fills every field, calling the helpers for persona, search limits and text recognition, and
 * serialize_settings_view later writes the finished view without looking at settings again. Paths
 * become text during the first step, except the watch folder, which stays a path until it is
 * written. The functions share no state, so the same input gives the same view.
 */
#include "commands/settings/settings_view.h"

#include "common/decimal.h"
#include "common/utf8.h"
#include "ocr/ocr.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace brivo::commands {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Bytes in one mebibyte. search_limits_of uses it both for the bounds and for the division, so the
// two stay in the same unit.
constexpr std::uint64_t kMiB = 1048576;

// The type is named at each call because std::clamp needs its three arguments to be of one type,
// while the bounds are plain int literals. low must not exceed high.
template <typename T>
T clamp_to(T value, T low, T high) {
    return std::clamp(value, low, high);
}

// Paths as text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& path) { return utf8::lossy(path.native()); }

// An absent folder stays absent instead of becoming empty text, so the JSON carries null for it.
std::optional<std::string> path_text(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    return path_text(*path);
}

// Falls back to Italian for anything but English, while language_key falls back to English for
// anything but Italian. A third language would need both changed.
std::string_view default_persona(UiLanguage language) {
    return language == UiLanguage::English ? settings::DEFAULT_PERSONA_EN : settings::DEFAULT_PERSONA_IT;
}

// A persona left empty or equal to either built-in text shows as the built-in
// text of the interface language.
std::string shown_persona(const std::string& stored, UiLanguage ui) {
    // Trimming serves the comparison only: a text of the user's own is returned with its
    // surrounding spaces intact.
    const std::string_view trimmed = utf8::trim(stored);
    // Both built-in texts are compared, so a persona saved as the Italian one shows in English
    // once the interface is English. Comparing with the current language alone would present the
    // other built-in text as a custom one.
    if (trimmed.empty() || trimmed == settings::DEFAULT_PERSONA_IT || trimmed == settings::DEFAULT_PERSONA_EN) {
        return std::string(default_persona(ui));
    }
    return stored;
}

// `language` is the one being named and `ui` the one it is named in: Italian gives "italiano"
// under an Italian interface and "Italian" under an English one.
std::string language_name(UiLanguage language, UiLanguage ui) {
    if (ui == UiLanguage::Italian) return language == UiLanguage::Italian ? "italiano" : "inglese";
    return language == UiLanguage::Italian ? "Italian" : "English";
}

// Fixed keys for the JSON, the same whatever the interface language is; language_name is for text
// shown to people.
std::string_view language_key(UiLanguage language) { return language == UiLanguage::Italian ? "it" : "en"; }

// Every top-level key is written even when its value is absent, as null, so a reader can tell "no
// value" from a missing key.
ordered_json json_values(const EditableSettings& values) {
    ordered_json json;
    json["destination_root"] = values.destination_root ? ordered_json(*values.destination_root) : ordered_json(nullptr);
    ordered_json destinations = ordered_json::object();
    // Walking ALL_CATEGORIES instead of the map fixes the key order to that list. A category
    // without an entry gets no key at all.
    for (const settings::Category category : settings::ALL_CATEGORIES) {
        if (auto found = values.destinations.find(category); found != values.destinations.end()) {
            destinations[std::string(category_key(category))] = found->second;
        }
    }
    json["destinations"] = destinations;
    json["move_files"] = values.move_files;
    json["watch"] = ordered_json{{"enabled", values.watch.enabled},
                                 {"folder", values.watch.folder ? ordered_json(path_text(*values.watch.folder))
                                                                : ordered_json(nullptr)},
                                 {"extensions", values.watch.extensions}};
    json["reminders"] = ordered_json{{"from_time", values.reminders.from_time},
                                     {"morning_brief", values.reminders.morning_brief}};
    const settings::PetConfig& pet = values.pet;
    json["pet"] = ordered_json{{"sleep_idle_minutes", pet.sleep_idle_minutes},
                               {"night_start", pet.night_start},
                               {"night_end", pet.night_end},
                               {"tricks", pet.tricks},
                               {"climb_windows", pet.climb_windows},
                               {"hide_edges", pet.hide_edges},
                               {"seasonal", pet.seasonal},
                               {"size", std::string(settings::pet_size_key(pet.size))},
                               {"activity", std::string(settings::pet_activity_key(pet.activity))}};
    json["dnd"] = values.dnd;
    json["personality"] = values.personality;
    json["search"] = values.search ? ordered_json{{"roots", values.search->roots},
                                                  {"read_contents", values.search->read_contents}}
                                   : ordered_json(nullptr);
    json["focus"] = values.focus ? ordered_json{{"minutes", values.focus->minutes},
                                                {"break_minutes", values.focus->break_minutes}}
                                 : ordered_json(nullptr);
    json["sound"] = values.sound ? ordered_json{{"enabled", values.sound->enabled},
                                                {"volume", widen_float(values.sound->volume)}}
                                 : ordered_json(nullptr);
    // Tests presence, not the value: a stored false is written as false, and only an absent value
    // becomes null. The same holds for allow_low_ram.
    json["ocr_enabled"] = values.ocr_enabled ? ordered_json(*values.ocr_enabled) : ordered_json(nullptr);
    json["allow_low_ram"] = values.allow_low_ram ? ordered_json(*values.allow_low_ram) : ordered_json(nullptr);
    json["pause"] = values.pause ? ordered_json{{"enabled", values.pause->enabled}, {"minutes", values.pause->minutes}}
                                 : ordered_json(nullptr);
    json["shortcut"] = values.shortcut ? ordered_json{{"enabled", values.shortcut->enabled},
                                                      {"keys", values.shortcut->keys}}
                                       : ordered_json(nullptr);
    json["language"] = values.language ? ordered_json(std::string(settings::language_setting_key(*values.language)))
                                       : ordered_json(nullptr);
    return json;
}

}  // namespace

SearchLimits search_limits_of(const settings::SearchConfig& search) {
    // Out-of-range settings show as the nearest bound: a max_depth of 0 shows as 1 and 50 as 20.
    // content_max_files may be 0. The byte limit is clamped before it is divided, so 500000 bytes
    // is first raised to one mebibyte and shows as 1, where dividing first would give 0. The
    // division drops fractions: 2621440 bytes, two and a half mebibytes, shows as 2.
    return SearchLimits{
        clamp_to<std::uint32_t>(search.max_depth, 1, 20),
        clamp_to<std::uint32_t>(search.max_files, 100, 200000),
        clamp_to<std::uint64_t>(search.max_seconds, 2, 60),
        clamp_to<std::uint32_t>(search.max_results, 1, 100),
        clamp_to<std::uint32_t>(search.content_max_files, 0, 500),
        clamp_to<std::uint64_t>(search.content_max_bytes, kMiB, 200 * kMiB) / kMiB,
    };
}

// `available` depends on `supported` alone, so it can be true while `missing` still lists
// languages.
OcrStatus ocr_status(const std::vector<std::string>& codes, const std::vector<UiLanguage>& supported,
                     UiLanguage ui) {
    std::vector<UiLanguage> wanted;
    // Only a truly empty list wants both languages. A list holding nothing but unreadable codes
    // leaves `wanted` empty, and then nothing is reported as missing.
    if (codes.empty()) wanted = {UiLanguage::Italian, UiLanguage::English};
    for (const auto& code : codes) {
        const auto language = ocr::parse_language_code(code);
        // Codes that name no language are skipped, and a language named twice is kept once, at its
        // first place, so `missing` cannot repeat a name.
        if (language && std::ranges::find(wanted, *language) == wanted.end()) wanted.push_back(*language);
    }
    OcrStatus status;
    status.available = !supported.empty();
    status.languages = ocr::parse_ocr_languages(codes, supported);
    // Keeps the order of `wanted`. With Italian and English wanted, only English supported and an
    // English interface, `missing` holds just "Italian".
    for (const UiLanguage language : wanted) {
        if (std::ranges::find(supported, language) == supported.end()) status.missing.push_back(language_name(language, ui));
    }
    return status;
}

SettingsView build_settings_view(const settings::Config& settings, const ViewFacts& facts) {
    SettingsView view;
    EditableSettings& values = view.values;
    values.destination_root = path_text(settings.organizer.destination_root);
    values.destinations = settings.organizer.destinations;
    values.move_files = settings.organizer.move_files;
    values.watch = settings.watch;
    values.reminders = settings.reminders;
    values.pet = settings.pet;
    // Taken from the facts, unlike its neighbours, which come from the settings.
    values.dnd = facts.dnd;
    // The shown text can differ from the stored one; the settings themselves are not changed here.
    values.personality = shown_persona(settings.chat.personality, facts.ui_language);
    // Only the roots and read_contents are editable. The search's numeric limits travel
    // separately, in search_limits below.
    SearchEditable search{{}, settings.search.read_contents};
    for (const auto& root : settings.search.roots) search.roots.push_back(path_text(root));
    values.search = std::move(search);
    values.focus = settings.focus;
    values.sound = settings.sound;
    values.ocr_enabled = settings.ocr.enabled;
    values.allow_low_ram = settings.hardware.allow_low_ram;
    values.pause = settings.pause;
    values.shortcut = settings.shortcut;
    values.language = settings.ui.language;

    view.portable = facts.portable;
    // Folder picking is offered exactly when the program is not portable.
    view.can_pick_folder = !facts.portable;
    view.default_destination = path_text(facts.default_destination);
    view.downloads_dir = path_text(facts.downloads_dir);
    view.data_dir = path_text(facts.data_dir);
    view.version = facts.version;
    view.db_available = facts.db_available;
    // Uses the same helper and language as shown_persona, so a persona left at its default equals
    // this text exactly.
    view.default_personality = std::string(default_persona(facts.ui_language));
    view.search_limits = search_limits_of(settings.search);
    view.ocr = ocr_status(settings.ocr.languages, facts.ocr_supported, facts.ui_language);
    view.autostart = facts.autostart;
    view.shortcut_error = facts.shortcut_error;
    view.system_language = facts.system_language;
    return view;
}

std::string serialize_settings_view(const SettingsView& view) {
    ordered_json json;
    json["values"] = json_values(view.values);
    json["portable"] = view.portable;
    json["can_pick_folder"] = view.can_pick_folder;
    json["default_destination"] = view.default_destination ? ordered_json(*view.default_destination) : ordered_json(nullptr);
    json["downloads_dir"] = view.downloads_dir ? ordered_json(*view.downloads_dir) : ordered_json(nullptr);
    json["data_dir"] = view.data_dir;
    json["version"] = view.version;
    json["db_available"] = view.db_available;
    json["default_personality"] = view.default_personality;
    const SearchLimits& limits = view.search_limits;
    json["search_limits"] = ordered_json{{"max_depth", limits.max_depth},
                                         {"max_files", limits.max_files},
                                         {"max_seconds", limits.max_seconds},
                                         {"max_results", limits.max_results},
                                         {"content_max_files", limits.content_max_files},
                                         {"content_max_mb", limits.content_max_mb}};
    ordered_json languages = ordered_json::array();
    // Languages in use go out as keys such as "it", while `missing` already holds names in the
    // interface language.
    for (const UiLanguage language : view.ocr.languages) languages.push_back(std::string(language_key(language)));
    json["ocr"] = ordered_json{{"available", view.ocr.available}, {"languages", languages}, {"missing", view.ocr.missing}};
    // The status arrives as JSON text; parsing it nests it as an object, where assigning the text
    // would give a quoted string. Text that is not valid JSON would throw here.
    json["autostart"] = ordered_json::parse(autostart::autostart_status_json(view.autostart));
    json["shortcut_error"] = view.shortcut_error ? ordered_json(*view.shortcut_error) : ordered_json(nullptr);
    json["system_language"] = std::string(language_key(view.system_language));
    // The -1 keeps the output on one line, and false leaves accented letters as UTF-8 instead of
    // escapes. With `replace`, a string holding invalid UTF-8 gets U+FFFD in place of the bad
    // bytes, where the default handler would throw and lose the whole view.
    return json.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace brivo::commands
