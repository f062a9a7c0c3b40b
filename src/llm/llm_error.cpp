/*
 * Turns an error value into words: an Italian line built from its kind and detail, and a sentence
 * for the user about a context that is too small.
 */
#include "llm/llm_error.h"

#include "common/text.h"

#include <fmt/core.h>

namespace brivo::llm {
namespace {

// The order of the placeholders matters: the model's context first, then the least needed, in both
// languages.
constexpr TextPair kContextTooSmall{
    "Il modello ha un contesto di {} token, ma me ne servono almeno {}: scegline un altro in Impostazioni, Modello.",
    "The model has a context of {} tokens, but I need at least {}: pick another one in Settings, Model."};

}  // namespace

std::string LlmError::text() const {
    // There is no default case, so compilers that check enum switches can point out a kind added
    // later. The return below serves values outside the enum.
    switch (kind) {
        case LlmErrorKind::ModelMissing: return "modello mancante";
        case LlmErrorKind::Start: return fmt::format("llama-server non parte: {}", detail);
        case LlmErrorKind::Http: return fmt::format("errore HTTP: {}", detail);
        case LlmErrorKind::Timeout: return fmt::format("nessuna risposta in tempo: {}", detail);
        case LlmErrorKind::Json: return fmt::format("JSON non valido: {}", detail);
        case LlmErrorKind::Io: return fmt::format("errore di I/O: {}", detail);
        case LlmErrorKind::ContextTooSmall:
            return fmt::format("contesto del modello troppo piccolo: {} token, ne servono almeno {}", context_tokens,
                               needed_tokens);
    }
    return detail;
}

std::string context_too_small_sentence(const LlmError& error) {
    return fill(kContextTooSmall, error.context_tokens, error.needed_tokens);
}

}  // namespace brivo::llm
