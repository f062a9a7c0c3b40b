// What is sent to the model to describe one document: a system prompt in the UI
// language, a user message with the file name and the text, and a request body
// whose answer is constrained by a JSON schema. Pure functions of their arguments
// and of the UI language when they run; the server's warm-up sends the same
// request for a sample text.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brivo::llm {

// The text of the user message is trimmed and cut to this many characters.
inline constexpr std::size_t CLASSIFY_TEXT_CAP = 6000;

// [{"content": system prompt, "role": "system"}, {"content": "Nome del file: …", "role": "user"}].
nlohmann::json classify_messages(std::string_view file_name, std::string_view text);

// The body as compact JSON text, members in a fixed order, the schema text
// inserted unchanged (English category list in the English UI), the temperature
// widened to 64 bits (null when not finite), the seed written as it is.
std::string classify_request_body(const nlohmann::json& messages, std::int64_t seed, std::uint32_t max_tokens,
                                  float temperature);

}  // namespace brivo::llm
