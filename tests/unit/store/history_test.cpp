// Recording tidy-ups, reading them back, undo marks and clearing the history.
#include "archive_fixture.h"
#include "common/text.h"
#include "store/history.h"
#include "store/meta.h"
#include "store/notes.h"
#include "store/reminders.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>

namespace brivo::store {
namespace {

using testing::LogRecorder;
using testing::RawDb;
using testing::TempDir;
using ::testing::ElementsAre;

// 64 lower-case hex digits, the form the record accepts; the refusal cases below vary its length
// and its letter case.
const std::string kSha(64, 'a');

// The name goes unchanged into both the source path and the destination name, so spaces put around
// it show up in both. The other fields are fixed values that the tests compare against literally.
TidyupFile make_file(std::string name, std::string sha = kSha) {
    TidyupFile file;
    // The path has to be built before the next line moves the name away.
    file.source_path = "/home/anna/Scaricati/" + name;
    file.dest_name = std::move(name);
    file.sha256 = std::move(sha);
    file.size = 1234;
    file.category = settings::Category::Fatture;
    file.summary = "Bolletta";
    return file;
}

// Builds a valid copy record that tests then alter. Its date, 2025-03-14, is the "today" that
// deadlines are measured against. With 0 files the record is not yet valid by itself: it serves as
// a shell for files made by the caller.
TidyupRecord make_record(int files = 1) {
    TidyupRecord record;
    record.move_files = false;
    record.category = settings::Category::Fatture;
    record.dest_dir = "/home/anna/Documenti/Riordinati/fatture";
    record.machine = "mac-0011223344556677\\anna";
    record.today = "2025-03-14";
    for (int i = 0; i < files; ++i) {
        // Each file gets its own hash: index 2 gives f2.pdf and 63 times 'a' followed by '2'. This
        // holds up to index 9, after which the last character would no longer be a digit.
        record.files.push_back(make_file(fmt::format("f{}.pdf", i), std::string(63, 'a') + char('0' + i)));
    }
    return record;
}

// Each test gets its own archive, with the Store and the raw connection open on the same file, so
// one side can check what the other wrote.
class History : public testing::ArchiveTest {
protected:
    // A failure is reported but does not stop the test, because the fatal ASSERT macros cannot be
    // used in a function that returns a value. The caller then goes on with id 0.
    std::int64_t record(const TidyupRecord& r) {
        auto id = record_tidyup_task(*store, r);
        if (!id) ADD_FAILURE() << display_store_error(id.error());
        return id.value_or(0);
    }
};

// One way to spoil a valid record, with the refusal expected in each interface language. The name
// becomes part of the test's name, so it must be unique and made of letters and digits.
struct Refusal {
    const char* name;
    std::function<void(TidyupRecord&)> spoil;
    const char* italian;
    const char* english;
};

class RecordValidation : public History, public ::testing::WithParamInterface<Refusal> {};

// The same spoiled record is tried once per language, with the language set before the call
// because the error carries finished text rather than a code to translate later. Both attempts run
// against one archive, so the counts at the end cover the two together.
TEST_P(RecordValidation, RefusesBeforeWritingAnything) {
    const Refusal& c = GetParam();
    // Two files, so that a case can spoil the second while the first stays valid.
    TidyupRecord r = make_record(2);
    c.spoil(r);
    for (auto [language, text] : {std::pair{UiLanguage::Italian, c.italian}, {UiLanguage::English, c.english}}) {
        ScopedUiLanguage scoped(language);
        auto id = record_tidyup_task(*store, r);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().kind, StoreErrorKind::Message);
        EXPECT_EQ(id.error().text, text);
    }
    // When the second file is the bad one, neither the operation nor the first file's document may
    // be left behind.
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM documents"), 0);
}

constexpr const char* kDateIt = "Data di oggi non valida.";
constexpr const char* kDateEn = "Today's date isn't valid.";
constexpr const char* kShaIt = "Impronta SHA-256 non valida.";
constexpr const char* kShaEn = "Invalid SHA-256 fingerprint.";
constexpr const char* kNameIt = "Nome del file riordinato non valido.";
constexpr const char* kNameEn = "Invalid name for the tidied file.";

// Besides the single faults, two cases fix the order of the checks: an empty date together with no
// files reports the date, and an empty hash together with an empty name reports the hash. The size
// 1ULL << 63 is one more than the largest signed 64-bit integer, which is the widest integer an
// SQLite column holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordValidation,
    ::testing::Values(
        Refusal{"TodayNotACalendarDay", [](auto& r) { r.today = "2025-02-30"; }, kDateIt, kDateEn},
        Refusal{"TodayNineCharacters", [](auto& r) { r.today = "2025-3-14"; }, kDateIt, kDateEn},
        Refusal{"DateCheckedBeforeFiles", [](auto& r) { r.today = ""; r.files.clear(); }, kDateIt, kDateEn},
        Refusal{"NoFiles", [](auto& r) { r.files.clear(); }, "Nessun file da registrare.", "No files to record."},
        Refusal{"BlankMachine", [](auto& r) { r.machine = " \t "; }, "Computer non riconosciuto.",
                "Computer not recognized."},
        Refusal{"UpperCaseSha", [](auto& r) { r.files[0].sha256 = std::string(63, 'a') + "F"; }, kShaIt, kShaEn},
        Refusal{"ShortSha", [](auto& r) { r.files[0].sha256 = std::string(63, 'a'); }, kShaIt, kShaEn},
        Refusal{"BadShaOnSecondFile", [](auto& r) { r.files[1].sha256 = "zz"; }, kShaIt, kShaEn},
        Refusal{"BlankName", [](auto& r) { r.files[0].dest_name = "   "; }, kNameIt, kNameEn},
        Refusal{"NameWithSlash", [](auto& r) { r.files[0].dest_name = "a/b.pdf"; }, kNameIt, kNameEn},
        Refusal{"NameWithBackslash", [](auto& r) { r.files[1].dest_name = "a\\b.pdf"; }, kNameIt, kNameEn},
        Refusal{"ShaCheckedBeforeNameOfSameFile",
                [](auto& r) { r.files[0].sha256 = ""; r.files[0].dest_name = ""; }, kShaIt, kShaEn},
        Refusal{"SizeBeyondSigned64OnSecondFile", [](auto& r) { r.files[1].size = (1ULL << 63); },
                "Dimensione del file non valida.", "Invalid file size."}),
    [](const auto& info) { return info.param.name; });

