/*
 * Turns the JSON sent by the settings page into an EditableSettings, or into the first reason it
 * cannot be read. Each field is known by its position in one table of names, which lets the object
 * form and the array form share the same code. A lookup finds the field's value, a reader checks
 * its type and converts it, and a wrapper for required or optional fields stores it. Fields are
 * read in table order, and after the first failure the rest are skipped.
 */
#include "commands/settings/editable_settings_reader.h"

#include "settings/page_sections.h"
#include "shell/command_args.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace brivo::commands {

namespace {

using nlohmann::json;
using Reason = std::unexpected<std::string>;

constexpr std::string_view kRecordName = "struct EditableSettings";
// The position of a name is both its index in the array form and the number passed in
// read_editable_settings, so a name moved or inserted here has to move there too.
constexpr std::array<std::string_view, 16> kFields{
    "destination_root", "destinations", "move_files", "watch",  "reminders",     "pet",
    "dnd",              "personality",  "search",     "focus",  "sound",         "ocr_enabled",
    "allow_low_ram",    "pause",        "shortcut",   "language"};
// This count includes `destination_root`, which an object may leave out. An array cannot skip it
// and has to hold at least a null in that place.
constexpr std::size_t kRequiredFields = 8;  // in the array form

// One field's value, or null when it was left out.
const json* field_value(const json& values, std::size_t index) {
    // A position past the end of a short array reads as null: with 8 elements, index 8 (`search`)
    // gives null and stays unset. It is static because the caller receives its address.
    static const json kNull;
    if (values.is_array()) return index < values.size() ? &values[index] : &kNull;
    const auto it = values.find(kFields[index]);
    return it == values.end() ? nullptr : &*it;
}

template <typename Section>
std::expected<Section, std::string> section(const json& value) {
    // The section reader takes text, so the value is written back to JSON first. By default dump
    // throws on invalid UTF-8; the replace handler writes U+FFFD for the bad bytes instead.
    return settings::section_from_page_json<Section>(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::expected<bool, std::string> boolean(const json& value) {
    if (!value.is_boolean()) return Reason(shell::type_reason(value, "a boolean"));
    return value.get<bool>();
}

std::expected<std::string, std::string> text(const json& value) {
    if (!value.is_string()) return Reason(shell::type_reason(value, "a string"));
    return value.get<std::string>();
}

// `search`: roots (texts, default none) and read_contents (default false).
std::expected<SearchEditable, std::string> search_editable(const json& value) {
    constexpr std::string_view name = "struct SearchEditable";
    if (!value.is_object() && !value.is_array()) return Reason(shell::type_reason(value, name));
    // Shorter arrays pass: `[["/a"]]` gives one root and leaves read_contents false.
    if (value.is_array() && value.size() > 2) {
        return Reason(fmt::format("invalid length {}, expected {} with 2 elements", value.size(), name));
    }
    auto member = [&](std::size_t index, std::string_view key) -> const json* {
        if (value.is_array()) return index < value.size() ? &value[index] : nullptr;
        const auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    };
    SearchEditable search;
    // Only a missing member takes its default. A null that is present goes on to the type check
    // and is refused, unlike a null `search` as a whole, which counts as not given.
    if (const json* roots = member(0, "roots")) {
        if (!roots->is_array()) return Reason(shell::type_reason(*roots, "a sequence"));
        for (const auto& root : *roots) {
            auto entry = text(root);
            if (!entry) return Reason(entry.error());
            search.roots.push_back(std::move(*entry));
        }
    }
    if (const json* read = member(1, "read_contents")) {
        auto flag = boolean(*read);
        if (!flag) return Reason(flag.error());
        search.read_contents = *flag;
    }
    return search;
}

// Reads field `index` into `target` with `read`; a missing required field fails.
template <typename T, typename Read>
std::expected<void, std::string> required(const json& values, std::size_t index, T& target, Read read) {
    const json* value = field_value(values, index);
    // Only an object can end here. For an array the pointer is not null, and a null element goes
    // to the reader, which judges it as a value.
    if (value == nullptr) return Reason(fmt::format("missing field `{}`", kFields[index]));
    auto read_value = read(*value);
    if (!read_value) return Reason(std::move(read_value.error()));
    target = std::move(*read_value);
    return {};
}

// The same for an optional field: missing and null leave `target` empty.
template <typename T, typename Read>
std::expected<void, std::string> optional(const json& values, std::size_t index, std::optional<T>& target,
                                          Read read) {
    const json* value = field_value(values, index);
    if (value == nullptr || value->is_null()) return {};
    auto read_value = read(*value);
    if (!read_value) return Reason(std::move(read_value.error()));
    target = std::move(*read_value);
    return {};
}

}  // namespace

std::expected<EditableSettings, std::string> read_editable_settings(const json& values) {
    if (!values.is_object() && !values.is_array()) return Reason(shell::type_reason(values, kRecordName));
    // From 8 to 16 elements pass; 7 or 17 are refused before any field is read.
    if (values.is_array() && (values.size() < kRequiredFields || values.size() > kFields.size())) {
        return Reason(fmt::format("invalid length {}, expected {} with {} elements", values.size(), kRecordName,
                                  kFields.size()));
    }
    EditableSettings edits;
    std::expected<void, std::string> status;
    // Runs a read only while no earlier one has failed, so the reason kept is that of the first
    // bad field in table order.
    auto step = [&](auto&& read) {
        if (status) status = read();
    };
    step([&] { return optional(values, 0, edits.destination_root, text); });
    step([&] { return required(values, 1, edits.destinations, section<std::map<settings::Category, std::string>>); });
    step([&] { return required(values, 2, edits.move_files, boolean); });
    step([&] { return required(values, 3, edits.watch, section<settings::WatchConfig>); });
    step([&] { return required(values, 4, edits.reminders, section<settings::RemindersConfig>); });
    step([&] { return required(values, 5, edits.pet, section<settings::PetConfig>); });
    step([&] { return required(values, 6, edits.dnd, boolean); });
    step([&] { return required(values, 7, edits.personality, text); });
    step([&] { return optional(values, 8, edits.search, search_editable); });
    step([&] { return optional(values, 9, edits.focus, section<settings::FocusConfig>); });
    step([&] { return optional(values, 10, edits.sound, section<settings::SoundConfig>); });
    step([&] { return optional(values, 11, edits.ocr_enabled, boolean); });
    step([&] { return optional(values, 12, edits.allow_low_ram, boolean); });
    step([&] { return optional(values, 13, edits.pause, section<settings::PauseConfig>); });
    step([&] { return optional(values, 14, edits.shortcut, section<settings::ShortcutConfig>); });
    step([&] { return optional(values, 15, edits.language, section<settings::LanguageSetting>); });
    if (!status) return Reason(std::move(status.error()));
    return edits;
}

}  // namespace brivo::commands
