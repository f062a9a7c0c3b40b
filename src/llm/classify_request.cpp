/*
 * Builds the two halves of a classification request: the message pair, then the JSON body that
 * carries it together with the answer schema. Both steps read the UI language for themselves, so
 * they must run under the same language for the categories named in the prompt to match those the
 * schema accepts.
 */
#include "llm/classify_request.h"

#include "common/text.h"
#include "common/utf8.h"
#include "llm/http_calls.h"
#include "llm/internal/classify_texts.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace brivo::llm {
namespace {

std::string schema_text(UiLanguage language) {
    std::string schema(CLASSIFY_SCHEMA);
    if (language == UiLanguage::English) {
        // The search needs the Italian list to stand in the schema byte for byte; if it is not
        // found, the schema goes out with the Italian categories and no error.
        const std::size_t at = schema.find(CLASSIFY_CATEGORIES_IT);
        if (at != std::string::npos) schema.replace(at, CLASSIFY_CATEGORIES_IT.size(), CLASSIFY_CATEGORIES_EN);
    }
    return schema;
}

}  // namespace

nlohmann::json classify_messages(std::string_view file_name, std::string_view text) {
    const UiLanguage language = ui_language();
    const std::string_view system =
        language == UiLanguage::Italian ? CLASSIFY_SYSTEM_PROMPT_IT : CLASSIFY_SYSTEM_PROMPT_EN;
    // Trimming comes before the cut so that leading blanks do not use up the cap. An empty text is
    // valid: prompt_without_text relies on it to measure the prompt alone.
    const std::string_view doc_text = utf8::first_chars(utf8::trim(text), CLASSIFY_TEXT_CAP);
    const std::string user =
        language == UiLanguage::Italian
            ? fmt::format("Nome del file: {}\n\nTesto del documento:\n{}", file_name, doc_text)
            : fmt::format("File name: {}\n\nDocument text:\n{}", file_name, doc_text);
    return nlohmann::json::array({{{"role", "system"}, {"content", std::string(system)}},
                                  {{"role", "user"}, {"content", user}}});
}

// Doubled braces are literal ones for fmt; the schema is passed as an argument, so its own braces
// are not read as placeholders. The arguments must follow the order of the single {} slots:
// messages, schema, temperature, seed, max_tokens.
std::string classify_request_body(const nlohmann::json& messages, std::int64_t seed, std::uint32_t max_tokens,
                                  float temperature) {
    // Built by hand: the member order is fixed and the schema goes in as text.
    return fmt::format(
        R"({{"messages":{},"response_format":{{"type":"json_schema","json_schema":{{"name":"classificazione","strict":true,"schema":{}}}}},"temperature":{},"seed":{},"max_tokens":{},"cache_prompt":true,"stream":false}})",
        llm::body_text(messages), schema_text(ui_language()), llm::body_text(temperature_value(temperature)), seed,
        max_tokens);
}

}  // namespace brivo::llm
