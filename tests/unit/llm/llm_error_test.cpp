/*
 * Pins the wording of LLM errors. Each kind has an Italian text, followed by the detail passed in
 * where there is one. A context that is too small also has a longer sentence meant for the user,
 * which follows the UI language and takes its two numbers from the error.
 */
#include "llm/llm_error.h"

#include "common/text.h"

#include <gtest/gtest.h>

namespace brivo::llm {
namespace {

TEST(LlmErrorTest, DisplayTextsNameTheKind) {
    struct Case {
        LlmError error;
        const char* text;
    };
    // Errno 2 shows that an I/O error carries both the system's message and the number. For the
    // context, the model's size comes first and the least needed second.
    const Case cases[] = {
        {LlmError::model_missing(), "modello mancante"},
        {LlmError::start("Brivo si sta chiudendo"), "llama-server non parte: Brivo si sta chiudendo"},
        {LlmError::http("risposta in streaming vuota"), "errore HTTP: risposta in streaming vuota"},
        {LlmError::timeout("Operation timed out"), "nessuna risposta in tempo: Operation timed out"},
        {LlmError::json("manca l'analisi del file"), "JSON non valido: manca l'analisi del file"},
        {LlmError::io(IoError::from_errno(2)), "errore di I/O: No such file or directory (os error 2)"},
        {LlmError::context_too_small(2048, 2164),
         "contesto del modello troppo piccolo: 2048 token, ne servono almeno 2164"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(LlmErrorTest, AContextTooSmallIsToldWithTheModelsContextAndTheLeastNeeded) {
    const LlmError error = LlmError::context_too_small(2048, 2164);
    {
        // The inner block ends the Italian setting before the English one starts, so the two never
        // overlap.
        ScopedUiLanguage italian(UiLanguage::Italian);
        EXPECT_EQ(context_too_small_sentence(error),
                  "Il modello ha un contesto di 2048 token, ma me ne servono almeno 2164: scegline un altro in "
                  "Impostazioni, Modello.");
    }
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(context_too_small_sentence(error),
              "The model has a context of 2048 tokens, but I need at least 2164: pick another one in Settings, Model.");
}

}  // namespace
}  // namespace brivo::llm
