// The chat's calculator: arithmetic in symbols or words, percentages, percentage
// changes, VAT added or taken out, euro amounts and (through date_question) date
// questions. A pure function of the message, today's date and the interface
// language; refusals (division by zero, too big, too far) are answers too.
#pragma once

#include "common/time.h"

#include <optional>
#include <string>
#include <string_view>

namespace brivo::chat {

// `message` is the chat message after clean_chat_text. None: not a calculation.
std::optional<std::string> calculate(std::string_view message, const Date& today);

// The answer, or the sentence that asks for the calculation another way.
std::string calc_failure_text(const std::optional<std::string>& answer);

}  // namespace brivo::chat
