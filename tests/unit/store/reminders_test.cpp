// Reminders: date, time and text checks, the due list with its clamps and
// folder labels, told levels and soft deletion; and the "last_brief" meta key.
#include "archive_fixture.h"
#include "common/text.h"
#include "store/meta.h"
#include "store/reminders.h"
#include "store/summaries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brivo::store {
namespace {

using testing::LogRecorder;
using testing::RawDb;
using testing::TempDir;
using ::testing::ElementsAre;

class Reminders : public testing::ArchiveTest {
protected:
    // A failed query is recorded as a test failure and gives an empty list, so the caller can go
    // on. ASSERT macros cannot be used here, since they return without a value.
    std::vector<DueReminder> due(std::string_view from, std::string_view to) {
        auto list = due_reminders_between(*store, from, to);
        if (!list) ADD_FAILURE() << display_store_error(list.error());
        return list.value_or(std::vector<DueReminder>{});
    }
};

// The parameter comes from WithParamInterface because the fixture already has a gtest Test base;
// TestWithParam would bring in a second one.
class RefusedDate : public Reminders, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedDate, EveryDateTakingOperationRefusesIt) {
    const std::string bad = GetParam();
    std::vector<StoreError> errors;
    // The lambda is generic since the operations return different value types with the same error
    // type. Its ASSERT leaves only the lambda, so a call that wrongly succeeds adds no error, and
    // the count of five below then stops the test.
    auto collect = [&](auto result) {
        ASSERT_FALSE(result);
        errors.push_back(result.error());
    };
    // The first two calls put the bad date at each end of the range, so that neither end can go
    // unchecked.
    collect(due_reminders_between(*store, bad, "2025-12-31"));
    collect(due_reminders_between(*store, "2025-01-01", bad));
    collect(count_tidied_between(*store, bad, "2025-12-31"));
    collect(insert_reminder(*store, bad, std::nullopt, "testo", ReminderOrigin::Manual));
    {
        ScopedUiLanguage english(UiLanguage::English);
        // The reminder text is valid, so the date is the one thing to refuse.
        collect(insert_reminder(*store, bad, std::nullopt, "text", ReminderOrigin::Chat));
    }
    ASSERT_EQ(errors.size(), 5u);
    // The first four errors arose before the switch to English and carry the Italian text; the
    // fifth is compared on its own.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(errors[i].kind, StoreErrorKind::Message);
        EXPECT_EQ(errors[i].text, "La data non è valida.");
    }
    EXPECT_EQ(errors[4].text, "The date isn't valid.");
    EXPECT_EQ(db.integer("SELECT count(*) FROM reminders"), 0);
}

// Each value breaks the form YYYY-MM-DD in another way: a digit too few, white space on either
// side, a day that does not exist, other separators, nothing at all, text after the date.
// "20250-01-0" has the right length of ten, so a length check alone would let it pass. Unlike
// times, dates are not trimmed.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedDate,
                         ::testing::Values("2025-1-05", " 2025-01-05", "2025-01-05 ", "2025-02-30", "2025/01/05",
                                           "", "20250-01-0", "2025-01-05T00"));

struct InsertCase {
    const char* name;
    const char* date;
    // An absent time and a blank one are separate inputs, and both must end up as NULL in the
    // table.
    std::optional<const char*> time;
    const char* text;
    const char* refusal;  // nullptr: accepted
    // Set for accepted cases alone; the text "null" stands for an SQL NULL.
    const char* stored_time;
};

class InsertReminder : public Reminders, public ::testing::WithParamInterface<InsertCase> {};

