// Generated input against the calculator: token soup must always end with an
// answer or none, and random expression trees, printed and evaluated here, must
// agree with what the calculator shows. Fixed seeds, so failures reproduce.

#include "chat/calc/calc_numbers.h"
#include "chat/calc/calculator.h"
#include "common/text.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>

namespace brivo::chat {
namespace {

// Drives calculate with random input from two sides. The first test asks only that a reply, if
// there is one, is well-formed text. The second builds a tree with generate, works out its value
// with evaluate, writes it with print and compares that value with the number read back from the
// reply. Each test owns one Random and passes it on by reference, so the order of the draws
// decides the input. The interface language has to stay set from the call to calculate until the
// reply is parsed, since the separators depend on it.
constexpr Date TODAY{2026, 12, 12};

constexpr std::array<std::string_view, 62> SOUP = {
    "1", "23", "1.234", "1,5", "0", "999999", "+", "-", "*", "/", "^", ":", "%", "(", ")", "=", "?", "€", "×",
    "÷", "per", "by", "x", "diviso", "piu", "meno", "percento", "cento", "di", "of", "il", "the", "euro", "iva",
    "vat", "scorporo", "percentuale", "da", "a", "su", "oggi", "domani", "natale", "pasqua", "dicembre", "giorni",
    "lavorativi", "quanti", "mancano", "che giorno", "tra", "fa", "3/4", "29/2/2100", "1/1/0001", "8th", "of",
    "passati", "quanto fa", "settimane", "9999", "anni",
};

class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // The distribution includes both ends, hence n - 1; n must be at least 1, because 0 would wrap
    // round to the largest std::size_t.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_); }
    double unit() { return std::uniform_real_distribution<double>(0, 1)(engine_); }

private:
    std::mt19937 engine_;
};

TEST(CalculatorProperties, TokenSoupEndsWithAnAnswerOrNone) {
    Random random(4242);
    for (int round = 0; round < 2500; ++round) {
        std::string message;
        const std::size_t limit = round % 50 == 0 ? 6000 : 120;
        // One draw in twelve ends the message, so it may stay empty. The margin of 20 covers the
        // longest piece, "percentuale" with 11 characters, plus a space, which keeps the message
        // below limit.
        while (utf8::count_chars(message) < limit - 20 && random.below(12) != 0) {
            if (random.below(10) == 0) {
                utf8::append(message, static_cast<char32_t>(0x20 + random.below(0x2FF0)));
            } else {
                message += SOUP[random.below(SOUP.size())];
            }
            if (random.below(3) != 0) {
                message += ' ';
            }
        }
        SCOPED_TRACE(message);
        for (const UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
            ScopedUiLanguage scoped(language);
            const std::optional<std::string> answer = calculate(message, TODAY);
            if (answer) {
                ASSERT_FALSE(answer->empty());
                ASSERT_TRUE(utf8::is_valid(*answer));
            }
        }
    }
}

// An expression tree evaluated with the calculator's meaning of each operator.
struct Node {
    char op = 0;  // 0: a number; 'n': unary minus; otherwise + - * / ^
    double number = 0;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
};

// The flag travels beside the value because the value alone can hide the division: in 1/(1/0) the
// inner result is infinite and the outer one is an ordinary 0.
struct TreeValue {
    double value = 0;
    bool division_by_zero = false;
};

TreeValue evaluate(const Node& node) {
    if (node.op == 0) {
        return {node.number, false};
    }
    const TreeValue left = evaluate(*node.left);
    if (node.op == 'n') {
        return {-left.value, left.division_by_zero};
    }
    const TreeValue right = evaluate(*node.right);
    const bool zero = left.division_by_zero || right.division_by_zero || (node.op == '/' && right.value == 0);
    switch (node.op) {
        case '+': return {left.value + right.value, zero};
        case '-': return {left.value - right.value, zero};
        case '*': return {left.value * right.value, zero};
        case '/': return {left.value / right.value, zero};
        default: return {std::pow(left.value, right.value), zero};
    }
}

std::string fmt_two(long long hundredths) {
    std::string text = std::to_string(hundredths);
    return text.size() < 2 ? "0" + text : text;
}

// Numbers in the interface language's own style, thousands grouped or not.
std::string print_number(double value, bool italian, bool grouped) {
    const auto whole = static_cast<long long>(value);
    // Rounding is needed since the fraction is inexact: for 1234.07 the difference times 100 can
    // fall just under 7, and a plain cast would print 06.
    const auto hundredths = static_cast<long long>(std::llround((value - static_cast<double>(whole)) * 100));
    std::string digits = std::to_string(whole);
    if (grouped) {
        // Works from the right so that an inserted mark doesn't shift the places still to come.
        // The index is signed because it drops to zero or below.
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
            digits.insert(static_cast<std::size_t>(at), italian ? "." : ",");
        }
    }
    if (hundredths != 0) {
        digits += (italian ? "," : ".") + fmt_two(hundredths);
    }
    return digits;
}

