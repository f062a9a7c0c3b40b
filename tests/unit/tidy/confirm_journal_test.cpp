// The note a confirmation keeps while it copies, and the start that finishes the
// job after a kill: what was placed goes on record once, as a copy; the temporary
// files and the truly empty folders the copy made go; nothing of the user's is
// touched; and a note that makes no sense is set aside, at a cost linear in its size.
#include "tidy/confirm_journal.h"
#include "tidy/confirm_work.h"
#include "tidy/interrupted_work.h"
#include "tidy/stop_notices.h"

#include "desktop/linux/linux_platform.h"
#include "store/history.h"
#include "support/killed_child.h"
#include "support/log_recorder.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "note_fixture.h"
#include "unit/store/archive_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brivo::tidy {
namespace {

namespace fs = std::filesystem;
using brivo::testing::completes_unless_killed;
using brivo::testing::completes_when_killed_at;
using brivo::testing::LogRecorder;
using brivo::testing::RawDb;
using brivo::testing::TempDir;
using namespace brivo::tidy::testing;

// Three documents dropped from "in" and confirmed into Desktop/Riordino/Bollette,
// which does not exist yet; the archive beside them.
struct Batch {
    TempDir dir{scratch()};
    fs::path data = dir / "data";
    fs::path desktop = dir / "Desktop";
    fs::path destination = desktop / "Riordino" / "Bollette";
    std::vector<organizer::CopyRequest> requests;
    std::vector<store::TidyupFile> described;
    std::map<std::string, std::string> originals;

    Batch() {
        fs::create_directories(data);
        fs::create_directories(desktop);
        for (const auto& [name, bytes] : kThreeDocuments) {
            write(dir / "in" / name, bytes);
            originals[name] = bytes;
            requests.push_back({dir / "in" / name, std::string("Bolletta ") + name});
            store::TidyupFile file;
            file.source_path = dir / "in" / name;
            file.category = settings::Category::Fatture;
            file.summary = std::string("Bolletta: ") + name;
            file.sender = "Acme Energia";
            file.amount_cents = 8250;
            file.deadlines.push_back({"2027-01-15", "Pagare la bolletta"});
            described.push_back(file);
        }
    }

    // The confirmation's copy with its note and its record, as the program runs them.
    void copy() const { confirm_for_test(dir / "brivo.db", data, requests, described, destination, false); }
    // A start: the notes followed, then what the pet tells.
    std::vector<std::string> start(std::vector<fs::path> kept = {}) const {
        recover(std::move(kept));
        return tell();
    }
    void recover(std::vector<fs::path> kept = {}) const {
        auto store = brivo::testing::open_test_store(dir / "brivo.db");
        RecoveryPlace place;
        place.store = store.get();
        place.machine = kMachine;
        place.today = kToday;
        place.kept_folders = kept.empty() ? std::vector<fs::path>{dir.path(), desktop} : kept;
        recover_interrupted_work(desktop::linux_platform(), data, place);
    }
    std::vector<std::string> tell() const {
        auto store = brivo::testing::open_test_store(dir / "brivo.db");
        std::vector<std::string> told;
        tell_stop_notices(*store, [&](const std::string& line) { told.push_back(line); });
        return told;
    }
    std::vector<std::string> recorded_names() const {
        if (!fs::exists(dir / "brivo.db")) return {};
        RawDb db(dir / "brivo.db");
        return db.column("SELECT dest_name FROM documents ORDER BY id");
    }
    std::int64_t operations() const {
        if (!fs::exists(dir / "brivo.db")) return 0;
        RawDb db(dir / "brivo.db");
        return db.integer("SELECT count(*) FROM operations");
    }
};

// What every start after a kill must leave: the originals as they were, each file
// the copy left visible a whole copy and on record once, no temporary file, no
// note, and nothing of the copy's folders when nothing was placed.
void expect_finished(const Batch& batch) {
    EXPECT_EQ(files_under(batch.dir / "in"), batch.originals);
    const auto placed = files_under(batch.desktop);
    std::vector<std::string> visible;
    for (const auto& [name, bytes] : placed) {
        EXPECT_FALSE(name.ends_with(".brivo-tmp")) << name << " was left";
        EXPECT_TRUE(std::any_of(batch.originals.begin(), batch.originals.end(),
                                [&](const auto& original) { return original.second == bytes; }))
            << name << " is not a whole copy";
        visible.push_back(fs::path(name).filename());
    }
    std::vector<std::string> recorded = batch.recorded_names();
    std::sort(visible.begin(), visible.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, visible) << "each file placed is on record, once";
    EXPECT_LE(batch.operations(), 1);
    if (placed.empty()) {
        EXPECT_FALSE(fs::exists(batch.desktop / "Riordino"));
    }
    EXPECT_TRUE(fs::is_directory(batch.desktop));
    for (const auto& entry : fs::directory_iterator(batch.data))
        EXPECT_FALSE(entry.path().filename().string().starts_with("tidy-in-progress")) << entry.path();
}

TEST(InterruptedConfirm, ACopyKilledAnywhereIsFinishedByTheNextStart) {
    std::uint64_t n = 1;
    for (; n < kMaxCalls; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n));
        Batch batch;
        if (completes_when_killed_at(n, [&] { batch.copy(); })) break;
        batch.start();
        expect_finished(batch);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, kMaxCalls) << "the copy never completed";
    EXPECT_GT(n, 40u) << "the hook should have interrupted many steps";
}

