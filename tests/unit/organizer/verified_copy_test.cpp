// copy_batch and its steps on real files: the edge cases, the order in which
// names and flushes reach the disk, and other file systems.
#include "organizer/verified_copy.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/text.h"
#include "desktop/fake/fake_platform.h"
#include "desktop/linux/linux_platform.h"
#include "disk_fixture.h"
#include "organizer/copy_steps.h"
#include "organizer/file_digest.h"
#include "organizer/folder_language.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace brivo::organizer {
namespace {

namespace fs = std::filesystem;
using testing::real_platform;
using fileops::Op;
using testing::read_all;
using testing::snapshot;
using testing::TempDir;

using testing::in;
using testing::in_both_languages;

// The suffix goes before the extension, and the outcome reports the name really used. The digest
// and size are those of the new content: "nuovo" is 5 bytes.
TEST(CopyBatchTest, ATakenNameGetsASuffixAndTheExistingFileIsUntouched) {
    TempDir dir;
    const fs::path source = dir.write("in/a.pdf", "nuovo");
    dir.write("out/a.pdf", "vecchio");
    const CopyOutcome outcome = copy_batch(real_platform(), {{source, "a.pdf"}}, dir / "out");
    EXPECT_EQ(outcome.copied, std::vector<std::string>{"a_2.pdf"});
    EXPECT_EQ(read_all(dir / "out/a.pdf"), "vecchio");
    EXPECT_EQ(read_all(dir / "out/a_2.pdf"), "nuovo");
    ASSERT_EQ(outcome.files.size(), 1u);
    EXPECT_EQ(outcome.files[0].sha256, sha256_hex("nuovo"));
    EXPECT_EQ(outcome.files[0].size, 5u);
    EXPECT_EQ(outcome.files[0].source, source);
    EXPECT_EQ(outcome.destination, (dir / "out").string());
    // Writing out/a.pdf already made the folder, so the batch counts no new one.
    EXPECT_EQ(outcome.created_dirs, 0u);
}

// Names are compared without regard to case: "X.pdf" would be free on a case-sensitive disk, yet
// it counts as taken by "x.pdf". The second copy keeps its own capital and becomes X_2.pdf.
TEST(CopyBatchTest, TwoRequestsWithOneNameGetTwoNames) {
    TempDir dir;
    const fs::path one = dir.write("in/1.pdf", "uno"), two = dir.write("in/2.pdf", "due");
    const CopyOutcome outcome = copy_batch(real_platform(), {{one, "x.pdf"}, {two, "X.pdf"}}, dir / "out");
    EXPECT_EQ(outcome.copied, (std::vector<std::string>{"x.pdf", "X_2.pdf"}));
    EXPECT_EQ(read_all(dir / "out/X_2.pdf"), "due");
}

// A bad source fails alone. The two bad requests come first on purpose, so the good one shows that
// the batch carries on after a failure.
TEST(CopyBatchTest, SourcesThatAreNotFilesFailAndTheOthersAreCopied) {
    in_both_languages([](UiLanguage language) {
        TempDir dir;
        fs::create_directories(dir / "in/cartella");
        const fs::path good = dir.write("in/ok.txt", "ok");
        const CopyOutcome outcome = copy_batch(
            real_platform(), {{dir / "in/cartella", "cartella.pdf"}, {dir / "in/manca.pdf", "manca.pdf"}, {good, "ok.txt"}},
            dir / "out");
        // Each issue carries the requested target name, not the source path, in the order of the
        // requests. A folder gets its own sentence, while a missing file gets the system's error
        // text.
        const std::vector<FileIssue> failed{
            {"cartella.pdf", in(language, "Non è un file.", "It's not a file.")},
            {"manca.pdf", in(language, "Lettura non riuscita: No such file or directory (os error 2)",
                             "Read failed: No such file or directory (os error 2)")}};
        EXPECT_EQ(outcome.failed, failed);
        EXPECT_EQ(outcome.copied, std::vector<std::string>{"ok.txt"});
    });
}

// With no readable source left, the destination must not be made. The check looks at the upper
// level "a", so a half-made path would be noticed too.
TEST(CopyBatchTest, NothingToCopyCreatesNothing) {
    TempDir dir;
    const CopyOutcome outcome = copy_batch(real_platform(), {{dir / "manca.pdf", "manca.pdf"}}, dir / "a" / "b");
    EXPECT_EQ(outcome.failed.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "a"));
}

