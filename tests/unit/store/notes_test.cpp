// Notes: the length rule in characters, listing with its clamped limit, and
// deletion with its index rebuild and checkpoint.
#include "archive_fixture.h"
#include "common/text.h"
#include "store/notes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brivo::store {
namespace {

using testing::RawDb;
using testing::TempDir;
using ::testing::ElementsAre;

using Notes = testing::ArchiveTest;

// The piece can be a multi-byte character such as "é", which the repeating constructor of
// std::string, taking one char, could not handle.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// In UTF-8 "é" takes two bytes, so 1000 of them are 2000 bytes and still accepted. A limit counted
// in bytes would refuse them.
TEST_F(Notes, LengthIsCountedInCharactersAfterTrimming) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {repeat("é", 1000), true},
        {" \t" + repeat("é", 1000) + "\n ", true},
        {repeat("é", 1001), false},
        {"   ", false},
        {"", false},
        {"\u3000\u00a0", false},  // Unicode white space only
        {"x", true},
    };
    for (const Case& c : cases) {
        auto id = insert_note(*store, c.text);
        EXPECT_EQ(id.has_value(), c.accepted) << c.text.size();
        if (!id) {
            EXPECT_EQ(id.error().text, "La nota deve avere da 1 a 1000 caratteri.");
        }
    }
    // The same refusal is asked for again in English, to show that the text follows the interface
    // language while the call is refused as before.
    ScopedUiLanguage english(UiLanguage::English);
    auto refused = insert_note(*store, "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StoreErrorKind::Message);
    EXPECT_EQ(refused.error().text, "The note must be 1 to 1000 characters long.");
    // Three cases were accepted: the two with 1000 characters and "x". Refused texts left no row.
    EXPECT_EQ(db.integer("SELECT count(*) FROM notes"), 3);
}

TEST_F(Notes, StoredTrimmedWithInnerLineBreaks) {
    auto id = insert_note(*store, "  prima riga\nseconda riga \n");
    ASSERT_TRUE(id);
    auto notes = list_notes_task(*store, 10);
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ((*notes)[0].id, *id);
    EXPECT_EQ((*notes)[0].text, "prima riga\nseconda riga");
    // Nineteen characters is the length of a stamp like "2025-03-14 10:00:00".
    EXPECT_EQ((*notes)[0].created_at.size(), 19u);
}

TEST_F(Notes, ListIsNewestFirstWithTheLimitClamped) {
    // 501 rows are one more than the highest limit. They share one creation time, so the id must
    // decide between them, except for note 3, which is moved a day later to show that the date
    // comes first.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501)"
            " INSERT INTO notes(id, text, created_at) SELECT i, 'nota ' || i, '2025-03-14 10:00:00' FROM n;"
            "UPDATE notes SET created_at = '2025-03-15 08:00:00' WHERE id = 3;");
    struct Case {
        std::uint32_t limit;
        std::size_t rows;
    };
    // A limit of 0 is raised to 1 and 10000 is lowered to 500; values in between stay.
    for (const Case& c : {Case{0, 1}, Case{2, 2}, Case{500, 500}, Case{10000, 500}}) {
        auto notes = list_notes_task(*store, c.limit);
        ASSERT_TRUE(notes);
        EXPECT_EQ(notes->size(), c.rows) << c.limit;
    }
    auto top = list_notes_task(*store, 3);
    ASSERT_TRUE(top);
    std::vector<std::int64_t> ids;
    for (const NoteRow& note : *top) ids.push_back(note.id);
    // Note 3 leads by its date, then the ties follow with the highest id first.
    EXPECT_THAT(ids, ElementsAre(3, 501, 500));
}

TEST_F(Notes, DeletingRebuildsTheIndexAndCheckpointsOnlyWhenANoteWent) {
    auto keep = insert_note(*store, "comprare il pane");
    auto drop = insert_note(*store, "chiamare il dentista");
    ASSERT_TRUE(keep && drop);
    const auto wal = dir / "brivo.db-wal";
    // The two inserts must have left something in the log, or the size of 0 checked after the
    // deletion would prove nothing.
    ASSERT_GT(std::filesystem::file_size(wal), 0u);

    auto missing = delete_note_tx(*store, 999);
    ASSERT_TRUE(missing);
    // An unknown id is a successful call that returns false, not an error.
    EXPECT_FALSE(*missing);
    EXPECT_GT(std::filesystem::file_size(wal), 0u);  // no checkpoint

    auto deleted = delete_note_tx(*store, *drop);
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(*deleted);
    EXPECT_EQ(std::filesystem::file_size(wal), 0u);
    EXPECT_THAT(db.column("SELECT rowid FROM notes_fts WHERE notes_fts MATCH 'dentista'"), ElementsAre());
    // The surviving note must still be found after the index was rebuilt.
    EXPECT_THAT(db.column("SELECT rowid FROM notes_fts WHERE notes_fts MATCH 'pane'"),
                ElementsAre(std::to_string(*keep)));
}

}  // namespace
}  // namespace brivo::store