// The start's own clean-up killed at any step, then another start: one record,
// never two, never half of one.
TEST(InterruptedConfirm, AStartKilledAnywhereInItsCleanUpLeavesTheNextToFinishIt) {
    std::uint64_t n = 1;
    for (; n < kMaxCalls; ++n) {
        SCOPED_TRACE("start killed before call " + std::to_string(n));
        Batch batch;
        // The copy killed as it creates the third file's temporary file.
        ASSERT_FALSE(completes_unless_killed(
            [creates = 0](const fileops::Call& call) mutable {
                return call.op == fileops::Op::Create && call.path.ends_with(".brivo-tmp") && ++creates == 3;
            },
            [&] { batch.copy(); }));
        if (completes_when_killed_at(n, [&] { batch.start(); })) break;
        batch.start();
        expect_finished(batch);
        EXPECT_EQ(batch.recorded_names(), (std::vector<std::string>{"Bolletta luce.txt", "Bolletta gas.txt"}));
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, kMaxCalls) << "the clean-up never completed";
}

TEST(InterruptedConfirm, WhatWasPlacedIsRecordedAsACopyWithItsDescriptionAndToldOnce) {
    Batch batch;
    // The copy killed as it creates a temporary file: the second.
    ASSERT_FALSE(completes_unless_killed(
        [creates = 0](const fileops::Call& call) mutable {
            return call.op == fileops::Op::Create && call.path.ends_with(".brivo-tmp") && ++creates == 2;
        },
        [&] { batch.copy(); }));

    std::vector<std::string> told;
    {
        ScopedUiLanguage italian(UiLanguage::Italian);
        told = batch.start();
    }
    EXPECT_EQ(told, std::vector<std::string>{
                        "Il riordino in Bollette si era interrotto: avevo copiato 1 file su 3. Puoi annullarlo dal menu."});
    {
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(stop_notice_line(StopNotice{StopNotice::Kind::Copied, batch.destination, 1, 3, 0, {}}),
                  "The tidy-up in Bollette was interrupted: I had copied 1 of 3 files. You can undo it from the menu.");
    }
    RawDb db(batch.dir / "brivo.db");
    EXPECT_EQ(db.text("SELECT kind || ' ' || category || ' ' || created_dir || ' ' || machine FROM operations"),
              std::string("copy fatture 2 ") + kMachine);
    EXPECT_EQ(db.text("SELECT dest_name || '|' || summary || '|' || sender || '|' || amount_cents FROM documents"),
              "Bolletta luce.txt|Bolletta: luce.txt|Acme Energia|8250");
    EXPECT_EQ(db.column("SELECT text FROM reminders"), std::vector<std::string>{"Pagare la bolletta"});
    EXPECT_EQ(files_under(batch.destination),
              (std::map<std::string, std::string>{{"Bolletta luce.txt", batch.originals["luce.txt"]}}));
    EXPECT_TRUE(batch.start().empty()) << "told once, and the note went with the clean-up";
}

