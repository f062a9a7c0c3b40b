#include "llm/llm_error.h"

#include <fmt/core.h>

namespace brivo::llm {

std::string LlmError::text() const {
    switch (kind) {
        case LlmErrorKind::ModelMissing: return "modello mancante";
        case LlmErrorKind::Start: return fmt::format("llama-server non parte: {}", detail);
        case LlmErrorKind::Http: return fmt::format("errore HTTP: {}", detail);
        case LlmErrorKind::Timeout: return fmt::format("nessuna risposta in tempo: {}", detail);
        case LlmErrorKind::Json: return fmt::format("JSON non valido: {}", detail);
        case LlmErrorKind::Io: return fmt::format("errore di I/O: {}", detail);
    }
    return detail;
}

}  // namespace brivo::llm
