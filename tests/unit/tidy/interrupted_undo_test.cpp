// The undo of a move killed at any step, then a start and a second undo: no
// temporary file anywhere, every document whole in at least one place at every
// moment, the archive told what the killed undo did, and the second undo finishing
// the rest without calling any file moved by the user.
#include "tidy/interrupted_work.h"
#include "tidy/stop_notices.h"
#include "tidy/undo_journal.h"
#include "tidy/undo_work.h"

#include "desktop/linux/linux_platform.h"
#include "organizer/verified_copy.h"
#include "store/history.h"
#include "support/killed_child.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"
#include "note_fixture.h"
#include "unit/store/archive_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace brivo::tidy {
namespace {

namespace fs = std::filesystem;
using brivo::testing::completes_unless_killed;
using brivo::testing::completes_when_killed_at;
using brivo::testing::LogRecorder;
using brivo::testing::RawDb;
using brivo::testing::TempDir;
using namespace brivo::tidy::testing;

// Three documents moved from "in" into Riordino/Bollette and recorded as a move;
// "in" holds a new file under one of their names since.
struct MovedBatch {
    TempDir dir{scratch()};
    fs::path data = dir / "data";
    fs::path sources = dir / "in";
    fs::path destination = dir / "Riordino" / "Bollette";
    std::map<std::string, std::string> originals;
    std::int64_t operation = 0;

    MovedBatch() {
        fs::create_directories(data);
        std::vector<organizer::CopyRequest> requests;
        for (const auto& [name, bytes] : kThreeDocuments) {
            write(sources / name, bytes);
            originals[name] = bytes;
            requests.push_back({sources / name, name});
        }
        const auto copied = organizer::copy_batch(desktop::linux_platform(), requests, destination);
        EXPECT_EQ(copied.files.size(), 3u);
        store::TidyupRecord record;
        record.move_files = true;
        record.category = settings::Category::Fatture;
        record.dest_dir = destination;
        record.created_dir = copied.created_dirs;
        record.machine = kMachine;
        record.today = "2026-12-17";
        for (const auto& file : copied.files) {
            record.files.push_back(on_record(file));
            fs::remove(file.source);
        }
        write(sources / "gas.txt", "un altro gas, dell'utente");
        auto store = open();
        operation = store::record_tidyup_task(*store, record).value();
    }

    std::shared_ptr<store::Store> open() const { return brivo::testing::open_test_store(dir / "brivo.db"); }

    // The undo's request for what the archive still holds live of the operation.
    std::optional<organizer::UndoRequest> live_request(store::Store& store) const {
        const auto last = store::last_undoable_operation(store).value();
        if (!last || last->id != operation) return std::nullopt;
        organizer::UndoRequest request;
        request.destination = last->dest_dir;
        request.created_dirs = last->created_dir;
        request.move = true;
        request.portable = true;  // deleted, not trashed: no desktop Trash service in a child
        for (const auto& d : last->live_documents)
            request.files.push_back({d.id, d.source_path, d.dest_path, d.dest_name, d.sha256, d.size});
        return request;
    }

    // The undo as the program runs it: the file work with its note, then the archive.
    void undo() const {
        auto store = open();
        const auto request = live_request(*store);
        ASSERT_TRUE(request);
        UndoJournal journal(data, operation);
        const auto outcome = organizer::restore_files(desktop::linux_platform(), *request, journal.watch(nullptr));
        EXPECT_TRUE(store::mark_undone_task(*store, operation, outcome.done_ids, !outcome.retry).has_value());
        journal.end();
    }
    // The undo as the program runs it, with the quit's stop.
    void undo_work(const std::atomic<bool>* stop) const {
        auto store = open();
        const auto last = store::last_undoable_operation(*store).value();
        ASSERT_TRUE(last);
        run_undo_work(UndoWork{&desktop::linux_platform(), store.get(), data, *last, true, stop});
    }

    std::vector<std::string> told() const {
        auto store = open();
        std::vector<std::string> lines;
        tell_stop_notices(*store, [&](const std::string& line) { lines.push_back(line); });
        return lines;
    }

