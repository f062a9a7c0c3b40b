// Spending totals on temporary archives filled through the store: one count per
// file content (the newest copy with an amount, judged before the filters), the
// text, year and month filters, removed documents, and the count of files no
// longer in place.
#include "search/spending.h"
#include "tidied_archive.h"

// Each case names only the document fields it sets; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brivo::search {
namespace {

using testing::kHere;
using testing::TidiedDoc;

// Gives each test its own archive (`store`) and folder (`dir`) from ArchiveTest, with short
// helpers to fill one and query the other. Totals are asked as the computer kHere, which is also
// the default machine of a TidiedDoc.
class Spending : public brivo::testing::ArchiveTest {
protected:
    // Returns the id of the recorded document, which tests compare against the list in the totals.
    // A document without a sha gets a new one from a counter, so two such documents count as
    // different contents.
    std::int64_t add(TidiedDoc doc) { return testing::record_doc(*store, dir.path(), doc); }
    // A refusal is recorded as a failure but the test goes on with empty totals. A test that
    // expects a refusal must therefore call spending_totals itself.
    SpendingTotals totals(std::optional<std::string_view> text = std::nullopt,
                          std::optional<std::int32_t> year = std::nullopt,
                          std::optional<std::uint32_t> month = std::nullopt) {
        auto result = spending_totals(*store, kHere, text, year, month);
        EXPECT_TRUE(result.has_value()) << (result ? "" : store::display_store_error(result.error()));
        return result.value_or(SpendingTotals{});
    }
    // Keeps the order of the result, so comparing ids also checks the sorting.
    static std::vector<std::int64_t> ids(const SpendingTotals& totals) {
        std::vector<std::int64_t> found;
        for (const auto& document : totals.documents) found.push_back(document.id);
        return found;
    }
    static std::string sha(char c) { return std::string(64, c); }
};

// A missing amount and an amount of 0 are treated alike: neither reaches the sum, the count or the
// list.
TEST_F(Spending, NothingWithAnAmountGivesZero) {
    add({.name = "luce.pdf", .date = "2026-01-01"});
    add({.name = "gas.pdf", .date = "2026-01-01", .amount = 0});
    const SpendingTotals none = totals();
    EXPECT_EQ(none.total_cents, 0);
    EXPECT_EQ(none.count, 0u);
    EXPECT_TRUE(none.documents.empty());
}

// Five documents share content 'a', but only "luce copia.pdf" stands for them: it is the newest
// one still live with a non-zero amount. The sum is 5000 + 1234 = 6234 over 2 contents.
TEST_F(Spending, CopiesOfOneContentCountOnceAsTheNewestLiveCopyWithAnAmount) {
    add({.name = "luce.pdf", .date = "2026-02-01", .amount = 5000, .sha = sha('a')});
    const auto newer = add({.name = "luce copia.pdf", .date = "2026-02-01", .amount = 5000, .sha = sha('a')});
    add({.name = "zero.pdf", .date = "2026-02-01", .amount = 0, .sha = sha('a')});     // hides nothing
    add({.name = "senza.pdf", .date = "2026-02-01", .sha = sha('a')});                  // hides nothing
    // Recorded after the copy that must win, so it would be chosen with its 100 if removed
    // documents were still considered.
    const auto removed = add({.name = "tolta.pdf", .date = "2026-02-01", .amount = 100, .sha = sha('a')});
    testing::remove_doc(*store, removed);                                               // hides nothing
    const auto gas = add({.name = "gas.pdf", .date = "2025-12-01", .amount = 1234});
    const SpendingTotals all = totals();
    EXPECT_EQ(all.total_cents, 6234);
    EXPECT_EQ(all.count, 2u);
    EXPECT_THAT(ids(all), ::testing::ElementsAre(newer, gas));
}

// The 2026 copy is chosen for content 'b' before the year is looked at. Asking for 2025 then finds
// nothing, although an older copy is dated in that year.
TEST_F(Spending, ANewerCopyOutsideThePeriodHidesTheOlderOnesInside) {
    add({.name = "luce.pdf", .date = "2025-06-01", .amount = 5000, .sha = sha('b')});
    add({.name = "luce.pdf", .date = "2026-06-01", .amount = 5000, .sha = sha('b')});
    EXPECT_EQ(totals(std::nullopt, 2025).count, 0u);
    EXPECT_EQ(totals(std::nullopt, 2026).count, 1u);
}

// The amounts double from 100 to 1600, so each sum can come from one set of documents only: 500 is
// 100 + 400, the two of January 2025.
TEST_F(Spending, TextYearAndMonthNarrowTheSum) {
    const auto january = add({.name = "Luce gennaio.pdf", .date = "2025-01-15", .sender = "Enel", .amount = 100});
    const auto march = add({.name = "Luce marzo.pdf", .date = "2025-03-15", .sender = "Enel", .amount = 200});
    const auto gas = add({.name = "Gas.pdf", .date = "2025-01-20", .summary = "gas di casa", .amount = 400});
    // Without a date it passes no year or month filter, yet it counts when neither is given and is
    // listed last.
    const auto undated = add({.name = "Luce.pdf", .amount = 800});
    const auto other_year = add({.name = "Luce.pdf", .date = "2024-01-10", .amount = 1600});
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::int32_t> year;
        std::optional<std::uint32_t> month;
        std::int64_t total;
        std::vector<std::int64_t> ids;
    };
    // Ids are expected by newest date first. Blank text filters nothing, so the sum is the full
    // 3100. A month without a year matches that month in any year: 400 + 100 + 1600 = 2100. The
    // "enel" and "marz" row needs a match in the sender and another, by prefix, in the name.
    const std::vector<Case> cases{
        {std::nullopt, 2025, 1, 500, {gas, january}},
        {"\"luce\"", std::nullopt, std::nullopt, 2700, {march, january, other_year, undated}},
        {"  ", std::nullopt, std::nullopt, 3100, {march, gas, january, other_year, undated}},
        {"\"luce\"", 2025, std::nullopt, 300, {march, january}},
        {std::nullopt, std::nullopt, 1, 2100, {gas, january, other_year}},
        {"\"enel\" AND \"marz\"*", std::nullopt, std::nullopt, 200, {march}},
        {std::nullopt, 2023, std::nullopt, 0, {}},
    };
    for (const Case& c : cases) {
        const SpendingTotals found = totals(c.text, c.year, c.month);
        EXPECT_EQ(found.total_cents, c.total) << c.text.value_or("-") << " " << c.year.value_or(0);
        EXPECT_EQ(found.count, c.ids.size());
        EXPECT_EQ(ids(found), c.ids);
    }
}

