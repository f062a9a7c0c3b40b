// The reminder request sent to the model (golden bodies in both languages) and
// the reading of its answers.
#include "chat/intent/model_reminder.h"

#include "common/text.h"
#include "reminder_printing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace brivo::chat {

namespace {

// A Wednesday. The day tables in both prompts start from it, and the answer tests measure past
// dates against it.
constexpr Date kToday{2026, 10, 7};

// set_ui_language changes state that outlives the test which calls it. Resetting it in the
// destructor puts Italian back even when a test leaves early, so the next test does not inherit
// English.
class ModelReminder : public ::testing::Test {
protected:
    ~ModelReminder() override { set_ui_language(UiLanguage::Italian); }
};

// The pattern for "ora" is looser than a real clock: it lets "24:00" and "29:59" through. The
// parser must therefore check the range itself, as the "24:00" row further down requires. "ora" is
// required but may be null, so the model has to state that there is no time.
nlohmann::json golden_schema() {
    return nlohmann::json::parse(R"({
        "type": "object",
        "properties": {
            "data": {"type": "string", "format": "date"},
            "ora": {"type": ["string", "null"], "pattern": "^[0-2][0-9]:[0-5][0-9]$"},
            "testo": {"type": "string", "maxLength": 300}
        },
        "required": ["data", "ora", "testo"],
        "additionalProperties": false
    })");
}

// nlohmann::json turns a braced list into an object when each element is a pair starting with a
// string, and into an array otherwise. That is why "messages" becomes an array of two objects. Key
// order does not matter in the comparison, but the order of the messages does: system first, then
// user.
nlohmann::json golden_body(const std::string& system, const std::string& user) {
    return {{"messages", {{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}}},
            {"response_format",
             {{"type", "json_schema"}, {"json_schema", {{"name", "promemoria"}, {"strict", true}, {"schema", golden_schema()}}}}},
            {"stream", false},
            {"cache_prompt", true},
            {"max_tokens", 120},
            {"temperature", 0.0}};
}

// The table runs from 7 to 20 October, fourteen rows with today included, so the model can look a
// weekday up instead of working out the date. The whole prompt is compared, so changing a single
// character in it means changing this text too.
TEST_F(ModelReminder, TheItalianRequestListsTheNextFourteenDays) {
    set_ui_language(UiLanguage::Italian);
    const std::string system =
        "Estrai un promemoria dalla frase dell'utente e rispondi solo con il JSON.\n"
        "- data: il giorno in formato AAAA-MM-GG, scelto dalla tabella qui sotto (la prima riga è oggi, la seconda "
        "domani). Per una data più lontana scrivila nello stesso formato; senza anno vale la prossima volta che "
        "arriva.\n"
        "- ora: l'ora in formato HH:MM a 24 ore (\"alle 9\" = 09:00, \"alle 3 del pomeriggio\" = 15:00, \"di sera "
        "alle 8\" = 20:00), null se non c'è un'ora.\n"
        "- testo: la cosa da ricordare, breve, senza la data, senza l'ora e senza \"ricordami di\" (per esempio "
        "\"chiamare Lumardi\"), nella lingua dell'utente.\n"
        "\n"
        "Tabella dei giorni:\n"
        "mercoledì 7 ottobre 2026 = 2026-10-07\n"
        "giovedì 8 ottobre 2026 = 2026-10-08\n"
        "venerdì 9 ottobre 2026 = 2026-10-09\n"
        "sabato 10 ottobre 2026 = 2026-10-10\n"
        "domenica 11 ottobre 2026 = 2026-10-11\n"
        "lunedì 12 ottobre 2026 = 2026-10-12\n"
        "martedì 13 ottobre 2026 = 2026-10-13\n"
        "mercoledì 14 ottobre 2026 = 2026-10-14\n"
        "giovedì 15 ottobre 2026 = 2026-10-15\n"
        "venerdì 16 ottobre 2026 = 2026-10-16\n"
        "sabato 17 ottobre 2026 = 2026-10-17\n"
        "domenica 18 ottobre 2026 = 2026-10-18\n"
        "lunedì 19 ottobre 2026 = 2026-10-19\n"
        "martedì 20 ottobre 2026 = 2026-10-20";
    // The user's sentence must go through unchanged as the second message. "a fine mese" is a
    // phrase that parse_reminder_phrase leaves undecided.
    EXPECT_EQ(reminder_request("Ricordami a fine mese di pagare l'affitto", kToday),
              golden_body(system, "Ricordami a fine mese di pagare l'affitto"));
}