// A move killed while it copies has moved nothing: what was placed is on record as
// a copy and every original is where it was. The start's line says so and how to
// finish the move, and the history marks the tidy-up; a copy says what it always
// said.
TEST(InterruptedConfirm, AMoveKilledWhileItCopiesIsToldAsOneThatMovedNothing) {
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move ? "move" : "copy");
        Batch batch;
        ASSERT_FALSE(completes_unless_killed(
            [creates = 0](const fileops::Call& call) mutable {
                return call.op == fileops::Op::Create && call.path.ends_with(".brivo-tmp") && ++creates == 3;
            },
            [&] { confirm_for_test(batch.dir / "brivo.db", batch.data, batch.requests, batch.described,
                                   batch.destination, move); }));
        batch.recover();
        EXPECT_EQ(files_under(batch.dir / "in"), batch.originals);
        const auto listed = store::list_operations_task(*brivo::testing::open_test_store(batch.dir / "brivo.db"), 50);
        ASSERT_TRUE(listed.has_value());
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ((*listed)[0].kind, store::OperationKind::Copy);
        EXPECT_EQ((*listed)[0].stopped_move_planned, move ? std::optional<std::uint64_t>(3) : std::nullopt);
        {
            ScopedUiLanguage italian(UiLanguage::Italian);
            EXPECT_EQ(batch.tell(),
                      std::vector<std::string>{
                          move ? "Il riordino in Bollette si era interrotto mentre copiavo: avevo copiato 2 file su 3, "
                                 "ma gli originali sono ancora tutti dov'erano. Per finire, annullalo dal menu e "
                                 "riordina di nuovo i file."
                               : "Il riordino in Bollette si era interrotto: avevo copiato 2 file su 3. Puoi annullarlo "
                                 "dal menu."});
        }
    }
    ScopedUiLanguage english(UiLanguage::English);
    StopNotice notice{StopNotice::Kind::Copied, "/home/anna/Desktop/Bollette", 2, 5, 0, 7, true};
    EXPECT_EQ(stop_notice_line(notice),
              "The tidy-up in Bollette was interrupted while I was copying: I had copied 2 of 5 files, but the "
              "originals are all still where they were. To finish, undo it from the menu and tidy up the files again.");
    EXPECT_EQ(stop_notice_line(*decode_stop_notice(encode_stop_notice(notice))), stop_notice_line(notice));
    // A notice kept before notices knew the mode reads as a copy's.
    EXPECT_EQ(stop_notice_line(*decode_stop_notice(
                  R"({"kind":"copied","folder":"/home/anna/Desktop/Bollette","copied":2,"total":5,"left":0,"operation":7})")),
              "The tidy-up in Bollette was interrupted: I had copied 2 of 5 files. You can undo it from the menu.");
}

// The start's line speaks of a tidy-up in the archive: once that was undone, or
// cleared from the history (its number perhaps given to another tidy-up since),
// the line is not said, and the notice goes all the same.
TEST(InterruptedConfirm, TheLineIsNotSaidOnceItsTidyUpIsNoLongerInTheHistory) {
    const struct {
        const char* meanwhile;
        const char* sql;
    } cases[] = {
        {"undone", "UPDATE operations SET undone_at = datetime('now')"},
        {"cleared", "DELETE FROM documents; DELETE FROM operations"},
        {"cleared, its number taken by a tidy-up elsewhere",
         "UPDATE operations SET dest_dir = dest_dir || '/altrove'"},
    };
    for (const auto& [meanwhile, sql] : cases) {
        SCOPED_TRACE(meanwhile);
        Batch batch;
        ASSERT_FALSE(completes_unless_killed(
            [creates = 0](const fileops::Call& call) mutable {
                return call.op == fileops::Op::Create && call.path.ends_with(".brivo-tmp") && ++creates == 2;
            },
            [&] { batch.copy(); }));
        batch.recover();
        RawDb(batch.dir / "brivo.db").exec(sql);
        EXPECT_EQ(batch.tell(), std::vector<std::string>{});
        EXPECT_EQ(RawDb(batch.dir / "brivo.db").integer("SELECT count(*) FROM meta WHERE key LIKE 'stop_notice:%'"), 0);
    }
}

// A file placed whose record the kill prevented goes on record at the start, known
// by its numbers; on a file system that numbers files anew at each mount (FAT,
// exFAT), by its size and SHA-256. A file of the same size with other bytes under
// the name is not the copy's and stays off the record.
TEST(InterruptedConfirm, AFilePlacedButNotRecordedIsKnownByItsNumbersOrItsDigest) {
    for (const char* disk : {"same numbers", "new numbers", "other bytes"}) {
        SCOPED_TRACE(disk);
        Batch batch;
        // Killed as the copy flushes the destination after placing the first file,
        // before the archive hears of it.
        ASSERT_FALSE(completes_unless_killed(
            [&, links = 0](const fileops::Call& call) mutable {
                if (call.op == fileops::Op::Link && call.target.starts_with(batch.destination.string())) ++links;
                return links == 1 && call.op == fileops::Op::Fsync && call.path == batch.destination.string();
            },
            [&] { batch.copy(); }));
        const fs::path placed = batch.destination / "Bolletta luce.txt";
        ASSERT_TRUE(fs::exists(placed));
        EXPECT_TRUE(batch.recorded_names().empty());
        if (std::string(disk) != "same numbers") {
            std::string bytes = brivo::testing::read_all(placed);
            if (std::string(disk) == "other bytes") bytes[0] = 'X';
            fs::remove(placed);
            write(placed, bytes);  // another inode, as after a remount
        }
        batch.start();
        if (std::string(disk) == "other bytes") {
            EXPECT_TRUE(batch.recorded_names().empty());
            EXPECT_TRUE(fs::exists(placed)) << "what is not the copy's stays";
        } else {
            EXPECT_EQ(batch.recorded_names(), std::vector<std::string>{"Bolletta luce.txt"});
        }
        EXPECT_TRUE(fs::is_empty(batch.data));
    }
}