// Shows which fields are cleaned and which are kept to the letter. Machine, source path and
// destination name keep their outer spaces, since they must match what is really there; date,
// sender, summary and keywords are trimmed, and a blank type becomes NULL. An amount is stored
// when positive (9460), while 0 and -5 both become NULL.
TEST_F(History, RecordStoresOperationAndDocumentsAsGiven) {
    TidyupRecord r = make_record(0);
    r.move_files = true;
    r.created_dir = 2;
    r.machine = " mac-0011223344556677\\anna ";
    TidyupFile full = make_file("  Bolletta marzo.pdf  ");
    full.category = settings::Category::Personale;
    full.doc_date = " 2025-03-01 ";
    full.doc_type = "  ";
    full.sender = " Enel ";
    full.summary = "  Bolletta della luce \n";
    full.keywords = " luce, enel ";
    full.ocr = true;
    full.amount_cents = 9460;
    TidyupFile zero = make_file("zero.pdf", std::string(64, 'b'));
    zero.amount_cents = 0;
    TidyupFile negative = make_file("neg.pdf", std::string(64, 'c'));
    negative.amount_cents = -5;
    r.files = {full, zero, negative};

    std::int64_t id = record(r);
    // In SQL, joining NULL with || makes the whole string NULL, so each column that may be NULL is
    // wrapped in ifnull.
    EXPECT_EQ(db.text(fmt::format("SELECT kind || '|' || category || '|' || dest_dir || '|' || on_stick || '|' || "
                                  "created_dir || '|' || machine || '|' || ifnull(undone_at, 'null') "
                                  "FROM operations WHERE id = {}",
                                  id)),
              "move|fatture|/home/anna/Documenti/Riordinati/fatture|0|2| mac-0011223344556677\\anna |null");
    EXPECT_THAT(
        db.column("SELECT operation_id || '|' || source_path || '|' || source_on_stick || '|' || dest_name || '|' || "
                  "size || '|' || category || '|' || ifnull(doc_date, 'null') || '|' || ifnull(doc_type, 'null') "
                  "|| '|' || ifnull(sender, 'null') || '|' || summary || '|' || keywords || '|' || ocr || '|' || "
                  "ifnull(amount_cents, 'null') FROM documents ORDER BY id"),
        ElementsAre(fmt::format("{}|/home/anna/Scaricati/  Bolletta marzo.pdf  |0|  Bolletta marzo.pdf  |1234|"
                                "personale|2025-03-01|null|Enel|Bolletta della luce|luce, enel|1|9460",
                                id),
                    fmt::format("{}|/home/anna/Scaricati/zero.pdf|0|zero.pdf|1234|fatture|null|null|null|"
                                "Bolletta||0|null",
                                id),
                    fmt::format("{}|/home/anna/Scaricati/neg.pdf|0|neg.pdf|1234|fatture|null|null|null|"
                                "Bolletta||0|null",
                                id)));
}

