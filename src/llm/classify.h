// Describing one document with the local model: the text is fitted into the
// server's context, one schema-constrained request is sent, and the answer is read
// defensively into a Classification (every field normalised; a field of the wrong
// type, a placeholder or an invalid date or amount is simply empty). An answer the
// reader cannot use gets exactly one more try at temperature 0.
//
// classify_document neither takes the request lock nor touches the last-use time:
// the caller holds a ModelRequest around the call and handles request failures.
#pragma once

#include "common/runtime.h"
#include "desktop/platform.h"
#include "llm/http_calls.h"
#include "llm/llm_error.h"
#include "llm/server.h"
#include "organizer/classification.h"
#include "settings/config.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::llm {

inline constexpr std::uint64_t CLASSIFY_PROMPT_RESERVE_TOKENS = 1264;  // room for the answer and the template
inline constexpr int CLASSIFY_MAX_MEASUREMENTS = 4;
inline constexpr std::uint32_t CLASSIFY_MAX_TOKENS = 1200;
inline constexpr std::size_t SUMMARY_CAP_CHARS = 240;
inline constexpr std::size_t KEYWORD_CAP = 8;
inline constexpr std::size_t DEADLINE_CAP = 10;
inline constexpr std::int64_t AMOUNT_CAP_CENTS = 100000000;  // 1,000,000.00 euro

// Ensures the server, fits the text (prompt measured once, then at most four
// measurements of the text), asks, and reads the answer; a Json-kind failure is
// retried once at temperature 0 with the same seed. `settings` gives the seed and
// the temperature; `timeout` bounds each request (300 s; tests shorten it).
// Raising `cancel` ends the HTTP transfer under way at once and asks nothing more
// (the error is then of kind Http), so a stopped reading frees the request lock.
std::expected<organizer::Classification, LlmError> classify_document(LlmServer& server, const desktop::DesktopPlatform& platform,
                                                          const settings::LlmConfig& settings, std::string_view file_name,
                                                          std::string_view text,
                                                          Duration timeout = CLASSIFICATION_TIMEOUT,
                                                          const CancelFlag* cancel = nullptr);

// The text a classification of `file_name` sends: trimmed, cut to 6,000
// characters, then shrunk until its tokens fit what the endpoint's context leaves
// after the prompt without the text and the reserve for the answer. When those two
// leave no token for the text, ContextTooSmall with the context and the least
// needed (the two and one token); the log says when they fit exactly. The
// server's warm-up fits its sample text the same way.
std::expected<std::string, LlmError> fit_classification_text(const ServerEndpoint& endpoint,
                                                             std::string_view file_name, std::string_view text,
                                                             const CancelFlag* cancel = nullptr);

// The model's answer text as a Classification; errors are always of kind Json.
std::expected<organizer::Classification, LlmError> parse_classification(std::string_view answer, std::string_view file_name);

// ---- the reader's helpers ------------------------------------------------
// The words of the text (split at Unicode white space) joined by one blank.
std::string collapse_spaces(std::string_view text);
// A string only, collapsed; none when empty or a placeholder ("n/a", "null", "sconosciuto" …).
std::optional<std::string> clean_optional_text(const nlohmann::json& value);
// "2024-03-15", "2024.3.15" or "15/03/2024" (day first) as "2024-03-15"; years 1900-2100.
std::optional<std::string> parse_iso_date(std::string_view text);
// {"data", "descrizione"} with a valid date; a missing description is "Scadenza"/"Deadline".
std::optional<organizer::Deadline> read_deadline(const nlohmann::json& value);
// The issuer without company suffixes ("S.p.A.", "SRL" …), shouting words tamed.
std::optional<std::string> read_sender(const nlohmann::json& value);
// A number of euros, or a text such as "1.234,50 €", as cents in 1..100,000,000.
std::optional<std::int64_t> read_amount(const nlohmann::json& value);

}  // namespace brivo::llm