// One row of the free-space table. Both failure texts are null together when the copy is expected
// to succeed, and the test branches on the Italian one alone.
struct SpaceCase {
    const char* name;
    std::uint64_t total;  // bytes of the one file
    std::uint64_t free;
    const char* failure_it;  // null: copied
    const char* failure_en;
};

class FreeSpaceTest : public ::testing::TestWithParam<SpaceCase> {};

// The room required is the file's size plus a reserve of 50 MiB, and having exactly that much is
// enough. Free space comes from the fake platform, so the real disk doesn't decide the result.
TEST_P(FreeSpaceTest, NeedsTheTotalPlusFiftyMebibytes) {
    const SpaceCase& c = GetParam();
    in_both_languages([&](UiLanguage language) {
        TempDir dir;
        // Opening the stream in the block below creates the empty file, and the end of the block
        // closes it before it is resized.
        const fs::path source = dir / "grande.bin";
        { std::ofstream(source).flush(); }
        fs::resize_file(source, c.total);  // sparse: only the size matters
        desktop::FakePlatform platform;
        platform.update([&](desktop::FakeScript& s) { s.free_space = c.free; });
        // Neither "out" nor "nuova" exists yet, so a successful copy counts two new folders, and a
        // refusal must leave even "out" unmade.
        const CopyOutcome outcome = copy_batch(platform, {{source, "grande.bin"}}, dir / "out" / "nuova");
        if (c.failure_it) {
            EXPECT_EQ(outcome.failed, (std::vector<FileIssue>{{"grande.bin", in(language, c.failure_it, c.failure_en)}}));
            EXPECT_FALSE(fs::exists(dir / "out")) << "nothing is created";
        } else {
            EXPECT_EQ(outcome.copied, std::vector<std::string>{"grande.bin"});
            EXPECT_EQ(outcome.created_dirs, 2u);
        }
    });
}

constexpr std::uint64_t MiB = 1048576;
// For 1000 bytes the need is 52428800 + 1000 = 52429800. One byte less is refused, and the message
// shows the need rounded up to 51 MB beside 50 MB free. In the last case 10 + 50 gives the 60 MB.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeSpaceTest,
    ::testing::Values(SpaceCase{"ExactlyEnough", 1000, 1000 + 50 * MiB, nullptr, nullptr},
                      SpaceCase{"OneByteShort", 1000, 1000 + 50 * MiB - 1,
                                "Spazio insufficiente: servono circa 51 MB, ce ne sono 50 MB.",
                                "Not enough space: about 51 MB needed, 50 MB available."},
                      SpaceCase{"TenNeededFortyFree", 10 * MiB, 40 * MiB,
                                "Spazio insufficiente: servono circa 60 MB, ce ne sono 40 MB.",
                                "Not enough space: about 60 MB needed, 40 MB available."}),
    [](const auto& info) { return std::string(info.param.name); });