// The Store's second argument is its portable root. A path below it loses that prefix and gets the
// flag 1, so /media/anna/S/App/in/a.pdf is stored as in/a.pdf and still resolves when the stick is
// mounted elsewhere.
TEST_F(History, PathsUnderThePortableRootAreStoredRelative) {
    auto portable = std::make_shared<Store>(std::move(*open_store(dir / "stick.db")), "/media/anna/S/App");
    TidyupRecord r = make_record(1);
    r.dest_dir = "/media/anna/S/App/data/Riordinati";
    r.files[0].source_path = "/media/anna/S/App/in/a.pdf";
    ASSERT_TRUE(record_tidyup_task(*portable, r));
    // The fixture's own raw connection looks at brivo.db, so this second file needs one of its
    // own.
    RawDb stick(dir / "stick.db");
    EXPECT_EQ(stick.text("SELECT dest_dir || '|' || on_stick FROM operations"), "data/Riordinati|1");
    EXPECT_EQ(stick.text("SELECT source_path || '|' || source_on_stick FROM documents"), "in/a.pdf|1");
}

// Seven deadlines go in and three reminders come out. Today itself counts, yesterday does not; a
// malformed date and a blank text are dropped; and "Doppia" is kept once, because the two entries
// are equal after trimming.
TEST_F(History, KeptDeadlinesBecomeRemindersFromTodayOn) {
    LogRecorder log;
    TidyupRecord r = make_record(1);
    std::string accented;
    // Each "è" takes two bytes in UTF-8, so the text is 400 characters but 800 bytes. A limit
    // counted in bytes would give a different length from the 600 bytes expected below, and could
    // split a letter.
    for (int i = 0; i < 400; ++i) accented += "è";
    r.files[0].deadlines = {
        {"2025-03-14", "  Pagare la bolletta  "},
        {"2025-03-13", "Ieri"},
        {"31/12/2025", "Formato sbagliato"},
        {"2025-04-01", "Doppia"},
        {"2025-04-01", " Doppia "},
        {"2025-05-01", "   "},
        {"2025-06-01", accented},
    };
    std::int64_t id = record(r);
    const std::int64_t document = db.integer(fmt::format("SELECT id FROM documents WHERE operation_id = {}", id));
    // ISO dates sort as text in calendar order, so a plain comparison leaves out the June row,
    // whose long text is checked separately.
    EXPECT_THAT(db.column("SELECT due_date || '|' || text || '|' || document_id || '|' || origin || '|' || told "
                          "FROM reminders WHERE due_date < '2025-06-01' ORDER BY id"),
                ElementsAre(fmt::format("2025-03-14|Pagare la bolletta|{}|document|0", document),
                            fmt::format("2025-04-01|Doppia|{}|document|0", document)));
    const std::string kept = db.text("SELECT text FROM reminders WHERE due_date = '2025-06-01'");
    EXPECT_EQ(kept, accented.substr(0, 600));  // its first 300 characters
    // The match is exact: the malformed date is the one thing warned about, while the past date,
    // the duplicate and the blank text go without a warning.
    EXPECT_THAT(store_messages(log, LogLevel::Warn), ElementsAre("scadenza con data non valida scartata: 31/12/2025"));
}

