// ModelAnswerError: why an answer of the language model, or a request built from
// it, cannot be used in the chat. Its text goes to the log only (Italian).
#pragma once

#include <string>

namespace brivo::text {

enum class ModelAnswerErrorKind { Invalid, PastDate, Empty, Recurring };

struct ModelAnswerError {
    ModelAnswerErrorKind kind = ModelAnswerErrorKind::Invalid;
    std::string reason;  // only for Invalid

    // "risposta del modello non valida: {}", "la data è già passata",
    // "non c'è niente da fare", "promemoria ricorrente".
    std::string text() const;

    static ModelAnswerError invalid(std::string reason) { return {ModelAnswerErrorKind::Invalid, std::move(reason)}; }
    static ModelAnswerError past_date() { return {ModelAnswerErrorKind::PastDate, {}}; }
    static ModelAnswerError empty() { return {ModelAnswerErrorKind::Empty, {}}; }
    static ModelAnswerError recurring() { return {ModelAnswerErrorKind::Recurring, {}}; }

    bool operator==(const ModelAnswerError&) const = default;
};

}  // namespace brivo::text