// Some cases break two rules at once, and the message that comes back shows which check ran first.
TEST_P(InsertReminder, ChecksDateThenTimeThenText) {
    const InsertCase& c = GetParam();
    std::optional<std::string_view> time;
    // The pointer is converted only when there is one; nullopt must stay nullopt and not become an
    // empty text.
    if (c.time) time = *c.time;
    auto id = insert_reminder(*store, c.date, time, c.text, ReminderOrigin::Manual);
    if (c.refusal != nullptr) {
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().text, c.refusal);
        EXPECT_EQ(db.integer("SELECT count(*) FROM reminders"), 0);
        // Without this return the code below would go on to read an id that a refused call does
        // not have.
        return;
    }
    ASSERT_TRUE(id) << display_store_error(id.error());
    // The query turns NULL into the text 'null', so that one string comparison covers both
    // outcomes.
    EXPECT_EQ(db.text(fmt::format("SELECT ifnull(due_time, 'null') FROM reminders WHERE id = {}", *id)),
              c.stored_time);
}

constexpr const char* kTime = "L'ora non è valida.";
constexpr const char* kText = "Il testo deve avere da 1 a 300 caratteri.";

// A time is trimmed and must then be exactly HH:MM in range: " 09:30 " is stored as "09:30", while
// "9:30", "24:00" and "09:30:00" are refused. "TimeBeforeEmptyText" has a bad time and a blank
// text and expects the message about the time; "DateBeforeTime" is wrong in all three fields and
// expects the one about the date.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsertReminder,
    ::testing::Values(InsertCase{"TimeTrimmed", "2025-03-14", " 09:30 ", "Dentista", nullptr, "09:30"},
                      InsertCase{"BlankTimeIsNoTime", "2025-03-14", "   ", "Dentista", nullptr, "null"},
                      InsertCase{"AbsentTime", "2025-03-14", std::nullopt, "Dentista", nullptr, "null"},
                      InsertCase{"ShortTime", "2025-03-14", "9:30", "Dentista", kTime, nullptr},
                      InsertCase{"TimeBeforeEmptyText", "2025-03-14", "9:30", "  ", kTime, nullptr},
                      InsertCase{"DateBeforeTime", "2025-3-14", "9:30", "", "La data non è valida.", nullptr},
                      InsertCase{"HourOutOfRange", "2025-03-14", "24:00", "Dentista", kTime, nullptr},
                      InsertCase{"SecondsRefused", "2025-03-14", "09:30:00", "Dentista", kTime, nullptr},
                      InsertCase{"BlankText", "2025-03-14", std::nullopt, " \n ", kText, nullptr}),
    [](const auto& info) { return info.param.name; });

// "à" takes two bytes in UTF-8, so the accepted text is 600 bytes long plus four spaces that are
// trimmed away before counting.
TEST_F(Reminders, TextLengthCountsCharactersAfterTrimming) {
    std::string three_hundred, three_hundred_one;
    for (int i = 0; i < 300; ++i) three_hundred += "à";
    three_hundred_one = three_hundred + "à";
    auto accepted = insert_reminder(*store, "2025-03-14", std::nullopt, "  " + three_hundred + "  ",
                                    ReminderOrigin::Chat);
    ASSERT_TRUE(accepted);
    // The spaces at both ends must be gone from the stored text too, not merely left out of the
    // count.
    EXPECT_EQ(db.text(fmt::format("SELECT text FROM reminders WHERE id = {}", *accepted)), three_hundred);
    auto refused = insert_reminder(*store, "2025-03-14", std::nullopt, three_hundred_one, ReminderOrigin::Chat);
    ASSERT_FALSE(refused);
    ScopedUiLanguage english(UiLanguage::English);
    refused = insert_reminder(*store, "2025-03-14", std::nullopt, "", ReminderOrigin::Chat);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "The text must be 1 to 300 characters long.");
}

// Equal date and text do not make a duplicate: each call adds its own row, and the rows differ in
// id and origin.
TEST_F(Reminders, SameReminderTwiceMakesTwoRowsWithTheirOrigins) {
    ASSERT_TRUE(insert_reminder(*store, "2025-03-14", std::nullopt, "Tassa", ReminderOrigin::Chat));
    ASSERT_TRUE(insert_reminder(*store, "2025-03-14", std::nullopt, "Tassa", ReminderOrigin::Manual));
    // The ifnull calls are needed because joining a NULL with || makes the whole text NULL in
    // SQLite.
    EXPECT_THAT(db.column("SELECT origin || '|' || told || '|' || ifnull(document_id, 'null') || '|' || "
                          "ifnull(deleted_at, 'null') FROM reminders ORDER BY id"),
                ElementsAre("chat|0|null|null", "manual|0|null|null"));
}