// The operator lacks its right-hand side, so the query cannot be parsed. The caller gets an error
// with a message instead of an empty result.
TEST_F(Spending, AMalformedTextIsAnInvalidSearch) {
    add({.name = "luce.pdf", .amount = 100});
    auto result = spending_totals(*store, kHere, "luce AND", std::nullopt, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "Ricerca non valida.");
}

// Both documents are undated, so the one recorded later comes first; that is why index 0 is the
// one from "altro".
TEST_F(Spending, DocumentsCarryTheOtherComputerMark) {
    add({.name = "qui.pdf", .amount = 100});
    add({.name = "altrove.pdf", .amount = 100, .machine = "altro"});
    const SpendingTotals found = totals();
    ASSERT_EQ(found.documents.size(), 2u);
    EXPECT_TRUE(found.documents[0].elsewhere);
    EXPECT_FALSE(found.documents[1].elsewhere);
}

// Links are followed: the one to an existing file is in place, the dangling one is not. The
// folder, the dangling link, the absent path and the empty path make 4.
TEST(CountMissingFiles, CountsWhatIsNotARegularFile) {
    brivo::testing::TempDir dir;
    std::ofstream(dir / "c'è.pdf") << "x";
    std::filesystem::create_directory(dir / "cartella.pdf");
    std::filesystem::create_symlink(dir / "c'è.pdf", dir / "link.pdf");
    std::filesystem::create_symlink(dir / "manca.pdf", dir / "rotto.pdf");
    EXPECT_EQ(count_missing_files({dir / "c'è.pdf", dir / "cartella.pdf", dir / "link.pdf", dir / "rotto.pdf",
                                   dir / "manca.pdf", ""}),
              4u);
    EXPECT_EQ(count_missing_files({}), 0u);
}

}  // namespace
}  // namespace brivo::search
