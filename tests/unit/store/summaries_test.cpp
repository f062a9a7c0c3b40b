// The spending summary (one document per content, grouping by year and
// case-folded sender) and the count of documents tidied in a date range.
#include "archive_fixture.h"
#include "store/summaries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brivo::store {
namespace {

using testing::RawDb;
using testing::TempDir;
using ::testing::ElementsAre;

// The tests write rows through the raw connection `db` and read them back through `store`, so the
// queries meet exactly the rows written here.
class Summaries : public testing::ArchiveTest {
protected:
    // Operation 2 falls in the last second of 14 March and operation 4 in the first second of 15
    // March, so a range ending on the 14th must take one and leave the other. Operation 3 lies
    // inside that range but is undone.
    void SetUp() override {
        db.exec("INSERT INTO operations(id, kind, category, dest_dir, machine, created_at, undone_at) VALUES"
                " (1, 'copy', 'fatture', '/d', 'm', '2025-03-10 09:00:00', NULL),"
                " (2, 'copy', 'fatture', '/d', 'm', '2025-03-14 23:59:59', NULL),"
                " (3, 'copy', 'fatture', '/d', 'm', '2025-03-12 12:00:00', '2025-03-13 00:00:00'),"
                " (4, 'copy', 'fatture', '/d', 'm', '2025-03-15 00:00:00', NULL);");
    }

    // `date`, `sender` and `amount` are pasted as SQL, so a caller can pass NULL; text values must
    // bring their own quotes, as in `'acme'`. `sha` is quoted here and is passed bare.
    void document(int id, int operation, std::string_view sha, std::string_view date, std::string_view sender,
                  std::string_view amount, bool removed = false) {
        db.exec(fmt::format("INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category,"
                            " doc_date, sender, amount_cents, removed_at) VALUES ({}, {}, '/s', 'f', '{}', 1,"
                            " 'fatture', {}, {}, {}, {})",
                            id, operation, sha, date, sender, amount, removed ? "'2025-03-14 00:00:00'" : "NULL"));
    }

    // Returns one `year|sender|total|count` line per row, in the order of the query. A failed
    // query is recorded with ADD_FAILURE, since ASSERT macros cannot be used in a function that
    // returns a value, and then gives an empty list.
    std::vector<std::string> amounts(std::uint32_t limit) {
        auto rows = list_amounts_task(*store, limit);
        if (!rows) ADD_FAILURE() << display_store_error(rows.error());
        std::vector<std::string> seen;
        for (const AmountRow& row : rows.value_or(std::vector<AmountRow>{})) {
            seen.push_back(fmt::format("{}|{}|{}|{}", row.year, row.sender, row.total_cents, row.count));
        }
        return seen;
    }
};

// Contents aa and bb make 1000 + 2000 = 3000 for acme, as `ACME ` is trimmed and folded. Documents
// 7 and 9 repeat those contents with higher ids but carry -5 and NULL, so unusable amounts must be
// filtered out before the highest id of a content is picked; otherwise both would drop out of the
// total. Document 8 is removed and does not count.
TEST_F(Summaries, AmountsGroupByYearAndFoldedSenderCountingEachContentOnce) {
    document(1, 1, "aa", "'2025-01-10'", "'ACME '", "1000");
    document(2, 1, "bb", "'2025-02-10'", "'acme'", "2000");
    document(3, 1, "dup", "'2025-03-01'", "'Enel'", "5000");
    document(4, 2, "dup", "'2024-03-01'", "'Enel'", "7000");  // same content, higher id: only this counts
    document(5, 2, "cc", "NULL", "NULL", "300");               // no date: year ""
    document(6, 2, "ee", "'2025-05-01'", "'Zero'", "0");       // zero and negative amounts neither count
    document(7, 2, "aa", "'2025-06-01'", "'Hider'", "-5");     // ... nor hide others
    document(8, 2, "ff", "'2025-07-01'", "'Tolto'", "900", true);
    document(9, 2, "bb", "'2025-08-01'", "'Gone'", "NULL");
    // Later years come first, so 3000 in 2025 stands before 7000 in 2024, and the empty year comes
    // last. The two adjacent literals join into `||300|1`: empty year, empty sender.
    EXPECT_THAT(amounts(50), ElementsAre("2025|acme|3000|2", "2024|Enel|7000|1", "|" "|300|1"));
}

TEST_F(Summaries, AmountsLimitIsClamped) {
    // The recursion stops at 201, giving 201 contents and 201 senders, hence 201 groups. That is
    // one more than the cap of 200, so a missing cap would show.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 201)"
            " INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category, doc_date,"
            " sender, amount_cents) SELECT i, 1, '/s', 'f', 'sha' || i, 1, 'fatture', '2025-01-01', 's' || i, i FROM n;");
    struct Case {
        std::uint32_t limit;
        std::size_t rows;
    };
    for (const Case& c : {Case{0, 1}, Case{7, 7}, Case{200, 200}, Case{1000, 200}}) {
        EXPECT_EQ(amounts(c.limit).size(), c.rows) << c.limit;
    }
    EXPECT_THAT(amounts(1), ElementsAre("2025|s201|201|1"));  // largest total first
}

// Three documents can count: 1 (10 March), 2 (14 March) and 5 (15 March). Document 3 is removed
// and document 4 belongs to the undone operation.
TEST_F(Summaries, CountTidiedTakesLiveDocumentsOfOperationsNotUndoneInTheDays) {
    document(1, 1, "a", "NULL", "NULL", "NULL");
    document(2, 2, "b", "NULL", "NULL", "NULL");
    document(3, 2, "c", "NULL", "NULL", "NULL", true);
    document(4, 3, "d", "NULL", "NULL", "NULL");
    document(5, 4, "e", "NULL", "NULL", "NULL");
    struct Case {
        const char* from;
        const char* to;
        std::uint32_t count;
    };
    // Both end days belong to the range: 10 to 14 March takes documents 1 and 2, and the 14th
    // alone still takes document 2 at 23:59:59. A range whose end lies before its start gives 0,
    // not an error.
    for (const Case& c : {Case{"2025-03-10", "2025-03-14", 2}, Case{"2025-03-11", "2025-03-14", 1},
                          Case{"2025-03-14", "2025-03-14", 1}, Case{"2025-03-15", "2025-03-10", 0},
                          Case{"2025-01-01", "2025-12-31", 3}}) {
        auto count = count_tidied_between(*store, c.from, c.to);
        // Asks whether the call succeeded, not whether the number is nonzero, so the 0 of the
        // reversed range passes.
        ASSERT_TRUE(count);
        EXPECT_EQ(*count, c.count) << c.from << " " << c.to;
    }
}

}  // namespace
}  // namespace brivo::store
