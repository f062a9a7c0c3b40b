// The archive search on temporary archives filled through the store: which
// statement runs for a text, a period or neither, the order of hits, removed
// documents, notes, the file check of hits, the short texts the answers quote and
// the error of a malformed search; and, over random messages and keyword lists,
// that every text the builders make is accepted by FTS5 MATCH.
#include "search/archive_search.h"
#include "search/keywords.h"
#include "tidied_archive.h"

#include "common/text.h"

// Each case names only the document fields it sets; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <random>

namespace brivo::search {
namespace {

using testing::kHere;
using testing::record_doc;
using testing::TidiedDoc;

// Wraps the store of a temporary archive so that a test can add documents and read back ids in hit
// order. Searches run as the computer kHere, which is what makes a document with another machine
// name count as elsewhere.
class ArchiveSearch : public brivo::testing::ArchiveTest {
protected:
    std::int64_t add(TidiedDoc doc) { return record_doc(*store, dir.path(), doc); }
    ArchiveHits search(std::optional<std::string> text, std::optional<std::int32_t> year = std::nullopt,
                       std::optional<std::uint32_t> month = std::nullopt) {
        auto hits = search_archive(*store, kHere, ArchiveQuery{std::move(text), {}, year, month});
        // ASSERT cannot be used in a function that returns a value. A failed search is reported
        // here and then gives empty hits, so the test goes on without touching a missing result.
        EXPECT_TRUE(hits.has_value()) << (hits ? "" : store::display_store_error(hits.error()));
        return hits.value_or(ArchiveHits{});
    }
    static std::vector<std::int64_t> ids(const ArchiveHits& hits) {
        std::vector<std::int64_t> found;
        for (const auto& document : hits.documents) found.push_back(document.id);
        return found;
    }
};

TEST_F(ArchiveSearch, NoTextAndNoPeriodRunsNoStatement) {
    add({.name = "bolletta.pdf", .date = "2024-03-01"});
    // With these tables gone, a statement that named one of them would fail. Success for a
    // missing, an empty and a blank text therefore shows that none of them was queried.
    db.exec("DROP TABLE documents_fts; DROP TABLE notes_fts; DROP TABLE notes;");
    for (const auto& text : {std::optional<std::string>(), std::optional<std::string>(""),
                             std::optional<std::string>(" \t ")}) {
        auto hits = search_archive(*store, kHere, ArchiveQuery{text, {}, std::nullopt, std::nullopt});
        ASSERT_TRUE(hits.has_value());
        EXPECT_TRUE(hits->documents.empty());
        EXPECT_TRUE(hits->notes.empty());
    }
    // The date-only statement touches neither full-text table.
    EXPECT_EQ(search(std::nullopt, 2024).documents.size(), 1u);
}

TEST_F(ArchiveSearch, APeriodAloneListsTheNewestDocumentsOfThatPeriodAndNoNotes) {
    const auto march24 = add({.name = "a.pdf", .date = "2024-03-05"});
    const auto march25 = add({.name = "b.pdf", .date = "2025-03-20"});
    const auto april24 = add({.name = "c.pdf", .date = "2024-04-01"});
    // Without a date it belongs to no period, so it shows up only in the last check, where month
    // 13 removes the filter and all four documents return.
    add({.name = "d.pdf"});
    // The note contains the Italian name of the month searched below, yet a period alone must not
    // bring it up.
    ASSERT_TRUE(store::insert_note(*store, "marzo").has_value());
    EXPECT_THAT(ids(search(std::nullopt, 2024)), ::testing::ElementsAre(april24, march24));
    // A month without a year takes that month from each year, newest first.
    EXPECT_THAT(ids(search(std::nullopt, std::nullopt, 3)), ::testing::ElementsAre(march25, march24));
    // An empty text counts as no text, so the period alone still decides.
    EXPECT_THAT(ids(search("", 2024, 3)), ::testing::ElementsAre(march24));
    EXPECT_TRUE(search(std::nullopt, std::nullopt, 3).notes.empty());
    EXPECT_TRUE(search(std::nullopt, 1999).documents.empty());
    // A month outside 1 to 12 filters nothing.
    EXPECT_EQ(search(std::nullopt, std::nullopt, 13).documents.size(), 4u);
}

TEST_F(ArchiveSearch, TextHitsComeBestFirstThenNewestThenHighestIdAndAtMostFive) {
    const auto old = add({.name = "bolletta.pdf", .date = "2023-01-01"});
    // This document, old, newer and newer_twin match in the name alone and tie on rank, so the
    // date orders them and a missing date comes last.
    const auto undated = add({.name = "bolletta.pdf"});
    const auto newer = add({.name = "bolletta.pdf", .date = "2025-01-01"});
    // Has the same date as the document before it, so only the higher id can put it first.
    const auto newer_twin = add({.name = "bolletta.pdf", .date = "2025-01-01"});
    // Has no date either, but the word also stands in its type, sender and keywords, and the
    // better rank outweighs the dates of the others.
    const auto best = add({.name = "bolletta.pdf", .type = "Bolletta", .sender = "Bolletta srl", .keywords = "bolletta"});
    const auto removed = add({.name = "bolletta.pdf", .date = "2026-01-01"});
    // Its date is the newest of the matching documents, so it would lead the tied ones if removed
    // documents were still found.
    testing::remove_doc(*store, removed);
    add({.name = "contratto.pdf", .date = "2026-01-01"});
    // The plural has to find names that hold the singular bolletta.
    EXPECT_THAT(ids(search(fts_and_query(std::vector<std::string>{"bollette"}))),
                ::testing::ElementsAre(best, newer_twin, newer, old, undated));
    // Together with the five above, eight documents now match, so the limit is what cuts the list.
    for (int i = 0; i < 3; ++i) add({.name = "bolletta.pdf", .date = "2020-01-01"});
    EXPECT_EQ(search("\"bollett\"*").documents.size(), kDocumentHitLimit);
    // Text and year apply together: of all the matches only old is from 2023.
    EXPECT_TRUE(search("\"bollett\"*", 2023).documents.size() == 1);
}

TEST_F(ArchiveSearch, DocumentsReadTheirFieldsAndTheOtherComputerMark) {
    const auto id = add({.name = "Luce marzo.pdf", .folder = "Bollette/2026", .date = "2026-03-01", .type = "Bolletta",
                         .sender = "Enel", .summary = "Bolletta della luce.", .amount = 8250});
    add({.name = "Luce aprile.pdf", .machine = "altro-computer"});
    const ArchiveHits hits = search("\"luce\"");
    ASSERT_EQ(hits.documents.size(), 2u);
    // Both documents match and their order is not the point here, so they are told apart by id.
    const store::DocumentRecord& first = hits.documents[0].id == id ? hits.documents[0] : hits.documents[1];
    const store::DocumentRecord& other = hits.documents[0].id == id ? hits.documents[1] : hits.documents[0];
    EXPECT_EQ(first.dest_name, "Luce marzo.pdf");
    EXPECT_EQ(first.dest_path, dir / "Bollette/2026" / "Luce marzo.pdf");
    EXPECT_EQ(first.sender, "Enel");
    // The amount is a whole number of cents: 8250 stands for 82.50.
    EXPECT_EQ(first.amount_cents, 8250);
    EXPECT_FALSE(first.elsewhere);
    EXPECT_TRUE(other.elsewhere);
}

TEST_F(ArchiveSearch, NotesMatchTheTextBestFirstAtMostThree) {
    // Four of the five notes contain cancello, one more than the limit. The note that holds
    // nothing else, three times over, ranks first.
    for (const char* text : {"codice cancello 6914", "cancello garage", "cancello cancello cancello", "cancello 4",
                             "altro"})
        ASSERT_TRUE(store::insert_note(*store, text).has_value());
    const ArchiveHits hits = search("\"cancello\"");
    ASSERT_EQ(hits.notes.size(), kNoteHitLimit);
    EXPECT_EQ(hits.notes[0].text, "cancello cancello cancello");
    EXPECT_FALSE(hits.notes[0].created_at.empty());
    // Documents and notes are searched separately, so a word found only in a note still gives a
    // hit while the document list stays empty.
    EXPECT_TRUE(search("\"garage\"").documents.empty());
    EXPECT_EQ(search("\"garage\"").notes.size(), 1u);
}

TEST_F(ArchiveSearch, AMalformedMatchTextIsAnInvalidSearch) {
    add({.name = "bolletta.pdf"});
    // Each text breaks the FTS5 query grammar: an operator lacking an operand, an unclosed
    // parenthesis, or two operators in a row. The caller gets a readable message instead of
    // SQLite's text.
    for (const char* text : {"AND", "bolletta AND", "(luce", "luce OR OR gas"}) {
        auto hits = search_archive(*store, kHere, ArchiveQuery{std::string(text), {}, std::nullopt, std::nullopt});
        ASSERT_FALSE(hits.has_value()) << text;
        EXPECT_EQ(hits.error().kind, store::StoreErrorKind::Message) << text;
        EXPECT_EQ(hits.error().text, "Ricerca non valida.") << text;
    }
    // SQLite's own wording for an unfinished quote does not name the index.
    auto unterminated = search_archive(*store, kHere, ArchiveQuery{"\"bollett", {}, std::nullopt, std::nullopt});
    // This error is passed on as a plain SQLite error, so callers cannot expect the readable
    // message for each malformed text.
    ASSERT_FALSE(unterminated.has_value());
    EXPECT_EQ(unterminated.error().kind, store::StoreErrorKind::Sqlite);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(search::fts_error_text(store::StoreError::sqlite(1, "fts5: syntax error near \"\"")).text, "Invalid search.");
    set_ui_language(UiLanguage::Italian);
    const store::StoreError other = store::StoreError::sqlite(5, "database is locked");
    // Errors unrelated to the search text keep their kind and wording, so a locked database is not
    // reported as a bad search.
    EXPECT_EQ(search::fts_error_text(other).kind, store::StoreErrorKind::Sqlite);
    EXPECT_EQ(search::fts_error_text(other).text, "database is locked");
    // The name of the index is matched in lower case only, so this message stays a SQLite error.
    EXPECT_EQ(search::fts_error_text(store::StoreError::sqlite(1, "FTS5 maiuscolo")).kind, store::StoreErrorKind::Sqlite);
}

TEST_F(ArchiveSearch, HitsWhoseFilesAreGoneAreDroppedButOtherComputersStay) {
    add({.name = "qui.pdf"});
    const auto moved = add({.name = "spostato.pdf"});
    // No file is created for it. A path on another computer cannot be checked from here, so the
    // hit must stay.
    add({.name = "altrove.pdf", .machine = "altro", .create_file = false});
    const auto folder_in_place = add({.name = "cartella.pdf"});
    add({.name = "ultimo.pdf"});
    std::filesystem::remove(dir / "Fatture" / "spostato.pdf");
    std::filesystem::remove(dir / "Fatture" / "cartella.pdf");
    // A directory now has the document's name. The path exists but is not a file, so the hit has
    // to go.
    std::filesystem::create_directory(dir / "Fatture" / "cartella.pdf");
    // A link that leads to a regular file counts as a file.
    std::filesystem::create_symlink(dir / "Fatture" / "ultimo.pdf", dir / "Fatture" / "link.pdf");
    std::vector<store::DocumentRecord> documents;
    // The archive starts empty, so the five documents added above have the ids 1 to 5 in that
    // order.
    for (std::int64_t id = 1; id <= 5; ++id) documents.push_back(**store::document_by_id(*store, id, kHere));
    // Copies the record of ultimo.pdf and then points the copy at the link. Its name does not
    // change, which is why ultimo.pdf is expected twice.
    documents.push_back(documents[4]);
    documents.back().dest_path = dir / "Fatture" / "link.pdf";
    documents.push_back(documents[0]);
    // A record from this computer without a path has no file to find. The copy is dropped, so
    // qui.pdf appears once.
    documents.back().dest_path.reset();
    std::vector<std::string> kept;
    for (const auto& document : keep_existing_hits(documents)) kept.push_back(document.dest_name);
    EXPECT_THAT(kept, ::testing::ElementsAre("qui.pdf", "altrove.pdf", "ultimo.pdf", "ultimo.pdf"));
    (void)moved;
    (void)folder_in_place;
}

TEST(ShortDate, DayAndMonthInEitherLanguageAnythingElseUnchanged) {
    struct Case {
        std::string text;
        std::string italian;
        std::string english;
    };
    // Only the first ten bytes are read as the date, so a time or an é after them does no harm. 30
    // February has the right shape but is no real day, so it comes back unchanged.
    const std::vector<Case> cases{
        {"2024-03-05 10:00:00", "5/3", "5 Mar"},
        {"2026-12-31", "31/12", "31 Dec"},
        {"marzo", "marzo", "marzo"},
        {"2024-02-30", "2024-02-30", "2024-02-30"},
        {"2024-03-05é", "5/3", "5 Mar"},
        {"2024-03-1é5", "2024-03-1é5", "2024-03-1é5"},  // byte 10 inside a character: the whole text
        {"", "", ""},
    };
    for (const Case& c : cases) {
        set_ui_language(UiLanguage::Italian);
        EXPECT_EQ(short_date(c.text), c.italian) << c.text;
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(short_date(c.text), c.english) << c.text;
    }
    // The language outlives the test, so Italian is put back for those that run later.
    set_ui_language(UiLanguage::Italian);
}

TEST(ShortDate, EnglishMonthsIgnoreAnItalianLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The returned pointer may become invalid with the next setlocale call, so the name is copied
    // before the locale changes.
    const std::string saved = previous ? previous : "C";
    // A failed call leaves the locale as it was, so skipping here needs no restore.
    if (std::setlocale(LC_ALL, "it_IT.UTF-8") == nullptr) GTEST_SKIP() << "it_IT.UTF-8 is not installed";
    set_ui_language(UiLanguage::English);
    // A month name taken from the C locale would be Italian at this point.
    EXPECT_EQ(short_date("2024-03-05"), "5 Mar");
    set_ui_language(UiLanguage::Italian);
    // The locale belongs to the whole process. The check above is an EXPECT, so this line is
    // reached even when it fails.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(CutText, TrimsAndCutsAtNCharactersWithAnEllipsis) {
    // The ellipsis comes on top of the limit: 201 letters become 200 and the ellipsis, while
    // exactly 200 stay whole.
    EXPECT_EQ(cut_text(std::string(201, 'a'), 200), std::string(200, 'a') + "…");
    EXPECT_EQ(cut_text(std::string(200, 'a'), 200), std::string(200, 'a'));
    // Characters are counted, not bytes: the three letters kept take six bytes in UTF-8.
    EXPECT_EQ(cut_text("  àèìòù  ", 3), "àèì…");
    // Trimming comes before counting, so the four letters fit and get no ellipsis.
    EXPECT_EQ(cut_text("  ciao \n", 4), "ciao");
    EXPECT_EQ(cut_text("   ", 4), "");
}

// Random messages and keyword lists made of quotes, stars, FTS operators and any
// Unicode never give a text MATCH refuses.
TEST_F(ArchiveSearch, EveryBuiltTextIsAcceptedByMatch) {
    // The document and the note hold operator names as ordinary words, so a quoted AND or NEAR has
    // something to match.
    add({.name = "bolletta.pdf", .summary = "luce gas AND OR NOT"});
    ASSERT_TRUE(store::insert_note(*store, "nota NEAR luce").has_value());
    // Besides FTS5 syntax, the pieces include stray bytes that are not UTF-8, letters with unusual
    // case forms, combining accents and digits from another script, since the builders must cope
    // with whatever a message contains.
    const std::vector<std::string> pieces{
        "\"", "*", "AND", "OR", "NOT", "NEAR", "(", ")", ":", "^", "-", "+", "'", "’", "«", "»", "luce", "bollette",
        "città", "ÉTÉ", "ß", "ﬁ", "日本語", "😀", "\t", " ", "2024", "marzo", "mar", "di", "NEAR(a b)", "col:val", "x*",
        "\xff", "\xc3", "İ", "ǅ", "٣", "a\"b", "{", "}", "[", "]", "0", "_", "\u0301", "e\u0301"};
    // The fixed seed repeats the same messages on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(40);
    auto message = [&] {
        std::string text;
        // Zero pieces are possible, so empty messages are tried as well.
        const int count = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < count; ++i) {
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
            // About one piece in three is followed by a space. The others run together, which
            // gives mixtures such as an operator joined to a quote or a star.
            if (std::uniform_int_distribution<int>(0, 2)(random) == 0) text += " ";
        }
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string text = message();
        const PeriodFilter filter = period_filter(text);
        const std::string and_text = fts_and_query(filter.words);
        // Should the text come out blank, no statement runs and the search still succeeds.
        auto by_and = search_archive(*store, kHere, ArchiveQuery{and_text, {}, std::nullopt, std::nullopt});
        EXPECT_TRUE(by_and.has_value()) << text << " -> " << and_text;
        std::vector<std::string> keywords;
        for (int k = 0; k < 4; ++k) keywords.push_back(message());
        // The OR builder may return nothing for a keyword list, and then there is no text to try.
        if (auto or_text = fts_or_query(keywords)) {
            auto by_or = search_archive(*store, kHere, ArchiveQuery{*or_text, {}, std::nullopt, std::nullopt});
            EXPECT_TRUE(by_or.has_value()) << *or_text;
        }
        // Words that never passed through the period filter, quoted one by one.
        const std::string raw = fts_term(message()) + " AND " + fts_term(message());
        // AND needs an operand on both sides, so fts_term must give a valid one even for an empty
        // message.
        EXPECT_TRUE(search_archive(*store, kHere, ArchiveQuery{raw, {}, std::nullopt, std::nullopt}).has_value()) << raw;
    }
}

}  // namespace
}  // namespace brivo::search
