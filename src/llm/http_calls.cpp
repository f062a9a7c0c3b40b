/*
 * Builds the HTTP requests to the model server, sends them through the endpoint's client and turns
 * the answers into values or an LlmError. The calls share one course: a transport failure is
 * mapped first, then a status outside 2xx is reported with the start of its body, and only then is
 * the content read. The plain chat call and the token count go through post(); the context query
 * and the streamed chat build their own requests, the latter feeding an EventStreamReader as bytes
 * arrive. The body builders send nothing.
 */
#include "llm/http_calls.h"

#include "common/log.h"
#include "common/utf8.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace brivo::llm {
namespace {

constexpr const char* kLog = "brivo_lib::llm";
// Counted in characters by utf8::first_chars, so an excerpt does not end in the middle of one.
constexpr std::size_t kBodyExcerptChars = 300;

std::vector<std::string> request_headers(const ServerEndpoint& endpoint) {
    return {"Authorization: Bearer " + endpoint.api_key, "Content-Type: application/json"};
}

// Keeps a time-out as its own kind of error, so that callers can tell it from a failed exchange.
LlmError client_error(const HttpFailure& failure) {
    return failure.timed_out ? LlmError::timeout(failure.description) : LlmError::http(failure.description);
}

// The body is repaired first because an error answer may hold any bytes, and the excerpt ends up
// in a message.
std::string body_excerpt(std::string_view body) { return std::string(utf8::first_chars(utf8::lossy(body), kBodyExcerptChars)); }

bool is_success(long status) { return status >= 200 && status <= 299; }

// Gives back the response whatever its status: an error here means the exchange itself failed, and
// each caller must still check for 2xx. The path is appended as it stands, so it needs its leading
// slash.
std::expected<HttpResponse, LlmError> post(const ServerEndpoint& endpoint, std::string_view path,
                                           std::string_view body, Duration timeout, const CancelFlag* cancel) {
    HttpRequest request{.post = true,
                        .url = endpoint.base_url + std::string(path),
                        .headers = request_headers(endpoint),
                        .body = std::string(body),
                        .timeout = timeout,
                        .cancel = cancel};
    auto response = endpoint.client->send(request);
    if (!response) return std::unexpected(client_error(response.error()));
    return std::move(*response);
}

// Returns a pointer into `answer`, which must outlive it. Null covers an answer that is no object,
// an empty or missing list, and a first choice that is no object.
const nlohmann::json* first_choice(const nlohmann::json& answer) {
    if (!answer.is_object()) return nullptr;
    auto choices = answer.find("choices");
    if (choices == answer.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
        return nullptr;
    return &choices->front();
}

nlohmann::json message_json(const ChatMessage& message) {
    return {{"role", message.role}, {"content", message.content}};
}

}  // namespace

std::expected<nlohmann::json, LlmError> post_chat_completion(const ServerEndpoint& endpoint, std::string_view body,
                                                             Duration timeout, const CancelFlag* cancel) {
    auto response = post(endpoint, "/v1/chat/completions", body, timeout, cancel);
    if (!response) return std::unexpected(response.error());
    if (!is_success(response->status))
        return std::unexpected(
            LlmError::http(fmt::format("{}: {}", status_text(response->status), body_excerpt(response->body))));
    try {
        // parse() throws on malformed text; the catch turns that into an LlmError, so callers need
        // not handle exceptions from a bad answer.
        return nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(LlmError::http(fmt::format("risposta non JSON: {}", e.what())));
    }
}

std::expected<std::string, LlmError> chat_completion(const ServerEndpoint& endpoint, std::string_view body,
                                                     Duration timeout, const CancelFlag* cancel) {
    auto answer = post_chat_completion(endpoint, body, timeout, cancel);
    if (!answer) return std::unexpected(answer.error());
    const nlohmann::json* choice = first_choice(*answer);
    if (choice) {
        // "length" means the token limit cut the answer. It is only logged, so a caller expecting
        // JSON in the content must be ready for text that breaks off.
        if (auto reason = choice->find("finish_reason"); reason != choice->end() && *reason == "length") {
            nlohmann::json usage;  // null when absent
            if (auto found = answer->find("usage"); found != answer->end()) usage = *found;
            log_warn(kLog, "risposta del modello troncata da max_tokens ({})", body_text(usage));
        }
        if (auto message = choice->find("message"); message != choice->end() && message->is_object()) {
            // An empty string is returned as a valid answer. Content that is null, missing or of
            // another type falls through to the error at the end.
            if (auto content = message->find("content"); content != message->end() && content->is_string())
                return content->get<std::string>();
        }
    }
    // A json error, not an http one: the exchange worked and the body was parsed, but it lacks the
    // expected field.
    return std::unexpected(LlmError::json("risposta senza contenuto"));
}

std::expected<std::uint64_t, LlmError> count_tokens(const ServerEndpoint& endpoint, std::string_view text,
                                                    const CancelFlag* cancel) {
    const nlohmann::json request = {{"content", std::string(text)}};
    auto response = post(endpoint, "/tokenize", body_text(request), TOKENIZE_TIMEOUT, cancel);
    if (!response) return std::unexpected(response.error());
    if (!is_success(response->status))
        return std::unexpected(LlmError::http(
            fmt::format("/tokenize {}: {}", status_text(response->status), body_excerpt(response->body))));
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(LlmError::http(fmt::format("/tokenize non JSON: {}", e.what())));
    }
    if (answer.is_object()) {
        // Only the length of the list counts; its elements are not looked at, and an empty list
        // gives 0.
        if (auto tokens = answer.find("tokens"); tokens != answer.end() && tokens->is_array()) return tokens->size();
    }
    return std::unexpected(LlmError::http("/tokenize senza tokens"));
}

