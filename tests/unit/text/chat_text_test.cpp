#include "text/chat_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::text {
namespace {

TEST(StripLeadingFillers, CutsGreetingsPolitenessAndNamesAtWordBoundaries) {
    struct Case {
        std::string message;
        std::string_view rest;  // after normalize_apostrophes and strip_leading_fillers
    };
    const std::vector<Case> cases = {
        {"  , - Ok, ok: puoi cercare la bolletta", "cercare la bolletta"},
        {"ciao ketta!", ""},
        {"Scusa, kessa", ""},
        {"Scusa, kessandra", "kessandra"},
        {"Ehi ketta, per favore puoi dirmi che ore sono", "dirmi che ore sono"},
        {"Scusami, brivo", ""},          // "scusa" stands first and must not eat the start of "scusami"
        {"okay okay, grazie", "grazie"},  // "ok" does not match inside "okay"
        {"Hi, I’d like to know the time", "the time"},
        {"I would like to go", "go"},
        {"sapere", ""},
        {"", ""},
        {"!!!", ""},
        // A dash directly before a number, a bracket or a decimal separator is a sign.
        {"-2^2", "-2^2"},
        {"-(3+1)*2", "-(3+1)*2"},
        {"Ciao, -,5 + 1", "-,5 + 1"},
        {"--.5*2", "-.5*2"},
        {"- ciao, quanto fa 2+2", "quanto fa 2+2"},
        {"-ciao", ""},
    };
    for (const Case& c : cases) {
        const std::string normal = normalize_apostrophes(c.message);
        EXPECT_EQ(strip_leading_fillers(normal), c.rest) << c.message;
        EXPECT_EQ(clean_chat_text(c.message), c.rest) << c.message;
    }
}

TEST(StripLeadingFillers, ReturnsASliceOfItsArgument) {
    const std::string text = "ciao, cerca la bolletta";
    const std::string_view rest = strip_leading_fillers(text);
    EXPECT_EQ(rest, "cerca la bolletta");
    EXPECT_EQ(rest.data(), text.data() + 6);
}

TEST(StartsWithPhrase, NeedsAWordBoundaryAfterThePhrase) {
    struct Case {
        std::string_view text;
        std::string_view phrase;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"nota: comprare il latte", "nota:", true},
        {"notare", "nota", false},
        {"nota", "nota", true},
        {"nota-bene", "nota", true},
        {"nota'x", "nota", true},        // an apostrophe is a boundary
        {"notà", "nota", false},         // an accented letter is not
        {"nota1", "nota", false},
        {"dov'era", "dov'", true},       // the phrase carries its own boundary
        {"NOTA bene", "nota", true},     // ASCII case folded on both sides
        {"Città", "citta", false},       // only ASCII is folded
        {"not", "nota", false},
        {"", "nota", false},
        {"sei stanca", "sei ", false},   // a blank at the phrase's end still needs a boundary after it
        {"sei , ok", "sei ", true},
        {"ok\xC3", "ok", true},          // an ill-formed byte after the phrase is no letter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(starts_with_phrase(c.text, c.phrase), c.starts) << c.text << " / " << c.phrase;
    }
}

TEST(StartsWithPhrase, RejectsAPhraseEndingInsideACharacter) {
    // "é" is C3 A9: a phrase holding only its first byte ends inside it.
    EXPECT_FALSE(starts_with_phrase("caff\xC3\xA9", "caff\xC3"));
}

TEST(NormalizeApostrophes, FoldsCaseAccentsApostrophesAndBlanks) {
    struct Case {
        std::string text;
        std::string normal;
    };
    const std::vector<Case> cases = {
        {"Perché NON funziona?", "perche non funziona?"},
        {"Già Città ÉTÉ", "gia citta ete"},
        {"Dov’è", "dov'e"},
        {"Dov‘è", "dov'e"},
        {"Dov`è", "dov'e"},
        {"Dov´è", "dov'e"},
        {"İstanbul", "istanbul"},
        {"\xEF\xAC\x81le", "\xEF\xAC\x81le"},                     // the ligature "ﬁ" is no canonical pair
        {"Cafe\xCC\x81  e\xCC\x80\tbasta\u00A0 ", "cafe e basta"},  // decomposed accents, mixed white space
        {"  \t ", ""},
        {"STRASSE Straße", "strasse straße"},
        {"Ωμέγα", "ωμεγα"},
        {"c\xCC\xA7" "a", "ca"},  // the cedilla (U+0327) lies inside the dropped range too
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_apostrophes(c.text), c.normal) << c.text;
    }
}