TEST_F(History, LastUndoableOperationReadsTheNewestWithItsLiveDocuments) {
    // An older operation that could also be undone, so that the read has to choose the newer one.
    record(make_record(1));
    TidyupRecord second = make_record(3);
    second.move_files = true;
    second.category = settings::Category::Viaggio;
    second.created_dir = 1;
    second.files[2].doc_date = "2025-02-01";
    second.files[2].amount_cents = 1500;
    const std::int64_t op = record(second);

    auto last = last_undoable_operation(*store);
    // There are two layers to check: the outer result says the read succeeded, the inner optional
    // says an operation was found.
    ASSERT_TRUE(last && *last);
    const OperationRecord& o = **last;
    EXPECT_EQ(o.id, op);
    EXPECT_EQ(o.kind, OperationKind::Move);
    EXPECT_EQ(o.category, settings::Category::Viaggio);
    EXPECT_EQ(o.dest_dir, std::filesystem::path("/home/anna/Documenti/Riordinati/fatture"));
    EXPECT_FALSE(o.on_stick);
    EXPECT_EQ(o.created_dir, 1u);
    EXPECT_EQ(o.machine, "mac-0011223344556677\\anna");
    // A date and time such as "2025-01-01 00:00:00" is 19 characters long; the value itself
    // depends on the clock, so its length is compared instead.
    EXPECT_EQ(o.created_at.size(), 19u);
    ASSERT_EQ(o.live_documents.size(), 3u);
    const DocumentRecord& d = o.live_documents[2];
    EXPECT_EQ(d.operation_id, op);
    EXPECT_EQ(d.source_path, std::filesystem::path("/home/anna/Scaricati/f2.pdf"));
    // The destination path is not recorded as such: it is the operation's folder joined with the
    // document's name.
    EXPECT_EQ(d.dest_path, std::filesystem::path("/home/anna/Documenti/Riordinati/fatture/f2.pdf"));
    EXPECT_EQ(d.dest_name, "f2.pdf");
    EXPECT_EQ(d.size, 1234u);
    // A document keeps its own category, here different from the Viaggio of its operation.
    EXPECT_EQ(d.category, settings::Category::Fatture);
    EXPECT_EQ(d.doc_date, "2025-02-01");
    EXPECT_EQ(d.doc_type, std::nullopt);
    EXPECT_EQ(d.amount_cents, 1500);
    EXPECT_FALSE(d.elsewhere);
    // Live documents come in ascending id order, which is the order they were recorded in; the
    // index 2 used above relies on it.
    EXPECT_LT(o.live_documents[0].id, o.live_documents[1].id);
}

// The last argument of mark_undone_task decides how far the undo goes. With false the listed
// documents are marked removed and the operation stays undoable; with true the operation itself is
// closed as well.
TEST_F(History, PartialThenWholeUndoMarks) {
    const std::int64_t first = record(make_record(1));
    TidyupRecord r = make_record(3);
    // One deadline per file gives three reminders, each tied to its own document, so the counts
    // below tell whose reminders went with the undo.
    for (auto& file : r.files) file.deadlines = {{"2025-04-01", "Scade " + file.dest_name}};
    const std::int64_t op = record(r);
    auto docs = db.column(fmt::format("SELECT id FROM documents WHERE operation_id = {} ORDER BY id", op));
    const std::int64_t d0 = std::stoll(docs[0]), d1 = std::stoll(docs[1]), d2 = std::stoll(docs[2]);
    const std::int64_t other_op_doc = db.integer(fmt::format("SELECT id FROM documents WHERE operation_id = {}", first));

    // Two of three, with an id of another operation and an unknown id passed over.
    ASSERT_TRUE(mark_undone_task(*store, op, {d0, other_op_doc, 999, d1}, false));
    auto last = last_undoable_operation(*store);
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->id, op);
    ASSERT_EQ((*last)->live_documents.size(), 1u);
    EXPECT_EQ((*last)->live_documents[0].id, d2);
    // Reminders are marked as deleted and their rows stay: two are marked for the two documents
    // undone, and the third is still active.
    EXPECT_EQ(db.integer("SELECT count(*) FROM reminders WHERE deleted_at IS NOT NULL"), 2);
    EXPECT_EQ(db.text(fmt::format("SELECT ifnull(removed_at, 'live') FROM documents WHERE id = {}", other_op_doc)),
              "live");

    ASSERT_TRUE(mark_undone_task(*store, op, {d2}, true));
    EXPECT_EQ(db.integer(fmt::format("SELECT undone_at IS NOT NULL FROM operations WHERE id = {}", op)), 1);
    EXPECT_EQ(db.integer("SELECT count(*) FROM reminders WHERE deleted_at IS NULL"), 0);
    // With the newer operation closed, the search falls back to the older one, whose document was
    // untouched by the foreign id passed in earlier.
    last = last_undoable_operation(*store);
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->id, first);

    // A closed operation refuses both kinds of undo, even with an empty list of documents.
    for (bool whole : {true, false}) {
        auto again = mark_undone_task(*store, op, {}, whole);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().text, "Questa operazione è già stata annullata o non c'è più.");
    }
    ScopedUiLanguage english(UiLanguage::English);
    // An id that was never handed out gets the same refusal as an operation already undone.
    auto gone = mark_undone_task(*store, 4242, {}, true);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text, "This operation has already been undone or no longer exists.");
}

