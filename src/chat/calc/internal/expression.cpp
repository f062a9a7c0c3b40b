/*
 * Turns the text of a calculation, written with digits, symbols and Italian or English words, into
 * tokens and computes their value by recursive descent. tokenize_expression reads the text once
 * from left to right and hands each run of letters to apply_word, which may inspect or replace the
 * token before it. evaluate_expression then walks the tokens with an Evaluator, whose grammar
 * methods share one cursor and one operation count. Evaluation ends quietly at the first token
 * that cannot continue the expression, so the caller learns from the consumed count whether all of
 * them were read.
 */
#include "chat/calc/internal/expression.h"

#include "chat/calc/calc_numbers.h"
#include "common/unicode.h"
#include "common/utf8.h"

#include <cmath>

namespace brivo::chat {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The apostrophe belongs to a word so that "l'" arrives whole. ASCII digits do not, so "3x4"
// splits into 3, "x" and 4 without spaces.
bool is_word_char(char32_t c) {
    return c == U'\'' || is_ascii_letter(c) || (c >= 0x80 && unicode::is_letter_or_digit(c));
}

bool is_operator(const CalcToken& token, char op) { return token.kind == CalcTokenKind::Operator && token.op == op; }

CalcToken operator_token(char op) { return {CalcTokenKind::Operator, 0, op}; }

// Applies one word of the word table; false when the word ends the expression's
// chances of being a calculation.
bool apply_word(std::string_view word, CalcTokens& out) {
    std::vector<CalcToken>& tokens = out.tokens;
    // Points into the vector, and push_back may move its storage: each branch has to test it
    // before pushing.
    const CalcToken* previous = tokens.empty() ? nullptr : &tokens.back();
    if (word == "x" || word == "volte" || word == "times" || word == "multiplied") {
        tokens.push_back(operator_token('*'));
    } else if (word == "per") {
        if (!(previous && is_operator(*previous, '/'))) {  // "diviso per"
            tokens.push_back(operator_token('*'));
        }
    } else if (word == "by") {
        // Adds no token of its own: it only completes "divided by" or "multiplied by", whose
        // operator is already in place.
        if (!(previous && (is_operator(*previous, '*') || is_operator(*previous, '/')))) {
            return false;
        }
    } else if (word == "diviso" || word == "fratto" || word == "divided" || word == "over") {
        tokens.push_back(operator_token('/'));
    } else if (word == "piu" || word == "plus") {
        tokens.push_back(operator_token('+'));
    } else if (word == "meno" || word == "minus") {
        tokens.push_back(operator_token('-'));
    } else if (word == "percento" || word == "percent") {
        tokens.push_back({CalcTokenKind::Percent, 0, 0});
    } else if (word == "cento") {
        // "per" has already pushed a '*', which is replaced here: "20 per cento" ends as the
        // number 20 and a percent sign.
        if (!(previous && is_operator(*previous, '*'))) {
            return false;
        }
        tokens.back() = {CalcTokenKind::Percent, 0, 0};  // "per cento"
    } else if (word == "di" || word == "of") {
        if (!(previous && previous->kind == CalcTokenKind::Percent)) {
            return false;
        }
        tokens.push_back(operator_token('*'));  // "20% di 150"
    } else if (word == "il" || word == "l'" || word == "lo" || word == "la" || word == "the") {
        // An article is accepted only before the first token: "the 20% of 150" passes, "20% of the
        // 150" does not.
        return tokens.empty();
    } else if (word == "eur" || word == "euro" || word == "euros") {
        // Sets the flag without adding a token, so the word may stand anywhere in the text.
        out.euro = true;
    } else {
        return false;
    }
    return true;
}

struct Value {
    double value = 0;
    bool bare = false;  // a percentage not yet combined with anything
};

// Used for one pass: the cursor and the count only grow. It keeps a reference to the tokens, so
// the vector must outlive it.
class Evaluator {
public:
    explicit Evaluator(const std::vector<CalcToken>& tokens) : tokens_(tokens) {}

    std::expected<Value, CalcEvalError> expression() {
        auto first = term();
        if (!first) {
            return first;
        }
        Value sum = *first;
        while (at_operator('+') || at_operator('-')) {
            const char op = tokens_[next_++].op;
            auto right = term();
            if (!right) {
                return right;
            }
            ++operations_;
            if (right->bare && !sum.bare) {
                // "100 + 10%" is 110: a bare percentage scales what stands before it.
                sum.value *= op == '+' ? 1 + right->value : 1 - right->value;
            } else {
                sum.value = op == '+' ? sum.value + right->value : sum.value - right->value;
            }
            // The sum is an ordinary number from here on, so a later percentage scales it: 10% +
            // 5% + 10% is first 0.15, then 0.15 * 1.1 = 0.165.
            sum.bare = false;
        }
        return sum;
    }

    std::size_t operations() const { return operations_; }
    std::size_t consumed() const { return next_; }

private:
    // The bounds check makes the end of the tokens match nothing, so the parsing methods need no
    // end test of their own.
    bool at(CalcTokenKind kind) const { return next_ < tokens_.size() && tokens_[next_].kind == kind; }
    bool at_operator(char op) const { return next_ < tokens_.size() && is_operator(tokens_[next_], op); }