// Free space is only a precaution: when it can't be read, the copy must neither stop nor stay
// silent. Exactly one warning is expected, with the system's reason inside it.
TEST(CopyBatchTest, UnknownFreeSpaceIsLoggedAndTheCopyGoesOn) {
    TempDir dir;
    const fs::path source = dir.write("a.txt", "a");
    desktop::FakePlatform platform;
    platform.update([](desktop::FakeScript& s) { s.free_space_error = IoError::from_errno(EIO); });
    testing::LogRecorder log;
    const CopyOutcome outcome = copy_batch(platform, {{source, "a.txt"}}, dir / "out");
    EXPECT_EQ(outcome.copied, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(log.messages(LogLevel::Warn, "brivo_lib::organizer"),
              std::vector<std::string>{
                  "spazio libero non disponibile (Input/output error (os error 5)): procedo comunque"});
}

// The same destination is used twice: first to see that three missing levels are counted, then to
// see that they are taken away again when no file arrives.
TEST(CopyBatchTest, ThreeNewLevelsAreCountedAndRemovedAgainWhenEveryFileFails) {
    TempDir dir;
    fs::create_directories(dir / "base");
    const fs::path source = dir.write("a.txt", "a");
    const fs::path destination = dir / "base" / "uno" / "due" / "tre";

    const CopyOutcome done = copy_batch(real_platform(), {{source, "a.txt"}}, destination);
    EXPECT_EQ(done.created_dirs, 3u);
    // The three levels have to be missing again, or the second run would find them and have
    // nothing of its own to remove.
    fs::remove_all(dir / "base" / "uno");

    // Every copy fails; meanwhile the system left clutter in each new folder.
    fileops::Faults faults{
        .fail_calls = {{.op = Op::Create, .under = destination, .every = true}},
        .before_call = [&](const fileops::Call& call) {
            // The hook writes the clutter just before a file is created, when the new folders are
            // already there. It uses plain streams rather than the fileops calls, so the faults
            // don't touch it.
            if (call.op != Op::Create) return;
            std::ofstream(dir / "base/uno/.DS_Store") << "x";
            std::ofstream(dir / "base/uno/due/Thumbs.db") << "x";
            std::ofstream(destination / "desktop.ini") << "x";
        }};
    CopyOutcome failed;
    {
        // The faults end with this block, so the checks below run on an undisturbed file system.
        fileops::ScopedFaults scoped(faults);
        failed = copy_batch(real_platform(), {{source, "a.txt"}}, destination);
    }
    EXPECT_EQ(failed.failed.size(), 1u);
    // Folders that were removed again no longer count as created, although this run did make them.
    EXPECT_EQ(failed.created_dirs, 0u);
    // A plain removal of an empty folder would stop at the clutter files, so their presence must
    // not keep the new levels alive. "base" was there before the batch and has to stay.
    EXPECT_FALSE(fs::exists(dir / "base" / "uno"));
    EXPECT_TRUE(fs::is_directory(dir / "base"));
}

// A regular file stands where a parent folder is needed, so making the folder fails with ENOTDIR.
// That single failure is reported once for each requested file, with the same reason.
TEST(CopyBatchTest, ADestinationThatCannotBeMadeFailsEveryFile) {
    in_both_languages([](UiLanguage language) {
        TempDir dir;
        dir.write("occupato", "un file al posto della cartella");
        const fs::path a = dir.write("a.txt", "a"), b = dir.write("b.txt", "b");
        const CopyOutcome outcome = copy_batch(real_platform(), {{a, "a.txt"}, {b, "b.txt"}}, dir / "occupato" / "sotto");
        const std::string reason = in(language, "Impossibile creare la cartella di destinazione: Not a directory (os error 20)",
                                      "Couldn't create the destination folder: Not a directory (os error 20)");
        EXPECT_EQ(outcome.failed, (std::vector<FileIssue>{{"a.txt", reason}, {"b.txt", reason}}));
        EXPECT_TRUE(outcome.copied.empty());
    });
}

// The batch clears its destination of old temporary files. To be deleted an entry must have the
// leading dot and the .brivo-tmp ending, and must be a regular file.
TEST(CopyBatchTest, LeftoversOfEarlierCopiesAreDeletedButNotFoldersOrLinksOfThatName) {
    TempDir dir;
    dir.write("out/.report.pdf.brivo-tmp", "mezza copia");
    fs::create_directories(dir / "out/.cartella.brivo-tmp");
    // The link points at the leftover that will be deleted, so it is dangling afterwards. That is
    // why the check below asks is_symlink, which looks at the link itself, and not exists, which
    // would follow it.
    fs::create_symlink(dir / "out/.report.pdf.brivo-tmp", dir / "out/.link.brivo-tmp");
    dir.write("out/report.pdf.brivo-tmp", "non nascosto");
    const fs::path source = dir.write("a.txt", "a");
    copy_batch(real_platform(), {{source, "a.txt"}}, dir / "out");
    EXPECT_FALSE(fs::exists(dir / "out/.report.pdf.brivo-tmp"));
    EXPECT_TRUE(fs::is_directory(dir / "out/.cartella.brivo-tmp"));
    EXPECT_TRUE(fs::is_symlink(dir / "out/.link.brivo-tmp"));
    EXPECT_TRUE(fs::exists(dir / "out/report.pdf.brivo-tmp"));
}

// Both "///" and "" have nothing left once cleaned, so the fallback name is used. It follows the
// folder language in force at the time of the copy; the inner Italian scope overrides the English
// one, and the two names don't collide in the shared folder.
TEST(CopyBatchTest, AnEmptyCleanNameBecomesDocumentInTheFolderLanguage) {
    TempDir dir;
    const fs::path source = dir.write("a", "a");
    ScopedFolderLanguage english(UiLanguage::English);
    EXPECT_EQ(copy_batch(real_platform(), {{source, "///"}}, dir / "out").copied, std::vector<std::string>{"Document"});
    ScopedFolderLanguage italian(UiLanguage::Italian);
    EXPECT_EQ(copy_batch(real_platform(), {{source, ""}}, dir / "out").copied, std::vector<std::string>{"Documento"});
}

// An exhausted quota (EDQUOT) reads the same to the user as a full disk (ENOSPC). Other errors,
// such as EACCES here, keep the system's text after a general opening.
TEST(CopyErrorTextTest, AFullDiskHasItsOwnSentence) {
    in_both_languages([](UiLanguage language) {
        EXPECT_EQ(copy_error_text(IoError::from_errno(ENOSPC)), in(language, "Il disco è pieno.", "The disk is full."));
        EXPECT_EQ(copy_error_text(IoError::from_errno(EDQUOT)), in(language, "Il disco è pieno.", "The disk is full."));
        EXPECT_EQ(copy_error_text(IoError::from_errno(EACCES)),
                  in(language, "Copia non riuscita: Permission denied (os error 13)",
                     "Copy failed: Permission denied (os error 13)"));
    });
}

// Extended attributes and dates are extras: the first half checks that they reach the copy, the
// second that losing them doesn't fail it.
TEST(CopyStepsTest, MetadataTravelsAndItsFailuresAreOnlyLogged) {
    TempDir dir;
    const fs::path source = dir.write("a.txt", "contenuto");
    // Some file systems refuse user attributes, so the attribute is checked on the copy only if it
    // could be set here. The 7 is the length of "fattura", and getxattr returns that length below.
    const bool has_xattrs = ::setxattr(source.c_str(), "user.nota", "fattura", 7, 0) == 0;
    // The first entry is the access time, the second the modification time. The 123 nanoseconds
    // would be lost if the copy kept whole seconds only.
    const struct timespec times[2] = {{1600000000, 0}, {1500000000, 123}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    ASSERT_TRUE(copy_with_sha256(source, dir / "b.txt"));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "b.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123);
    struct stat original {};  // reading the source may have moved its access time
    ASSERT_EQ(::stat(source.c_str(), &original), 0);
    EXPECT_EQ(info.st_atim.tv_sec, original.st_atim.tv_sec);
    if (has_xattrs) {
        char value[16] = {};
        EXPECT_EQ(::getxattr((dir / "b.txt").c_str(), "user.nota", value, sizeof value), 7);
    }

    // The recorder starts after the first copy, so the three warnings expected below come from
    // c.txt and d.txt alone.
    testing::LogRecorder log;
    {
        // Both steps fail in one copy, which shows that failing attributes don't keep the dates
        // from being tried. The fault without an error of its own reports EIO, as the first
        // warning shows.
        fileops::ScopedFaults faults({.fail_calls = {{.op = Op::Xattr}, {.op = Op::Times, .error = EPERM}}});
        ASSERT_TRUE(copy_with_sha256(source, dir / "c.txt"));
    }
    {
        // The first fstat reads the size; the second the dates.
        fileops::ScopedFaults faults({.fail_calls = {{.op = Op::Fstat, .nth = 2}}});
        ASSERT_TRUE(copy_with_sha256(source, dir / "d.txt"));
    }
    // The data must be complete even when the dates of the original could not be read.
    EXPECT_EQ(read_all(dir / "d.txt"), "contenuto");
    EXPECT_EQ(log.messages(LogLevel::Warn, "brivo_lib::organizer"),
              (std::vector<std::string>{"attributi estesi non copiati: Input/output error (os error 5)",
                                        "date non copiate: Operation not permitted (os error 1)",
                                        "date dell'originale non lette: Input/output error (os error 5)"}));
}

// Opening a FIFO for reading normally waits for a writer, and there is none here: a plain open
// would hang the test. Both the copy and the digest have to refuse it with EINVAL, while a folder
// gives EISDIR.
TEST(CopyStepsTest, AFifoUnderTheNameIsRefusedWithoutBlocking) {
    TempDir dir;
    const fs::path fifo = dir / "tubo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(copy_with_sha256(fifo, dir / "copia").error().code, EINVAL);
    EXPECT_EQ(sha256_file_hex(fifo).error().code, EINVAL);
    EXPECT_EQ(sha256_file_hex(dir.path()).error().code, EISDIR);
}

// The literal digest of "abc" pins the result without relying on the project's own hashing. The
// larger file is then compared with sha256_hex over the same bytes in memory, so reading from disk
// must neither lose nor repeat a part.
TEST(CopyStepsTest, WholeFileDigestWithItsByteCount) {
    TempDir dir;
    auto digest = sha256_file_hex(dir.write("abc", "abc"));
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest->size, 3u);
    const std::string big = testing::pattern_bytes(100000, 'z');
    auto large = sha256_file_hex(dir.write("big", big));
    EXPECT_EQ(large->sha256, sha256_hex(big));
    EXPECT_EQ(large->size, big.size());
    EXPECT_EQ(sha256_file_hex(dir / "manca").error().code, ENOENT);
}

// A temporary name is a dot, the final name and .brivo-tmp. When that would pass 255 bytes, only
// the middle is cut, so is_leftover_name still recognises the result and a later batch can clear
// it away.
TEST(CopyStepsTest, TemporaryNamesStayWithinTheNameLimitAndKeepTheirForm) {
    EXPECT_EQ(temporary_name("a.pdf"), ".a.pdf.brivo-tmp");
    const std::string long_name = std::string(240, 'x') + "è.pdf";  // 247 bytes
    const std::string temporary = temporary_name(long_name);
    EXPECT_LE(temporary.size(), 255u);
    EXPECT_TRUE(is_leftover_name(temporary));
    // The dot and the ending take 11 bytes, which leaves 244 for the name: 240 for the x's, 2 for
    // "è" and 2 for ".p".
    EXPECT_EQ(temporary, "." + std::string(240, 'x') + "è.p.brivo-tmp");  // 255 bytes
    // The name is 245 bytes, one more than fits. Cutting at 244 would leave half of the two-byte
    // "è", so the whole letter goes and the result is 254 bytes long.
    const std::string cut_inside = std::string(243, 'y') + "è";  // the cut falls inside "è"
    EXPECT_EQ(temporary_name(cut_inside), "." + std::string(243, 'y') + ".brivo-tmp");
    // The dot and the complete ending are both required, but nothing needs to stand between them:
    // ".brivo-tmp" alone counts as a leftover.
    for (const char* name : {".brivo-tmp", ".x.brivo-tmp"}) EXPECT_TRUE(is_leftover_name(name)) << name;
    for (const char* name : {"brivo-tmp", "x.brivo-tmp", ".x.brivo-tm"}) EXPECT_FALSE(is_leftover_name(name)) << name;
}

// The order in which the copy reaches the disk: a final name appears only after
// its data was flushed, and the folder holding it is flushed before the next file
// begins (at the first, the parents of the new folders too).
TEST(CopyDurabilityTest, NamesAppearOnlyAfterTheirDataIsFlushedAndFoldersAreFlushedBeforeReturning) {
    TempDir dir;
    fs::create_directories(dir / "base");
    const fs::path a = dir.write("in/a.txt", "a"), b = dir.write("in/b.txt", "b");
    const fs::path destination = dir / "base" / "nuova" / "cartella";
    std::vector<fileops::Call> calls;
    {
        // No call is made to fail here; the calls are only recorded, in order. The list is taken
        // before the block ends because it belongs to the scoped object.
        fileops::ScopedFaults faults({.log_calls = true});
        copy_batch(real_platform(), {{a, "a.txt"}, {b, "b.txt"}}, destination);
        calls = faults.calls();
    }
    // Looks only at the calls that came before the given position, so a flush that happens too
    // late doesn't count.
    const auto flushed = [&](const std::string& path, std::size_t before) {
        return std::any_of(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before),
                           [&](const fileops::Call& c) { return c.op == Op::Fsync && c.path == path; });
    };
    int names = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A final name appears through a Link call, whose path is the temporary file and whose
        // target is the final name. The flush must therefore have been made on the temporary path.
        if (calls[i].op != Op::Link) continue;
        ++names;
        EXPECT_TRUE(flushed(calls[i].path, i)) << calls[i].target << " linked before its data was flushed";
    }
    EXPECT_EQ(names, 2);
    // After each name and before anything else is created: the destination, and at
    // the first name the parents of the two new folders.
    std::vector<std::vector<std::string>> folder_flushes;
    // True from a Link until the next Create. Flushes seen while it is true belong to the name
    // just placed; the flush of the next file's data comes after its Create and is left out.
    bool after_a_name = false;
    for (const fileops::Call& call : calls) {
        // Each Link opens a new group before any flush is added, so back() below always has a
        // group to write to.
        if (call.op == Op::Link) folder_flushes.emplace_back();
        after_a_name = (after_a_name || call.op == Op::Link) && call.op != Op::Create;
        if (after_a_name && call.op == Op::Fsync) folder_flushes.back().push_back(call.path);
    }
    // The order matters as well: the destination first, then its parents from the inside out.
    // "base" already existed, but it received the entry "nuova" and so needs a flush. The second
    // file created no folder, so the destination alone is enough.
    EXPECT_EQ(folder_flushes,
              (std::vector<std::vector<std::string>>{
                  {destination.string(), (dir / "base/nuova").string(), (dir / "base").string()},
                  {destination.string()}}));
}