// A tidy-up is recorded file by file as its files are placed; its note finds it,
// and the history counts what is still to undo, as the tray does.
TEST_F(History, ATidyUpGrowsFileByFileAndTheHistoryCountsWhatIsLeftToUndo) {
    TidyupRecord r = make_record(1);
    r.note_id = std::string(32, 'c');
    const std::int64_t op = record(r);
    for (int i = 1; i <= 2; ++i) {
        // The shell carries just the new file, and the operation is named by its id, so the
        // documents join the existing operation instead of starting another.
        TidyupRecord more = make_record(0);
        more.files.push_back(make_file(fmt::format("g{}.pdf", i), std::string(63, 'b') + char('0' + i)));
        ASSERT_TRUE(add_tidyup_documents_task(*store, op, more));
    }
    auto noted = operation_of_note(*store, r.note_id);
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->id, op);
    EXPECT_THAT(noted->names, ElementsAre("f0.pdf", "g1.pdf", "g2.pdf"));
    ASSERT_TRUE(set_operation_kind_task(*store, op, OperationKind::Move));

    // Gives the file count and undone flag of the single operation expected. The fallback pair
    // keeps a missing row from being read out of bounds; the comparison then fails with 0 files
    // instead.
    const auto files = [&] {
        auto rows = list_operations_task(*store, 50);
        EXPECT_TRUE(rows && rows->size() == 1u);
        return rows && !rows->empty() ? std::pair{(*rows)[0].files, (*rows)[0].undone} : std::pair{0u, false};
    };
    EXPECT_EQ(files(), std::pair(3u, false));
    const auto docs = db.column("SELECT id FROM documents ORDER BY id");
    ASSERT_TRUE(mark_undone_task(*store, op, {std::stoll(docs[0]), std::stoll(docs[1])}, false));
    EXPECT_EQ(files(), std::pair(1u, false)) << "stopped halfway: one file left to undo";
    // A newer operation makes sure that operation_by_id goes by the id and not by the newest. It
    // also moves this one to index 1 of the list, which runs from newest to oldest.
    const std::int64_t later = record(make_record(1));
    auto found = operation_by_id(*store, op);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->kind, OperationKind::Move);
    EXPECT_FALSE((*found)->undone);
    EXPECT_EQ((*found)->live_documents.size(), 1u);
    EXPECT_NE(later, op);
    ASSERT_TRUE(mark_undone_task(*store, op, {std::stoll(docs[2])}, true));
    auto rows = list_operations_task(*store, 50);
    ASSERT_TRUE(rows);
    // The meaning of the count changes with the flag: while the operation is open it counts live
    // documents (3, then 1), and once undone it goes back to the 3 recorded.
    EXPECT_EQ((*rows)[1].files, 3u) << "undone: every file it recorded";
    EXPECT_TRUE((*rows)[1].undone);

    ASSERT_TRUE(forget_note_task(*store, r.note_id));
    // A forgotten note is not an error: the lookup succeeds and carries no id.
    noted = operation_of_note(*store, r.note_id);
    ASSERT_TRUE(noted);
    EXPECT_FALSE(noted->id);
    EXPECT_FALSE(add_tidyup_documents_task(*store, op, make_record(1))) << "an undone operation takes no file";
}

