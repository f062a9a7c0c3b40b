// Reading the settings page's edits (`values` of save_settings) into
// EditableSettings. The sections are read by the settings file's own section
// readers, so the page's values follow exactly the rules config.json follows;
// only the fields that are not sections of config.json are read here.
//
// `values` is an object, or an array of the sixteen fields in order (the first
// eight required). Keys match exactly; other keys are ignored; an optional key
// that is missing or null is not given. Nothing is validated for meaning here.
#pragma once

#include "commands/settings/editable_settings.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>

namespace brivo::commands {

// The edits, or the first reason they cannot be read ("missing field `pet`",
// "invalid type: string \"x\", expected struct PetConfig").
std::expected<EditableSettings, std::string> read_editable_settings(const nlohmann::json& values);

}  // namespace brivo::commands
