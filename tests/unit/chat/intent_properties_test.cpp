// Generated messages against the invariants of the chat text functions: nothing
// throws or crashes, slices stay inside their argument, normal forms are normal,
// decisions are repeatable. The seed is fixed so a failure always reproduces.

#include "chat/intent/intent_rules.h"
#include "chat/intent/model_intent.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "intent_printing.h"
#include "text/chat_text.h"
#include "text/json_answer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

namespace brivo::chat {
namespace {

// Phrases from the rule tables and fillers, typed here in their normal form.
constexpr std::array<std::string_view, 40> PHRASES = {
    "ciao", "ketta", "per favore", "puoi", "i'd like to", "scusami", "ricordami", "remind me", "nota:",
    "segna che", "take a note", "aiuto", "help", "quanto ho speso", "how much", "costato", "timer", "focus",
    "avvia", "ferma", "mezz'ora", "half an hour", "e un quarto", "cerca", "cerca di", "dove ho messo",
    "dov'e", "nell'archivio", "cartella", "download", "fattura", "traducilo", "scade", "di cosa parla",
    "come stai", "sei ", "you are ", "che ore sono", "25 minuti", "2 ore",
};
constexpr std::array<std::string_view, 10> PUNCTUATION = {" ", ",", ".", "!", "?", ":", ";", "-", "«", "»"};
// Look-alikes of the plain apostrophe, as keyboards and pasted text produce them.
constexpr std::array<std::string_view, 5> APOSTROPHES = {"'", "\u2019", "\u2018", "`", "\u00B4"};
// Holds the same letters both precomposed and as a letter plus combining mark, along with İ and ß,
// whose full case mappings take more than one character.
constexpr std::array<std::string_view, 8> ACCENTS = {"è", "e\u0300", "É", "E\u0301", "à", "a\u0300", "İ", "ß"};
// Apart from the first, these are sequences of several code points: a skin tone, a flag pair, a
// joined pair and a variation selector.
constexpr std::array<std::string_view, 5> EMOJI = {"😀", "👍🏽", "🇮🇹", "👩‍💻", "❤️"};
constexpr std::array<std::string_view, 6> SPACES = {" ", "  ", "\t", "\n", "\u00A0", "\u3000"};

// Builds random messages and byte strings from one seeded engine. Each draw advances the shared
// state, so adding or reordering draws changes everything generated after it.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap around for zero.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    template <std::size_t N>
    std::string_view pick(const std::array<std::string_view, N>& table) {
        return table[below(N)];
    }

    // Raises about half of the ASCII letters. Bytes of multi-byte characters lie outside a to z
    // and stay as they are.
    std::string random_case(std::string_view phrase) {
        std::string out(phrase);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z' && below(2) == 0) {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return out;
    }

    // Redraws until the value is neither zero nor a surrogate, which could not be encoded as valid
    // UTF-8. Three draws in four stay below 0x3000, and the rest range over all of Unicode.
    char32_t random_scalar() {
        while (true) {
            const auto c = static_cast<char32_t>(below(4) == 0 ? below(0x110000) : below(0x3000));
            if (c != 0 && (c < 0xD800 || c > 0xDFFF)) {
                return c;
            }
        }
    }

    // Up to `max_chars` characters (the chat's limit is 6000).
    std::string message(std::size_t max_chars) {
        std::string out;
        // Three messages in four have 0 to 11 pieces; the others may have up to max_chars / 3,
        // which is 2000 for 6000. Zero pieces gives the empty message, so that is tested too.
        const std::size_t pieces = below(4) == 0 ? below(max_chars / 3 + 1) : below(12);
        // The subtraction is unsigned, so max_chars must be at least 8.
        for (std::size_t i = 0; i < pieces && utf8::count_chars(out) < max_chars - 8; ++i) {
            switch (below(7)) {
                case 0:
                // Two of the seven cases lead here, so phrases come up twice as often as any other
                // kind of piece.
                case 1: out += random_case(pick(PHRASES)); break;
                case 2: out += pick(PUNCTUATION); break;
                case 3: out += pick(APOSTROPHES); break;
                case 4: out += pick(ACCENTS); break;
                case 5: out += pick(EMOJI); break;
                default: utf8::append(out, random_scalar()); break;
            }
            out += pick(SPACES);
        }
        return out;
    }