// A second file system: the shared-memory folder when it is one.
std::optional<fs::path> other_file_system(const fs::path& here) {
    // Two paths are on different file systems when their device numbers differ. If either can't be
    // read, the numbers are equal or the folder isn't writable, there is nothing to test with and
    // the caller skips.
    struct stat mine {}, shm {};
    if (::stat(here.c_str(), &mine) != 0 || ::stat("/dev/shm", &shm) != 0 || mine.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        return std::nullopt;
    return fs::path("/dev/shm");
}

// A hard link can't reach from one file system to another, so this shows that the batch works when
// source and destination don't share a device.
TEST(CopyAcrossDevicesTest, CopiesOntoAnotherFileSystemAreWholeAndPlaced) {
    TempDir dir;
    auto shm = other_file_system(dir.path());
    if (!shm) GTEST_SKIP() << "/dev/shm is not another writable file system here";
    // mkdtemp replaces the six X's in place, so it needs a string it can write to, and the path is
    // read from it afterwards.
    std::string pattern = (*shm / "brivo-copy-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const fs::path other = pattern;
    testing::CopyTree tree;
    const fs::path destination = other / "Fatture";
    const CopyOutcome outcome = copy_batch(real_platform(), tree.requests, destination);
    EXPECT_EQ(outcome.copied, (std::vector<std::string>{"a.pdf", "b.txt", "c.pdf"}));
    EXPECT_EQ(outcome.created_dirs, 1u);
    // The copies and the sources are held against the same snapshot: the first shows that the
    // copies are whole, the second that copying left the sources as they were.
    EXPECT_EQ(snapshot(destination), tree.originals);
    EXPECT_EQ(snapshot(tree.sources), tree.originals);
    // This folder lies outside TempDir, which won't remove it. The checks above are EXPECTs, so a
    // failed one still gets here.
    fs::remove_all(other);
}

}  // namespace
}  // namespace brivo::organizer
