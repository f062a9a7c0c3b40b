// What one listing of the watched folder accepts, and how it fails.
#include "common/fileops.h"
#include "support/temp_dir.h"
#include "watcher/watcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::watcher {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// What a case puts into the folder under its name. The scan has to tell the three apart by the
// entry itself, since a folder or a link can carry the same name as a PDF.
enum class Entry { File, Folder, Link };

// One name and one extension list, tried in a folder of its own, so an accepted case must give
// exactly one entry and a refused one none.
struct ScanCase {
    const char* label;
    std::string name;
    Entry entry;
    std::vector<std::string> extensions;
    bool accepted;
};

TEST(ScanWatchedFolder, AcceptsOnlyFinishedRegularFilesWithAConfiguredExtension) {
    const std::vector<std::string> pdf{"pdf"};
    // In the "part" and "download" rows the extension itself is configured, so the extension check
    // alone would let them through; the refusal must come from the rule on unfinished downloads.
    // The row with \xC3\x88 is accepted because only the ASCII extension needs its case folded;
    // the rest of the name just has to be valid UTF-8.
    const std::vector<ScanCase> cases{
        {"plain", "x.pdf", Entry::File, pdf, true},
        {"hidden", ".x.pdf", Entry::File, pdf, false},
        {"office lock", "~$x.pdf", Entry::File, pdf, false},
        {"chrome download", "x.pdf.crdownload", Entry::File, pdf, false},
        {"partial, upper case", "x.PART", Entry::File, {"part"}, false},
        {"safari download", "x.download", Entry::File, {"download"}, false},
        {"upper-case extension", "x.PDF", Entry::File, pdf, true},
        {"configured with dot and upper case", "x.PDF", Entry::File, {".PDF"}, true},
        {"configured with two dots", "x.pdf", Entry::File, {"..pdf"}, true},
        {"no extension", "xpdf", Entry::File, pdf, false},
        {"other extension", "x.docx", Entry::File, pdf, false},
        {"extension is a suffix only", "x.xpdf", Entry::File, pdf, false},
        {"not UTF-8", "x\xff.pdf", Entry::File, pdf, false},
        {"non-ASCII upper case", "FATTURA-\xC3\x88.PDF", Entry::File, pdf, true},
        {"folder named like a PDF", "x.pdf", Entry::Folder, pdf, false},
        {"symbolic link named like a PDF", "x.pdf", Entry::Link, pdf, false},
        {"empty extension list", "x.pdf", Entry::File, {}, false},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        switch (c.entry) {
            case Entry::File: dir.write(c.name, "content"); break;
            case Entry::Folder: fs::create_directory(dir / c.name); break;
            case Entry::Link:
                // The link points at an existing regular file, so a refusal can't be put down to a
                // dangling target. target.bin itself stays out of the listing because "bin" is not
                // configured.
                dir.write("target.bin", "content");
                fs::create_symlink(dir / "target.bin", dir / c.name);
                break;
        }
        auto listing = scan_watched_folder(dir.path(), c.extensions);
        // A refused name is no error: the listing still succeeds and just leaves it out. A failed
        // ASSERT here also ends the test, so later rows don't run.
        ASSERT_TRUE(listing.has_value());
        if (c.accepted) {
            ASSERT_EQ(listing->size(), 1u);
            EXPECT_EQ((*listing)[0].name, c.name);  // the name as listed, case unchanged
            // "content" is 7 bytes long.
            EXPECT_EQ((*listing)[0].size, 7u);
        } else {
            EXPECT_TRUE(listing->empty());
        }
    }
}

TEST(ScanWatchedFolder, GivesSizeAndWholeSecondMtimeAndZeroBeforeTheEpoch) {
    TempDir dir;
    const fs::path recent = dir.write("a.pdf", "12345");
    const fs::path ancient = dir.write("b.pdf", "1");
    // The first element is the access time, which UTIME_OMIT leaves alone; the second is the
    // mtime. 1'700'000'000.9 s must come back as 1'700'000'000, so the fraction is cut off and not
    // rounded up. The other file, dated 5000 s before the epoch, must come back as 0 and not as a
    // negative number.
    const struct timespec recent_times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 900'000'000}};
    const struct timespec ancient_times[2] = {{0, UTIME_OMIT}, {-5000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, recent.c_str(), recent_times, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, ancient.c_str(), ancient_times, 0), 0);
    auto listing = scan_watched_folder(dir.path(), {"pdf"});
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->size(), 2u);
    // Entries are matched by name, so the test doesn't depend on the order in which the folder is
    // read.
    for (const WatchedFile& file : *listing) {
        if (file.name == "a.pdf") {
            EXPECT_EQ(file.size, 5u);
            EXPECT_EQ(file.mtime, 1'700'000'000);
        } else {
            EXPECT_EQ(file.mtime, 0);
        }
    }
}

TEST(ScanWatchedFolder, SkipsAnEntryThatVanishesBeforeItsMetadataIsRead) {
    TempDir dir;
    dir.write("gone.pdf", "x");
    dir.write("kept.pdf", "y");
    // The hook removes the file when its metadata read is about to happen, so its name has already
    // been listed. A file that goes away in between must be skipped without failing the listing or
    // losing kept.pdf.
    fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
        if (call.op == fileops::Op::StatAt && call.path.ends_with("/gone.pdf")) fs::remove(dir / "gone.pdf");
    }});
    auto listing = scan_watched_folder(dir.path(), {"pdf"});
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->size(), 1u);
    EXPECT_EQ((*listing)[0].name, "kept.pdf");
}

TEST(ScanWatchedFolder, SkippedNamesCostNoMetadataRead) {
    TempDir dir;
    dir.write("notes.txt", "x");
    dir.write(".hidden.pdf", "x");
    dir.write("a.pdf", "x");
    fileops::ScopedFaults faults({.log_calls = true});
    ASSERT_TRUE(scan_watched_folder(dir.path(), {"pdf"}).has_value());
    int reads = 0;
    // The comparison adds 1 for a StatAt call and 0 for any other.
    for (const fileops::Call& call : faults.calls()) reads += call.op == fileops::Op::StatAt;
    EXPECT_EQ(reads, 1);
}

// The error code must reach the caller unchanged, whichever step failed, and a partial listing
// must not pass for a full one.
TEST(ScanWatchedFolder, FailsWithTheErrorOfTheFolderItsEntriesOrAMetadataRead) {
    struct FailCase {
        const char* label;
        fileops::Op op;
        int error;
    };
    const std::vector<FailCase> cases{
        {"folder cannot be opened", fileops::Op::OpenDir, EACCES},
        {"dead FUSE mount while reading", fileops::Op::ReadDir, ENOTCONN},
        {"disk error while reading", fileops::Op::ReadDir, EIO},
        {"metadata read fails other than vanishing", fileops::Op::StatAt, EIO},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // Without a matching file no metadata would be read, and the StatAt case would have
        // nothing to fail.
        dir.write("a.pdf", "x");
        fileops::ScopedFaults faults({.fail_calls = {{.op = c.op, .error = c.error}}});
        auto listing = scan_watched_folder(dir.path(), {"pdf"});
        ASSERT_FALSE(listing.has_value());
        EXPECT_EQ(listing.error().code, c.error);
    }
    // A folder that is really absent, with no injected fault. ENOENT is an error for the folder
    // itself, while for a single entry it only means the entry is skipped.
    TempDir dir;
    auto missing = scan_watched_folder(dir / "missing", {"pdf"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace brivo::watcher
