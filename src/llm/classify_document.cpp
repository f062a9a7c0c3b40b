// The request flow of one document's classification: fit the text into what is
// left of the server's context after the prompt, ask once, and retry once at
// temperature 0 when the answer could not be read.
#include "llm/classify.h"

#include "common/log.h"
#include "common/utf8.h"
#include "llm/classify_request.h"

#include <nlohmann/json.hpp>

namespace brivo::llm {
namespace {

constexpr const char* kLog = "brivo_lib::llm";

// The system prompt and the user message without the document's text, as the
// server will see them, joined by one line break.
std::string prompt_without_text(std::string_view file_name) {
    const nlohmann::json messages = classify_messages(file_name, "");
    return messages[0]["content"].get<std::string>() + "\n" + messages[1]["content"].get<std::string>();
}

// Cuts `text` until the server's count of its tokens fits `budget`, shrinking in
// proportion with a 5 % margin; at most four measurements.
std::expected<std::string, LlmError> shrink_to_budget(const ServerEndpoint& endpoint, std::string_view file_name,
                                                      std::string text, std::uint64_t budget,
                                                      const CancelFlag* cancel) {
    for (int pass = 0; pass < CLASSIFY_MAX_MEASUREMENTS; ++pass) {
        const std::uint64_t chars = utf8::count_chars(text);
        auto tokens = count_tokens(endpoint, text, cancel);
        if (!tokens) return std::unexpected(tokens.error());
        if (*tokens <= budget) break;
        // 128 bits: chars × budget × 95 overflows 64 bits for absurd context sizes.
        const unsigned __int128 wanted = static_cast<unsigned __int128>(chars) * budget * 95 /
                                         (static_cast<unsigned __int128>(*tokens) * 100);
        if (wanted >= chars) break;
        const auto cut = static_cast<std::uint64_t>(wanted);
        log_info(kLog, "testo di {} ridotto da {} a {} caratteri ({} token, budget {})", file_name, chars, cut, *tokens,
                 budget);
        text = std::string(utf8::first_chars(text, cut));
    }
    return text;
}

std::expected<organizer::Classification, LlmError> ask(const ServerEndpoint& endpoint, std::string_view file_name,
                                            std::string_view text, std::int64_t seed, float temperature,
                                            Duration timeout, const CancelFlag* cancel) {
    const std::string body =
        classify_request_body(classify_messages(file_name, text), seed, CLASSIFY_MAX_TOKENS, temperature);
    auto content = chat_completion(endpoint, body, timeout, cancel);
    if (!content) return std::unexpected(content.error());
    return parse_classification(*content, file_name);
}

}  // namespace

std::expected<std::string, LlmError> fit_classification_text(const ServerEndpoint& endpoint,
                                                             std::string_view file_name, std::string_view text,
                                                             const CancelFlag* cancel) {
    auto prompt_tokens = count_tokens(endpoint, prompt_without_text(file_name), cancel);
    if (!prompt_tokens) return std::unexpected(prompt_tokens.error());
    const std::uint64_t fixed = *prompt_tokens + CLASSIFY_PROMPT_RESERVE_TOKENS;
    // At least one token of the text: with none left, every document would be
    // described from its name alone, which is no description at all.
    const std::uint64_t needed = fixed + 1;
    if (endpoint.context < needed) {
        if (endpoint.context == fixed)
            log_warn(kLog, "il contesto di {} token tiene il prompt di {} ma non lascia spazio al suo testo", endpoint.context,
                     file_name);
        return std::unexpected(LlmError::context_too_small(endpoint.context, needed));
    }
    return shrink_to_budget(endpoint, file_name, std::string(utf8::first_chars(utf8::trim(text), CLASSIFY_TEXT_CAP)),
                            endpoint.context - fixed, cancel);
}

std::expected<organizer::Classification, LlmError> classify_document(LlmServer& server, const desktop::DesktopPlatform& platform,
                                                          const settings::LlmConfig& settings, std::string_view file_name,
                                                          std::string_view text, Duration timeout,
                                                          const CancelFlag* cancel) {
    auto endpoint = ensure_server(server, platform);
    if (!endpoint) return std::unexpected(endpoint.error());

    auto fitted = fit_classification_text(*endpoint, file_name, text, cancel);
    if (!fitted) return std::unexpected(fitted.error());

    auto first = ask(*endpoint, file_name, *fitted, settings.seed, settings.temperature, timeout, cancel);
    if (first || first.error().kind != LlmErrorKind::Json) return first;
    if (cancel && cancel->cancelled()) return first;
    log_warn(kLog, "JSON non valido per {} ({}): riprovo a temperatura 0", file_name, first.error().detail);
    return ask(*endpoint, file_name, *fitted, settings.seed, 0.0f, timeout, cancel);
}

}  // namespace brivo::llm
