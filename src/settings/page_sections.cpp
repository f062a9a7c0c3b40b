/*
 * Turns the JSON text of one settings section into its typed value or a reason for refusing it.
 * The type argument selects a specialization that forwards to that section's config reader, and
 * the shared function around it sets up the reader and insists that the whole text was used.
 */
#include "settings/page_sections.h"

#include "settings/internal/config_readers.h"

namespace brivo::settings {

namespace {

using namespace config_json;

// Has no body on purpose of the lookup: a section type without a specialization below cannot be
// built.
template <typename Section>
ReadResult<Section> read_section(JsonReader& in);

template <> ReadResult<WatchConfig> read_section(JsonReader& in) { return deserialize_watch_config(in); }
template <> ReadResult<RemindersConfig> read_section(JsonReader& in) { return deserialize_reminders_config(in); }
template <> ReadResult<PetConfig> read_section(JsonReader& in) { return deserialize_pet_config(in); }
template <> ReadResult<FocusConfig> read_section(JsonReader& in) { return deserialize_focus_config(in); }
template <> ReadResult<SoundConfig> read_section(JsonReader& in) { return deserialize_sound_config(in); }
template <> ReadResult<PauseConfig> read_section(JsonReader& in) { return deserialize_pause_config(in); }
template <> ReadResult<ShortcutConfig> read_section(JsonReader& in) { return deserialize_shortcut_config(in); }
template <> ReadResult<LanguageSetting> read_section(JsonReader& in) { return parse_ui_language_value(in); }
template <> ReadResult<std::map<Category, std::string>> read_section(JsonReader& in) {
    return deserialize_destinations(in);
}

}  // namespace

template <typename Section>
std::expected<Section, std::string> section_from_page_json(std::string_view json_text) {
    JsonReader in(json_text);
    // Must come before the read, since it widens what the reader takes.
    in.accept_page_forms();
    auto section = read_section<Section>(in);
    if (!section) return std::unexpected(std::move(section.error().reason));
    // Whitespace after the value is allowed, anything else is not: "{} x" fails although "{}" was
    // read.
    in.skip_whitespace();
    if (!in.at_end()) return std::unexpected(std::string("trailing characters"));
    return std::move(*section);
}

// The body above is visible only here, so other sources link against these instantiations. A new
// section needs a specialization, a line here and an extern line in the header.
template std::expected<WatchConfig, std::string> section_from_page_json(std::string_view);
template std::expected<RemindersConfig, std::string> section_from_page_json(std::string_view);
template std::expected<PetConfig, std::string> section_from_page_json(std::string_view);
template std::expected<FocusConfig, std::string> section_from_page_json(std::string_view);
template std::expected<SoundConfig, std::string> section_from_page_json(std::string_view);
template std::expected<PauseConfig, std::string> section_from_page_json(std::string_view);
template std::expected<ShortcutConfig, std::string> section_from_page_json(std::string_view);
template std::expected<LanguageSetting, std::string> section_from_page_json(std::string_view);
template std::expected<std::map<Category, std::string>, std::string> section_from_page_json(std::string_view);

}  // namespace brivo::settings