// An empty archive is a successful read with an empty optional, so callers can tell "nothing to
// undo" from a failed read.
TEST_F(History, NothingToUndoGivesNone) {
    auto last = last_undoable_operation(*store);
    ASSERT_TRUE(last);
    EXPECT_FALSE(*last);
}

// The two values lie just outside an unsigned 32-bit number. A plain cast would turn -1 into
// 4294967295 and 4294967296 into 0, so the read reports an error instead of a believable wrong
// value.
TEST_F(History, CreatedDirOutOfRangeFailsTheRead) {
    for (std::string_view value : {"-1", "4294967296"}) {
        db.exec(fmt::format("INSERT INTO operations(kind, category, dest_dir, created_dir, machine) "
                            "VALUES ('copy', 'altro', '/d', {}, 'm')",
                            value));
        auto last = last_undoable_operation(*store);
        ASSERT_FALSE(last) << value;
        EXPECT_EQ(last.error().kind, StoreErrorKind::Sqlite);
        // Clears the row so that the second value is read without the first one's bad row beside
        // it.
        db.exec("DELETE FROM operations");
    }
}

// A document counts as elsewhere when a machine is given, it differs from the operation's, and the
// operation is not on the stick. Document 1 meets all three; document 2 is on the stick, document
// 3 has the same machine, and without a machine nothing is compared.
TEST_F(History, DocumentByIdMarksAnotherComputersDocumentsElsewhere) {
    db.exec("INSERT INTO operations(id, kind, category, dest_dir, on_stick, machine) VALUES"
            " (1, 'copy', 'fatture', '/home/b/R', 0, 'altro-pc\\b'),"
            " (2, 'copy', 'fatture', 'R', 1, 'altro-pc\\b'),"
            " (3, 'copy', 'fatture', '/home/a/R', 0, 'questo\\a');"
            "INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category) VALUES"
            " (1, 1, '/s/1', '1.pdf', 'x', 1, 'fatture'), (2, 2, 's/2', '2.pdf', 'x', 1, 'fatture'),"
            " (3, 3, '/s/3', '3.pdf', 'x', 1, 'fatture');");
    struct Case {
        std::int64_t id;
        std::optional<std::string_view> machine;
        bool elsewhere;
    };
    for (const Case& c : {Case{1, "questo\\a", true}, Case{1, std::nullopt, false}, Case{2, "questo\\a", false},
                          Case{3, "questo\\a", false}}) {
        auto document = document_by_id(*store, c.id, c.machine);
        ASSERT_TRUE(document && *document) << c.id;
        EXPECT_EQ((*document)->elsewhere, c.elsewhere) << c.id;
    }
    // A removed document reads as absent, not as an error.
    db.exec("UPDATE documents SET removed_at = '2025-01-01 00:00:00' WHERE id = 3");
    auto removed = document_by_id(*store, 3, std::nullopt);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);
}

// Relative paths in the file are input that may climb out of the portable root with "..". Such a
// path comes back as no path at all, while the rest of the row is still read, so callers must
// expect source and destination to be missing independently of each other.
TEST_F(History, CraftedRelativePathsOnAStickResolveToNothing) {
    // This opens the fixture's own file a second time, now with a portable root, so the rows
    // planted through db are visible to it.
    auto portable = std::make_shared<Store>(std::move(*open_store(dir / "brivo.db")), "/media/anna/S/App");
    db.exec("INSERT INTO operations(id, kind, category, dest_dir, on_stick, machine) VALUES"
            " (1, 'move', 'altro', '../../home/anna', 1, 'm'), (2, 'move', 'altro', 'data/R', 1, 'm');"
            "INSERT INTO documents(id, operation_id, source_path, source_on_stick, dest_name, sha256, size, category)"
            " VALUES (1, 1, 'in/a.pdf', 1, 'a.pdf', 'x', 1, 'altro'),"
            "        (2, 2, '../../../etc/x', 1, '../../x', 'x', 1, 'altro'),"
            "        (3, 2, 'in/b.pdf', 1, 'b.pdf', 'x', 1, 'altro');");
    auto first = document_by_id(*portable, 1, std::nullopt);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->source_path, std::filesystem::path("/media/anna/S/App/in/a.pdf"));
    EXPECT_EQ((*first)->dest_path, std::nullopt);
    auto second = document_by_id(*portable, 2, std::nullopt);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->source_path, std::nullopt);
    EXPECT_EQ((*second)->dest_path, std::nullopt);
    // Shares operation 2 with the bad document above: its folder data/R is fine, so one bad name
    // does not affect its neighbours.
    auto third = document_by_id(*portable, 3, std::nullopt);
    ASSERT_TRUE(third && *third);
    EXPECT_EQ((*third)->dest_path, std::filesystem::path("/media/anna/S/App/data/R/b.pdf"));

    auto op = last_undoable_operation(*portable);
    ASSERT_TRUE(op && *op);
    EXPECT_EQ((*op)->id, 2);
    // Closing operation 2 brings operation 1 forward. Any mark other than NULL will do here, and
    // 'x' counts as undone without being a date.
    db.exec("UPDATE operations SET undone_at = 'x' WHERE id = 2");
    // An operation whose folder cannot be resolved is still returned, with an empty dest_dir,
    // rather than skipped or turned into an error.
    op = last_undoable_operation(*portable);
    ASSERT_TRUE(op && *op);
    EXPECT_EQ((*op)->dest_dir, std::nullopt);
}