    void start(bool with_archive = true) const {
        auto store = open();
        RecoveryPlace place;
        place.store = with_archive ? store.get() : nullptr;
        place.machine = kMachine;
        place.today = kToday;
        place.portable = true;
        place.kept_folders = {dir.path()};
        recover_interrupted_work(desktop::linux_platform(), data, place);
    }
};

bool whole_somewhere(const MovedBatch& batch, const std::string& bytes) {
    for (const fs::path& folder : {batch.sources, batch.destination})
        for (const auto& [name, held] : files_under(folder))
            if (held == bytes && !name.ends_with(".brivo-tmp")) return true;
    return false;
}

std::vector<std::string> temporaries(const MovedBatch& batch) {
    std::vector<std::string> found;
    for (const fs::path& folder : {batch.sources, batch.destination})
        for (const auto& [name, held] : files_under(folder))
            if (name.ends_with(".brivo-tmp")) found.push_back(name);
    return found;
}

TEST(InterruptedUndo, AMoveUndoKilledAnywhereIsToldByTheStartAndASecondUndoFinishesIt) {
    std::uint64_t n = 1;
    for (; n < kMaxCalls; ++n) {
        SCOPED_TRACE("undo killed before call " + std::to_string(n));
        MovedBatch batch;
        if (completes_when_killed_at(n, [&] { batch.undo(); })) break;
        for (const auto& [name, bytes] : batch.originals) EXPECT_TRUE(whole_somewhere(batch, bytes)) << name;

        batch.start();
        EXPECT_EQ(temporaries(batch), std::vector<std::string>{});
        for (const auto& [name, bytes] : batch.originals) EXPECT_TRUE(whole_somewhere(batch, bytes)) << name;
        auto store = batch.open();
        // Whatever the start found done is off the archive: only the rest is undone again.
        if (const auto request = batch.live_request(*store)) {
            for (const auto& file : request->files)
                EXPECT_TRUE(fs::exists(*file.copy_path)) << file.copy_name << " is live without its copy";
            const auto again = organizer::restore_files(desktop::linux_platform(), *request);
            EXPECT_TRUE(again.kept.empty()) << again.kept.front().name << ": " << again.kept.front().reason;
            ASSERT_TRUE(store::mark_undone_task(*store, batch.operation, again.done_ids, true).has_value());
        }
        EXPECT_FALSE(batch.live_request(*store)) << "the operation is undone";
        EXPECT_EQ(temporaries(batch), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(batch.destination)) << "every copy went, and the folders the tidy-up made";
        const auto back = files_under(batch.sources);
        EXPECT_EQ(back.at("luce.txt"), batch.originals.at("luce.txt"));
        EXPECT_EQ(back.at("acqua.txt"), batch.originals.at("acqua.txt"));
        EXPECT_EQ(back.at("gas.txt"), "un altro gas, dell'utente");
        EXPECT_EQ(back.size(), 4u) << "the moved gas.txt came back once, under a new name";
        for (const auto& entry : fs::directory_iterator(batch.data))
            EXPECT_FALSE(entry.path().filename().string().starts_with("undo-in-progress")) << entry.path();
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, kMaxCalls) << "the undo never completed";
    EXPECT_GT(n, 40u) << "the hook should have interrupted many steps";
}

struct HostileUndoNote {
    const char* what;
    std::string bytes;
    const char* why;
};

void PrintTo(const HostileUndoNote& note, std::ostream* out) { *out << note.what; }

class HostileUndoNotes : public ::testing::TestWithParam<HostileUndoNote> {};

TEST_P(HostileUndoNotes, AreSetAsideAndTouchNothing) {
    MovedBatch batch;
    write(batch.data / kUndoJournalName, GetParam().bytes);
    const auto before_sources = files_under(batch.sources), before_copies = files_under(batch.destination);
    LogRecorder log;
    batch.start();
    EXPECT_EQ(files_under(batch.sources), before_sources);
    EXPECT_EQ(files_under(batch.destination), before_copies);
    auto store = batch.open();
    ASSERT_TRUE(batch.live_request(*store));
    EXPECT_EQ(batch.live_request(*store)->files.size(), 3u);
    const auto warnings = log.messages(LogLevel::Warn, "brivo_lib::commands");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(GetParam().why), std::string::npos) << warnings[0];
    EXPECT_TRUE(fs::exists(batch.data / "undo-in-progress.rovinato-1"));
}

std::string record(const std::string& key, std::initializer_list<std::string> values) {
    return encode_record(NoteRecord{key, values});
}

