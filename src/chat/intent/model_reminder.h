// Reminders read by the language model when the rules cannot date them: the
// schema-constrained request (the task, the next fourteen days with their dates,
// the message) and the reading of the model's JSON answer into the same outcome
// the rules give.
#pragma once

#include "chat/intent/reminder_phrase.h"
#include "common/time.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace brivo::chat {

// "mercoledì 7 ottobre 2026 = 2026-10-07" in the interface language.
std::string day_table_row(const Date& date);

// The "promemoria" schema: "data" (a date), "ora" (HH:MM or null), "testo".
nlohmann::json reminder_schema();

// The request body: the prompt of the interface language with the day table from
// `today`, the message exactly as sent, max_tokens 120, temperature 0.
nlohmann::json reminder_request(std::string_view message, const Date& today);

// The model's answer read as a reminder: Invalid ("data non valida", "ora non
// valida: …"), Empty, PastDate (a date before `today`), in that order. The past
// check of the time is the caller's (reject_past_reminder).
chat::ReminderReading parse_model_reminder(std::string_view answer, const Date& today);

}  // namespace brivo::chat
