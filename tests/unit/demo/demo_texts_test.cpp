// The sample texts with today fixed: dates and amounts as the reader sees them,
// the invoice's column, the reminders on the printed deadlines, one cast per set.
#include "demo/demo_texts.h"

#include "organizer/amounts.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brivo::demo {
namespace {

// Expected dates in these tests are counted from this day. February 2026 has 28 days, so 25 days
// earlier is 18/02/2026 and 5 days later is 20/03/2026.
constexpr Date kMarch15{2026, 3, 15};
constexpr UiLanguage kBoth[] = {UiLanguage::English, UiLanguage::Italian};

// Documents are counted from 1 here, while lines inside a document stay 0-based: nth(en,
// 1).lines[2] is the third line of the first document. An n of 0 wraps to a huge index and at()
// throws. The result refers into the vector, so the vector must outlive it.
const DemoDocument& nth(const std::vector<DemoDocument>& documents, std::size_t n) { return documents.at(n - 1); }

TEST(DemoTexts, SevenDocumentsInOrderWithTheirFileNamesAndTitles) {
    // Each pair is a file name and a title. An empty title means that only its being non-empty is
    // checked in the loop below.
    const std::vector<std::pair<std::string, std::string>> english{
        {"invoice_0187.pdf", "Pinewood Graphic Studio Ltd"},
        {"electricity_bill_september.pdf", "Village Energy DAC"},
        {"tenancy_agreement_linden.pdf", "Residential tenancy agreement"},
        {"plumber_receipt.pdf", ""},
        {"car_insurance_renewal.pdf", "Oak Tree Insurance"},
        {"lake_hotel_booking.pdf", "Lakeview Hotel"},
        {"school_trip_letter.pdf", "Gardens Primary School"}};
    const std::vector<std::pair<std::string, std::string>> italian{
        {"fattura_0187.pdf", "Studio Grafico Pinoli S.r.l."},
        {"bolletta_luce_settembre.pdf", "Energia del Borgo S.p.A."},
        {"contratto_locazione_tigli.pdf", "Contratto di locazione ad uso abitativo"},
        {"ricevuta_idraulico.pdf", ""},
        {"polizza_auto_rinnovo.pdf", "Assicurazioni Quercia"},
        {"prenotazione_hotel_lago.pdf", "Hotel Belvedere sul Lago"},
        {"circolare_gita.pdf", "Istituto Comprensivo Giardini"}};
    for (UiLanguage language : kBoth) {
        const auto& expected = language == UiLanguage::English ? english : italian;
        const auto documents = demo_document_texts(language, kMarch15);
        // The loop indexes documents[0] to documents[6] unchecked, so a wrong count has to end the
        // test here.
        ASSERT_EQ(documents.size(), 7u);
        for (std::size_t k = 0; k < 7; ++k) {
            EXPECT_EQ(documents[k].file_name, expected[k].first);
            // The plumber's receipt is titled with a trade name of the set's own.
            if (!expected[k].second.empty()) {
                EXPECT_EQ(documents[k].title, expected[k].second);
            }
            EXPECT_FALSE(documents[k].title.empty());
        }
        EXPECT_EQ(nth(documents, 1).lines.size(), 12u);
        EXPECT_EQ(nth(documents, 2).lines.size(), 11u);
        EXPECT_EQ(nth(documents, 3).lines.size(), 12u);
        EXPECT_EQ(nth(documents, 4).lines.size(), 7u);
        EXPECT_EQ(nth(documents, 5).lines.size(), 6u);
        EXPECT_EQ(nth(documents, 6).lines.size(), 7u);
        EXPECT_EQ(nth(documents, 7).lines.size(), 7u);
    }
}

TEST(DemoTexts, DatesAndAmountsOnTheFifteenthOfMarch2026) {
    const auto en = demo_document_texts(UiLanguage::English, kMarch15);
    const auto it = demo_document_texts(UiLanguage::Italian, kMarch15);
    EXPECT_EQ(nth(en, 1).lines[2], "INVOICE No. 2026/0187 dated 18/02/2026");
    // Five days after today, the same offset that the second reminder must carry.
    EXPECT_EQ(nth(en, 1).lines[10], "Payment by bank transfer by 20/03/2026.");
    // The label is padded to 50 characters: "TOTAL DUE" takes 9, so 41 spaces follow. The sum is
    // the 850.00 net plus 23% VAT of 195.50.
    EXPECT_EQ(nth(en, 1).lines[8], "TOTAL DUE" + std::string(41, ' ') + "€1,045.50");
    // The same column with a longer label: 29 characters and 21 spaces make 50.
    EXPECT_EQ(nth(en, 1).lines[5], "Logo and business card design" + std::string(21, ' ') + "€850.00");
    // The period ends 10 days before today and starts 70 days before it, so both ends move with
    // the date passed in.
    EXPECT_EQ(nth(en, 2).lines[4], "Period: 04/01/2026 to 05/03/2026");
    EXPECT_EQ(nth(en, 2).lines[7], "Amount due: €87.45");
    EXPECT_EQ(nth(en, 2).lines[8], "Due date: 24/03/2026");
    EXPECT_EQ(nth(en, 3).lines[7], "4. Deposit: €2,250.00.");
    EXPECT_EQ(nth(en, 3).lines[10], "Dublin, 12/03/2026");
    EXPECT_EQ(nth(en, 4).lines[5], "Net €120.00 - VAT 23% €27.60 - Total €147.60");
    // The stay starts 31 days after today and ends 33 days after it, which has to agree with the
    // two nights printed beside it.
    EXPECT_EQ(nth(en, 6).lines[3], "Arrival: 15/04/2026 - Departure: 17/04/2026 (2 nights)");
    EXPECT_EQ(nth(en, 6).lines[5], "Total stay: €236.00 - deposit paid €50.00");

    EXPECT_EQ(nth(it, 1).lines[2], "FATTURA N. 2026/0187 del 18/02/2026");
    // The Italian total differs from the English one because the VAT rate does: 850,00 plus 22%
    // (187,00) is 1.037,00. The label takes 16 characters and 34 spaces.
    EXPECT_EQ(nth(it, 1).lines[8], "TOTALE DA PAGARE" + std::string(34, ' ') + "1.037,00 €");
    EXPECT_EQ(nth(it, 1).lines[7], "IVA 22%" + std::string(43, ' ') + "187,00 €");
    EXPECT_EQ(nth(it, 2).lines[4], "Periodo: dal 04/01/2026 al 05/03/2026");
    // The deposit is three times the 750,00 rent checked on the next line, so changing one amount
    // alone breaks the agreement's arithmetic.
    EXPECT_EQ(nth(it, 3).lines[7], "Art. 4 - Deposito cauzionale: 2.250,00 €.");
    EXPECT_EQ(nth(it, 3).lines[6], "Art. 3 - Canone: 750,00 € al mese, da pagare entro il giorno 5 di ogni mese.");
    // VAT is worked out on the net amount: 22% of 120,00 is 26,40, and the two add up to 146,40.
    // The English receipt does the same at 23%.
    EXPECT_EQ(nth(it, 4).lines[5], "Imponibile 120,00 € - IVA 22% 26,40 € - Totale 146,40 €");
    EXPECT_EQ(nth(it, 6).lines[3], "Arrivo: 15/04/2026 - Partenza: 17/04/2026 (2 notti)");
    EXPECT_EQ(nth(it, 7).lines[3], "L'uscita si terrà il 31/03/2026, con partenza alle 8:15 davanti alla scuola.");
    // Blank lines are entries of their own and count in every line index and line total used by
    // these tests.
    EXPECT_EQ(nth(it, 1).lines[1], "");
}

TEST(DemoTexts, DatesCrossYearsAndLeapDays) {
    struct Case {
        Date today;
        std::string invoice_date;  // today - 25
        std::string payable_by;    // today + 5
    };
    // Each row moves a date over a different boundary. From 10 January, 25 days back is 16
    // December of the year before. From 24 February, 5 days on is the 29th in 2028 but 1 March in
    // 2027.
    const Case cases[] = {
        {{2026, 1, 10}, "16/12/2025", "15/01/2026"},
        {{2028, 2, 24}, "30/01/2028", "29/02/2028"},  // a leap year
        {{2027, 2, 24}, "30/01/2027", "01/03/2027"},  // not one
        {{2025, 12, 29}, "04/12/2025", "03/01/2026"},
    };
    for (const Case& c : cases) {
        const auto en = demo_document_texts(UiLanguage::English, c.today);
        // The number 2026/0187 is fixed text: it stays the same when today falls in 2025, 2027 or
        // 2028, and only the date after it moves.
        EXPECT_EQ(nth(en, 1).lines[2], "INVOICE No. 2026/0187 dated " + c.invoice_date);
        EXPECT_EQ(nth(en, 1).lines[10], "Payment by bank transfer by " + c.payable_by + ".");
    }
}

TEST(DemoTexts, InvoiceLabelsTakeExactlyFiftyCharacters) {
    for (UiLanguage language : kBoth) {
        // The document is copied, not bound by reference, because the vector handed to nth is a
        // temporary that is gone once this statement ends.
        const auto invoice = nth(demo_document_texts(language, kMarch15), 1);
        int table_lines = 0;
        for (const std::string& line : invoice.lines) {
            // A run of four spaces marks a line of the amounts table; prose lines have no such run
            // and are skipped.
            if (line.find("    ") == std::string::npos) continue;
            ++table_lines;
            // Guards the two index reads below. Sizes and indexes count bytes, so the label equals
            // 50 characters only while it is plain ASCII.
            ASSERT_GT(line.size(), 50u) << line;
            // Index 49 is the last byte of the label column and must be padding; index 50 is where
            // the amount begins. Together they catch a label padded one too few or one too many.
            EXPECT_EQ(line[49], ' ') << line;
            EXPECT_NE(line[50], ' ') << line;
            const char first_of_amount = line[50];
            // English amounts open with the euro sign, whose first UTF-8 byte is E2, and Italian
            // ones open with a digit.
            EXPECT_TRUE(first_of_amount == '\xe2' /* € */ || (first_of_amount >= '0' && first_of_amount <= '9')) << line;
        }
        // Without this count the test would pass if no line matched the four-space filter.
        EXPECT_EQ(table_lines, 4);
    }
}

TEST(DemoTexts, AnotherDayKeepsTheFileNamesAndMovesTheDates) {
    for (UiLanguage language : kBoth) {
        const auto march = demo_document_texts(language, kMarch15);
        const auto july = demo_document_texts(language, Date{2026, 7, 1});
        for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(march[k].file_name, july[k].file_name);
        EXPECT_NE(march[0].lines[2], july[0].lines[2]);
        // The receipt's title has no fixed expected value in the first test, so here it is
        // compared between two days: it must not depend on the date.
        EXPECT_EQ(march[3].title, july[3].title);
    }
}

TEST(DemoTexts, AmountsFollowTheContentLanguageAndLeaveEveryThreadsLanguageAlone) {
    // The second thread never sets a language itself, yet it expects Italian amounts, so this
    // setting has to reach it.
    set_ui_language(UiLanguage::Italian);
    std::atomic<bool> running{true};
    std::atomic<int> wrong{0};
    // Formats one euro over and over while the main thread builds English texts. If the generator
    // switched the language for the whole process, this thread would now and then see "€1.00" and
    // count it as wrong.
    std::thread other([&] {
        while (running) {
            if (organizer::format_cents(100) != "1,00 €") ++wrong;
        }
    });
    // One pass could finish before the other thread had formatted anything; repeating it lets the
    // two overlap.
    for (int k = 0; k < 50; ++k) {
        const auto en = demo_document_texts(UiLanguage::English, kMarch15);
        ASSERT_EQ(nth(en, 3).lines[7], "4. Deposit: €2,250.00.");
    }
    running = false;
    other.join();
    EXPECT_EQ(wrong, 0);
    // The generator's switch to English must not stay behind on the calling thread either.
    EXPECT_EQ(ui_language(), UiLanguage::Italian);

    // An override the caller holds is put back after each amount.
    {
        ScopedUiLanguage caller(UiLanguage::English);
        const auto it = demo_document_texts(UiLanguage::Italian, kMarch15);
        EXPECT_EQ(nth(it, 3).lines[7], "Art. 4 - Deposito cauzionale: 2.250,00 €.");
        // If the generator cleared the override instead of restoring the caller's, the Italian
        // setting underneath would show through and this would read "1,00 €".
        EXPECT_EQ(organizer::format_cents(100), "€1.00");
    }
    // With the caller's scope ended, the language set at the top of the test applies again.
    EXPECT_EQ(organizer::format_cents(100), "1,00 €");
}

TEST(DemoTexts, RemindersTwoToFourFallOnThePrintedDeadlines) {
    for (UiLanguage language : kBoth) {
        const auto documents = demo_document_texts(language, kMarch15);
        // No date is passed in: reminders hold day offsets, and the test adds them to the same
        // today that the documents were built with.
        const auto& reminders = demo_reminders(language);
        ASSERT_EQ(reminders.size(), 4u);
        // The first reminder is tied to no document, so its offset and time are checked directly.
        // It is also the one reminder with a time of day.
        EXPECT_EQ(reminders[0].day_offset, 3);
        EXPECT_EQ(reminders[0].time, std::optional<std::string_view>("18:30"));
        for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(reminders[k].time, std::nullopt);
        struct Deadline {
            std::size_t reminder;
            std::size_t document;
            std::size_t line;
        };
        // Reminder and line are 0-based, document is 1-based. Deadline{1, 1, 10} therefore pairs
        // the second reminder with the eleventh line of the invoice.
        for (const Deadline d : {Deadline{1, 1, 10}, Deadline{2, 2, 8}, Deadline{3, 5, 5}}) {
            const Date due = add_days(kMarch15, reminders[d.reminder].day_offset);
            // Both languages print day/month/year with two-digit day and month. An offset of 5
            // gives "20/03/2026", which is then searched for inside the line because the words
            // around it differ by language.
            const std::string printed = fmt::format("{:02}/{:02}/{}", due.day, due.month, due.year);
            EXPECT_NE(nth(documents, d.document).lines[d.line].find(printed), std::string::npos)
                << nth(documents, d.document).lines[d.line] << " / " << printed;
        }
    }
    EXPECT_EQ(demo_reminders(UiLanguage::English)[1].text, "Pay the Pinewood Graphic Studio invoice");
    EXPECT_EQ(demo_reminders(UiLanguage::Italian)[3].text, "Rinnovo polizza auto Assicurazioni Quercia");
}

// The customer named on the invoice is the one in every other document; the
// landlord of the agreement signs it and is the first name of note 3.
TEST(DemoTexts, EachSetKeepsOneCast) {
    // The fixed words around each name in one language. Names are cut out of the generated text
    // with them, so the test hard-codes no person's name.
    struct Set {
        UiLanguage language;
        std::string customer_prefix;  // invoice line 4, up to the name
        std::string landlord_prefix;  // agreement line 1
        std::string landlord_suffix;
        std::string note3_prefix;
        std::string gift_prefix;
    };
    const Set sets[] = {
        {UiLanguage::English, "Customer: ", "Between ", " (landlord)", "Ask ", "Gift ideas for "},
        {UiLanguage::Italian, "Cliente: ", "Tra ", " (locatore)", "Chiedere a ", "Idee regalo per "},
    };
    for (const Set& set : sets) {
        const auto documents = demo_document_texts(set.language, kMarch15);
        const std::string& invoice_customer = nth(documents, 1).lines[3];
        ASSERT_TRUE(invoice_customer.starts_with(set.customer_prefix));
        // The name runs from the end of the prefix to the first comma. The English prefix has 10
        // characters, so a comma at index 21 gives a name of 11.
        const std::string customer = invoice_customer.substr(
            set.customer_prefix.size(), invoice_customer.find(',') - set.customer_prefix.size());
        // An empty name would be found in every line, and the searches below would then prove
        // nothing.
        ASSERT_NE(customer.find(' '), std::string::npos) << customer;  // first and last name
        const std::string& between = nth(documents, 3).lines[0];
        // The landlord's name is whatever stands between the opening word and the bracketed role,
        // so its length is the position of the suffix less the length of the prefix.
        const std::string landlord =
            between.substr(set.landlord_prefix.size(), between.find(set.landlord_suffix) - set.landlord_prefix.size());
        for (const auto& [document, line] : std::vector<std::pair<std::size_t, std::size_t>>{
                 {2, 2}, {3, 1}, {3, 11}, {4, 3}, {5, 2}, {6, 2}}) {
            EXPECT_NE(nth(documents, document).lines[line].find(customer), std::string::npos)
                << nth(documents, document).lines[line];
        }
        EXPECT_NE(nth(documents, 3).lines[11].find(landlord), std::string::npos);
        const auto notes = demo_notes(set.language);
        ASSERT_EQ(notes.size(), 3u);
        const std::string landlord_first = landlord.substr(0, landlord.find(' '));
        // The space after the first name makes it match as a whole word, not as the start of a
        // longer name.
        EXPECT_TRUE(notes[2].starts_with(set.note3_prefix + landlord_first + " ")) << notes[2];
        EXPECT_TRUE(notes[1].starts_with(set.gift_prefix)) << notes[1];
        EXPECT_NE(notes[1].find(':'), std::string::npos);
    }
    EXPECT_EQ(demo_notes(UiLanguage::English)[0], "Buy toner for the printer");
    EXPECT_EQ(demo_notes(UiLanguage::Italian)[0], "Comprare il toner per la stampante");
    // The Italian customer is a woman: the agreement calls her "conduttrice", born "nata".
    const auto it = demo_document_texts(UiLanguage::Italian, kMarch15);
    EXPECT_NE(nth(it, 3).lines[1].find("(conduttrice), nata a Ferrara"), std::string::npos);
    // The landlord takes the masculine forms in the same agreement, so the two endings have to be
    // chosen per person.
    EXPECT_NE(nth(it, 3).lines[0].find("(locatore), nato a Modena"), std::string::npos);
    EXPECT_TRUE(nth(it, 7).lines[6].starts_with("La dirigente scolastica, "));
}

}  // namespace
}  // namespace brivo::demo
