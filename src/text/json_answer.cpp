/*
 * Cuts one span out of a model's answer and hands it to the JSON parser, returning each failure as
 * a ModelAnswerError value.
 */
#include "text/json_answer.h"

#include "common/utf8.h"

namespace brivo::text {

std::expected<nlohmann::json, ModelAnswerError> first_json_object(std::string_view answer) {
    const std::string_view trimmed = utf8::trim(answer);
    if (trimmed.empty()) {
        return std::unexpected(ModelAnswerError::empty());
    }
    const std::size_t open = trimmed.find('{');
    const std::size_t close = trimmed.rfind('}');
    // A "}" that stands only before the first "{" counts as no JSON; two separate objects are cut
    // out as one span and fail in the parser.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::unexpected(ModelAnswerError::invalid("niente JSON"));
    }
    try {
        return nlohmann::json::parse(trimmed.substr(open, close - open + 1));
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(ModelAnswerError::invalid(error.what()));
    }
}

}  // namespace brivo::text
