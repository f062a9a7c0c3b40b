// Arithmetic expressions of the calculator: tokens from the expression text and
// their value. The grammar, loosest first:
//   expression := term { ("+" | "-") term }
//   term       := factor { ("*" | "/") factor }
//   factor     := { "+" | "-" } primary [ "%" ] [ "^" factor ]
//   primary    := number | "(" expression ")"
// "^" is right-associative and binds looser than a postfix "%" (4^50% is 2);
// a unary "-" negates the whole factor after it (-2^2 is -4).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace brivo::chat {

enum class CalcTokenKind { Number, Operator, Percent, Open, Close };

struct CalcToken {
    CalcTokenKind kind = CalcTokenKind::Number;
    double number = 0;  // Number only
    char op = 0;        // Operator only: + - * / ^
};

struct CalcTokens {
    std::vector<CalcToken> tokens;
    bool euro = false;  // "euro" was written: the result is an amount
};

// None when a character or word has no place in an expression.
std::optional<CalcTokens> tokenize_expression(std::string_view text);

enum class CalcEvalError { DivisionByZero, Malformed };

struct CalcValue {
    double value = 0;
    std::size_t operations = 0;  // two-operand operators and percent signs applied
    std::size_t consumed = 0;    // tokens read
};

// Parentheses recurse: callers bound their number first. Chains of signs and of
// "^" are read in loops, so any length is safe.
std::expected<CalcValue, CalcEvalError> evaluate_expression(const std::vector<CalcToken>& tokens);

}  // namespace brivo::chat
