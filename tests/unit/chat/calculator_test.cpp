/*
 * Pins the calculator's replies word for word in Italian and English. Most tests hand rows to
 * expect_answers, which sets the interface language, normalises the message and compares
 * calculate's reply with the expected one. A row with NONE expects no reply at all, which differs
 * from a reply that explains a refusal. The date is passed in, so countdowns and omitted years are
 * worked out from a fixed Saturday and not from the clock. The other tests call the number,
 * failure text and holiday functions directly.
 */
#include "chat/calc/calculator.h"

#include "chat/calc/calc_numbers.h"
#include "chat/calc/holidays.h"
#include "common/text.h"
#include "text/chat_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brivo::chat {
namespace {

constexpr UiLanguage IT = UiLanguage::Italian;
constexpr UiLanguage EN = UiLanguage::English;
constexpr Date SATURDAY_12_DECEMBER_2026{2026, 12, 12};
const std::optional<std::string> NONE = std::nullopt;

struct Case {
    UiLanguage language;
    std::string message;  // normalised here; leading fillers and punctuation stay, so "-2^2" keeps its sign
    std::optional<std::string> answer;
};

void expect_answers(const std::vector<Case>& cases, const Date& today = SATURDAY_12_DECEMBER_2026) {
    for (const Case& c : cases) {
        ScopedUiLanguage language(c.language);
        EXPECT_EQ(calculate(text::normalize_apostrophes(c.message), today), c.answer)
            << (c.language == IT ? "it: " : "en: ") << c.message;
    }
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A percentage after + or - is taken of what stands before it: 150 - 20% is 150 - 30 = 120. It is
// a plain fraction when it comes first (20% + 5 = 5,2), when the left side is a percentage too
// (20% + 20% = 0,4, not 0,24), or when it is multiplied first (100 + 10% * 2 = 100 + 0,2).
TEST(Calculate, ArithmeticInSymbolsAndWords) {
    // Powers bind tighter than a leading minus and group from the right: -2^2 is -(2^2) = -4, and
    // 2^3^2 is 2^9 = 512. A lone number is no calculation, though 5% is. A euro sign or the word
    // euro turns the result into an amount with two decimals and is left out of the repeated
    // question. 10^13 is still shown and 10^14 is refused; (-8)^(1/3), a negative base with a
    // fractional exponent, shares that refusal.
    expect_answers({
        {IT, "2+2=?", "2+2 = 4"},
        {IT, "Quanto fa 3 + 4?", "3 + 4 = 7"},
        {IT, "calcola: 2*(3+4)", "2*(3+4) = 14"},
        {IT, "42", NONE},
        {IT, "-5", NONE},
        {IT, "(7)", NONE},
        {IT, "5%", "5% = 0,05"},
        {EN, "5%", "5% = 0.05"},
        {IT, "1/0", "Non si può dividere per zero."},
        {IT, "1/(2-2)", "Non si può dividere per zero."},
        {EN, "1/0", "You can't divide by zero."},
        {IT, "10^14", "Il risultato è troppo grande per me."},
        {IT, "(-8)^(1/3)", "Il risultato è troppo grande per me."},
        {EN, "10^14", "The result is too big for me."},
        {IT, "10^13", "10^13 = 10.000.000.000.000"},
        {IT, "il 20% di 150", "Il 20% di 150 = 30"},
        {EN, "the 20% of 150", "The 20% of 150 = 30"},
        {IT, "20 per cento di 150", "20 per cento di 150 = 30"},
        {IT, "150 - 20%", "150 - 20% = 120"},
        {IT, "100 + 10%", "100 + 10% = 110"},
        {IT, "20% + 5", "20% + 5 = 5,2"},
        {IT, "100 + 10% * 2", "100 + 10% * 2 = 100,2"},
        {IT, "20% + 20%", "20% + 20% = 0,4"},
        {IT, "12€ + 5€", "12 + 5 = 17,00 €"},
        {EN, "12€ + 5€", "12 + 5 = €17.00"},
        {IT, "quanto fa 12 euro per 3", "12 per 3 = 36,00 €"},
        {IT, "10 diviso per 4", "10 diviso per 4 = 2,5"},
        {EN, "10 divided by 4", "10 divided by 4 = 2.5"},
        {EN, "what is 6 times 7", "6 times 7 = 42"},
        {IT, "3x4", "3x4 = 12"},
        {IT, "7 meno 10", "7 meno 10 = -3"},
        {IT, "1 / 3", "1 / 3 = 0,3333"},
        {IT, "-2^2", "-2^2 = -4"},
        {IT, "2^3^2", "2^3^2 = 512"},
        {IT, "2^-1", "2^-1 = 0,5"},
        {IT, "4^50%", "4^50% = 2"},
        {IT, "2 by 3", NONE},
        {IT, "2 + ", NONE},
        {IT, "2 3", NONE},
        {IT, "(2+3", NONE},
        {IT, "2 + mela", NONE},
        {IT, "2 # 3", NONE},
        {IT, "", NONE},
    });
}

// The limit is on nesting depth: each bracket opens inside the previous one, and the 31st turns
// the reply into NONE instead of an error text.
TEST(Calculate, ThirtyParenthesesAreTheMost) {
    const std::string thirty = repeated("(", 30) + "1+1" + repeated(")", 30);
    const std::string thirty_one = repeated("(", 31) + "1+1" + repeated(")", 31);
    expect_answers({
        {IT, thirty, thirty + " = 2"},
        {IT, thirty_one, NONE},
    });
}

// Adding tax multiplies: 22% of 1000 is 220, so the total is 1220. Taking it out divides: 122 /
// 1,22 = 100. With 50 / 1,04 the rounded parts, 48,08 and 1,92, still add up to 50.
TEST(Calculate, ValueAddedTax) {
    // Italian falls back to 22% when no rate is given; English has no default and asks for one. A
    // number without a percent sign may still be the rate: 10 is taken so in "iva 10 su 250",
    // while in "iva 250 su 10" the amount is 250 and the rate stays 22%. An amount of
    // 100000000000000 gets the same reply as zero.
    expect_answers({
        {IT, "iva 22% su 1000", "Imponibile 1.000,00 € + IVA 22% 220,00 € = totale 1.220,00 €."},
        {IT, "scorporo iva da 122", "Da 122,00 € IVA inclusa: imponibile 100,00 €, IVA 22% 22,00 €."},
        {IT, "iva 7% su 100", "Le aliquote IVA italiane sono 4%, 5%, 10% e 22%: con il 7% non faccio il conto."},
        {IT, "iva su 100", "Imponibile 100,00 € + IVA 22% 22,00 € = totale 122,00 €."},
        {IT, "iva 10 su 250", "Imponibile 250,00 € + IVA 10% 25,00 € = totale 275,00 €."},
        {IT, "iva 250 su 10", "Imponibile 250,00 € + IVA 22% 55,00 € = totale 305,00 €."},
        {IT, "iva al 4 su 50 lordo", "Da 50,00 € IVA inclusa: imponibile 48,08 €, IVA 4% 1,92 €."},
        {IT, "iva 22% su 0", "Dimmi un importo maggiore di zero, per esempio «iva 22% su 1000»."},
        {IT, "iva 22%", NONE},
        {EN, "vat 20% on 1000", "Net €1,000.00 + VAT 20% €200.00 = total €1,200.00."},
        {EN, "vat on 1000", "Tell me the VAT rate too, for example “vat 20% on 1000”."},
        {EN, "vat 120% on 100", "A VAT rate is between 0% and 100%: I can't calculate with 120%."},
        {EN, "vat 20 1000", "Net €1,000.00 + VAT 20% €200.00 = total €1,200.00."},
        {EN, "vat 200 1000", "Tell me the VAT rate too, for example “vat 20% on 1000”."},
        {EN, "remove vat 20% from 120", "From €120.00 including VAT: net €100.00, VAT 20% €20.00."},
        {EN, "vat 7.5% on 100000000000000", "Tell me an amount greater than zero, for example “vat 20% on 1000”."},
    });
}

// The change is measured against the first number: (120 - 100) / 100 = 20%, and (90 - 120) / 120 =
// -25%, whose sign is replaced by the word for a decrease. A change from zero or a share of zero
// has nothing to divide by and gets its own reply. 1 / 3 is cut to two decimals, 33,33%.
TEST(Calculate, PercentChangesAndShares) {
    expect_answers({
        {IT, "variazione percentuale da 100 a 120", "Da 100 a 120 è un aumento del 20%."},
        {IT, "variazione percentuale da 120 a 90", "Da 120 a 90 è una diminuzione del 25%."},
        {IT, "variazione percentuale da 100 a 100", "Da 100 a 100 non cambia niente: 0%."},
        {IT, "variazione percentuale da 0 a 120", "Partendo da zero la variazione percentuale non si calcola."},
        {EN, "percentage change from 0 to 5", "Starting from zero, the percentage change can't be worked out."},
        {EN, "percentage change from 80 to 100", "From 80 to 100 is an increase of 25%."},
        {IT, "che percentuale è 30 su 120", "30 è il 25% di 120."},
        {IT, "che percentuale è 1 su 3", "1 è il 33,33% di 3."},
        {IT, "che percentuale è 30 su 0", "Su zero non si calcola una percentuale."},
        {EN, "what percentage is 30 out of 120", "30 is 25% of 120."},
        {EN, "what percent is 5 of 0", "You can't work out a percentage of zero."},
    });
}

TEST(Calculate, PercentFormsRefuseWhatTheyCannotShow) {
    // 10^300 fits in a double but is far above what can be shown. The change from it to 5 is only
    // about -100%, so the refusal depends on the typed number too, not just on the result.
    const std::string huge = "1" + std::string(300, '0');
    // 10^-321 is still greater than zero as a double, so the replies for zero don't apply, yet
    // dividing 5 by it overflows to infinity.
    const std::string tiny = "0," + std::string(320, '0') + "1";
    expect_answers({
        {IT, "variazione percentuale da " + huge + " a 5", "Il risultato è troppo grande per me."},
        {IT, "variazione percentuale da " + tiny + " a 5", "Il risultato è troppo grande per me."},
        {IT, "variazione percentuale da 1 a 100000000000000", "Il risultato è troppo grande per me."},
        {IT, "che percentuale è 5 su " + tiny, "Il risultato è troppo grande per me."},
    });
}

// The same reply can stand for different numbers: 1.234 * 2 is 2468 in Italian and 2.468 in
// English, and both print as 2.468. The question is repeated as typed while the result follows the
// interface language. The last rows cover rounding to four decimals: a negative value that rounds
// to nothing loses its sign, and 0,99996 carries over to 1.
TEST(Calculate, NumbersInBothStyles) {
    expect_answers({
        {IT, "1.234 * 2", "1.234 * 2 = 2.468"},
        {EN, "1.234 * 2", "1.234 * 2 = 2.468"},
        {IT, "1,5 * 2", "1,5 * 2 = 3"},
        {EN, "1,5 * 2", "1,5 * 2 = 3"},
        {IT, "1,234 * 1000", "1,234 * 1000 = 1.234"},
        {EN, "1,234 * 2", "1,234 * 2 = 2,468"},
        {IT, "1.234,56 * 1", "1.234,56 * 1 = 1.234,56"},
        {EN, "1.234,56 * 1", "1.234,56 * 1 = 1,234.56"},
        {IT, "1,234.56 * 1", "1,234.56 * 1 = 1.234,56"},
        {IT, "0,00005 + 0", "0,00005 + 0 = 0,0001"},
        {IT, "-0,00004 + 0", "-0,00004 + 0 = 0"},
        {IT, "0,99996 + 0", "0,99996 + 0 = 1"},
    });
}

TEST(ParseNumber, ReadsEachStyleAndFallsBackToTheOther) {
    struct Row {
        std::string_view word;
        std::optional<double> italian;
        std::optional<double> english;
    };
    // The interface language's style comes first and the other is used if the word doesn't fit:
    // 12.345.678 can't be an English decimal, so it is read as grouped. 0.500 is 0.5 in Italian
    // too, since a lone zero doesn't start a grouped number. Words that fit neither style, such as
    // 1.2.3 or .5, give nothing.
    const std::vector<Row> rows = {
        {"1.234", 1234, 1.234},       {"1,5", 1.5, 1.5},          {"1,234", 1.234, 1234},
        {"1.234,56", 1234.56, 1234.56}, {"1,234.56", 1234.56, 1234.56}, {"1.000", 1000, 1},
        {"12.345.678", 12345678, 12345678}, {"0.500", 0.5, 0.5},  {"1.2.3", std::nullopt, std::nullopt},
        {"1,2,3", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt}, {".5", std::nullopt, std::nullopt},
        {"5a", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        {
            ScopedUiLanguage italian(IT);
            EXPECT_EQ(parse_number(row.word), row.italian) << "it: " << row.word;
        }
        {
            ScopedUiLanguage english(EN);
            EXPECT_EQ(parse_number(row.word), row.english) << "en: " << row.word;
        }
    }
    // The readers for a single style don't fall back, so each refuses the other's mixed form.
    EXPECT_EQ(parse_number_it("1,234.56"), std::nullopt);
    EXPECT_EQ(parse_number_en("1.234,56"), std::nullopt);
    EXPECT_EQ(parse_number("9" + std::string(400, '9')), std::nullopt);  // not finite
}

TEST(FormatNumber, FourDecimalsHalfAwayFromZero) {
    ScopedUiLanguage italian(IT);
    EXPECT_EQ(format_number(0.05), "0,05");
    EXPECT_EQ(format_number(2.5), "2,5");
    EXPECT_EQ(format_number(1.0 / 3), "0,3333");
    EXPECT_EQ(format_number(-1234567.5), "-1.234.567,5");
    EXPECT_EQ(format_number(0.00005), "0,0001");
    EXPECT_EQ(format_number(-0.00004), "0");
    // The carry runs through all four decimals into the whole part, and the empty decimals are
    // dropped.
    EXPECT_EQ(format_number(9.99995), "10");
    ScopedUiLanguage english(EN);
    EXPECT_EQ(format_number(-1234567.5), "-1,234,567.5");
}

// A day without a year takes the year that suits the question: counting down to 1/12 moves on to
// 2027, because 1 December 2026 has passed, and counting the days since 20 December goes back to
// 2025. With the year written, the reply says instead that the day is past or still to come. The
// verb works the same way: è asks for the next Easter, era for the last. Slashed dates are day
// first in English too.
TEST(Calculate, DateQuestions) {
    // The reply for 31 April, for 29 February 2100 (a century year not divisible by 400) and for a
    // day in year 0. 29/2 without a year is different: it moves on to 2028.
    const std::string NOT_EXIST = "Quella data non esiste: controlla giorno e mese.";
    const std::string TOO_FAR = "È troppo lontano per contarlo.";
    // Working days from today start with tomorrow and include the last day: 14 to 18 and 21 to 25
    // December are ten, and Italian takes off Christmas to reach nine. English leaves out weekends
    // only. After 24 December come two holidays and a Sunday, so two working days end on the 29th.
    // A range between two dates includes both ends: January 2026 has 22 weekdays, less the 1st and
    // the 6th, which leaves 20.
    expect_answers({
        {IT, "quanti giorni mancano a natale", "Mancano 13 giorni a venerdì 25 dicembre 2026."},
        {IT, "quanti giorni mancano a domani", "Manca 1 giorno: è domani, domenica 13 dicembre 2026."},
        {IT, "quanti giorni mancano a oggi", "È oggi: sabato 12 dicembre 2026."},
        {IT, "quanti giorni lavorativi mancano a natale",
         "Da domani a venerdì 25 dicembre 2026 ci sono 9 giorni lavorativi (senza sabati, domeniche e festivi nazionali)."},
        {EN, "how many working days until christmas",
         "From tomorrow to Friday 25 December 2026 there are 10 working days (weekends excluded, public holidays not counted)."},
        {IT, "quanti giorni sono passati dal 1 dicembre", "Sono passati 11 giorni da martedì 1 dicembre 2026."},
        {IT, "quanti giorni sono passati dal 20 dicembre", "Sono passati 357 giorni da sabato 20 dicembre 2025."},
        {IT, "quanti giorni sono passati dal 20 dicembre 2026", "Il 20 dicembre 2026 deve ancora arrivare: mancano 8 giorni."},
        {IT, "quanti giorni sono passati da ieri", "È passato 1 giorno da venerdì 11 dicembre 2026."},
        {IT, "quanti giorni mancano al 1/12", "Mancano 354 giorni a mercoledì 1 dicembre 2027."},
        {IT, "quanti giorni mancano al 31/4", NOT_EXIST},
        {IT, "quanti giorni mancano al 29/2", "Mancano 444 giorni a martedì 29 febbraio 2028."},
        {IT, "quanti giorni mancano al 1/12/2026", "Il 1° dicembre 2026 è già passato da 11 giorni."},
        {EN, "how many days until 8/12/2026", "8 December 2026 was 4 days ago."},
        {IT, "che giorno sarà tra 3 settimane", "Tra 3 settimane sarà sabato 2 gennaio 2027."},
        {IT, "tra 3 settimane", NONE},
        {IT, "che giorno era 3 giorni fa", "3 giorni fa era mercoledì 9 dicembre 2026."},
        {IT, "che giorno sarà tra un mese", "Tra 1 mese sarà martedì 12 gennaio 2027."},
        {EN, "what day will it be in 2 months", "In 2 months it will be Friday 12 February 2027."},
        {IT, "che giorno sarà tra 200 anni", TOO_FAR},
        {IT, "che giorno sarà tra 10 giorni lavorativi",
         "10 giorni lavorativi da oggi: lunedì 28 dicembre 2026 (senza sabati, domeniche e festivi nazionali)."},
        {IT, "5 giorni lavorativi fa", "5 giorni lavorativi fa: venerdì 4 dicembre 2026 (senza sabati, domeniche e festivi nazionali)."},
        {IT, "2 giorni lavorativi dal 24/12",
         "2 giorni lavorativi da giovedì 24 dicembre 2026: martedì 29 dicembre 2026 (senza sabati, domeniche e festivi nazionali)."},
        {IT, "tra 6000 giorni lavorativi", TOO_FAR},
        {IT, "quanti giorni dal 3 al 10 marzo", "Tra mercoledì 3 marzo 2027 e mercoledì 10 marzo 2027 ci sono 7 giorni."},
        {IT, "quanti giorni tra il 3 e il 10 marzo", NONE},
        {IT, "quando è pasqua", "Il 28 marzo 2027 è domenica."},
        {IT, "quando era pasqua", "Il 5 aprile 2026 era domenica."},
        {IT, "quando è pasquetta", "Il 29 marzo 2027 è lunedì."},
        {IT, "che giorno è l'8 dicembre", "L'8 dicembre 2027 è mercoledì."},
        {IT, "che giorno è oggi", "Oggi è sabato 12 dicembre 2026."},
        {EN, "what day is christmas", "25 December 2026 is a Friday."},
        {EN, "what day was 4/10/2025", "4 October 2025 was a Saturday."},
        {IT, "quanto fa 3 + 4", "3 + 4 = 7"},
        {IT, "quanto fa 3/4", "3/4 = 0,75"},
        {IT, "quanto fa 1/2 + 1/3", "Tra lunedì 1 febbraio 2027 e lunedì 1 marzo 2027 ci sono 28 giorni."},
        {IT, "quanti giorni lavorativi tra il 1/1/2026 e il 31/1/2026",
         "Da giovedì 1 gennaio 2026 a sabato 31 gennaio 2026, estremi compresi, ci sono 20 giorni lavorativi "
         "(senza sabati, domeniche e festivi nazionali)."},
        {IT, "quanti giorni lavorativi tra il 4/10/2027 e l'8/10/2027",
         "Da lunedì 4 ottobre 2027 a venerdì 8 ottobre 2027, estremi compresi, ci sono 4 giorni lavorativi "
         "(senza sabati, domeniche e festivi nazionali)."},
        {EN, "how many working days between 4/10/2027 and 8/10/2027",
         "From Monday 4 October 2027 to Friday 8 October 2027, both included, there are 5 working days "
         "(weekends excluded, public holidays not counted)."},
        {IT, "che giorno era il 4/10/2025", "Il 4 ottobre 2025 era sabato."},
        {IT, "che giorno è il 29/2/2100", NOT_EXIST},
        {IT, "che giorno è il 29 febbraio 0000", NOT_EXIST},
    });
}

TEST(Calculate, LongestCountsStayQuick) {
    // Most of the supported range in one working-day count (Easter is found once a
    // year). 3652059 days from a Monday: 521722 whole weeks and five weekdays more.
    expect_answers({
        {EN, "how many working days between 1 january 0001 and 31 december 9999",
         "From Monday 1 January 1 to Friday 31 December 9999, both included, there are 2608615 working days "
         "(weekends excluded, public holidays not counted)."},
        // "0001" after a slash is a short year: 2001.
        {EN, "how many days between 1/1/0001 and 1/1/2002", "Between Monday 1 January 2001 and Tuesday 1 January 2002 there are 365 days."},
    });
    // Italian also takes off the holidays, so this count depends on the Easter of each year in the
    // range. Only the start of the reply is compared, which fixes both dates and leaves the number
    // open.
    ScopedUiLanguage italian(IT);
    const auto answer = calculate("quanti giorni lavorativi tra il 1 gennaio 0001 e il 31 dicembre 9999", {2026, 12, 12});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with("Da lunedì 1 gennaio 1 a venerdì 31 dicembre 9999, estremi compresi, ci sono "));
}

TEST(Calculate, LongChainsEndWithoutExhaustingTheStack) {
    // 6000 characters with a single number and no two-operand operator, so the outcome is the same
    // as for -5.
    const std::string minus_chain = repeated("-", 5999) + "2";
    // An even number of minus signs cancels out, which leaves 2 + 1 = 3.
    const std::string unary_then_sum = repeated("- ", 2990) + "2 + 1";
    // Powers group from the right, so the chain must be read to its end before the first power can
    // be worked out; the result is beyond a double.
    const std::string power_chain = repeated("2^", 2999) + "2";
    const std::string parenthesised_powers = "(" + repeated("2^", 2990) + "0)";
    expect_answers({
        {IT, minus_chain, NONE},
        {IT, unary_then_sum, unary_then_sum + " = 3"},
        {IT, power_chain, "Il risultato è troppo grande per me."},
    });
    ScopedUiLanguage italian(IT);
    // Asks only for a reply of some kind: the point is that thousands of powers inside one bracket
    // return at all.
    EXPECT_TRUE(calculate(parenthesised_powers, SATURDAY_12_DECEMBER_2026));
}

TEST(CalcFailureText, AnswersOrAsksForAnotherWay) {
    {
        ScopedUiLanguage italian(IT);
        EXPECT_EQ(calc_failure_text(std::string("2 + 2 = 4")), "2 + 2 = 4");
        EXPECT_EQ(calc_failure_text(std::nullopt),
                  "Non sono riuscita a fare il conto: prova a scriverlo in un altro modo, per esempio «12*3+4».");
    }
    ScopedUiLanguage english(EN);
    EXPECT_EQ(calc_failure_text(std::nullopt),
              "I couldn't do the sum: try writing it another way, for example “12*3+4”.");
}

TEST(NationalHolidays, EasterAndTheFixedDays) {
    struct EasterRow {
        int year;
        Date sunday;
    };
    // 2285 and 2038 are the extremes: Easter falls no earlier than 22 March and no later than 25
    // April.
    const std::vector<EasterRow> easter = {
        {2024, {2024, 3, 31}}, {2025, {2025, 4, 20}}, {2026, {2026, 4, 5}},
        {2027, {2027, 3, 28}}, {2038, {2038, 4, 25}}, {2285, {2285, 3, 22}},
    };
    for (const EasterRow& row : easter) {
        EXPECT_EQ(easter_sunday(row.year), row.sunday) << row.year;
    }
    // 4 October counts in 2026 but not in 2025, so the rule depends on the year. In 2025 it is a
    // Saturday, which also shows that a weekend alone is no holiday.
    EXPECT_FALSE(is_national_holiday({2025, 10, 4}));
    EXPECT_TRUE(is_national_holiday({2026, 10, 4}));
    EXPECT_TRUE(is_national_holiday({2026, 4, 6}));  // Easter Monday
    EXPECT_TRUE(is_national_holiday({2026, 4, 5}));
    EXPECT_TRUE(is_national_holiday({2026, 6, 2}));
    EXPECT_TRUE(is_national_holiday({2026, 12, 26}));
    EXPECT_FALSE(is_national_holiday({2026, 12, 14}));  // an ordinary Monday
}

}  // namespace
}  // namespace brivo::chat
