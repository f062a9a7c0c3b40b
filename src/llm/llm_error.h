// LlmError: the one error type of the language-model code. Its display text is
// for logs; callers pick the user's sentence from the kind.
#pragma once

#include "common/error.h"

#include <string>

namespace brivo::llm {

enum class LlmErrorKind { ModelMissing, Start, Http, Timeout, Json, Io };

struct LlmError {
    LlmErrorKind kind = LlmErrorKind::Http;
    std::string detail;  // empty for ModelMissing; the system error's own text for Io

    // "modello mancante", "llama-server non parte: {}", "errore HTTP: {}",
    // "nessuna risposta in tempo: {}", "JSON non valido: {}", "errore di I/O: {}".
    std::string text() const;

    static LlmError model_missing() { return {LlmErrorKind::ModelMissing, {}}; }
    static LlmError start(std::string detail) { return {LlmErrorKind::Start, std::move(detail)}; }
    static LlmError http(std::string detail) { return {LlmErrorKind::Http, std::move(detail)}; }
    static LlmError timeout(std::string detail) { return {LlmErrorKind::Timeout, std::move(detail)}; }
    static LlmError json(std::string detail) { return {LlmErrorKind::Json, std::move(detail)}; }
    static LlmError io(const IoError& error) { return {LlmErrorKind::Io, error.text()}; }

    bool operator==(const LlmError&) const = default;
};

}  // namespace brivo::llm
