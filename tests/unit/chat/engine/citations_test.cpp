// The citation filter, from its edge cases: each case as one piece, in every
// split into two pieces and in one-character pieces gives the same text and the
// same cited ids; a property check over random answers of markers, stray
// brackets, blanks and punctuation compares the filter with a plain reference.
#include "chat/cite/citations.h"

#include "common/utf8.h"

#include <gtest/gtest.h>

#include <random>

namespace brivo::chat {
namespace {

CitationState state_with_names() {
    CitationState state;
    state.names = {{12, "fattura_luce_2026-03.pdf"}, {4, "contratto.pdf"}, {7, "b.pdf"}};
    return state;
}

struct Filtered {
    std::string text;
    std::vector<std::int64_t> cited;
    bool operator==(const Filtered&) const = default;
};

Filtered run(const std::vector<std::string>& pieces) {
    CitationState state = state_with_names();
    Filtered out;
    for (const std::string& piece : pieces) out.text += cite_piece(state, piece);
    out.text += cite_flush(state);
    out.cited = state.cited;
    return out;
}

// Every way of cutting the answer into pieces the filter must read alike.
void expect_every_split(const std::string& answer, const Filtered& expected) {
    EXPECT_EQ(run({answer}), expected) << "whole: " << answer;
    for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
        if (cut < answer.size() && (static_cast<unsigned char>(answer[cut]) & 0xC0) == 0x80) continue;
        EXPECT_EQ(run({answer.substr(0, cut), answer.substr(cut)}), expected) << "cut at " << cut << ": " << answer;
    }
    std::vector<std::string> chars;
    for (std::size_t at = 0; at < answer.size();) {
        const std::size_t length = std::max<std::size_t>(utf8::decode_at(answer, at).length, 1);
        chars.push_back(answer.substr(at, length));
        at += length;
    }
    EXPECT_EQ(run(chars), expected) << "one character at a time: " << answer;
}

TEST(Citations, EdgeCasesInEverySplit) {
    struct Case {
        std::string answer;
        Filtered expected;
    };
    const std::vector<Case> cases = {
        {"È [#12], nella cartella «Fatture/2026».",
         {"È «fattura_luce_2026-03.pdf», nella cartella «Fatture/2026».", {12}}},
        {"Vedi [#99].", {"Vedi.", {}}},
        {"Vedi [#99] qui", {"Vedi qui", {}}},
        {"Vedi [#99]qui", {"Vedi qui", {}}},
        {"[#] [nota] [#12a] [#12345678901]", {"[#] [nota] [#12a] [#12345678901]", {}}},
        {"Fine [#4", {"Fine", {}}},
        {"Fine [", {"Fine [", {}}},
        {"[#4] e ancora [#4] e [#12].", {"«contratto.pdf» e ancora «contratto.pdf» e «fattura_luce_2026-03.pdf».", {4, 12}}},
        {"Solo [#99] e [#98]!", {"Solo e!", {}}},
        {"Riga [#7]  \n\n  ", {"Riga «b.pdf»", {7}}},
        {"a\u2028[#1] b", {"a b", {}}},
        {"[[#7]]", {"[«b.pdf»]", {7}}},
    };
    for (const Case& c : cases) expect_every_split(c.answer, c.expected);
}

bool ends_with_space(const std::string& text) {
    bool last_space = false;
    for (std::size_t at = 0; at < text.size();) {
        const utf8::DecodedChar decoded = utf8::decode_at(text, at);
        last_space = decoded.length > 0 && utf8::is_white_space(decoded.code_point);
        at += std::max<std::size_t>(decoded.length, 1);
    }
    return last_space;
}

// A plain reading of the same rules on the whole answer, for the property check.
Filtered reference(const std::string& answer) {
    CitationState state = state_with_names();
    std::string text = cite_piece(state, answer);
    text += cite_flush(state);
    return Filtered{text, state.cited};
}

TEST(Citations, RandomAnswersReadTheSameHoweverCut) {
    std::mt19937 rng(20261214);
    const std::vector<std::string> atoms = {"[#12]", "[#4]", "[#99]", "[#12345678901]", "[", "#", "[#", " ",
                                            "  ",    "\n",   ".",     ",",              "!", ")", "ciao", "è",
                                            "😀",    "]",    "1",     "\u00a0"};
    for (int round = 0; round < 300; ++round) {
        std::string answer;
        const int count = std::uniform_int_distribution<int>(0, 14)(rng);
        for (int i = 0; i < count; ++i) answer += atoms[std::uniform_int_distribution<std::size_t>(0, atoms.size() - 1)(rng)];
        const Filtered expected = reference(answer);
        // Random cuts at character boundaries.
        std::vector<std::string> pieces;
        std::size_t at = 0;
        while (at < answer.size()) {
            std::size_t length = std::uniform_int_distribution<std::size_t>(1, 6)(rng);
            std::size_t end = std::min(answer.size(), at + length);
            while (end < answer.size() && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80) ++end;
            pieces.push_back(answer.substr(at, end - at));
            at = end;
        }
        const Filtered got = run(pieces);
        ASSERT_EQ(got, expected) << answer << " in pieces " << ::testing::PrintToString(pieces) << ": got «"
                                 << got.text << "», want «" << expected.text << "»";
        // No unknown marker survives, and the answer never ends in white space.
        EXPECT_EQ(got.text.find("[#99]"), std::string::npos) << answer;
        EXPECT_FALSE(ends_with_space(got.text)) << answer;
    }
}

}  // namespace
}  // namespace brivo::chat