    std::expected<Value, CalcEvalError> term() {
        auto first = factor();
        if (!first) {
            return first;
        }
        Value product = *first;
        while (at_operator('*') || at_operator('/')) {
            const char op = tokens_[next_++].op;
            auto right = factor();
            if (!right) {
                return right;
            }
            ++operations_;
            // The comparison also matches a negative zero, so "5 / -0" gives the error and not an
            // infinity.
            if (op == '/' && right->value == 0) {
                return std::unexpected(CalcEvalError::DivisionByZero);
            }
            product.value = op == '*' ? product.value * right->value : product.value / right->value;
            // A multiplied percentage is a plain amount: in "100 + 20% * 50" the right side is 10
            // and is added, giving 110, instead of scaling the 100.
            product.bare = false;
        }
        return product;
    }

    // One factor with its "^" chain read left to right, then folded from the
    // right: a^b^c is a^(b^c).
    std::expected<Value, CalcEvalError> factor() {
        struct Link {
            bool negative;
            double base;
        };
        std::vector<Link> chain;
        Value last;
        while (true) {
            bool negative = false;
            while (at_operator('+') || at_operator('-')) {
                // Two minus signs cancel out: "--3" is 3, "---3" is -3.
                negative ^= tokens_[next_++].op == '-';
            }
            auto base = primary();
            if (!base) {
                return base;
            }
            if (at(CalcTokenKind::Percent)) {
                ++next_;
                ++operations_;
                base->value /= 100;
                base->bare = true;
            }
            if (at_operator('^')) {
                ++next_;
                ++operations_;
                // The sign is stored beside the base, not applied to it, because it must act on
                // the finished power: "-2^2" squares 2 and then negates, giving -4.
                chain.push_back({negative, base->value});
                continue;
            }
            last = {negative ? -base->value : base->value, base->bare};
            break;
        }
        // Each step uses the result so far as the exponent of the link to its left: for 2^3^2,
        // last starts at 2, becomes 3^2 = 9 and then 2^9 = 512.
        for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
            // An overflow or an even root of a negative number raises no error: it comes back as
            // infinity or NaN in the value.
            const double power = std::pow(link->base, last.value);
            last = {link->negative ? -power : power, false};
        }
        return last;
    }

    std::expected<Value, CalcEvalError> primary() {
        if (at(CalcTokenKind::Number)) {
            return Value{tokens_[next_++].number, false};
        }
        // Also reached when the tokens run out, so an empty list and an unfinished "2 +" are both
        // Malformed.
        if (!at(CalcTokenKind::Open)) {
            return std::unexpected(CalcEvalError::Malformed);
        }
        ++next_;
        auto inner = expression();
        if (!inner) {
            return inner;
        }
        // expression() stops at the first token it can't use, so both a missing parenthesis and
        // "(2 3)" end here.
        if (!at(CalcTokenKind::Close)) {
            return std::unexpected(CalcEvalError::Malformed);
        }
        ++next_;
        // The bare flag survives the parentheses: "100 + (10%)" is 110, like "100 + 10%".
        return inner;
    }

    const std::vector<CalcToken>& tokens_;
    std::size_t next_ = 0;
    std::size_t operations_ = 0;
};

}  // namespace

// Blank text gives an empty token list, not nullopt; the evaluator is what rejects it.
std::optional<CalcTokens> tokenize_expression(std::string_view text) {
    CalcTokens out;
    std::size_t at = 0;
    while (at < text.size()) {
        const utf8::DecodedChar c = utf8::decode_at(text, at);
        const char32_t cp = c.code_point;
        if (utf8::is_white_space(cp)) {
            at += c.length;
        } else if (cp >= U'0' && cp <= U'9') {
            std::size_t end = at;
            while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ',' || text[end] == '.')) {
                ++end;
            }
            std::string_view digits = text.substr(at, end - at);
            // Trailing commas and dots are taken as punctuation: "12." reads as 12. The run starts
            // with a digit, so the loop stops before the view is empty. The cursor still moves
            // past the dropped characters.
            while (digits.back() == ',' || digits.back() == '.') {
                digits.remove_suffix(1);
            }
            const std::optional<double> number = parse_number(digits);
            if (!number) {
                return std::nullopt;
            }
            out.tokens.push_back({CalcTokenKind::Number, *number, 0});
            at = end;
        } else if (cp == U'+' || cp == U'-' || cp == U'*' || cp == U'/' || cp == U'^' || cp == U':') {
            out.tokens.push_back(operator_token(cp == U':' ? '/' : static_cast<char>(cp)));
            at += c.length;
        } else if (cp == U'%') {
            out.tokens.push_back({CalcTokenKind::Percent, 0, 0});
            at += c.length;
        } else if (cp == U'(' || cp == U')') {
            out.tokens.push_back({cp == U'(' ? CalcTokenKind::Open : CalcTokenKind::Close, 0, 0});
            at += c.length;
        } else if (is_word_char(cp)) {
            std::size_t end = at;
            while (end < text.size()) {
                const utf8::DecodedChar next = utf8::decode_at(text, end);
                if (!is_word_char(next.code_point)) {
                    break;
                }
                end += next.length;
            }
            if (!apply_word(text.substr(at, end - at), out)) {
                return std::nullopt;
            }
            at = end;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Leftover tokens are no error: for "2 3" the value is 2 with one token consumed.
std::expected<CalcValue, CalcEvalError> evaluate_expression(const std::vector<CalcToken>& tokens) {
    Evaluator evaluator(tokens);
    const auto value = evaluator.expression();
    if (!value) {
        return std::unexpected(value.error());
    }
    return CalcValue{value->value, evaluator.operations(), evaluator.consumed()};
}

}  // namespace brivo::chat
