// The notes a confirmation and an undo keep while they change the disk: how they
// grow, how a start takes them, and what it refuses to take.
#include "tidy/work_note.h"

#include "tidy/confirm_note.h"
#include "tidy/interrupted_work.h"
#include "tidy/undo_journal.h"

#include "common/fileops.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace brivo::tidy {
namespace {

namespace fs = std::filesystem;
using brivo::testing::LogRecorder;
using brivo::testing::read_all;
using brivo::testing::TempDir;

constexpr NoteKey kKeys[] = {{"id", 1}, {"pair", 2}, {"none", 0}};

std::string bytes_of(std::initializer_list<NoteRecord> records) {
    std::string bytes;
    for (const NoteRecord& record : records) bytes += encode_record(record);
    return bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The records a note holds, as the reader hears them.
std::expected<std::vector<NoteRecord>, std::string> records_of(std::string_view bytes) {
    std::vector<NoteRecord> records;
    auto read = parse_note(bytes, kKeys, [&](const NoteRecordView& record) -> std::expected<void, std::string> {
        records.push_back({std::string(record.key), {record.values.begin(), record.values.end()}});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return records;
}

TEST(NoteRecords, ReadBackAsWrittenAndARecordCutShortIsDropped) {
    const std::string whole = bytes_of({{"id", {"7"}}, {"pair", {"a", ""}}, {"none", {}}, {"pair", {"b", "c"}}});
    const auto read = records_of(whole);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->size(), 4u);
    EXPECT_EQ((*read)[1].values, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ((*read)[3].values, (std::vector<std::string>{"b", "c"}));

    // A kill can end the note anywhere inside its last record.
    for (std::size_t cut = whole.size() - 4; cut < whole.size(); ++cut) {
        const auto torn = records_of(std::string_view(whole).substr(0, cut));
        ASSERT_TRUE(torn.has_value()) << cut;
        EXPECT_EQ(torn->size(), 3u) << cut;
    }
    EXPECT_EQ(records_of(bytes_of({{"id", {"7"}}, {"other", {}}})).error(), "chiave sconosciuta «other»");
    EXPECT_TRUE(records_of("").value().empty());
    // The reader's refusal ends the reading.
    std::size_t heard = 0;
    const auto refused = parse_note(whole, kKeys, [&](const NoteRecordView&) -> std::expected<void, std::string> {
        ++heard;
        return std::unexpected(std::string("no"));
    });
    EXPECT_EQ(refused.error(), "no");
    EXPECT_EQ(heard, 1u);
}

TEST(NoteChecks, NumbersPathsAndNamesTheSystemAccepts) {
    EXPECT_EQ(note_number("4294967295"), 4294967295u);
    for (const char* bad : {"", "-1", "1x", " 1", "99999999999999999999999"}) EXPECT_FALSE(note_number(bad)) << bad;
    EXPECT_TRUE(is_usable_absolute_path("/home/anna/Desktop/Bollette"));
    EXPECT_FALSE(is_usable_absolute_path("Desktop/Bollette"));
    EXPECT_FALSE(is_usable_absolute_path("/" + std::string(4096, 'a')));
    EXPECT_FALSE(is_usable_absolute_path("/a/" + std::string(256, 'b') + "/c"));
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "/a";
    EXPECT_TRUE(is_usable_absolute_path(deep));
    EXPECT_TRUE(is_usable_name(".Luce.pdf.brivo-tmp"));
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", std::string(256, 'x')})
        EXPECT_FALSE(is_usable_name(bad)) << bad;
}

// The note grows by one record per step: each file of a batch costs the same
// writes and flushes, the first as the last.
TEST(WorkNoteTest, EachStepAppendsOneRecordAndFlushesOnlyWhenAsked) {
    TempDir dir;
    const NoteRecord header[] = {{"id", {"1"}}};
    WorkNote note = WorkNote::begin(dir.path(), "note", header);
    ASSERT_TRUE(note.active());
    for (int records : {10, 100}) {
        fileops::ScopedFaults calls({.log_calls = true});
        for (int i = 0; i < records; ++i) {
            note.add({"pair", {"/a/very/long/path/of/a/file/" + std::to_string(i % 10), "x"}}, true);
            note.add({"id", {"2"}}, false);
        }
        const auto seen = calls.calls();
        const auto count = [&](fileops::Op op) {
            return std::count_if(seen.begin(), seen.end(), [op](const fileops::Call& c) { return c.op == op; });
        };
        EXPECT_EQ(count(fileops::Op::Write), 2 * records);
        EXPECT_EQ(count(fileops::Op::Fsync), records);
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(3 * records)) << "nothing is rewritten";
    }
    const auto read = records_of(read_all(dir / "note"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 1u + 2 * 110);
    note.end();
    EXPECT_TRUE(names_in(dir.path()).empty()) << "a run that ends takes its note away";
}

// A note left by a run that failed stays for the next start, byte for byte; a later
// run writes its own in the next free slot, until all nine are taken.
TEST(WorkNoteTest, NeverReplacesANoteAlreadyThereAndWithoutAFolderWritesNothing) {
    TempDir dir;
    write(dir / "note", "of another run");
    {
        const NoteRecord header[] = {{"id", {"2"}}};
        WorkNote failed = WorkNote::begin(dir.path(), "note", header);
        ASSERT_TRUE(failed.active());
    }  // left without end(): kept
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"note", "note-2"}));
    EXPECT_EQ(read_all(dir / "note"), "of another run");
    for (int n = 3; n <= 9; ++n) write(dir / ("note-" + std::to_string(n)), "kept");
    LogRecorder log;
    WorkNote note = WorkNote::begin(dir.path(), "note", {});
    EXPECT_FALSE(note.active());
    note.add({"id", {"1"}}, true);
    note.end();
    EXPECT_EQ(names_in(dir.path()).size(), 9u);
    EXPECT_EQ(log.messages(LogLevel::Warn, "brivo_lib::commands").size(), 1u);
    EXPECT_FALSE(WorkNote::begin({}, "note", {}).active());
}

TEST(LeftNotes, ANoteARunningBrivoHoldsIsLeftAlone) {
    TempDir dir;
    const NoteRecord header[] = {{"id", {"1"}}};
    WorkNote running = WorkNote::begin(dir.path(), "note", header);
    ASSERT_TRUE(running.active());
    LogRecorder log;
    EXPECT_TRUE(take_left_notes(dir.path(), "note").empty());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note"});
    EXPECT_EQ(log.messages(LogLevel::Info, "brivo_lib::commands"),
              std::vector<std::string>{"nota " + (dir / "note").string() + " in uso da un'altra Brivo aperta: non la tocco"});
}

// A clean-up stopped by a quit, a kill or a power cut is followed again by the next
// start, however often that happened; one that crashed the program is set aside.
TEST(LeftNotes, AreFollowedAgainAfterAnyStopAndSetAsideAfterACrash) {
    TempDir dir;
    write(dir / "note-2", bytes_of({{"id", {"1"}}}));
    write(dir / "note.cleanup-2", bytes_of({{"id", {"older"}}}));  // where an earlier build kept one
    for (int start = 0; start < 4; ++start) {
        auto taken = take_left_notes(dir.path(), "note");
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[0].path(), dir / "note.cleanup-2");
        EXPECT_EQ(taken[1].path(), dir / "note-2");
        EXPECT_EQ(taken[1].bytes(), bytes_of({{"id", {"1"}}}));
    }  // stopped before it finished
    const pid_t child = ::fork();
    if (child == 0) {
        auto taken = take_left_notes(dir.path(), "note");
        const FollowingNote following(taken[1]);
        std::abort();  // a clean-up that crashes
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) != 0);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"note-2.crashed", "note.cleanup-2"}));
    LogRecorder log;
    auto taken = take_left_notes(dir.path(), "note");
    ASSERT_EQ(taken.size(), 1u);
    taken[0].finish();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note-2.rovinato-1"});
    EXPECT_EQ(read_all(dir / "note-2.rovinato-1"), bytes_of({{"id", {"1"}}}));
    EXPECT_EQ(log.messages(LogLevel::Warn, "brivo_lib::commands"),
              std::vector<std::string>{"nota " + (dir / "note-2.crashed").string() +
                                       " messa da parte come note-2.rovinato-1: la sua pulizia ha fatto chiudere Brivo"});
}

