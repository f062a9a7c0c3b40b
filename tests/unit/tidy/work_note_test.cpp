// The notes a confirmation and an undo keep while they change the disk: how they
// grow, how a start takes them, and what it refuses to take.
#include "tidy/work_note.h"

#include "common/fileops.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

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

TEST(WorkNoteTest, NeverReplacesANoteAlreadyThereAndWithoutAFolderWritesNothing) {
    TempDir dir;
    write(dir / "note", "of another run");
    LogRecorder log;
    WorkNote note = WorkNote::begin(dir.path(), "note", {});
    EXPECT_FALSE(note.active());
    note.add({"id", {"1"}}, true);
    note.end();
    EXPECT_EQ(read_all(dir / "note"), "of another run");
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

// A clean-up that is cut short is tried by the next start once more, then never.
TEST(LeftNotes, AreRenamedBeforeTheCleanUpAndACleanUpCutShortTwiceIsSetAside) {
    TempDir dir;
    write(dir / "note", bytes_of({{"id", {"1"}}}));
    {
        auto taken = take_left_notes(dir.path(), "note");
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].path(), dir / "note.cleanup");
        EXPECT_EQ(taken[0].bytes(), bytes_of({{"id", {"1"}}}));
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.cleanup"});
    }  // killed before it finished
    {
        auto taken = take_left_notes(dir.path(), "note");
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].path(), dir / "note.cleanup-2");
    }  // killed again
    write(dir / "note", bytes_of({{"id", {"2"}}}));  // a later run's
    LogRecorder log;
    auto taken = take_left_notes(dir.path(), "note");
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].bytes(), bytes_of({{"id", {"2"}}}));
    taken[0].finish();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.rovinato-1"});
    EXPECT_EQ(read_all(dir / "note.rovinato-1"), bytes_of({{"id", {"1"}}}));
    EXPECT_EQ(log.messages(LogLevel::Warn, "brivo_lib::commands"),
              std::vector<std::string>{"nota " + (dir / "note.cleanup-2").string() +
                                       " messa da parte come note.rovinato-1: la pulizia dopo l'interruzione si è "
                                       "fermata due volte"});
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