// The instructions and the day names follow the interface language, but the keys stay "data",
// "ora" and "testo", because the schema and the answer parser are shared by both languages.
TEST_F(ModelReminder, TheEnglishRequestHasTheEnglishPromptAndRows) {
    set_ui_language(UiLanguage::English);
    const std::string system =
        "Extract a reminder from the user's sentence and answer only with the JSON.\n"
        "- data: the day in YYYY-MM-DD format, chosen from the table below (the first row is today, the second "
        "tomorrow). For a later date write it in the same format; without a year it is the next time it comes.\n"
        "- ora: the time in 24-hour HH:MM format (\"at 9\" = 09:00, \"at 3 pm\" = 15:00, \"at 8 in the evening\" = "
        "20:00), null if there is no time.\n"
        "- testo: the thing to remember, short, without the date, the time or \"remind me to\" (for example \"call "
        "Lumardi\"), in the user's language.\n"
        "\n"
        "Table of days:\n"
        "Wednesday 7 October 2026 = 2026-10-07\n"
        "Thursday 8 October 2026 = 2026-10-08\n"
        "Friday 9 October 2026 = 2026-10-09\n"
        "Saturday 10 October 2026 = 2026-10-10\n"
        "Sunday 11 October 2026 = 2026-10-11\n"
        "Monday 12 October 2026 = 2026-10-12\n"
        "Tuesday 13 October 2026 = 2026-10-13\n"
        "Wednesday 14 October 2026 = 2026-10-14\n"
        "Thursday 15 October 2026 = 2026-10-15\n"
        "Friday 16 October 2026 = 2026-10-16\n"
        "Saturday 17 October 2026 = 2026-10-17\n"
        "Sunday 18 October 2026 = 2026-10-18\n"
        "Monday 19 October 2026 = 2026-10-19\n"
        "Tuesday 20 October 2026 = 2026-10-20";
    EXPECT_EQ(reminder_request("remind me at midnight to lock up", kToday),
              golden_body(system, "remind me at midnight to lock up"));
    // Days past the last one that can be written are left out.
    const std::string table = reminder_request("x", Date{9999, 12, 30})["messages"][0]["content"];
    // The heading is part of the compared ending, which proves that the table has exactly two
    // rows. From 30 December 9999 the remaining twelve days would need a five-digit year.
    EXPECT_TRUE(table.ends_with("Table of days:\nThursday 30 December 9999 = 9999-12-30\nFriday 31 December 9999 = 9999-12-31"))
        << table;
}

// The rows with several faults pin the order of the checks. With a bad date, a bad time and an
// empty text the date error wins, and with a good date the time error comes before the empty text.
TEST(ParseModelReminder, ReadsDateTimeAndTextInTheirOrder) {
    struct Case {
        std::string answer;
        ReminderReading expected;
    };
    // Returns a std::unexpected, which converts to a ReminderReading when it is stored in a row.
    const auto invalid = [](std::string reason) { return std::unexpected(text::ModelAnswerError::invalid(std::move(reason))); };
    // Times are seconds after midnight, so "9:30" is 9 * 3600 + 30 * 60 = 34200. Null, an empty
    // string, the word "null" and a missing key all mean a reminder without a time. Any other
    // value that is not a string is an error that quotes the value as JSON. A date must be a
    // string and a real day, so 20261008 and 30 February are refused alike. Text made up of dots
    // and blanks counts as empty.
    const std::vector<Case> cases = {
        {R"(Ecco: {"data":"2026-10-08","ora":null,"testo":"pagare"} fine)", ParsedReminder{"pagare", std::nullopt, {2026, 10, 8}}},
        {R"({"data":"2026-10-08","ora":"","testo":"pagare"})", ParsedReminder{"pagare", std::nullopt, {2026, 10, 8}}},
        {R"({"data":"2026-10-08","ora":"null","testo":"pagare"})", ParsedReminder{"pagare", std::nullopt, {2026, 10, 8}}},
        {R"({"data":"2026-10-08","testo":"pagare"})", ParsedReminder{"pagare", std::nullopt, {2026, 10, 8}}},
        {R"({"data":" 2026-10-08 ","ora":"9:30","testo":" chiamare Lumardi! "})",
         ParsedReminder{"chiamare Lumardi", 9 * 3600 + 30 * 60, {2026, 10, 8}}},
        {"   ", std::unexpected(text::ModelAnswerError::empty())},
        {"nessun oggetto qui", invalid("niente JSON")},
        {R"({"data":"08/10/2026","ora":"25:00","testo":""})", invalid("data non valida")},
        {R"({"data":20261008,"ora":null,"testo":"x"})", invalid("data non valida")},
        {R"({"ora":null,"testo":"x"})", invalid("data non valida")},
        {R"({"data":"2026-02-30","ora":null,"testo":"x"})", invalid("data non valida")},
        {R"({"data":"2026-10-08","ora":"24:00","testo":""})", invalid("ora non valida: 24:00")},
        {R"({"data":"2026-10-08","ora":900,"testo":"x"})", invalid("ora non valida: 900")},
        {R"({"data":"2026-10-08","ora":["9:00"],"testo":"x"})", invalid(R"(ora non valida: ["9:00"])")},
        {R"({"data":"2026-10-08","ora":"9:00","testo":" .. . "})", std::unexpected(text::ModelAnswerError::empty())},
        {R"({"data":"2026-10-08","ora":"9:00","testo":7})", std::unexpected(text::ModelAnswerError::empty())},
        {R"({"data":"2026-10-06","ora":null,"testo":"pagare"})", std::unexpected(text::ModelAnswerError::past_date())},
        // Today at a time already gone is the engine's check, not the reading's.
        {R"({"data":"2026-10-07","ora":"08:00","testo":"pagare"})", ParsedReminder{"pagare", 8 * 3600, {2026, 10, 7}}},
    };
    for (const Case& c : cases) {
        // The parser gets just today's date and no clock, so it can refuse yesterday but cannot
        // know that 08:00 today has gone by.
        EXPECT_EQ(parse_model_reminder(c.answer, kToday), c.expected) << c.answer;
    }
}

}  // namespace
}  // namespace brivo::chat
