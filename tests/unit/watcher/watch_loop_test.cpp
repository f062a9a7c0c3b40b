// The watcher's listings driven one at a time with a chosen clock: when a file
// counts as arrived, and how failures are told.
#include "common/fileops.h"
#include "support/temp_dir.h"
#include "watcher/watcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace brivo::watcher {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The clock handed to the listings. Ages come from this value and from mtimes set relative to it,
// so no test has to sleep or depends on the real time.
constexpr std::int64_t kNow = 1'800'000'000;

// Returns void because ASSERT macros can't be used in a function that returns a value, such as
// put. A failure leaves only this helper, and the calling test goes on.
void set_mtime(const fs::path& path, std::int64_t seconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A watcher's config over a temporary folder that records what its callbacks hear.
struct Recorder {
    TempDir dir;
    WatcherConfig config;
    // Carried from one listing to the next; a new Recorder starts with nothing seen.
    WatchMemory memory;
    std::vector<std::vector<std::string>> ready;  // names per on_ready call
    std::vector<int> errors;                      // kinds told to on_error
    std::vector<std::string> heard;               // "ready a.pdf b.pdf" and "listed 2", in order
    // Names in the order decide was asked about them, whatever the answer was.
    std::vector<std::string> decided;
    // Looked up at each call, so a test can change the answer between two listings.
    std::function<WatchDecision(const std::string&)> answer = [](const std::string&) { return WatchDecision::New; };

    // The callbacks capture this, so a Recorder has to stay where it was built; a copy would still
    // record into the original.
    Recorder() {
        config.folder = dir.path();
        config.extensions = {"pdf"};
        config.decide = [this](const fs::path& path, std::uint64_t, std::int64_t) {
            decided.push_back(path.filename().string());
            return answer(path.filename().string());
        };
        config.on_ready = [this](std::vector<fs::path> paths) {
            std::vector<std::string> names;
            for (const fs::path& path : paths) names.push_back(path.filename().string());
            ready.push_back(names);
            std::string line = "ready";
            for (const std::string& name : names) line += " " + name;
            heard.push_back(line);
        };
        config.on_listed = [this](std::size_t settling) { heard.push_back("listed " + std::to_string(settling)); };
        // Records every call without dropping repeats, so an error told once means that
        // watch_listing itself held back the others.
        config.on_error = [this](IoError error) { errors.push_back(error.code); };
    }
    // The mtime is set after the write, because writing would replace it with the real time.
    fs::path put(const std::string& name, std::string_view bytes, std::int64_t mtime) {
        const fs::path path = dir.write(name, bytes);
        set_mtime(path, mtime);
        return path;
    }
    // The names handed over by one listing at `now`.
    std::vector<std::string> listing(std::int64_t now) {
        // Comparing the count before and after keeps an earlier hand-over from being returned
        // again when this listing calls on_ready with nothing new to tell.
        const std::size_t before = ready.size();
        watch_listing(config, memory, now);
        return ready.size() > before ? ready.back() : std::vector<std::string>{};
    }
};

using Names = std::vector<std::string>;

// What the archive says of "known.pdf" and of "retry.pdf" (it could not check); any
// other file is new.
WatchDecision known_or_retry(const std::string& name) {
    if (name == "known.pdf") return WatchDecision::Known;
    if (name == "retry.pdf") return WatchDecision::Retry;
    return WatchDecision::New;
}

// The file is 60 s old from the start, so only the need for a second, identical sighting holds it
// back. Once handed over it is neither offered nor decided on again while it stays unchanged.
TEST(WatchListing, AFileArrivingInOnePieceIsHandedOverOnTheSecondListingOnce) {
    Recorder r;
    r.put("a.pdf", "abc", kNow - 60);
    EXPECT_EQ(r.listing(kNow), Names{});
    EXPECT_EQ(r.memory.files.at("a.pdf").count, 1);
    EXPECT_EQ(r.listing(kNow + 10), Names{"a.pdf"});
    EXPECT_EQ(r.listing(kNow + 20), Names{});
    EXPECT_EQ(r.listing(kNow + 30), Names{});
    EXPECT_EQ(r.decided, Names{"a.pdf"});
}

TEST(WatchListing, AFileCopiedSlowlyIsHandedOverOnceTwoListingsSeeItUnchanged) {
    Recorder r;
    const fs::path path = r.put("slow.pdf", "a", kNow - 60);
    EXPECT_EQ(r.listing(kNow), Names{});
    r.put("slow.pdf", "ab", kNow - 50);
    // Size and mtime both differ from the last sighting, so the count starts over and this is a
    // first sighting again.
    EXPECT_EQ(r.listing(kNow + 10), Names{});
    r.put("slow.pdf", "abc", kNow - 50);  // same mtime, new size
    // A new size alone is enough to start over, even though the mtime is the same. The next
    // listing is the second one alike and hands the file over.
    EXPECT_EQ(r.listing(kNow + 20), Names{});
    EXPECT_EQ(r.listing(kNow + 30), Names{"slow.pdf"});
    EXPECT_EQ(r.listing(kNow + 40), Names{});
    // Changed again later: a new arrival, handed over again once stable.
    r.put("slow.pdf", "abcd", kNow - 40);
    EXPECT_EQ(r.listing(kNow + 50), Names{});
    EXPECT_EQ(r.listing(kNow + 60), Names{"slow.pdf"});
}

// A file waits while its age is between -60 and 4 s. From 5 s on it counts as finished, and at 61
// s or more ahead the date is no longer a reason to wait, or a file with a badly wrong date would
// be held back until the clock caught up.
TEST(WatchListing, AgeRuleWaitsForFilesThatMayStillBeWrittenOrDatedSlightlyAhead) {
    struct AgeCase {
        const char* label;
        std::int64_t mtime_offset;  // from the second listing's clock
        bool handed_over;
    };
    const std::vector<AgeCase> cases{
        {"4 s old", -4, false},
        {"5 s old", -5, true},
        {"just now", 0, false},
        {"30 s ahead", 30, false},
        {"60 s ahead", 60, false},
        {"61 s ahead", 61, true},
        {"2 minutes ahead", 120, true},
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(c.label);
        Recorder r;
        // The mtime is measured from the second listing: offset -4 gives kNow + 6, which is 4 s
        // old at kNow + 10. The file is the same in both listings, so the age alone decides.
        r.put("a.pdf", "abc", kNow + 10 + c.mtime_offset);
        r.listing(kNow);
        EXPECT_EQ(r.listing(kNow + 10), c.handed_over ? Names{"a.pdf"} : Names{});
    }
}

TEST(WatchListing, AFileDatedAheadIsHandedOverOnceTheClockIsFivePastIt) {
    Recorder r;
    r.put("a.pdf", "abc", kNow + 30);
    EXPECT_EQ(r.listing(kNow), Names{});
    EXPECT_EQ(r.listing(kNow + 10), Names{});
    // At kNow + 34 the file is 4 s old, one short of the limit; at kNow + 35 it is 5 s old and
    // goes out.
    EXPECT_EQ(r.listing(kNow + 34), Names{});
    EXPECT_EQ(r.listing(kNow + 35), Names{"a.pdf"});
}

TEST(WatchListing, ExtremeClocksAndMtimesSaturateInsteadOfOverflowing) {
    Recorder r;
    r.put("a.pdf", "abc", 0);
    // With the clock at the largest 64-bit value, adding even one second to it would overflow,
    // which is undefined for signed integers. The age rule must still find the file old enough.
    r.listing(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(r.listing(std::numeric_limits<std::int64_t>::max()), Names{"a.pdf"});
}

TEST(WatchListing, AnEmptyFileIsNeverHandedOverUntilItGetsContent) {
    Recorder r;
    r.put("empty.pdf", "", kNow - 60);
    // The file is old and unchanged through four listings, so its size of 0 is all that holds it
    // back.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.listing(kNow + 10 * i), Names{});
    r.put("empty.pdf", "now full", kNow - 20);
    // The first sighting with content; the earlier sightings of the empty file don't count towards
    // the two that are needed.
    EXPECT_EQ(r.listing(kNow + 40), Names{});
    EXPECT_EQ(r.listing(kNow + 50), Names{"empty.pdf"});
}

TEST(WatchListing, AFileDeletedAndPutBackUnchangedIsNewAgain) {
    Recorder r;
    const fs::path path = r.put("a.pdf", "abc", kNow - 60);
    r.listing(kNow);
    EXPECT_EQ(r.listing(kNow + 10), Names{"a.pdf"});
    fs::remove(path);
    EXPECT_EQ(r.listing(kNow + 20), Names{});
    // A name missing from a successful listing is dropped from the memory. Without that, the file
    // put back below with the same size and mtime would pass for the one already handed over.
    EXPECT_TRUE(r.memory.files.empty());
    r.put("a.pdf", "abc", kNow - 60);
    EXPECT_EQ(r.listing(kNow + 30), Names{});
    EXPECT_EQ(r.listing(kNow + 40), Names{"a.pdf"});
}

TEST(WatchListing, NewFilesOfOneListingArriveTogetherInByteOrder) {
    Recorder r;
    r.put("a.pdf", "1", kNow - 60);
    r.put("B.pdf", "2", kNow - 60);
    r.put("c.PDF", "3", kNow - 60);
    r.listing(kNow);
    // Byte order puts 'B' (0x42) before 'a' (0x61) and 'c' (0x63), unlike a sort that ignores
    // case. The extra parentheses keep the macro from splitting its argument at the commas inside
    // the braces.
    EXPECT_EQ(r.listing(kNow + 10), (Names{"B.pdf", "a.pdf", "c.PDF"}));
    EXPECT_EQ(r.ready.size(), 1u);
    EXPECT_EQ(r.ready[0].size(), 3u);
}

TEST(WatchListing, DecisionsKnownDropsRetryOffersAgainNewHandsOver) {
    Recorder r;
    r.answer = known_or_retry;
    r.put("known.pdf", "1", kNow - 60);
    r.put("retry.pdf", "2", kNow - 60);
    r.put("new.pdf", "3", kNow - 60);
    r.listing(kNow);
    EXPECT_EQ(r.listing(kNow + 10), Names{"new.pdf"});
    // decide is asked in name order too, and about each stable file, including those that are then
    // not handed over.
    EXPECT_EQ(r.decided, (Names{"known.pdf", "new.pdf", "retry.pdf"}));
    r.decided.clear();
    EXPECT_EQ(r.listing(kNow + 20), Names{});
    // Known and New both settle a file for good while it is unchanged; only Retry has it asked
    // about again.
    EXPECT_EQ(r.decided, Names{"retry.pdf"});
    r.answer = [](const std::string&) { return WatchDecision::New; };
    r.decided.clear();
    EXPECT_EQ(r.listing(kNow + 30), Names{"retry.pdf"});
    EXPECT_EQ(r.listing(kNow + 40), Names{});
}

// Files seen and not yet handed over nor known count as settling, after the
// hand-over of the listing: a file not seen twice alike, one too young, one the
// archive could not check; not an empty one, nor a known one. A failed listing
// tells nothing.
TEST(WatchListing, EachListingTellsAfterItsHandOverHowManyFilesAreStillSettling) {
    Recorder r;
    r.answer = known_or_retry;
    r.put("a.pdf", "abc", kNow - 60);
    r.put("empty.pdf", "", kNow - 60);
    r.put("known.pdf", "abc", kNow - 60);
    r.listing(kNow);
    // a.pdf and known.pdf have been seen once each. known.pdf still counts here because decide is
    // asked only from the second sighting on; empty.pdf doesn't.
    EXPECT_EQ(r.heard, (Names{"listed 2"}));
    r.put("young.pdf", "abc", kNow + 18);  // written 2 s before the second listing after this one
    r.put("retry.pdf", "abc", kNow - 60);
    r.listing(kNow + 10);
    // a.pdf is handed over and known.pdf drops out, while young.pdf and retry.pdf are seen for the
    // first time, so the number is 2 again.
    EXPECT_EQ(r.heard, (Names{"listed 2", "ready a.pdf", "listed 2"}));
    r.listing(kNow + 20);
    EXPECT_EQ(r.heard.back(), "listed 2") << "young.pdf is too young, retry.pdf unchecked";
    r.answer = [](const std::string&) { return WatchDecision::New; };
    // young.pdf is now 12 s old and the archive answers New for retry.pdf, so both go out and
    // nothing is left settling.
    r.listing(kNow + 30);
    EXPECT_EQ(r.heard.back(), "listed 0");
    EXPECT_EQ(r.ready.back(), (Names{"retry.pdf", "young.pdf"}));
    const std::size_t told = r.heard.size();
    {
        fileops::ScopedFaults faults({.fail_calls = {{.op = fileops::Op::OpenDir, .error = EIO}}});
        r.listing(kNow + 40);
    }
    // Neither "ready" nor "listed" was added, so a failed listing can't be mistaken for one that
    // found no files settling.
    EXPECT_EQ(r.heard.size(), told);
}

TEST(WatchListing, ARemovedFolderIsToldOnceAndAgainAfterItCameBackAndWentAgain) {
    Recorder r;
    r.put("a.pdf", "abc", kNow - 60);
    r.listing(kNow);
    // Three listings in a row fail with the same ENOENT, and only the first is told.
    fs::remove_all(r.dir.path());
    r.listing(kNow + 10);
    r.listing(kNow + 20);
    r.listing(kNow + 30);
    EXPECT_EQ(r.errors, std::vector<int>{ENOENT});
    fs::create_directory(r.dir.path());
    // This listing succeeds and so forgets the last error; that is why the same ENOENT is told
    // again after the next removal.
    r.listing(kNow + 40);
    EXPECT_EQ(r.errors.size(), 1u);
    // A plain remove is enough, since the folder was made anew and is empty.
    fs::remove(r.dir.path());
    r.listing(kNow + 50);
    EXPECT_EQ(r.errors, (std::vector<int>{ENOENT, ENOENT}));
}

// An error is held back only when it equals the one before. Four failed listings give three
// errors: the second EACCES is a repeat, while ENOTCONN and EIO are told although no listing
// succeeded in between.
TEST(WatchListing, EachChangeOfErrorKindIsTold) {
    Recorder r;
    {
        fileops::ScopedFaults faults({.fail_calls = {{.op = fileops::Op::OpenDir, .error = EACCES, .every = true}}});
        r.listing(kNow);
        r.listing(kNow + 10);
    }
    {
        fileops::ScopedFaults faults({.fail_calls = {{.op = fileops::Op::ReadDir, .error = ENOTCONN, .every = true}}});
        r.listing(kNow + 20);
    }
    {
        fileops::ScopedFaults faults({.fail_calls = {{.op = fileops::Op::OpenDir, .error = EIO, .every = true}}});
        r.listing(kNow + 30);
    }
    EXPECT_EQ(r.errors, (std::vector<int>{EACCES, ENOTCONN, EIO}));
}

TEST(WatchListing, AFailedListingKeepsTheMemoryOfThePreviousOne) {
    Recorder r;
    r.put("a.pdf", "abc", kNow - 60);
    r.listing(kNow);
    {
        fileops::ScopedFaults faults({.fail_calls = {{.op = fileops::Op::OpenDir, .error = EIO}}});
        EXPECT_EQ(r.listing(kNow + 10), Names{});
    }
    // The sighting at kNow still counts, so this one is the second. Had the failure cleared the
    // memory, the file would be new here and the result empty.
    EXPECT_EQ(r.listing(kNow + 20), Names{"a.pdf"});
}

TEST(WatchListing, AStopRaisedDuringTheListingSkipsOnReady) {
    Recorder r;
    r.put("a.pdf", "abc", kNow - 60);
    r.listing(kNow);
    // The stop is raised from inside decide, after the file was found stable but before the
    // hand-over. The listing has to look at the flag again between the two, so decide was asked
    // and on_ready is still not called.
    r.answer = [&](const std::string&) {
        r.config.stop->store(true);
        return WatchDecision::New;
    };
    EXPECT_EQ(r.listing(kNow + 10), Names{});
    EXPECT_EQ(r.decided, Names{"a.pdf"});
}

}  // namespace
}  // namespace brivo::watcher
