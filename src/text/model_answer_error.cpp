/*
 * Maps the kind of an error to its fixed Italian sentence; the reason is appended for Invalid
 * alone.
 */
#include "text/model_answer_error.h"

namespace brivo::text {

std::string ModelAnswerError::text() const {
    switch (kind) {
        case ModelAnswerErrorKind::Invalid:
            return "risposta del modello non valida: " + reason;
        case ModelAnswerErrorKind::PastDate:
            return "la data è già passata";
        case ModelAnswerErrorKind::Empty:
            return "non c'è niente da fare";
        case ModelAnswerErrorKind::Recurring:
            return "promemoria ricorrente";
    }
    // Reached only when kind holds a value outside the enumerators.
    return {};
}

}  // namespace brivo::text