// A link under a note's name is never followed, and set aside once, not warned
// about at every start.
TEST(LeftNotes, ALinkUnderANotesNameIsSetAsideOnce) {
    TempDir dir;
    write(dir / "elsewhere", bytes_of({{"id", {"1"}}}));
    fs::create_symlink(dir / "elsewhere", dir / "note");
    LogRecorder log;
    EXPECT_TRUE(take_left_notes(dir.path(), "note").empty());
    EXPECT_TRUE(take_left_notes(dir.path(), "note").empty());
    EXPECT_EQ(log.messages(LogLevel::Warn, "brivo_lib::commands").size(), 1u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"elsewhere", "note.rovinato-1"}));
    EXPECT_TRUE(fs::is_symlink(dir / "note.rovinato-1"));
}

// The note a start opened is taken only while its name is still that note: a
// running Brivo that ended it and began a new one under the same name in between
// keeps its new note untouched.
TEST(LeftNotes, ANoteReplacedAfterItWasOpenedIsNotTaken) {
    TempDir dir;
    write(dir / "note", bytes_of({{"id", {"old"}}}));
    bool replaced = false;
    fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
        if (replaced || call.op != fileops::Op::Fstat || !call.path.ends_with("note")) return;
        replaced = true;
        fs::remove(dir / "note");
        write(dir / "note", bytes_of({{"id", {"new"}}}));
    }});
    EXPECT_TRUE(take_left_notes(dir.path(), "note").empty());
    EXPECT_TRUE(replaced);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note"});
    EXPECT_EQ(read_all(dir / "note"), bytes_of({{"id", {"new"}}}));
}