// Without the archive, or with one that refuses the record, the note waits: the
// start takes the temporary files away but keeps the note until a start whose
// archive takes the record, so nothing placed stays off the record for good.
TEST(InterruptedConfirm, WithoutTheArchiveTheNoteWaitsForAStartThatHasIt) {
    const auto note_is_kept = [](const Batch& batch) {
        return fs::exists(batch.data / kConfirmJournalName);
    };
    {
        SCOPED_TRACE("no archive at the start");
        Batch batch;
        ASSERT_FALSE(completes_unless_killed(
            [creates = 0](const fileops::Call& call) mutable {
                return call.op == fileops::Op::Create && call.path.ends_with(".brivo-tmp") && ++creates == 2;
            },
            [&] { batch.copy(); }));
        fs::remove(batch.dir / "brivo.db");  // as if it could not be opened: the record of the first file is gone too
        RecoveryPlace without;
        without.machine = kMachine;
        without.today = kToday;
        without.kept_folders = {batch.dir.path(), batch.desktop};
        recover_interrupted_work(desktop::linux_platform(), batch.data, without);
        EXPECT_TRUE(note_is_kept(batch));
        EXPECT_EQ(files_under(batch.destination),
                  (std::map<std::string, std::string>{{"Bolletta luce.txt", batch.originals["luce.txt"]}}))
            << "the temporary went, the file placed stays";
        EXPECT_EQ(batch.start().size(), 1u);
        EXPECT_EQ(batch.recorded_names(), std::vector<std::string>{"Bolletta luce.txt"});
        expect_finished(batch);
    }
    {
        SCOPED_TRACE("an archive that refuses the record");
        Batch batch;
        brivo::testing::open_test_store(batch.dir / "brivo.db");
        RawDb(batch.dir / "brivo.db")
            .exec("CREATE TRIGGER refuse BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'disco rotto'); END;");
        const ConfirmDone done = [&] {
            LogRecorder quiet;
            return confirm_for_test(batch.dir / "brivo.db", batch.data, batch.requests, batch.described,
                                    batch.destination, false);
        }();
        EXPECT_FALSE(done.recorded);
        EXPECT_TRUE(note_is_kept(batch)) << "the archive was not told";
        batch.start();
        EXPECT_TRUE(note_is_kept(batch)) << "nor at this start";
        EXPECT_TRUE(batch.recorded_names().empty());
        RawDb(batch.dir / "brivo.db").exec("DROP TRIGGER refuse;");
        batch.start();
        EXPECT_EQ(batch.recorded_names().size(), 3u);
        expect_finished(batch);
    }
}

// A kill after the record was written but before the note went: already on record.
TEST(InterruptedConfirm, ATidyUpAlreadyOnRecordIsNotRecordedAgain) {
    Batch batch;
    ASSERT_FALSE(completes_unless_killed(
        [](const fileops::Call& call) {
            return call.op == fileops::Op::Unlink && call.path.ends_with(kConfirmJournalName);
        },
        [&] { batch.copy(); }));
    EXPECT_EQ(batch.recorded_names().size(), 3u);
    EXPECT_EQ(batch.start().size(), 1u);
    EXPECT_EQ(batch.operations(), 1);
    EXPECT_EQ(batch.recorded_names().size(), 3u);
    EXPECT_TRUE(fs::is_empty(batch.data));
}

