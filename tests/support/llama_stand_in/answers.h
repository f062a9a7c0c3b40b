// What the stand-in answers, built deterministically from the request: token
// counts (one token per 4 bytes, rounded up), schema-valid answers (the
// classification from the document text by simple rules, any other schema with
// its smallest valid instance), free text, and the JSON shapes a real
// llama-server uses for one answer and for streamed chunks.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace stand_in {

std::int64_t token_count(const std::string& text);
std::vector<std::int64_t> token_ids(const std::string& text);
std::int64_t prompt_tokens(const nlohmann::json& messages);

// The answer's content for a request body; `mode` is the scenario's "answer".
std::string answer_content(const nlohmann::json& request, const std::string& mode, const std::string& free_text);

// Cuts `content` to `max_tokens` tokens (at a character boundary); true when cut.
bool cut_to_max_tokens(std::string& content, std::int64_t max_tokens);

// Splits a text into pieces of `chars` characters (never inside a character).
std::vector<std::string> split_pieces(const std::string& text, std::size_t chars);

struct AnswerMeta {
    std::string model;
    std::string id;
    std::int64_t created = 0;
    std::int64_t prompt_tokens = 0;
    std::int64_t completion_tokens = 0;
};

nlohmann::ordered_json completion_json(const std::string& content, const std::string& finish_reason,
                                       const AnswerMeta& meta);
nlohmann::ordered_json chunk_json(const nlohmann::ordered_json& delta, const nlohmann::json& finish_reason,
                                  const AnswerMeta& meta, bool last);
// {"error":{"message","type","code"}}: the order of the 401 and 503 answers.
nlohmann::ordered_json error_json(int code, const std::string& message, const std::string& type);

}  // namespace stand_in
