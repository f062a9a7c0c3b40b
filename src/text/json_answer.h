// The JSON object inside a language-model answer: whatever prose or code fences
// surround it, the text from the first "{" to the last "}" must be one JSON value.
#pragma once

#include "text/model_answer_error.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string_view>

namespace brivo::text {

// Empty for a blank answer; Invalid "niente JSON" when there is no "{" ... "}";
// Invalid with the JSON reader's message when the cut-out text does not parse.
// Never throws.
std::expected<nlohmann::json, ModelAnswerError> first_json_object(std::string_view answer);

}  // namespace brivo::text