TEST_F(Reminders, DueListOrdersClampsAndSkipsBadRows) {
    // The rows are written directly, past the checks of insert_reminder, so the reader meets
    // values that function refuses. The ids are deliberately out of date order, so a list sorted
    // by id would fail.
    db.exec("INSERT INTO reminders(id, due_date, due_time, text, origin, told, deleted_at) VALUES"
            " (1, '2025-03-15', '10:00', 'tardi', 'manual', 0, NULL),"
            " (2, '2025-03-15', NULL, 'tutto il giorno', 'manual', 7, NULL),"
            " (3, '2025-03-14', '9:30', 'ora corta', 'manual', -2, NULL),"
            " (4, '2025-03-14', '08:00', 'cancellata', 'manual', 0, '2025-03-01 00:00:00'),"
            " (5, '2025-02-30', NULL, 'data finta', 'manual', 0, NULL),"
            " (6, '2025-03-15', '09:00', 'presto', 'chat', 2, NULL),"
            " (7, '2025-03-17', NULL, 'fuori', 'manual', 0, NULL),"
            " (8, '2025-03-15', '25:99', 'ora finta', 'manual', 1, NULL);");
    LogRecorder log;
    // As text, "2025-02-30" lies between the two ends, so row 5 falls into the range and has to be
    // dropped because it is no real date. Row 7 is past the end and row 4 is deleted.
    auto list = due("2025-02-01", "2025-03-16");
    std::vector<std::string> seen;
    for (const DueReminder& r : list) {
        seen.push_back(fmt::format("{}|{}|{}|{}", r.id, format_date(r.due_date),
                                   r.due_time ? format_time(*r.due_time) : "none", r.told));
    }
    // Times that cannot be read become "none" and the row stays. Told levels are clamped to 0
    // through 3: -2 gives 0 and 7 gives 3. Within a day the reminder without a stored time comes
    // first. Row 8 is shown without a time yet stands last, in keeping with its stored "25:99",
    // which sorts after "10:00".
    EXPECT_THAT(seen, ElementsAre("3|2025-03-14|none|0", "2|2025-03-15|none|3", "6|2025-03-15|09:00|2",
                                  "1|2025-03-15|10:00|0", "8|2025-03-15|none|1"));
    // Only the dropped row causes a warning; the odd times and levels are repaired without one.
    EXPECT_THAT(store_messages(log, LogLevel::Warn), ElementsAre("scadenza 5 con data non valida: 2025-02-30"));
    EXPECT_TRUE(due("2025-03-16", "2025-03-14").empty());  // from after to
}