    // The length runs from 0 to max inclusive. Zero bytes and invalid UTF-8 are both possible.
    std::string bytes(std::size_t max) {
        std::string out(below(max + 1), '\0');
        for (char& c : out) {
            c = static_cast<char>(below(256));
        }
        return out;
    }

private:
    std::mt19937 random_;
};

bool is_ascii_capital(char c) { return c >= 'A' && c <= 'Z'; }

TEST(ChatTextProperties, NormalFormsSlicesAndWordsOverGeneratedMessages) {
    Generator generate(20261214);
    for (int round = 0; round < 3000; ++round) {
        // One round in a hundred, 30 in all, allows messages up to the chat's full length; the
        // others stay short to keep the run quick.
        const std::string message = generate.message(round % 100 == 0 ? 6000 : 200);
        SCOPED_TRACE(message);

        const std::string normal = text::normalize_apostrophes(message);
        // Checked before the text is decoded, so the character checks below start from valid
        // UTF-8.
        ASSERT_TRUE(utf8::is_valid(normal));
        ASSERT_EQ(std::ranges::count_if(normal, is_ascii_capital), 0);
        const std::u32string chars = utf8::decode(normal);
        for (std::size_t i = 0; i < chars.size(); ++i) {
            // A letter typed with a separate combining mark, such as e plus U+0300, must not leave
            // the mark behind.
            ASSERT_FALSE(chars[i] >= 0x0300 && chars[i] <= 0x036F) << "mark at " << i;
            const bool space = utf8::is_white_space(chars[i]);
            ASSERT_FALSE(space && (i == 0 || i + 1 == chars.size())) << "white space at an end";
            ASSERT_FALSE(space && i + 1 < chars.size() && utf8::is_white_space(chars[i + 1]))
                << "doubled white space at " << i;
            ASSERT_TRUE(!space || chars[i] == U' ') << "white space other than a blank";
        }

        // The functions must hold for raw text as well as for text already in normal form.
        for (const std::string* text : {&message, &normal}) {
            const std::string_view rest = text::strip_leading_fillers(*text);
            // Compares addresses rather than contents: the result must be a view into the argument
            // that ends where the argument ends. Even an empty result has to point at that end.
            ASSERT_GE(rest.data(), text->data());
            ASSERT_EQ(rest.data() + rest.size(), text->data() + text->size()) << "not a suffix";

            for (const std::string_view word : text::chat_words(*text)) {
                ASSERT_FALSE(word.empty());
                ASSERT_GE(word.data(), text->data());
                ASSERT_LE(word.data() + word.size(), text->data() + text->size());
                for (const char32_t c : utf8::decode(word)) {
                    ASSERT_TRUE(unicode::is_letter_or_digit(c)) << static_cast<std::uint32_t>(c);
                }
            }
        }

        const std::optional<std::string_view> after = text::text_after_phrase(message, "prendi nota");
        if (after) {
            ASSERT_EQ(after->data() + after->size(), message.data() + message.size());
        }
        const std::string_view unquoted = text::trim_quote_marks(message);
        // An empty result is accepted wherever it points; any other must lie within the message.
        ASSERT_TRUE(unquoted.empty() || (unquoted.data() >= message.data() &&
                                         unquoted.data() + unquoted.size() <= message.data() + message.size()));
        ASSERT_TRUE(utf8::is_valid(text::capitalize_first(message)));
    }
}

TEST(IntentProperties, DecisionsAreRepeatableAndNotesNeverEmpty) {
    Generator generate(7);
    for (int round = 0; round < 3000; ++round) {
        const std::string message = generate.message(round % 100 == 0 ? 6000 : 160);
        SCOPED_TRACE(message);
        for (const bool attachment : {false, true}) {
            const std::optional<ChatIntent> first = detect_intent_rules(message, attachment);
            // Running the rules twice on the same input shows that no state carries over from one
            // call to the next.
            ASSERT_EQ(first, detect_intent_rules(message, attachment));
            if (first && std::holds_alternative<intent::Note>(*first)) {
                ASSERT_FALSE(std::get<intent::Note>(*first).text.empty());
            }
        }
        // The model names a note but gives no text, so the text has to come from the message. The
        // result must exist but may be another intent, and the emptiness check applies when it is
        // a Note.
        const auto from_model = parse_model_intent(R"({"intento":"nota"})", message);
        ASSERT_TRUE(from_model);
        if (std::holds_alternative<intent::Note>(*from_model)) {
            ASSERT_FALSE(std::get<intent::Note>(*from_model).text.empty());
        }
        // A timer answer without minutes must still give an intent, whatever the message says.
        ASSERT_TRUE(parse_model_intent(R"({"intento":"timer"})", message));
    }
}

TEST(FirstJsonObjectProperties, RandomBytesAndDeepBracketsGiveAValueOrAnError) {
    Generator generate(99);
    for (int round = 0; round < 3000; ++round) {
        std::string answer = generate.bytes(300);
        if (round % 3 == 0) {
            // Wrapping a third of the answers in braces gives the parser an object to look into,
            // which random bytes rarely form.
            answer = "{" + answer + "}";
        }
        const auto value = text::first_json_object(answer);
        if (!value) {
            // Random bytes may fail in several ways, but a past date is not an error that reading
            // JSON can give.
            ASSERT_NE(value.error().kind, text::ModelAnswerErrorKind::PastDate);
        }
        (void)parse_model_intent(answer, answer);
    }
    for (const char open : {'[', '{'}) {
        for (const std::size_t depth : {1000u, 5000u, 20000u}) {
            // Has depth + 1 opening brackets against a single closing one.
            const std::string brackets = "{" + std::string(depth, open) + "}";
            EXPECT_FALSE(text::first_json_object(brackets)) << depth;  // never closed: an error, not a crash
            std::string nested = "{\"a\":";
            for (std::size_t i = 0; i < depth; ++i) {
                nested += "{\"a\":";
            }
            // Closes the outer object and the depth inner ones, hence depth + 1. With a depth of 2
            // the text would be {"a":{"a":{"a":1}}}. It is valid JSON, so even 20000 levels must
            // parse.
            nested += "1" + std::string(depth + 1, '}');
            EXPECT_TRUE(text::first_json_object(nested)) << depth;
        }
    }
}

}  // namespace
}  // namespace brivo::chat