std::expected<std::uint32_t, LlmError> server_context(const ServerEndpoint& endpoint, const CancelFlag* cancel) {
    // Written out here because post() is for requests with a body; this GET carries the key but no
    // content type.
    const HttpRequest request{.post = false,
                              .url = endpoint.base_url + "/props",
                              .headers = {"Authorization: Bearer " + endpoint.api_key},
                              .body = {},
                              .timeout = PROPS_TIMEOUT,
                              .cancel = cancel};
    auto response = endpoint.client->send(request);
    if (!response) return std::unexpected(client_error(response.error()));
    if (!is_success(response->status))
        return std::unexpected(LlmError::http(
            fmt::format("/props {}: {}", status_text(response->status), body_excerpt(response->body))));
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(LlmError::http(fmt::format("/props non JSON: {}", e.what())));
    }
    if (answer.is_object()) {
        auto settings = answer.find("default_generation_settings");
        if (settings != answer.end() && settings->is_object()) {
            auto n_ctx = settings->find("n_ctx");
            // Accepts only whole numbers from 1 to UINT32_MAX, which makes the cast below
            // lossless. -1, 4096.0 and 0 are all refused and end in the error at the bottom rather
            // than in a wrong context size.
            if (n_ctx != settings->end() && n_ctx->is_number_unsigned() && n_ctx->get<std::uint64_t>() > 0 &&
                n_ctx->get<std::uint64_t>() <= UINT32_MAX)
                return static_cast<std::uint32_t>(n_ctx->get<std::uint64_t>());
        }
    }
    return std::unexpected(LlmError::http("/props senza n_ctx"));
}

std::expected<void, LlmError> post_streamed_chat(const ServerEndpoint& endpoint, std::string_view body,
                                                 Duration timeout, std::string& text, const PieceCallback& on_piece,
                                                 const CancelFlag* cancel) {
    HttpRequest request{.post = true,
                        .url = endpoint.base_url + "/v1/chat/completions",
                        .headers = request_headers(endpoint),
                        .body = std::string(body),
                        .timeout = timeout,
                        .cancel = cancel};
    // The reader writes straight into the caller's `text`. When this call fails, `text` may
    // already hold part of an answer and `on_piece` may already have run.
    EventStreamReader reader(text, on_piece);
    // feed() returning false tells the client to stop reading, so the end marker or a bad event
    // can end the exchange before the body does.
    auto response = endpoint.client->stream(request, [&](std::string_view piece) { return reader.feed(piece); });
    if (!response) return std::unexpected(client_error(response.error()));
    if (!is_success(response->status))
        return std::unexpected(
            LlmError::http(fmt::format("{}: {}", status_text(response->status), body_excerpt(response->body))));
    // A 2xx status is not enough: the stream may have carried an error event or no text, and only
    // the reader knows.
    return reader.finish();
}

nlohmann::json temperature_value(float temperature) {
    // JSON has no way to write NaN or infinity, so null stands in for them.
    if (!std::isfinite(temperature)) return nullptr;
    return static_cast<double>(temperature);
}

nlohmann::json streaming_request_body(const std::vector<ChatMessage>& messages, std::uint32_t max_tokens,
                                      float temperature) {
    // Made an array explicitly, so that no messages gives [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const ChatMessage& message : messages) list.push_back(message_json(message));
    // Each inner pair starts with a string, which is why nlohmann builds an object from the braces
    // and not a list of lists. "cache_prompt" lets the server reuse the part of the prompt it
    // shares with the previous request.
    return {{"messages", std::move(list)},
            {"stream", true},
            {"cache_prompt", true},
            {"max_tokens", max_tokens},
            {"temperature", temperature_value(temperature)}};
}

// Not streamed, so the answer comes as one JSON document, the form chat_completion() reads. The
// schema is copied into the body, and the caller's object need not outlive the call.
nlohmann::json structured_request_body(const ChatMessage& system, const ChatMessage& user, std::string_view schema_name,
                                       const nlohmann::json& schema, std::uint32_t max_tokens, float temperature) {
    return {{"messages", nlohmann::json::array({message_json(system), message_json(user)})},
            {"response_format",
             {{"type", "json_schema"},
              {"json_schema", {{"name", std::string(schema_name)}, {"strict", true}, {"schema", schema}}}}},
            {"stream", false},
            {"cache_prompt", true},
            {"max_tokens", max_tokens},
            {"temperature", temperature_value(temperature)}};
}

std::string body_text(const nlohmann::json& body) {
    // The library's default handler throws on invalid UTF-8, which text cut in the middle of a
    // character would trigger; `replace` writes U+FFFD there instead.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace brivo::llm
