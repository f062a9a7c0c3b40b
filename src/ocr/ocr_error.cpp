/*
 * Turns an OcrError into text in two independent ways. display_ocr_error builds an Italian line
 * that carries the error's own details, while ocr_error_text picks a fixed sentence from an
 * Italian and English pair and leaves the details out. Both switch on the kind and let the general
 * failure fall out to the return after the switch.
 */
#include "ocr/ocr.h"

#include <fmt/core.h>

namespace brivo::ocr {

namespace {

// Every value other than Italian prints as "En"; Italian then English gives "[It, En]" and an
// empty list "[]".
std::string language_list(const std::vector<UiLanguage>& languages) {
    std::string out = "[";
    for (size_t i = 0; i < languages.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += languages[i] == UiLanguage::Italian ? "It" : "En";
    }
    return out + "]";
}

}  // namespace

std::string display_ocr_error(const OcrError& error) {
    switch (error.kind) {
        case OcrError::Kind::Unavailable:
            return "motore OCR di sistema non disponibile";
        // The one kind that reads `languages`; the others use `message` or, for Unavailable,
        // neither.
        case OcrError::Kind::LanguagesMissing:
            return fmt::format("lingue OCR non installate: {}", language_list(error.languages));
        case OcrError::Kind::BadImage:
            return fmt::format("immagine non valida: {}", error.message);
        case OcrError::Kind::Pdf:
        case OcrError::Kind::PdfUnavailableNow:
            return fmt::format("PDF: {}", error.message);
        // Leaving the switch here gives every path a return value without a default label, so
        // compilers can still warn about an unhandled kind.
        case OcrError::Kind::Failed:
            break;
    }
    return fmt::format("OCR non riuscito: {}", error.message);
}

std::string ocr_error_text(const OcrError& error) {
    static constexpr TextPair unavailable{
        "il riconoscimento del testo non c'è su questo computer",
        "text recognition isn't available on this computer"};
    static constexpr TextPair missing{
        "manca la lingua per il riconoscimento del testo (Impostazioni, Sistema)",
        "the language for text recognition is missing (Settings, System)"};
    static constexpr TextPair pdf{"conversione delle pagine in immagini non riuscita",
                                  "the pages couldn't be converted to images"};
    static constexpr TextPair failed{"il riconoscimento del testo non ha funzionato",
                                     "text recognition didn't work"};
    // The text PDF's sentence for the same moment.
    static constexpr TextPair pdf_unavailable_now{"Lettura dei PDF non disponibile per ora: riprova tra poco.",
                                                  "PDF reading unavailable for now: try again in a moment."};
    switch (error.kind) {
        case OcrError::Kind::Unavailable:
            return unavailable.str();
        case OcrError::Kind::LanguagesMissing:
            return missing.str();
        case OcrError::Kind::Pdf:
            return pdf.str();
        case OcrError::Kind::PdfUnavailableNow:
            return pdf_unavailable_now.str();
        // A bad image shares the general sentence, so its message reaches the reader only through
        // display_ocr_error.
        case OcrError::Kind::BadImage:
        case OcrError::Kind::Failed:
            break;
    }
    return failed.str();
}

}  // namespace brivo::ocr
