/*
 * Builds the request that asks the model to date a reminder, and reads the answer back. The prompt
 * carries a table of the coming days, so the model picks a date from it instead of counting. The
 * schema narrows the shape of the answer, yet the reading checks every field again and stops at
 * the first fault. Request and reading must be given the same today, since the table starts from
 * it and past dates are measured against it.
 */
#include "chat/intent/model_reminder.h"

#include "chat/intent/day_words.h"
#include "common/text.h"
#include "common/utf8.h"
#include "llm/http_calls.h"
#include "text/json_answer.h"

#include <fmt/core.h>

namespace brivo::chat {

namespace {

constexpr std::uint32_t kReminderTokens = 120;
// Two full weeks, so each weekday appears exactly twice in the table.
constexpr int kTableDays = 14;

constexpr TextPair kReminderPrompt{
    "Estrai un promemoria dalla frase dell'utente e rispondi solo con il JSON.\n"
    "- data: il giorno in formato AAAA-MM-GG, scelto dalla tabella qui sotto (la prima riga è oggi, la seconda "
    "domani). Per una data più lontana scrivila nello stesso formato; senza anno vale la prossima volta che arriva.\n"
    "- ora: l'ora in formato HH:MM a 24 ore (\"alle 9\" = 09:00, \"alle 3 del pomeriggio\" = 15:00, \"di sera alle "
    "8\" = 20:00), null se non c'è un'ora.\n"
    "- testo: la cosa da ricordare, breve, senza la data, senza l'ora e senza \"ricordami di\" (per esempio "
    "\"chiamare Lumardi\"), nella lingua dell'utente.\n"
    "\n"
    "Tabella dei giorni:\n",
    "Extract a reminder from the user's sentence and answer only with the JSON.\n"
    "- data: the day in YYYY-MM-DD format, chosen from the table below (the first row is today, the second "
    "tomorrow). For a later date write it in the same format; without a year it is the next time it comes.\n"
    "- ora: the time in 24-hour HH:MM format (\"at 9\" = 09:00, \"at 3 pm\" = 15:00, \"at 8 in the evening\" = "
    "20:00), null if there is no time.\n"
    "- testo: the thing to remember, short, without the date, the time or \"remind me to\" (for example \"call "
    "Lumardi\"), in the user's language.\n"
    "\n"
    "Table of days:\n"};

// One row for each day, today first: from 2026-10-07 the last row is 2026-10-20. The prompt calls
// the first row today and the second tomorrow, so the order of the rows is part of its meaning.
std::string day_table(const Date& today) {
    std::string table;
    const std::int64_t first = days_from_civil(today);
    for (int i = 0; i < kTableDays; ++i) {
        const std::int64_t day = first + i;
        if (day > days_from_civil({9999, 12, 31})) break;  // a day that cannot be written is left out
        if (!table.empty()) table += '\n';
        table += day_table_row(civil_from_days(day));
    }
    return table;
}

text::ModelAnswerError invalid(std::string reason) { return text::ModelAnswerError::invalid(std::move(reason)); }

}  // namespace

std::string day_table_row(const Date& date) {
    return fmt::format("{} {} = {}", format_day(date), date.year, format_date(date));
}

// All three keys are required, so a missing time has to be written as null. The pattern is looser
// than a clock ("27:00" fits it), which is why the time still goes through parse_clock_time when
// the answer is read.
nlohmann::json reminder_schema() {
    return nlohmann::json{
        {"type", "object"},
        {"properties",
         {{"data", {{"type", "string"}, {"format", "date"}}},
          {"ora", {{"type", {"string", "null"}}, {"pattern", "^[0-2][0-9]:[0-5][0-9]$"}}},
          {"testo", {{"type", "string"}, {"maxLength", 300}}}}},
        {"required", {"data", "ora", "testo"}},
        {"additionalProperties", false}};
}

nlohmann::json reminder_request(std::string_view message, const Date& today) {
    return llm::structured_request_body({"system", kReminderPrompt.str() + day_table(today)},
                                        {"user", std::string(message)}, "promemoria", reminder_schema(),
                                        kReminderTokens, 0.0f);
}

chat::ReminderReading parse_model_reminder(std::string_view answer, const Date& today) {
    auto value = text::first_json_object(answer);
    if (!value) return std::unexpected(value.error());
    const nlohmann::json& object = *value;
    if (!object.is_object()) return std::unexpected(invalid("data non valida"));
    const auto data = object.find("data");
    // A missing key, a value that is not a string and a date that cannot be parsed all give the
    // same error text.
    if (data == object.end() || !data->is_string()) return std::unexpected(invalid("data non valida"));
    const std::optional<Date> date = parse_date(utf8::trim(data->get_ref<const std::string&>()));
    if (!date) return std::unexpected(invalid("data non valida"));

    std::optional<std::uint32_t> time;
    if (const auto ora = object.find("ora"); ora != object.end() && !ora->is_null()) {
        if (!ora->is_string()) {
            // With the replace handler, dump substitutes invalid UTF-8; the default handler would
            // throw while the error is being built.
            return std::unexpected(invalid("ora non valida: " + ora->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        }
        const std::string& text = ora->get_ref<const std::string&>();
        const std::string_view trimmed = utf8::trim(text);
        // An empty string or the word "null" inside quotes means no time, just like a JSON null or
        // a missing key.
        if (!trimmed.empty() && trimmed != "null") {
            time = parse_clock_time(text);
            if (!time) return std::unexpected(invalid("ora non valida: " + text));
        }
    }

    const auto testo = object.find("testo");
    // A missing or non-string text is passed on as an empty one, so finish_reminder_text decides
    // what that means and supplies the error.
    auto text = finish_reminder_text(testo != object.end() && testo->is_string()
                                         ? std::string_view(testo->get_ref<const std::string&>())
                                         : std::string_view{});
    if (!text) return std::unexpected(text.error());
    // Tested last, so an unreadable field is reported before a past date. Today itself passes,
    // whatever the time.
    if (*date < today) return std::unexpected(text::ModelAnswerError::past_date());
    return ParsedReminder{std::move(*text), time, *date};
}

}  // namespace brivo::chat