TEST_F(Reminders, LinkedDocumentGivesItsIdAndFolderWhileLive) {
    // The three folders cover a path with a final slash, a Windows path with backslashes and a
    // single name. Document 40 shares the folder of document 10 but is marked as removed.
    db.exec("INSERT INTO operations(id, kind, category, dest_dir, machine) VALUES"
            " (1, 'copy', 'fatture', '/home/anna/Documenti/Riordinati/fatture/', 'm'),"
            " (2, 'copy', 'fatture', 'C:\\Users\\anna\\Riordinati\\viaggi', 'm'),"
            " (3, 'copy', 'fatture', 'cartella', 'm');"
            "INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category) VALUES"
            " (10, 1, '/s', 'a', 'x', 1, 'fatture'), (20, 2, '/s', 'b', 'y', 1, 'fatture'),"
            " (30, 3, '/s', 'c', 'z', 1, 'fatture'), (40, 1, '/s', 'd', 'w', 1, 'fatture');"
            "UPDATE documents SET removed_at = '2025-03-01 00:00:00' WHERE id = 40;"
            "INSERT INTO reminders(id, due_date, text, document_id, origin) VALUES"
            " (1, '2025-03-14', 'uno', 10, 'document'), (2, '2025-03-14', 'due', 20, 'document'),"
            " (3, '2025-03-14', 'tre', 30, 'document'), (4, '2025-03-14', 'quattro', 40, 'document'),"
            " (5, '2025-03-14', 'cinque', NULL, 'manual');");
    std::vector<std::string> seen;
    // Both ends are the same day, which shows that the range includes its first and last date.
    for (const DueReminder& r : due("2025-03-14", "2025-03-14")) {
        seen.push_back(fmt::format("{}|{}|{}", r.text, r.document_id ? std::to_string(*r.document_id) : "none",
                                   r.folder.value_or("none")));
    }
    // The label is made of the last two parts of the folder, "Riordinati/fatture" for the first,
    // joined by a slash even when the path used backslashes. A single part stands alone. The
    // reminder of the removed document is still listed, but with neither id nor folder, like one
    // that was linked to nothing.
    EXPECT_THAT(seen, ElementsAre("uno|10|Riordinati/fatture", "due|20|Riordinati/viaggi", "tre|30|cartella",
                                  "quattro|none|none", "cinque|none|none"));
}

TEST_F(Reminders, ToldLevelOnlyRises) {
    auto id = insert_reminder(*store, "2025-03-14", std::nullopt, "Dentista", ReminderOrigin::Manual);
    ASSERT_TRUE(id);
    ASSERT_TRUE(mark_reminder_told(*store, *id, 2));
    // Telling a lower level is accepted as a success and changes nothing; the 2 is still there
    // afterwards.
    ASSERT_TRUE(mark_reminder_told(*store, *id, 1));
    EXPECT_EQ(db.integer(fmt::format("SELECT told FROM reminders WHERE id = {}", *id)), 2);
    ASSERT_TRUE(mark_reminder_told(*store, *id, 3));
    EXPECT_EQ(db.integer(fmt::format("SELECT told FROM reminders WHERE id = {}", *id)), 3);
    EXPECT_TRUE(mark_reminder_told(*store, 999, 1));  // no such reminder: no error
}

TEST_F(Reminders, SoftDeleteKeepsTheRowAndReportsOnlyTheFirstTime) {
    auto id = insert_reminder(*store, "2025-03-14", std::nullopt, "Dentista", ReminderOrigin::Manual);
    ASSERT_TRUE(id);
    // The result holds true only if this call did the deleting. A second call and an unknown id
    // both give false without an error.
    EXPECT_EQ(soft_delete_reminder(*store, *id), true);
    EXPECT_EQ(soft_delete_reminder(*store, *id), false);
    EXPECT_EQ(soft_delete_reminder(*store, 999), false);
    // The text can still be read from the table, while the due list no longer shows the reminder.
    EXPECT_EQ(db.text(fmt::format("SELECT text FROM reminders WHERE id = {}", *id)), "Dentista");
    EXPECT_TRUE(due("2025-03-14", "2025-03-14").empty());
}

TEST_F(Reminders, LastBriefIsRememberedAndReplaced) {
    auto before = last_brief(*store);
    ASSERT_TRUE(before);
    // A missing key is a successful read without a value, which callers can tell apart from a
    // failed one.
    EXPECT_EQ(*before, std::nullopt);
    ASSERT_TRUE(set_last_brief(*store, "2025-03-13"));
    ASSERT_TRUE(set_last_brief(*store, "2025-03-14"));
    // The value_or call turns a failed read into "no value", so an error shows up here as a
    // mismatch instead of being dereferenced.
    EXPECT_EQ(last_brief(*store).value_or(std::nullopt), "2025-03-14");
    EXPECT_EQ(db.text("SELECT key || '=' || value FROM meta"), "last_brief=2025-03-14");
}

}  // namespace
}  // namespace brivo::store