INSTANTIATE_TEST_SUITE_P(
    Notes, HostileUndoNotes,
    ::testing::Values(
        HostileUndoNote{"NoOperation", record("done", {"1"}), "intestazione mancante"},
        HostileUndoNote{"OperationZero", record("operation", {"0"}), "operazione non valida"},
        HostileUndoNote{"AUserFileAsTemporary", record("operation", {"1"}) + record("temporary", {"/etc/passwd"}),
                        "file temporaneo non valido"},
        HostileUndoNote{"ARelativeTemporary",
                        record("operation", {"1"}) + record("temporary", {"in/.luce.txt.brivo-tmp"}),
                        "file temporaneo non valido"},
        HostileUndoNote{"AnIdPastTheArchive", record("operation", {"1"}) + record("done", {"9223372036854775808"}),
                        "documento non valido"},
        HostileUndoNote{"AnUnknownKey", record("operation", {"1"}) + record("delete", {"/"}),
                        "chiave sconosciuta «delete»"},
        HostileUndoNote{"MoreDocumentsThanAnOperationHolds",
                        [] {
                            std::string bytes = record("operation", {"1"});
                            for (int id = 1; id <= 201; ++id) bytes += record("done", {std::to_string(id)});
                            return bytes;
                        }(),
                        "troppi documenti"}),
    [](const auto& info) { return std::string(info.param.what); });

// A note naming documents it never touched retires nothing whose copy is still there.
TEST(InterruptedUndo, ADocumentIsRetiredOnlyWhenItsCopyIsGone) {
    MovedBatch batch;
    write(batch.data / kUndoJournalName,
          record("operation", {std::to_string(batch.operation)}) + record("done", {"1"}) + record("done", {"2"}) +
              record("removing", {"3"}));
    fs::remove(batch.destination / "gas.txt");  // the undo had taken it
    batch.start();
    auto store = batch.open();
    const auto request = batch.live_request(*store);
    ASSERT_TRUE(request);
    std::vector<std::string> live;
    for (const auto& file : request->files) live.push_back(file.copy_name);
    EXPECT_EQ(live, (std::vector<std::string>{"luce.txt", "acqua.txt"}));
}

// The undo's operation is found by its id, whatever was recorded since: a tidy-up
// confirmed after it does not keep the archive from hearing what the undo did.
TEST(InterruptedUndo, TheOperationIsFoundByItsIdWhateverCameAfter) {
    MovedBatch batch;
    write(batch.data / kUndoJournalName,
          record("operation", {std::to_string(batch.operation)}) + record("removing", {"2"}));
    fs::remove(batch.destination / "gas.txt");  // the undo had taken it
    {
        auto store = batch.open();
        store::TidyupRecord later;
        later.category = settings::Category::Altro;
        later.dest_dir = batch.dir / "Altro";
        later.machine = kMachine;
        later.today = kToday;
        store::TidyupFile file;
        file.dest_name = "altro.txt";
        file.sha256 = std::string(64, 'a');
        later.files.push_back(file);
        ASSERT_TRUE(store::record_tidyup_task(*store, later).has_value());
    }
    batch.start();
    RawDb db(batch.dir / "brivo.db");
    EXPECT_EQ(db.column("SELECT dest_name FROM documents WHERE operation_id = 1 AND removed_at IS NULL ORDER BY id"),
              (std::vector<std::string>{"luce.txt", "acqua.txt"}));
    EXPECT_TRUE(fs::is_empty(batch.data));
}

// Without the archive the start takes the temporary files away but keeps the note,
// which a later start with the archive follows; nothing it could tell is lost.
TEST(InterruptedUndo, WithoutTheArchiveTheNoteWaitsForAStartThatHasIt) {
    MovedBatch batch;
    write(batch.sources / ".gas.txt.brivo-tmp", "metà");
    write(batch.data / kUndoJournalName,
          record("operation", {std::to_string(batch.operation)}) +
              record("temporary", {(batch.sources / ".gas.txt.brivo-tmp").string()}) + record("removing", {"3"}));
    fs::remove(batch.destination / "acqua.txt");
    for (int start = 0; start < 3; ++start) {
        batch.start(false);
        EXPECT_FALSE(fs::exists(batch.sources / ".gas.txt.brivo-tmp"));
        EXPECT_TRUE(fs::exists(batch.data / "undo-in-progress")) << "kept, never set aside";
    }
    batch.start();
    RawDb db(batch.dir / "brivo.db");
    EXPECT_EQ(db.column("SELECT dest_name FROM documents WHERE removed_at IS NULL ORDER BY id"),
              (std::vector<std::string>{"luce.txt", "gas.txt"}));
    EXPECT_TRUE(fs::is_empty(batch.data));
}