// A note whose tidy-up the user cleared from the history before the next start:
// the start records nothing, under no operation, and tells nothing; the files the
// copy placed stay where they are, every original stays too (the move phase is
// not finished: no archive could undo it), and the note and its temporary go.
TEST(InterruptedConfirm, ANoteWhoseTidyUpWasClearedRecordsNothingAndLeavesEveryFile) {
    const struct {
        const char* name;
        bool move;
        std::function<bool(const Batch&, const fileops::Call&, int&)> kill_before;
        std::size_t placed;
    } cases[] = {
        {"copy, the second file under way", false,
         [](const Batch&, const fileops::Call& call, int& seen) {
             return call.op == fileops::Op::Create && call.path.ends_with(".brivo-tmp") && ++seen == 2;
         },
         1},
        {"move phase begun", true,
         [](const Batch& batch, const fileops::Call& call, int&) {
             return call.op == fileops::Op::Unlink && call.path.starts_with((batch.dir / "in").string() + "/");
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch;
        int seen = 0;
        ASSERT_FALSE(completes_unless_killed([&](const fileops::Call& call) { return c.kill_before(batch, call, seen); },
                                             [&] {
                                                 confirm_for_test(batch.dir / "brivo.db", batch.data, batch.requests,
                                                                  batch.described, batch.destination, c.move);
                                             }));
        ASSERT_EQ(batch.operations(), 1);
        ASSERT_TRUE(store::clear_history_task(*brivo::testing::open_test_store(batch.dir / "brivo.db")));

        EXPECT_TRUE(batch.start().empty());
        EXPECT_EQ(batch.operations(), 0);
        EXPECT_TRUE(batch.recorded_names().empty());
        EXPECT_EQ(files_under(batch.dir / "in"), batch.originals);
        EXPECT_EQ(files_under(batch.destination).size(), c.placed);
        for (const auto& [name, bytes] : files_under(batch.destination))
            EXPECT_TRUE(std::any_of(batch.originals.begin(), batch.originals.end(),
                                    [&](const auto& original) { return original.second == bytes; }))
                << name << " is a whole copy";
        EXPECT_TRUE(fs::is_empty(batch.data));
        EXPECT_EQ(RawDb(batch.dir / "brivo.db").integer("SELECT count(*) FROM meta WHERE key LIKE 'tidy_note:%'"), 0);
    }
}

// Each file of a batch costs the note the same: one appended record and one flush
// before its temporary file, one of each before its name. Nothing is rewritten,
// so the hundredth file costs what the first did.
TEST(ConfirmJournalCost, IsTheSameForEachFileOfABatch) {
    const auto note_calls = [](std::size_t files) {
        TempDir dir{scratch()};
        std::vector<organizer::CopyRequest> requests;
        for (std::size_t i = 0; i < files; ++i) {
            write(dir / "in" / (std::to_string(i) + ".txt"), "documento " + std::to_string(i));
            requests.push_back({dir / "in" / (std::to_string(i) + ".txt"), std::to_string(i) + ".txt"});
        }
        fs::create_directories(dir / "data");
        fileops::ScopedFaults faults({.log_calls = true});
        ConfirmJournal journal(dir / "data", dir / "Desktop" / "Bollette", settings::Category::Altro, {});
        organizer::copy_batch(desktop::linux_platform(), requests, dir / "Desktop" / "Bollette", journal.watch(nullptr));
        std::map<fileops::Op, std::size_t> calls;
        for (const fileops::Call& call : faults.calls())
            if (call.path.starts_with((dir / "data").string())) ++calls[call.op];
        return calls;
    };
    const auto few = note_calls(4), many = note_calls(40);
    for (const fileops::Op op : {fileops::Op::Write, fileops::Op::Fsync}) {
        SCOPED_TRACE(std::string(fileops::op_name(op)));
        EXPECT_EQ(many.at(op) - few.at(op), 2u * 36u) << "two per file";
    }
    for (const auto& [op, count] : many) {
        if (op != fileops::Op::Write && op != fileops::Op::Fsync) {
            EXPECT_EQ(count, few.at(op)) << fileops::op_name(op) << " once per batch, whatever its size";
        }
    }
}

// The whole confirmation, each file recorded as soon as it is placed: per file, the
// note's two records and two flushes, the copy's bytes and its flush, the flush of
// the folder that holds its name (and one durable transaction of the archive, which
// does not go through the file seam): the same for the fortieth file as the fourth.
TEST(ConfirmJournalCost, TheWholeConfirmationCostsTheSameForEachFile) {
    const auto calls_of = [](std::size_t files) {
        Batch batch;
        batch.requests.clear();
        batch.described.clear();
        for (std::size_t i = 0; i < files; ++i) {
            const fs::path source = batch.dir / "in" / ("f" + std::to_string(i) + ".txt");
            write(source, "documento " + std::to_string(i));
            batch.requests.push_back({source, "F" + std::to_string(i) + ".txt"});
        }
        fileops::ScopedFaults faults({.log_calls = true});
        batch.copy();
        std::map<fileops::Op, std::size_t> calls;
        for (const fileops::Call& call : faults.calls()) ++calls[call.op];
        EXPECT_EQ(batch.recorded_names().size(), files);
        return calls;
    };
    const auto few = calls_of(4), many = calls_of(40);
    EXPECT_EQ(many.at(fileops::Op::Fsync) - few.at(fileops::Op::Fsync), 4u * 36u) << "four flushes per file";
    EXPECT_EQ(many.at(fileops::Op::Write) - few.at(fileops::Op::Write), 3u * 36u) << "three writes per file";
}

// The note the start reads, with one step of a killed copy: the folders made, and
// the first temporary file begun in them.
std::string killed_note(const Batch& batch, std::uint32_t levels, const std::string& temporary) {
    ConfirmJournal journal(batch.data, batch.destination, settings::Category::Fatture, batch.described);
    const organizer::CopyWatch watch = journal.watch(nullptr);
    watch.making_folders(levels);
    watch.making_temporary(temporary);
    return brivo::testing::read_all(batch.data / kConfirmJournalName);
}

struct LeftState {
    const char* what;
    std::function<void(const Batch& batch)> left;  // what the disk holds at the start
    std::vector<std::string> remaining;           // under Desktop afterwards
    std::string logged;                           // after the destination
};

void PrintTo(const LeftState& state, std::ostream* out) { *out << state.what; }

class KilledCopies : public ::testing::TestWithParam<LeftState> {};

TEST_P(KilledCopies, OnlyWhatTheCopyBeganGoes) {
    Batch batch;
    const std::string note = killed_note(batch, 2, ".Luce.pdf.brivo-tmp");
    write(batch.data / kConfirmJournalName, note);
    GetParam().left(batch);

    LogRecorder log;
    EXPECT_TRUE(batch.start().empty());

    std::vector<std::string> remaining;
    for (const auto& entry : fs::recursive_directory_iterator(batch.desktop))
        remaining.push_back(entry.path().lexically_relative(batch.desktop).string());
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(remaining, GetParam().remaining);
    EXPECT_EQ(log.messages(LogLevel::Info, "brivo_lib::commands"),
              std::vector<std::string>{"riordino interrotto in " + batch.destination.string() + ": " + GetParam().logged});
    EXPECT_FALSE(fs::exists(batch.data / kConfirmJournalName));
}

INSTANTIATE_TEST_SUITE_P(
    States, KilledCopies,
    ::testing::Values(
        LeftState{"MidCopy", [](const Batch& b) { write(b.destination / ".Luce.pdf.brivo-tmp", "metà"); }, {},
                  "rimossi 1 file temporanei e 2 cartelle vuote"},
        LeftState{"BeforeTheDeepestFolder", [](const Batch& b) { fs::create_directories(b.destination.parent_path()); },
                  {}, "rimossi 0 file temporanei e 1 cartelle vuote"},
        // The folder keeps what the user or a finished copy put there.
        LeftState{"BesideOtherFiles",
                  [](const Batch& b) {
                      write(b.destination / ".Luce.pdf.brivo-tmp", "metà");
                      write(b.destination / "Gas.pdf", "intero");
                      write(b.destination / ".Altro.pdf.brivo-tmp", "non di questo riordino");
                  },
                  {"Riordino", "Riordino/Bollette", "Riordino/Bollette/.Altro.pdf.brivo-tmp", "Riordino/Bollette/Gas.pdf"},
                  "rimossi 1 file temporanei e 0 cartelle vuote"},
        // At start only a folder holding nothing at all goes: clutter is somebody's too.
        LeftState{"BesideClutter",
                  [](const Batch& b) {
                      write(b.destination / ".Luce.pdf.brivo-tmp", "metà");
                      write(b.destination / "desktop.ini", "[.ShellClassInfo]");
                      write(b.destination.parent_path() / "Thumbs.db", "miniature");
                  },
                  {"Riordino", "Riordino/Bollette", "Riordino/Bollette/desktop.ini", "Riordino/Thumbs.db"},
                  "rimossi 1 file temporanei e 0 cartelle vuote"},
        // A name of the temporary form that is no longer a file is not followed.
        LeftState{"ALinkUnderTheName",
                  [](const Batch& b) {
                      write(b.desktop / "mio.pdf", "dell'utente");
                      fs::create_directories(b.destination);
                      fs::create_symlink("../../mio.pdf", b.destination / ".Luce.pdf.brivo-tmp");
                  },
                  {"Riordino", "Riordino/Bollette", "Riordino/Bollette/.Luce.pdf.brivo-tmp", "mio.pdf"},
                  "rimossi 0 file temporanei e 0 cartelle vuote"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(InterruptedConfirm, WithoutANoteNothingIsTouchedOrLogged) {
    Batch batch;
    LogRecorder log;
    EXPECT_TRUE(batch.start().empty());
    for (const LogLevel level : {LogLevel::Error, LogLevel::Warn, LogLevel::Info})
        EXPECT_TRUE(log.messages(level, "brivo_lib::commands").empty());
    EXPECT_EQ(batch.operations(), 0);
}

// The processor time this thread has used.
double thread_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long peak_kilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string record_bytes(const std::string& key, std::initializer_list<std::string> values) {
    return encode_record(NoteRecord{key, values});
}

// A note's header, for one file to copy.
std::string header(const std::string& destination) {
    return record_bytes("id", {std::string(32, 'a')}) + record_bytes("destination", {destination}) +
           record_bytes("category", {"fatture"}) + record_bytes("file", {"/in/luce.txt", R"({"category":"fatture"})"});
}

struct HostileNote {
    const char* what;
    std::function<std::string(const Batch& batch)> bytes;
    const char* why;  // as the log says it; empty when the note is obeyed
};

void PrintTo(const HostileNote& note, std::ostream* out) { *out << note.what; }

class HostileNotes : public ::testing::TestWithParam<HostileNote> {};

// A note a bit flip or a stray edit made: never obeyed beyond what it can mean,
// at a cost bounded by its size, and set aside rather than tried at every start.
TEST_P(HostileNotes, AreSetAsideOrBoundedAndNeverHangAStart) {
    Batch batch;
    write(batch.desktop / "mio.txt", "dell'utente");
    fs::create_directories(batch.desktop / "vuota");
    fs::create_directories(batch.dir / "Documents");
    const std::string bytes = GetParam().bytes(batch);
    write(batch.data / kConfirmJournalName, bytes);

    LogRecorder log;
    const long peak_before = peak_kilobytes();
    const double before = thread_seconds();
    EXPECT_TRUE(batch.start({batch.dir.path(), batch.desktop, batch.dir / "Documents"}).empty());
    const double spent = thread_seconds() - before;
    EXPECT_LT(spent, 5.0 * brivo::testing::kSanitizerSlowdown) << "processor seconds";
    EXPECT_LT(peak_kilobytes() - peak_before, 256 * 1024) << "kilobytes more at the peak";

    EXPECT_EQ(brivo::testing::read_all(batch.desktop / "mio.txt"), "dell'utente");
    EXPECT_TRUE(fs::is_directory(batch.desktop / "vuota"));
    EXPECT_TRUE(fs::is_directory(batch.dir / "Documents")) << "a user folder is never removed";
    EXPECT_EQ(batch.recorded_names(), std::vector<std::string>{}) << "nothing of the user's goes on record";
    EXPECT_FALSE(fs::exists(batch.data / kConfirmJournalName));
    const auto warnings = log.messages(LogLevel::Warn, "brivo_lib::commands");
    for (const auto& line : log.lines())
        for (const char c : line.message)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << "a control byte in " << line.message;
    if (std::string(GetParam().why).empty()) {
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(GetParam().why), std::string::npos) << warnings[0];
        EXPECT_EQ(brivo::testing::read_all(batch.data / "tidy-in-progress.rovinato-1"), bytes) << "kept aside";
        EXPECT_EQ(batch.start().size(), 0u);
        EXPECT_TRUE(fs::exists(batch.data / "tidy-in-progress.rovinato-1")) << "and never obeyed";
    }
}

std::string deep_folder(const Batch& batch, int levels) {
    std::string path = batch.desktop.string();
    for (int i = 0; i < levels; ++i) path += "/a";
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Notes, HostileNotes,
    ::testing::Values(
        HostileNote{"HugeLevels",
                    [](const Batch& b) {
                        return header(b.destination.string()) + record_bytes("levels", {"4294967295"});
                    },
                    "livelli di cartelle non validi"},
        HostileNote{"MoreLevelsThanThePathHolds",
                    [](const Batch& b) {
                        return header(b.destination.string()) +
                               record_bytes("levels", {std::to_string(fs::path(b.destination).string().size())});
                    },
                    "livelli di cartelle non validi"},
        // Every level a deep folder holds, none of them there: walked once, linearly.
        HostileNote{"ThousandsOfComponents",
                    [](const Batch& b) { return header(deep_folder(b, 2000)) + record_bytes("levels", {"2000"}); }, ""},
        HostileNote{"APathLongerThanTheSystemAllows",
                    [](const Batch& b) { return header(deep_folder(b, 2100)); }, "cartella di destinazione non valida"},
        HostileNote{"ARelativeDestination", [](const Batch&) { return header("Desktop/Riordino"); },
                    "cartella di destinazione non valida"},
        HostileNote{"ANameNotOfTheTemporaryForm",
                    [](const Batch& b) { return header(b.destination.string()) + record_bytes("temporary", {"mio.txt"}); },
                    "nome temporaneo non valido"},
        HostileNote{"ANameThatClimbsOut",
                    [](const Batch& b) {
                        return header(b.destination.string()) + record_bytes("temporary", {"../../mio.txt.brivo-tmp"});
                    },
                    "nome temporaneo non valido"},
        HostileNote{"AMoveMarkAfterTheFiles",
                    [](const Batch& b) { return header(b.destination.string()) + record_bytes("move", {"1"}); },
                    "modo del riordino non valido"},
        HostileNote{"AMoveMarkOfAnotherValue",
                    [](const Batch& b) {
                        return record_bytes("id", {std::string(32, 'a')}) +
                               record_bytes("destination", {b.destination.string()}) + record_bytes("move", {"0"});
                    },
                    "modo del riordino non valido"},
        HostileNote{"AnUnknownKey",
                    [](const Batch& b) { return header(b.destination.string()) + record_bytes("remove", {"/"}); },
                    "chiave sconosciuta «remove»"},
        HostileNote{"NoHeader", [](const Batch&) { return record_bytes("levels", {"1"}); },
                    "livelli di cartelle non validi"},
        // One temporary file per file to copy, never more.
        HostileNote{"ManyTemporaryNames",
                    [](const Batch& b) {
                        std::string bytes = header(b.destination.string());
                        const std::string one = record_bytes("temporary", {".una-copia-qualunque.pdf.brivo-tmp"});
                        while (bytes.size() + one.size() <= kMaxNoteBytes) bytes += one;
                        return bytes;
                    },
                    "più file temporanei che file"},
        // As long as a note may be: each of the attempts at a name read, the last one kept.
        HostileNote{"ManyAttemptsAtAName",
                    [](const Batch& b) {
                        std::string bytes = header(b.destination.string()) +
                                            record_bytes("temporary", {".Luce.txt.brivo-tmp"});
                        const std::string one = record_bytes(
                            "placing", {"Luce.txt", "/in/luce.txt", std::string(64, 'b'), "12", "1", "1"});
                        while (bytes.size() + one.size() <= kMaxNoteBytes) bytes += one;
                        return bytes;
                    },
                    ""},
        // What a confirmation writes has its types: any other makes no sense.
        HostileNote{"AValueOfTheWrongType",
                    [](const Batch& b) {
                        return record_bytes("id", {std::string(32, 'a')}) +
                               record_bytes("destination", {b.destination.string()}) +
                               record_bytes("category", {"fatture"}) +
                               record_bytes("file", {"/in/luce.txt", R"({"category":5})"});
                    },
                    "descrizione di un file non valida"},
        // The user's own empty folders inside Documents: the note may take those it
        // says the copy made, never Documents nor anything above it.
        HostileNote{"LevelsUpToAUserFolder",
                    [](const Batch& b) {
                        fs::create_directories(b.dir / "Documents" / "Progetti" / "2025");
                        return header((b.dir / "Documents" / "Progetti" / "2025").string()) +
                               record_bytes("levels", {"4"});
                    },
                    ""},
        // A placed file must lie in the destination the note names: ".." leads out.
        HostileNote{"ADestinationThatClimbsOut",
                    [](const Batch& b) {
                        const std::string climbing = (b.desktop / "Riordino" / ".." / "..").string();
                        const std::string bytes =
                            header(climbing) + record_bytes("temporary", {".mio.txt.brivo-tmp"});
                        struct stat info {};
                        ::stat((b.desktop / "mio.txt").c_str(), &info);
                        return bytes + record_bytes("placing", {"mio.txt", "/in/luce.txt", std::string(64, 'b'), "12",
                                                                std::to_string(info.st_dev),
                                                                std::to_string(info.st_ino)});
                    },
                    "cartella di destinazione non valida"},
        HostileNote{"RandomBytes",
                    [](const Batch&) {
                        std::string bytes;
                        for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919 + 13) % 251 + 1));
                        bytes[0] = '\x1b';
                        bytes[1] = '\0';
                        return bytes;
                    },
                    "chiave sconosciuta «\\x1b»"},
        HostileNote{"LongerThanANoteMayBe",
                    [](const Batch& b) {
                        return header(b.destination.string()) + std::string(kMaxNoteBytes, 'x');
                    },
                    "troppo lunga ("}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace brivo::tidy