// Feeds the row reader constants from a SELECT without a table, so values that recording would not
// write can be tried. The columns are read by position, so this list must keep the order that
// read_document_row expects.
TEST_F(History, RowReaderChecksTypesAndFallsBackOnUnknownCategories) {
    LogRecorder log;
    const std::string layout =
        "SELECT 7, 3, '/s/a', 0, {}, 'h', -5, 'Fatture', NULL, NULL, NULL, 'sum', '/d', 0, 'm', NULL";
    std::vector<DocumentRecord> read;
    StoreError error;
    for (std::string_view dest_name : {"'a.pdf'", "NULL"}) {
        // The layout is a run-time string, which fmt accepts as a format just when wrapped in
        // fmt::runtime. An error returned by the row callback becomes the result of query_rows,
        // and that is how the NULL name reaches the check below.
        auto result = query_rows(*store, fmt::format(fmt::runtime(layout), dest_name), {},
                                 [&](const Row& row) -> StoreResult<void> {
                                     auto document = read_document_row(*store, row, std::nullopt);
                                     if (!document) return std::unexpected(document.error());
                                     read.push_back(*document);
                                     return {};
                                 });
        if (!result) error = result.error();
    }
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].size, 0u);  // a negative size reads as 0
    // Category names are matched with their case: "Fatture" is not "fatture", so it falls back to
    // Altro with a warning.
    EXPECT_EQ(read[0].category, settings::Category::Altro);
    EXPECT_EQ(error.kind, StoreErrorKind::Sqlite);
    // Both rows carry the unknown category but one warning is logged, so the NULL name is refused
    // before the category is looked at.
    EXPECT_THAT(store_messages(log, LogLevel::Warn), ElementsAre("categoria sconosciuta nell'archivio: Fatture"));
}

