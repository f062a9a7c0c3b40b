// Reading one settings section from the JSON a page sent (the settings page's
// edits), by the very rules config.json is read with: the same number and text
// rules, defaults for absent keys, other keys ignored, lenient pet size, pet
// activity and language. A page may also send a record as an array in field
// order and a lenient variant as a one-key object naming it.
//
// The text is one JSON value; a failure is the reader's reason alone (no place),
// such as "invalid type: string \"x\", expected struct PetConfig".
#pragma once

#include "settings/category.h"
#include "settings/config.h"

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace brivo::settings {

template <typename Section>
std::expected<Section, std::string> section_from_page_json(std::string_view json_text);

// Defined for these sections only.
extern template std::expected<WatchConfig, std::string> section_from_page_json(std::string_view);
extern template std::expected<RemindersConfig, std::string> section_from_page_json(std::string_view);
extern template std::expected<PetConfig, std::string> section_from_page_json(std::string_view);
extern template std::expected<FocusConfig, std::string> section_from_page_json(std::string_view);
extern template std::expected<SoundConfig, std::string> section_from_page_json(std::string_view);
extern template std::expected<PauseConfig, std::string> section_from_page_json(std::string_view);
extern template std::expected<ShortcutConfig, std::string> section_from_page_json(std::string_view);
extern template std::expected<LanguageSetting, std::string> section_from_page_json(std::string_view);
extern template std::expected<std::map<Category, std::string>, std::string> section_from_page_json(std::string_view);

}  // namespace brivo::settings
