// LlmError: the one error type of the language-model code. Its display text is
// for logs; callers pick the user's sentence from the kind.
#pragma once

#include "common/error.h"

#include <cstdint>
#include <string>

namespace brivo::llm {

// ContextTooSmall: the server's context cannot hold the fixed part of a
// classification (the prompt without the document's text and the room kept for
// the answer) and a token of the text, so no document can be described with
// this model.
enum class LlmErrorKind { ModelMissing, Start, Http, Timeout, Json, Io, ContextTooSmall };

struct LlmError {
    LlmErrorKind kind = LlmErrorKind::Http;
    std::string detail;  // empty for ModelMissing and ContextTooSmall; the system error's own text for Io
    // ContextTooSmall only: the server's context and the least a classification needs, in tokens.
    std::uint64_t context_tokens = 0;
    std::uint64_t needed_tokens = 0;

    // "modello mancante", "llama-server non parte: {}", "errore HTTP: {}",
    // "nessuna risposta in tempo: {}", "JSON non valido: {}", "errore di I/O: {}",
    // "contesto del modello troppo piccolo: {} token, ne servono almeno {}".
    std::string text() const;

    static LlmError model_missing() { return {LlmErrorKind::ModelMissing, {}}; }
    static LlmError start(std::string detail) { return {LlmErrorKind::Start, std::move(detail)}; }
    static LlmError http(std::string detail) { return {LlmErrorKind::Http, std::move(detail)}; }
    static LlmError timeout(std::string detail) { return {LlmErrorKind::Timeout, std::move(detail)}; }
    static LlmError json(std::string detail) { return {LlmErrorKind::Json, std::move(detail)}; }
    static LlmError io(const IoError& error) { return {LlmErrorKind::Io, error.text()}; }
    static LlmError context_too_small(std::uint64_t context, std::uint64_t needed) {
        return {LlmErrorKind::ContextTooSmall, {}, context, needed};
    }

    bool operator==(const LlmError&) const = default;
};

// The user's sentence for a ContextTooSmall error, in the UI language now: it
// names the model's context and the least Brivo needs.
std::string context_too_small_sentence(const LlmError& error);

}  // namespace brivo::llm
