#include "llm/llm_error.h"

#include <gtest/gtest.h>

namespace brivo::llm {
namespace {

TEST(LlmErrorTest, DisplayTextsNameTheKind) {
    struct Case {
        LlmError error;
        const char* text;
    };
    const Case cases[] = {
        {LlmError::model_missing(), "modello mancante"},
        {LlmError::start("Brivo si sta chiudendo"), "llama-server non parte: Brivo si sta chiudendo"},
        {LlmError::http("risposta in streaming vuota"), "errore HTTP: risposta in streaming vuota"},
        {LlmError::timeout("Operation timed out"), "nessuna risposta in tempo: Operation timed out"},
        {LlmError::json("manca l'analisi del file"), "JSON non valido: manca l'analisi del file"},
        {LlmError::io(IoError::from_errno(2)), "errore di I/O: No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

}  // namespace
}  // namespace brivo::llm