std::string print(const Node& node, bool italian, Random& random) {
    if (node.op == 0) {
        return print_number(node.number, italian, random.below(2) == 0);
    }
    // The brackets keep the sign with its operand: a negated 2 squared prints as ((-2)^2), which
    // is 4, while -2^2 would be read as -4.
    if (node.op == 'n') {
        return "(-" + print(*node.left, italian, random) + ")";
    }
    const std::string space = random.below(2) == 0 ? " " : "";
    return "(" + print(*node.left, italian, random) + space + node.op + space + print(*node.right, italian, random) + ")";
}

std::unique_ptr<Node> generate(Random& random, int depth) {
    auto node = std::make_unique<Node>();
    if (depth == 0 || random.below(4) == 0) {
        const std::size_t kind = random.below(4);
        // A quarter of the leaves are exactly 0, so division by zero comes up often; the others
        // are a digit, a whole number up to 99999, or one with hundredths. None is negative.
        node->number = kind == 0 ? 0 : kind == 1 ? static_cast<double>(random.below(10))
                                                 : static_cast<double>(random.below(100000)) + (kind == 3 ? static_cast<double>(random.below(100)) / 100 : 0);
        return node;
    }
    if (random.below(8) == 0) {
        node->op = 'n';
        node->left = generate(random, depth - 1);
        return node;
    }
    static constexpr char OPS[] = {'+', '-', '*', '/', '^'};
    node->op = OPS[random.below(5)];
    node->left = generate(random, depth - 1);
    // Depth 0 makes the exponent a plain number of at least 0, while the base may be a whole
    // subtree.
    node->right = node->op == '^' ? generate(random, 0) : generate(random, depth - 1);
    return node;
}

TEST(CalculatorProperties, ExpressionTreesAgreeWithTheShownResult) {
    Random random(31337);
    int answered = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::unique_ptr<Node> tree = generate(random, 3);
        if (tree->op == 0 || tree->op == 'n') {
            continue;  // no two-operand operator: not a calculation
        }
        const bool italian = random.below(2) == 0;
        ScopedUiLanguage language(italian ? UiLanguage::Italian : UiLanguage::English);
        const std::string text = print(*tree, italian, random);
        SCOPED_TRACE(text);
        const TreeValue expected = evaluate(*tree);
        const std::optional<std::string> answer = calculate(text, TODAY);
        ASSERT_TRUE(answer);
        // Checked before the size, because a division by zero can also leave infinity or NaN in
        // the value.
        if (expected.division_by_zero) {
            ASSERT_EQ(*answer, italian ? "Non si può dividere per zero." : "You can't divide by zero.");
            continue;
        }
        // NaN counts as too big as well, for example from (-8)^0.50.
        if (!std::isfinite(expected.value) || std::fabs(expected.value) > CALC_LIMIT) {
            ASSERT_EQ(*answer, italian ? "Il risultato è troppo grande per me." : "The result is too big for me.");
            continue;
        }
        const std::size_t equals = answer->rfind(" = ");
        ASSERT_NE(equals, std::string::npos) << *answer;
        std::string shown = answer->substr(equals + 3);
        const bool negative = shown.starts_with('-');
        if (negative) {
            shown.erase(0, 1);
        }
        const std::optional<double> read = parse_number(shown);
        ASSERT_TRUE(read) << shown;
        const double value = negative ? -*read : *read;
        // Four shown decimals can be off by 0.00005, and the rest of the constant is slack. The
        // relative part matters for large values: at 10^13 it adds 0.01.
        ASSERT_NEAR(value, expected.value, 0.0000501 + std::fabs(expected.value) * 1e-15) << *answer;
        ++answered;
    }
    // Keeps the test from passing on skipped or refused trees alone.
    EXPECT_GT(answered, 1000);
}

}  // namespace
}  // namespace brivo::chat