// Set-up keeps work back only when a start has stopped work to finish: a note
// under its name, in any slot and at any stage, counts; a note already set aside
// and names that merely look alike do not. Nothing is opened or taken.
TEST(LeftNotes, AreSeenAtAGlanceWithoutBeingTaken) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool left;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"its own name", {"note"}, true},
        {"the last slot", {"note-9"}, true},
        {"a clean-up that crashed", {"note-3.crashed"}, true},
        {"where an earlier build kept it", {"note.cleanup"}, true},
        {"set aside already", {"note.rovinato-1", "note-2.rovinato-1"}, false},
        {"look-alikes", {"notes", "note-10", "note-2x", "other"}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& name : c.files) write(dir / name, bytes_of({{"id", {"1"}}}));
        EXPECT_EQ(left_notes_exist(dir.path(), "note"), c.left) << c.what;
        std::vector<std::string> expected = c.files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dir.path()), expected) << c.what;
    }
    TempDir dir;
    fs::create_symlink(dir / "elsewhere", dir / "note");
    EXPECT_TRUE(left_notes_exist(dir.path(), "note")) << "a link the clean-up sets aside";

    // The notes of the confirmation and of the undo.
    for (const std::string_view name : {kConfirmJournalName, kUndoJournalName}) {
        TempDir data;
        EXPECT_FALSE(interrupted_work_left(data.path()));
        write(data / (std::string(name) + "-2"), bytes_of({{"id", {"1"}}}));
        EXPECT_TRUE(interrupted_work_left(data.path())) << name;
    }
}

TEST(LeftNotes, ANoteTooLongToBeOneIsSetAsideUnread) {
    TempDir dir;
    {
        std::ofstream out(dir / "note", std::ios::binary);
        out.seekp(static_cast<std::streamoff>(kMaxNoteBytes));
        out.put('x');
    }
    EXPECT_TRUE(take_left_notes(dir.path(), "note").empty());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.rovinato-1"});
}

}  // namespace
}  // namespace brivo::tidy