// The callback accepts whatever it is given, so the error can come from nowhere but the refusal of
// the DELETE itself.
TEST_F(History, QueryRowsRefusesWrites) {
    auto result = query_rows(*store, "DELETE FROM notes", {}, [](const Row&) -> StoreResult<void> { return {}; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, StoreErrorKind::Sqlite);
}

// Fills the archive with things that belong to the history and things that do not, then checks
// that clearing takes the first and leaves the second. The reminder that came from a document is
// the case in between: it survives but loses its link.
TEST_F(History, ClearingKeepsRemindersNotesAndMeta) {
    TidyupRecord r = make_record(1);
    r.files[0].deadlines = {{"2025-04-01", "Pagare"}};
    record(r);
    ASSERT_TRUE(insert_note(*store, "una nota"));
    ASSERT_TRUE(insert_reminder(*store, "2025-05-01", std::nullopt, "a mano", ReminderOrigin::Manual));
    db.exec("INSERT INTO meta VALUES ('last_brief', '2025-03-14');"
            "INSERT INTO watch_seen(path, size, mtime, decision) VALUES ('/w/a', 1, 2, 'asked');");
    // A move stopped while it copied is marked for the history; the mark goes with it.
    ASSERT_TRUE(keep_stop_notice(*store, "nota", "{}", StoppedMove{1, 3}));
    // Forgetting the notice leaves the mark on the operation: the list still reports 3, the second
    // number of the StoppedMove.
    ASSERT_TRUE(forget_stop_notice(*store, "nota"));
    auto listed = list_operations_task(*store, 50);
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)[0].stopped_move_planned, std::optional<std::uint64_t>(3));

    auto cleared = clear_history_task(*store);
    ASSERT_TRUE(cleared) << display_store_error(cleared.error());
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM documents"), 0);
    // The reminder "Pagare" keeps its text with document_id set to NULL, since the document it
    // pointed to no longer exists.
    EXPECT_THAT(db.column("SELECT text || '|' || ifnull(document_id, 'null') FROM reminders ORDER BY id"),
                ElementsAre("Pagare|null", "a mano|null"));
    EXPECT_EQ(db.integer("SELECT count(*) FROM notes"), 1);
    // The one row left is last_brief, inserted above.
    EXPECT_EQ(db.integer("SELECT count(*) FROM meta"), 1);
    EXPECT_EQ(db.integer("SELECT count(*) FROM watch_seen"), 1);
    // The search index has to be emptied along with the table. The two words come from the
    // recorded summary, "Bolletta", and the file name, f0.pdf.
    EXPECT_EQ(db.integer("SELECT count(*) FROM documents_fts WHERE documents_fts MATCH 'bolletta OR f0'"), 0);
    // A zero-length write-ahead log means it was checkpointed and truncated, so no pages of the
    // cleared rows linger in it.
    EXPECT_EQ(std::filesystem::file_size(dir / "brivo.db-wal"), 0u);
}

// A note of stopped work leads to its tidy-up by its link; after a clear it leads
// nowhere: the link says cleared, the ids are never handed out again, and what
// would write into the cleared tidy-up fails instead of reaching another one.
TEST_F(History, ClearingCutsEveryNoteLooseAndNoIdIsHandedOutAgain) {
    TidyupRecord noted = make_record(2);
    noted.note_id = "nota-a";
    const std::int64_t first = record(noted);
    // Taken before the clear, as the mark that later document ids must pass.
    const std::int64_t last_document = db.integer("SELECT max(id) FROM documents");
    db.exec("INSERT INTO meta VALUES ('tidy_note', 'nota-vecchia'), ('stop_notice:nota-a', 'detto')");

    ASSERT_TRUE(clear_history_task(*store).has_value());
    // Clearing writes a row of its own, tidy_note:nota-a=cleared, and leaves the two planted keys
    // alone. The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(db.column("SELECT key || '=' || value FROM meta ORDER BY key"),
              (std::vector<std::string>{"stop_notice:nota-a=detto", "tidy_note=nota-vecchia", "tidy_note:nota-a=cleared"}));
    auto cut = operation_of_note(*store, "nota-a");
    ASSERT_TRUE(cut) << display_store_error(cut.error());
    // The cleared flag is what sets this apart from a forgotten note, which also has no id: the
    // work did exist, but its record is gone.
    EXPECT_TRUE(cut->cleared);
    EXPECT_FALSE(cut->id);
    EXPECT_TRUE(cut->names.empty());

    // The next tidy-up: new ids, and the cleared one takes nothing more.
    const std::int64_t next = record(make_record(1));
    // An ordinary SQLite rowid table that has been emptied starts again from 1. If that happened
    // here, an old id still held somewhere would point at the new operation or its document.
    EXPECT_GT(next, first);
    EXPECT_GT(db.integer("SELECT min(id) FROM documents"), last_document);
    // All three ways of changing an operation are tried with the old id. The count of 1 and the
    // kind "copy" then show that the new operation was not touched in its place.
    EXPECT_FALSE(add_tidyup_documents_task(*store, first, make_record(1)));
    EXPECT_FALSE(set_operation_kind_task(*store, first, OperationKind::Move));
    EXPECT_FALSE(mark_undone_task(*store, first, {}, true));
    EXPECT_EQ(db.integer("SELECT count(*) FROM documents"), 1);
    EXPECT_EQ(db.text("SELECT kind FROM operations"), "copy");

    // Once the start has finished with the note, its mark goes too.
    ASSERT_TRUE(forget_note_task(*store, "nota-a"));
    EXPECT_EQ(db.integer("SELECT count(*) FROM meta WHERE key = 'tidy_note:nota-a'"), 0);
}

}  // namespace
}  // namespace brivo::store