// An undo cut short after its first file, by a quit or a kill: the next start tells
// how many files were put back of how many, once, in a start killed before the pet
// spoke as well.
TEST(InterruptedUndo, AnUndoCutShortIsToldOnceWithHowManyFilesOfHowManyAreBack) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "stopped by a quit");
        MovedBatch batch;
        const fs::path first_copy = batch.destination / "luce.txt";
        if (killed) {
            // Killed at its next step once the first copy is gone: the note's "done".
            ASSERT_FALSE(completes_unless_killed(
                [&first_copy, gone = false](const fileops::Call& call) mutable {
                    if (gone) return call.op == fileops::Op::Write;
                    gone = call.op == fileops::Op::Unlink && call.path == first_copy.string();
                    return false;
                },
                [&] { batch.undo_work(nullptr); }));
        } else {
            std::atomic<bool> stop{false};
            fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
                if (call.op == fileops::Op::Unlink && call.path == first_copy.string()) stop.store(true);
            }});
            batch.undo_work(&stop);
        }
        ASSERT_FALSE(fs::exists(first_copy));
        ASSERT_TRUE(fs::exists(batch.destination / "gas.txt"));
        // A start that dies before the pet speaks leaves the line to the next.
        batch.start();
        batch.start();
        ScopedUiLanguage italian(UiLanguage::Italian);
        EXPECT_EQ(batch.told(), std::vector<std::string>{"L'annullamento del riordino in Bollette si era interrotto: "
                                                         "avevo rimesso a posto 1 file su 3. Il resto puoi annullarlo "
                                                         "dal menu."});
        EXPECT_TRUE(batch.told().empty()) << "told once";
        batch.start();
        EXPECT_TRUE(batch.told().empty()) << "a later start tells it no more";
    }
}

// The line of an undo cut short, in both languages, as the archive keeps it.
TEST(InterruptedUndo, TheLineOfAnUndoCutShortSaysWhatItDidOfHowMany) {
    const fs::path folder = "/home/a/Desktop/Riordino/Bollette";
    struct Line {
        bool move;
        std::size_t undone, total;
        const char* italian;
        const char* english;
    };
    const Line lines[] = {
        {true, 4, 12,
         "L'annullamento del riordino in Bollette si era interrotto: avevo rimesso a posto 4 file su 12. Il resto puoi "
         "annullarlo dal menu.",
         "Undoing the tidy-up in Bollette was interrupted: I had put back 4 of 12 files. You can undo the rest from "
         "the menu."},
        {false, 1, 2,
         "L'annullamento del riordino in Bollette si era interrotto: avevo tolto 1 copia su 2. Il resto puoi "
         "annullarlo dal menu.",
         "Undoing the tidy-up in Bollette was interrupted: I had removed 1 of 2 copies. You can undo the rest from "
         "the menu."},
        {false, 3, 5,
         "L'annullamento del riordino in Bollette si era interrotto: avevo tolto 3 copie su 5. Il resto puoi "
         "annullarlo dal menu.",
         "Undoing the tidy-up in Bollette was interrupted: I had removed 3 of 5 copies. You can undo the rest from "
         "the menu."},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.english);
        const auto notice = stopped_undo_notice(7, line.move, folder, line.undone, line.total);
        ASSERT_TRUE(notice);
        const auto kept = decode_stop_notice(encode_stop_notice(*notice));
        ASSERT_TRUE(kept);
        {
            ScopedUiLanguage italian(UiLanguage::Italian);
            EXPECT_EQ(stop_notice_line(*kept), line.italian);
        }
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(stop_notice_line(*kept), line.english);
    }
    // Nothing done, or nothing left: the history says it all.
    EXPECT_FALSE(stopped_undo_notice(7, true, folder, 0, 3));
    EXPECT_FALSE(stopped_undo_notice(7, false, folder, 3, 3));
}

}  // namespace
}  // namespace brivo::tidy
