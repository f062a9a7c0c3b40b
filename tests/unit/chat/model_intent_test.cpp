/*
 * Checks how the model's JSON answer is turned into a chat intent. parse_model_intent takes the
 * answer and the user's original message: the "intento" value picks the kind of intent, and the
 * message supplies the note text or the timer length. The result is a std::expected, so an
 * unreadable answer comes back as a ModelAnswerError instead of an intent.
 */
#include "chat/intent/model_intent.h"

#include "intent_printing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::chat {
namespace {

using Result = std::expected<ChatIntent, text::ModelAnswerError>;

// The value is pasted in without escaping, so it must not contain quotes or backslashes. Rows that
// need those, or a broken object, write the JSON out in full.
std::string answer(std::string_view value) { return R"({"intento": ")" + std::string(value) + R"("})"; }

// For the two searches the scope follows from the value: cerca_documenti looks in both places and
// cerca_file on the computer.
TEST(ParseModelIntent, MapsEachOfTheSevenValues) {
    struct Case {
        std::string answer;
        std::string message;
        Result expected;
    };
    // An answer of "nota" is not enough to get a note. "Ciao ketta!" is all filler, so nothing is
    // left to save and the result is conversation instead of an empty note or an error.
    const std::vector<Case> cases = {
        {answer("chiacchiera"), "Che tempo fa a Roma?", intent::Chat{}},
        {answer("cerca_documenti"), "Mi serve quel documento", intent::Search{SearchScope::Both}},
        {answer("cerca_file"), "Il file sul desktop", intent::Search{SearchScope::Computer}},
        {answer("promemoria"), "Domani il dentista", intent::Reminder{}},
        {answer("spesa"), "Bollette di marzo in tutto", intent::Spending{}},
        // Prose around the object and a padded value read normally.
        {"Certo! Ecco: {\"intento\": \"  spesa \\n\"} Fine.", "x", intent::Spending{}},
        {R"([{"intento":"promemoria"}])", "x", intent::Reminder{}},
        // Notes: the text after a starter, else the message without its fillers, else conversation.
        {answer("nota"), "Ricorda: portare il pane", intent::Note{"Ricorda: portare il pane"}},
        {answer("nota"), "Prendi nota: latte", intent::Note{"latte"}},
        {answer("nota"), "  Ciao ketta, il codice è 1234  ", intent::Note{"il codice è 1234"}},
        {answer("nota"), "Ciao ketta!", intent::Chat{}},
        // The timer: a stop word, else the first duration, else the configured length.
        {answer("timer"), "basta così", intent::Focus{FocusRequest::stop_request()}},
        {answer("timer"), "voglio 45 minuti di silenzio", intent::Focus{FocusRequest::start(45)}},
        {answer("timer"), "Mezz’ora di lavoro", intent::Focus{FocusRequest::start(30)}},
        {answer("timer"), "concentriamoci", intent::Focus{FocusRequest::start()}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_model_intent(c.answer, c.message), c.expected) << c.answer << " / " << c.message;
    }
}

// The value is trimmed but its case is kept, so "Nota" is unknown although "nota" is valid. A
// missing key, a number and null share one error. An array of strings has no object in it and
// counts as no JSON, unlike the array around an object accepted above.
TEST(ParseModelIntent, RefusesAnswersItCannotRead) {
    struct Case {
        std::string answer;
        text::ModelAnswerError error;
    };
    const std::vector<Case> cases = {
        {"", text::ModelAnswerError::empty()},
        {"   ", text::ModelAnswerError::empty()},
        {answer("Nota"), text::ModelAnswerError::invalid("intento sconosciuto: Nota")},
        {answer(" ricerca "), text::ModelAnswerError::invalid("intento sconosciuto: ricerca")},
        {R"({"intento": 3})", text::ModelAnswerError::invalid("manca \"intento\"")},
        {R"({"intento": null})", text::ModelAnswerError::invalid("manca \"intento\"")},
        {R"({"intent": "nota"})", text::ModelAnswerError::invalid("manca \"intento\"")},
        {R"(["nota", "timer"])", text::ModelAnswerError::invalid("niente JSON")},
    };
    for (const Case& c : cases) {
        const Result result = parse_model_intent(c.answer, "un messaggio");
        // Calling error() on a result that holds a value is undefined behaviour, so this has to be
        // an ASSERT, which leaves the test before the next line runs.
        ASSERT_FALSE(result) << c.answer;
        EXPECT_EQ(result.error(), c.error) << c.answer;
    }
    // The trailing comma makes this invalid JSON. Just the kind and the start of the text are
    // checked, which leaves the wording after the prefix free.
    const Result broken = parse_model_intent(R"({"intento": "nota",})", "x");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, text::ModelAnswerErrorKind::Invalid);
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // that the text begins with this prefix.
    EXPECT_EQ(broken.error().text().rfind("risposta del modello non valida: ", 0), 0u);
}

}  // namespace
}  // namespace brivo::chat