TEST(NormalizeQuery, DropsOnlyTheCombiningDiacriticalMarksBlock) {
    EXPECT_EQ(normalize_query("Già Città ÉTÉ"), "gia citta ete");
    // U+20D7 (combining right arrow above) lies outside U+0300-U+036F and stays.
    EXPECT_EQ(normalize_query("A\u20D7"), "a\u20D7");
    // White space and apostrophes are left alone here.
    EXPECT_EQ(normalize_query("  L’Été  "), "  l’ete  ");
    EXPECT_EQ(normalize_query(""), "");
}

TEST(ChatWords, SplitsAtEveryCharacterThatIsNotAlphanumeric) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(chat_words("l'anno 2024, ok?"), (Words{"l", "anno", "2024", "ok"}));
    EXPECT_EQ(chat_words("mezz'ora"), (Words{"mezz", "ora"}));
    EXPECT_EQ(chat_words("that's"), (Words{"that", "s"}));
    EXPECT_EQ(chat_words("città—perché…ok"), (Words{"città", "perché", "ok"}));
    EXPECT_EQ(chat_words("½ e Ⅻ"), (Words{"½", "e", "Ⅻ"}));  // numeric characters count
    EXPECT_EQ(chat_words("  ,;!  "), Words{});
    EXPECT_EQ(chat_words(""), Words{});
    EXPECT_EQ(chat_words("a\xFF" "b"), (Words{"a", "b"}));  // an ill-formed byte separates
}

TEST(TextAfterPhrase, MatchesTheTypedTokensAgainstThePhraseWords) {
    struct Case {
        std::string_view text;
        std::string_view phrase;
        std::optional<std::string_view> rest;
    };
    const std::vector<Case> cases = {
        {"Correggi: ciao", "correggi", ": ciao"},
        {"Controlla l’ortografia di questo", "controlla l'ortografia", " di questo"},
        {"Correggimi", "correggi", std::nullopt},
        {"Correggi", "correggi", ""},
        {"  ,Traduci ,  in inglese: ciao", "traduci in inglese", ": ciao"},
        {"Traduci", "traduci in inglese", std::nullopt},      // the text ends before the phrase
        {"Traduci: in inglese", "traduci in inglese", std::nullopt},  // an empty token
        {"RIASSUMI!", "riassumi", "!"},
        {"Città bella", "citta", " bella"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_after_phrase(c.text, c.phrase), c.rest) << c.text;
    }
}

TEST(TrimQuoteMarks, RemovesEveryQuoteMarkAtEitherEndOnly) {
    EXPECT_EQ(trim_quote_marks("«call the bank»"), "call the bank");
    EXPECT_EQ(trim_quote_marks("\"“«x “y” z»”\""), "x “y” z");
    EXPECT_EQ(trim_quote_marks("''x''"), "''x''");  // apostrophes are not quote marks
    EXPECT_EQ(trim_quote_marks("«»"), "");
    EXPECT_EQ(trim_quote_marks(""), "");
}

TEST(CapitalizeFirst, UsesTheFullUpperCaseMapping) {
    EXPECT_EQ(upper_case_letter(U'a'), "A");
    EXPECT_EQ(upper_case_letter(U'ß'), "SS");
    EXPECT_EQ(upper_case_letter(U'\u0149'), "\u02BCN");  // ŉ: two characters
    EXPECT_EQ(upper_case_letter(U'\u0390'), "\u0399\u0308\u0301");  // ΐ: three
    EXPECT_EQ(upper_case_letter(U'1'), "1");
    EXPECT_EQ(capitalize_first("ßa"), "SSa");
    EXPECT_EQ(capitalize_first("èlla è"), "Èlla è");
    EXPECT_EQ(capitalize_first(""), "");
}

}  // namespace
}  // namespace brivo::text
