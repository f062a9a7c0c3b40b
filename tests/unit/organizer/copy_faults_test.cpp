// Every step of copy_batch and of a put-back failed in turn: whatever fails, the
// originals and the user's files stay as they were, no visible file is anything
// but a whole copy, and nothing is reported done that is not so on disk.
#include "common/fileops.h"
#include "common/text.h"
#include "desktop/fake/fake_platform.h"
#include "desktop/linux/linux_platform.h"
#include "disk_fixture.h"
#include "organizer/undo_on_disk.h"
#include "organizer/verified_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <algorithm>
#include <functional>
#include <optional>

namespace brivo::organizer {
namespace {

namespace fs = std::filesystem;
using fileops::FailCall;
using fileops::Op;
using testing::CopyTree;
using testing::Snapshot;

// Error 5 is EIO on Linux. Rows that name no error expect this text, so EIO is what an injected
// failure gives by default.
constexpr const char* EIO_TEXT_IT = "Copia non riuscita: Input/output error (os error 5)";
constexpr const char* EIO_TEXT_EN = "Copy failed: Input/output error (os error 5)";

// Reads of one file by the 8 KiB hashing, end of file included.
std::uint64_t hash_reads(std::uint64_t size) {
    // A last partial block costs one more read, and the read that finds the end of file costs
    // another. For 600000 bytes that is 73 full blocks, 1 partial and 1 at the end, 75 in all; for
    // 16384 bytes it is 2 + 0 + 1 = 3.
    return size / 8192 + (size % 8192 != 0 ? 1 : 0) + 1;
}

// One row of the copy table: the faults to arm and what copy_batch must report under them. The
// rows aim at a.pdf, the first file of the batch, and the other two must still come through.
struct CopyFaultCase {
    const char* name;
    // Builds the faults for the tree (paths are known only then).
    std::function<fileops::Faults(CopyTree&)> faults;
    // Null also tells the test to expect an empty failed list, so both languages are set or both
    // are null.
    const char* reason_it;  // a.pdf's failure; null when every file is copied
    const char* reason_en;
    std::vector<std::string> copied;  // final names, in order
    // Set where removing the temporary name is itself the step that fails, so that name may remain
    // beside the finished copy.
    bool leftover_allowed = false;
};

class CopyFaultTest : public ::testing::TestWithParam<std::tuple<CopyFaultCase, UiLanguage>> {};

TEST_P(CopyFaultTest, OriginalsAndUserFilesStayAndOnlyWholeCopiesShow) {
    // The bindings refer into the parameter, which outlives the test body.
    const auto& [c, language] = GetParam();
    ScopedUiLanguage scoped(language);
    CopyTree tree;
    CopyOutcome outcome;
    {
        // The row's function runs first, since it may need the tree's paths, and its faults are
        // armed after that. They end with this block, so the checks below read the disk with no
        // fault in the way. The tree is declared earlier because hooks keep a reference to it.
        fileops::ScopedFaults faults(c.faults(tree));
        outcome = copy_batch(desktop::linux_platform(), tree.requests, tree.destination);
    }
    EXPECT_EQ(outcome.copied, c.copied);
    if (c.reason_it) {
        const std::string reason = language == UiLanguage::Italian ? c.reason_it : c.reason_en;
        EXPECT_EQ(outcome.failed, (std::vector<FileIssue>{{"a.pdf", reason}}));
    } else {
        // The streamed text is evaluated when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(outcome.failed.empty()) << outcome.failed.front().reason;
    }
    testing::expect_copy_invariants(tree, outcome, c.leftover_allowed);
}

// A hook that acts once, before the `nth` call of `op`.
fileops::CallHook once_before(Op op, std::uint64_t nth, std::function<void()> act) {
    // The ordinal counts calls of this one kind, and the test is for equality, so later calls of
    // the same kind pass by without acting again.
    return [op, nth, act](const fileops::Call& call) {
        if (call.op == op && call.op_ordinal == nth) act();
    };
}

// The destination already holds a b.txt of the user's, so the copy of b.txt takes the next free
// name, b_2.txt. These lists stand above the tables because the rows copy them during static
// initialisation, which follows the order of definition within a file.
const std::vector<std::string> ALL_COPIED{"a.pdf", "b_2.txt", "c.pdf"};
// What remains when a.pdf fails: one bad file does not stop the batch.
const std::vector<std::string> B_AND_C{"b_2.txt", "c.pdf"};

// Ordinals count from the start of the batch, so small ones fall within a.pdf. Its 600000 bytes go
// out in writes of 262144, and after_bytes says how much of the failing write still lands: write 2
// with 1000 leaves 262144 + 1000 = 263144 bytes in the temporary file.
const CopyFaultCase COPY_FAULTS[] = {
    {"NoFault", [](CopyTree&) { return fileops::Faults{}; }, nullptr, nullptr, ALL_COPIED},
    {"WriteFailsAtTheFirstByte",
     [](CopyTree&) { return fileops::Faults{.fail_calls = {{.op = Op::Write, .nth = 1}}}; }, EIO_TEXT_IT, EIO_TEXT_EN,
     B_AND_C},
    {"WriteFailsAtAMiddleByte",
     [](CopyTree&) { return fileops::Faults{.fail_calls = {{.op = Op::Write, .nth = 2, .after_bytes = 1000}}}; },
     EIO_TEXT_IT, EIO_TEXT_EN, B_AND_C},
    {"WriteFailsAtTheLastByte",
     [](CopyTree&) {
         // 600000 = 2 * 262144 + 75712: the third write holds the last byte.
         return fileops::Faults{.fail_calls = {{.op = Op::Write, .nth = 3, .after_bytes = 75711}}};
     },
     EIO_TEXT_IT, EIO_TEXT_EN, B_AND_C},
    {"DiskFullMidFile",
     [](CopyTree&) {
         // The file is cut at 262144 + 100 = 262244 bytes. A full disk gets its own sentence
         // instead of the system's text, and the next row expects the same sentence for an
         // exceeded quota (EDQUOT) that shows up at the flush.
         return fileops::Faults{.fail_calls = {{.op = Op::Write, .nth = 2, .error = ENOSPC, .after_bytes = 100}}};
     },
     "Il disco è pieno.", "The disk is full.", B_AND_C},
    {"DiskFullReportedAtTheFlush",
     [](CopyTree&) { return fileops::Faults{.fail_calls = {{.op = Op::Fsync, .nth = 1, .error = EDQUOT}}}; },
     "Il disco è pieno.", "The disk is full.", B_AND_C},
    {"FlushFails", [](CopyTree&) { return fileops::Faults{.fail_calls = {{.op = Op::Fsync, .nth = 1}}}; },
     EIO_TEXT_IT, EIO_TEXT_EN, B_AND_C},
    {"AnotherProgramTakesTheNameBeforeTheLink",
     [](CopyTree& tree) {
         // The other program's file is entered among the user's files now, while the hook writes
         // it later with the same bytes, so the record and the disk agree.
         tree.user_files["a.pdf"] = "di un altro programma";
         // The name was free when chosen and is taken just before the link. A link does not
         // replace an existing file, so the copy has to move on to a_2.pdf.
         return fileops::Faults{.before_call = once_before(Op::Link, 1, [&tree] {
                                    std::ofstream(tree.destination / "a.pdf") << tree.user_files["a.pdf"];
                                })};
     },
     nullptr, nullptr, {"a_2.pdf", "b_2.txt", "c.pdf"}},
    {"NoHardLinks",
     [](CopyTree&) { return fileops::Faults{.fail_calls = {{.op = Op::Link, .error = EPERM, .every = true}}}; },
     nullptr, nullptr, ALL_COPIED},
    {"NoHardLinksAndANameTakenMeanwhile",
     [](CopyTree& tree) {
         tree.user_files["a.pdf"] = "di un altro programma";
         // ENOTSUP from the link means the file system has no hard links, and the copy falls back
         // to a rename that refuses to replace. The name is taken just before that rename, so the
         // fallback must also move on to a_2.pdf.
         return fileops::Faults{.fail_calls = {{.op = Op::Link, .error = ENOTSUP, .every = true}},
                                .before_call = once_before(Op::RenameNoReplace, 1, [&tree] {
                                    std::ofstream(tree.destination / "a.pdf") << tree.user_files["a.pdf"];
                                })};
     },
     nullptr, nullptr, {"a_2.pdf", "b_2.txt", "c.pdf"}},
    {"NoHardLinksNorRenameWithoutReplace",
     [](CopyTree&) {
         // Both ways of placing a file without replacing another are refused for the whole batch,
         // and the three copies must still appear. EMLINK counts as hard links being unusable, and
         // EINVAL as the rename flag being unsupported; neither counts as a failed copy.
         return fileops::Faults{.fail_calls = {{.op = Op::Link, .error = EMLINK, .every = true},
                                               {.op = Op::RenameNoReplace, .error = EINVAL, .every = true}}};
     },
     nullptr, nullptr, ALL_COPIED},
    {"RenameFails",
     [](CopyTree&) {
         // EPERM on the link leads to the rename, whose EIO is a true failure. It must be
         // reported, not taken for a missing feature as EINVAL is above. The next row draws the
         // same line for the link: EIO there ends the copy of a.pdf.
         return fileops::Faults{.fail_calls = {{.op = Op::Link, .error = EPERM, .every = true},
                                               {.op = Op::RenameNoReplace, .nth = 1}}};
     },
     EIO_TEXT_IT, EIO_TEXT_EN, B_AND_C},
    {"LinkFailsOtherwise",
     [](CopyTree&) { return fileops::Faults{.fail_calls = {{.op = Op::Link, .nth = 1}}}; }, EIO_TEXT_IT,
     EIO_TEXT_EN, B_AND_C},
    {"RemovingTheTemporaryNameFails",
     [](CopyTree& tree) {
         // The first unlink under the destination clears the way for the temporary
         // file; the second removes its name after the link.
         return fileops::Faults{.fail_calls = {{.op = Op::Unlink, .nth = 2, .under = tree.destination}}};
     },
     nullptr, nullptr, ALL_COPIED, true},
    {"ReadFails",
     [](CopyTree& tree) {
         // The first read under the sources succeeds, so a.pdf is already under way when the
         // second fails.
         return fileops::Faults{.fail_calls = {{.op = Op::Read, .nth = 2, .under = tree.sources}}};
     },
     EIO_TEXT_IT, EIO_TEXT_EN, B_AND_C},
    {"SourceGrowsDuringTheCopy",
     [](CopyTree& tree) {
         // Changing the file between two reads makes the bytes already taken and those still to
         // come belong to different states of it. The copy must be given up even though no call
         // returns an error.
         return fileops::Faults{.before_call = once_before(Op::Read, 2, [&tree] {
                                    std::ofstream(tree.sources / "a.pdf", std::ios::app) << "more";
                                    // The test itself altered the original, so the tree's record
                                    // is refreshed in the same hook, before the invariants are
                                    // checked.
                                    tree.refresh_original("a.pdf");
                                })};
     },
     "Copia non riuscita: il file è cambiato durante la copia", "Copy failed: il file è cambiato durante la copia",
     B_AND_C},
    {"SourceShrinksDuringTheCopy",
     [](CopyTree& tree) {
         return fileops::Faults{.before_call = once_before(Op::Read, 2, [&tree] {
                                    // Half of the 600000 bytes go. An early end of file must count
                                    // as a change, not as a complete shorter copy.
                                    fs::resize_file(tree.sources / "a.pdf", 300000);
                                    tree.refresh_original("a.pdf");
                                })};
     },
     "Copia non riuscita: il file è cambiato durante la copia", "Copy failed: il file è cambiato durante la copia",
     B_AND_C},
};

INSTANTIATE_TEST_SUITE_P(
    Steps, CopyFaultTest,
    ::testing::Combine(::testing::ValuesIn(COPY_FAULTS), ::testing::Values(UiLanguage::Italian, UiLanguage::English)),
    [](const auto& info) {
        // The name becomes part of the test's name, as in NoFault_it, so it must be unique and
        // made of letters, digits and underscores.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == UiLanguage::Italian ? "_it" : "_en");
    });

// ---- The undo: a put-back (move) or a removal (copy) failed at each step ----

struct Kept {
    // The name in the destination folder, such as b_2.txt, not the original's name.
    std::string name;
    std::string it, en;
};

// One row of the undo table. A row sets the fields that differ from a faultless move, and what it
// leaves out of the lists is expected to be empty.
struct RestoreFaultCase {
    const char* name;
    // After a move the originals are gone and undo puts them back. After a copy they are still
    // there, and undo takes the copies away.
    bool move = true;
    std::function<fileops::Faults(CopyTree&)> faults;
    // Names as they end up in the source folder, so a_2.pdf when a.pdf was taken meanwhile.
    std::vector<std::string> restored{};  // move: names put back
    std::vector<std::string> removed{};   // copy: copies removed
    std::vector<Kept> kept{};
    // An errno value. When set, a fake platform whose Trash fails with it stands in for the Linux
    // one.
    std::optional<int> trash_error{};   // the Trash refuses with this kind
    // Passed on to the undo request. In the row that sets it, the copy is deleted with unlink and
    // the message speaks of removing, not of the Trash.
    bool portable = false;
    // Expected where the file or the Trash is busy (EBUSY, ETXTBSY), a state that may pass; other
    // failures in the table leave it false.
    bool retry = false;
    bool leftover_allowed = false;
};

class RestoreFaultTest : public ::testing::TestWithParam<std::tuple<RestoreFaultCase, UiLanguage>> {};

TEST_P(RestoreFaultTest, EveryDocumentKeepsAWholeVisibleCopyAndReportsWhatIsOnDisk) {
    const auto& [c, language] = GetParam();
    ScopedUiLanguage scoped(language);
    CopyTree tree;
    // The copy runs with no faults armed, so the undo starts from a complete batch.
    const CopyOutcome copy = copy_batch(desktop::linux_platform(), tree.requests, tree.destination);
    // A fatal check, since the steps below would have little meaning with a file missing.
    ASSERT_EQ(copy.copied.size(), 3u);
    // With the originals deleted, the copies in the destination are the sole whole ones. That is
    // the state in which a faulty undo could lose a document.
    if (c.move)
        for (const auto& [name, bytes] : tree.originals) fs::remove(tree.sources / name);
    UndoRequest request = testing::undo_request_for(copy, tree.destination, c.move);
    request.portable = c.portable;

    desktop::FakePlatform refusing;
    if (c.trash_error) refusing.update([&](desktop::FakeScript& s) { s.trash_error = IoError::from_errno(*c.trash_error); });
    // The cast gives both arms the base type, and the reference needs `refusing` to stay alive
    // through restore_files.
    const desktop::DesktopPlatform& platform =
        c.trash_error ? static_cast<const desktop::DesktopPlatform&>(refusing) : desktop::linux_platform();
    RestoreOutcome outcome;
    {
        // Faults are armed after the copy, so ordinals count the calls of restore_files alone: the
        // first link is that of a.pdf being put back.
        fileops::ScopedFaults faults(c.faults(tree));
        outcome = restore_files(platform, request);
    }

    EXPECT_EQ(outcome.restored, c.restored);
    EXPECT_EQ(outcome.removed, c.removed);
    std::vector<FileIssue> kept;
    for (const Kept& k : c.kept) kept.push_back({k.name, language == UiLanguage::Italian ? k.it : k.en});
    EXPECT_EQ(outcome.kept, kept);
    EXPECT_EQ(outcome.retry, c.retry);
    // An id is handed out for a finished file and not for a kept one: with a.pdf kept and two put
    // back, there are 2.
    EXPECT_EQ(outcome.done_ids.size(), c.restored.size() + c.removed.size());

    // Both folders are read after the faults have ended, so what follows compares the report with
    // the real disk.
    const Snapshot destination = testing::snapshot(tree.destination);
    const Snapshot sources = testing::snapshot(tree.sources);
    // The user's own b.txt lies beside the copy b_2.txt. An undo that went by the original's name
    // would hit the wrong file.
    EXPECT_EQ(destination.at("b.txt"), tree.user_files.at("b.txt"));
    for (const UndoFile& file : request.files) {
        // Looked up by the source name, because the copy's name may differ: b_2.txt holds the
        // bytes of b.txt.
        const std::string original = tree.originals.at(file.source_path->filename().string());
        const bool removed = std::find(outcome.removed.begin(), outcome.removed.end(), file.copy_name) !=
                             outcome.removed.end();
        const bool kept_here = std::any_of(outcome.kept.begin(), outcome.kept.end(),
                                           [&](const FileIssue& k) { return k.name == file.copy_name; });
        auto copy_there = destination.find(file.copy_name);
        // A kept copy must be present and whole, and one that is not kept must be gone. Presence
        // is checked fatally because the next line dereferences the iterator.
        if (kept_here) {
            ASSERT_NE(copy_there, destination.end()) << file.copy_name << " kept but missing";
            EXPECT_EQ(copy_there->second, original) << file.copy_name;
        } else {
            EXPECT_EQ(copy_there, destination.end()) << file.copy_name << " reported done but still there";
        }
        // Undoing a copy must leave the original's bytes alone, and each copy must be accounted
        // for as removed or kept.
        if (!c.move) {
            EXPECT_EQ(sources.at(file.source_path->filename().string()), original);
            EXPECT_TRUE(removed || kept_here) << file.copy_name;
        } else {
            // Any visible name will do, since a put-back file may have become a_2.pdf. A temporary
            // leftover does not count even with the right bytes, because the user would not
            // recognise it as the document.
            const bool whole_in_sources = std::any_of(sources.begin(), sources.end(), [&](const auto& entry) {
                return entry.second == original && testing::leftovers_in({entry}).empty();
            });
            // One whole copy is enough, on either side. Both may exist, as when the file is back
            // but the Trash refuses the copy.
            EXPECT_TRUE(whole_in_sources || (kept_here && copy_there != destination.end()))
                << file.copy_name << " has no whole visible copy left";
        }
    }
    // The loop above accepts any visible name; this one ties the reported name to the disk.
    for (const std::string& name : outcome.restored) {
        ASSERT_TRUE(sources.contains(name)) << name << " reported put back but missing";
    }
    if (!c.leftover_allowed) {
        EXPECT_TRUE(testing::leftovers_in(sources).empty()) << testing::leftovers_in(sources).front();
        EXPECT_TRUE(testing::leftovers_in(destination).empty());
    }
}

constexpr const char* PUT_BACK_EIO_IT =
    "Non sono riuscita a rimetterlo al suo posto (Input/output error (os error 5)): lo lascio qui.";
constexpr const char* PUT_BACK_EIO_EN =
    "I couldn't put it back where it was (Input/output error (os error 5)): I'm leaving it here.";
// Original names, so b.txt here where the copy is called b_2.txt: the source folder has no other
// file in its way.
const std::vector<std::string> ALL_BACK{"a.pdf", "b.txt", "c.pdf"};
const std::vector<std::string> B_C_BACK{"b.txt", "c.pdf"};
const Kept A_PUT_BACK_FAILED{"a.pdf", PUT_BACK_EIO_IT, PUT_BACK_EIO_EN};

// Limiting the fault to the sources keeps calls on the copies out of the count, so the ordinals
// follow the putting back. Write 3 with 75711 stops one byte short of a.pdf's end, since 600000 -
// 2 * 262144 = 75712. Flush 1 is the file's data and flush 2 the folder's.
fileops::Faults fail_under_sources(CopyTree& tree, Op op, std::uint64_t nth, int error = EIO, std::size_t after = 0) {
    return fileops::Faults{.fail_calls = {{.op = op, .nth = nth, .error = error, .under = tree.sources, .after_bytes = after}}};
}

// Takes the name the file is back under, not the copy's: the message about b_2.txt says b.txt. The
// closing words are those for ENOTSUP.
std::string trash_refused_it(const char* name) {
    return std::string("È di nuovo al suo posto come ") + name +
           ", ma questa copia resta: non sono riuscita a metterla nel Cestino (il Cestino non è disponibile).";
}
std::string trash_refused_en(const char* name) {
    return std::string("It's back in place as ") + name +
           ", but this copy stays: I couldn't move it to the Trash (the Trash isn't available).";
}
// The wording for EBUSY from the Trash. No file name appears in it, so one text serves the three
// copies.
constexpr const char* TRASH_BUSY_IT =
    "La lascio: non sono riuscita a metterla nel Cestino (il file è aperto in un'altra app: chiudila e riprova).";
constexpr const char* TRASH_BUSY_EN =
    "I'm leaving it: I couldn't move it to the Trash (the file is open in another app: close it and try again).";

// A copy may go once its file is back and confirmed. If putting back fails, the copy stays as the
// whole one; if a later step fails, such as the folder flush or the Trash, the file is in both
// places and is reported as kept, not restored. That is why MoveTrashRefuses expects nothing
// restored.
const RestoreFaultCase RESTORE_FAULTS[] = {
    {.name = "MoveNoFault", .faults = [](CopyTree&) { return fileops::Faults{}; }, .restored = ALL_BACK},
    {.name = "MoveWriteFailsAtTheFirstByte",
     .faults = [](CopyTree& t) { return fail_under_sources(t, Op::Write, 1); },
     .restored = B_C_BACK, .kept = {A_PUT_BACK_FAILED}},
    {.name = "MoveWriteFailsAtAMiddleByte",
     .faults = [](CopyTree& t) { return fail_under_sources(t, Op::Write, 2, EIO, 1000); },
     .restored = B_C_BACK, .kept = {A_PUT_BACK_FAILED}},
    {.name = "MoveWriteFailsAtTheLastByte",
     .faults = [](CopyTree& t) { return fail_under_sources(t, Op::Write, 3, EIO, 75711); },
     .restored = B_C_BACK, .kept = {A_PUT_BACK_FAILED}},
    {.name = "MoveDiskFullMidFile",
     .faults = [](CopyTree& t) { return fail_under_sources(t, Op::Write, 2, ENOSPC, 10); },
     .restored = B_C_BACK,
     .kept = {{"a.pdf", "Non sono riuscita a rimetterlo al suo posto (No space left on device (os error 28)): lo lascio qui.",
               "I couldn't put it back where it was (No space left on device (os error 28)): I'm leaving it here."}}},
    {.name = "MoveFileFlushFails",
     .faults = [](CopyTree& t) { return fail_under_sources(t, Op::Fsync, 1); },
     .restored = B_C_BACK, .kept = {A_PUT_BACK_FAILED}},
    {.name = "MoveFolderFlushFails",
     .faults = [](CopyTree& t) { return fail_under_sources(t, Op::Fsync, 2); },
     .restored = B_C_BACK,
     .kept = {{"a.pdf",
               "È di nuovo al suo posto come a.pdf, ma questa copia resta: errore del sistema: Input/output error (os error 5).",
               "It's back in place as a.pdf, but this copy stays: system error: Input/output error (os error 5)."}}},
    {.name = "MoveNameTakenBeforeTheLink",
     .faults =
         [](CopyTree& t) {
             // The source name is free after the move until another program takes it just before
             // the link. Its file must not be replaced, so the document comes back as a_2.pdf.
             return fileops::Faults{.before_call = once_before(Op::Link, 1, [&t] {
                                        std::ofstream(t.sources / "a.pdf") << "di un altro programma";
                                    })};
         },
     .restored = {"a_2.pdf", "b.txt", "c.pdf"}},
    {.name = "MoveNoHardLinks",
     .faults = [](CopyTree&) { return fileops::Faults{.fail_calls = {{.op = Op::Link, .error = EPERM, .every = true}}}; },
     .restored = ALL_BACK},
    {.name = "MoveNoRenameWithoutReplace",
     .faults =
         [](CopyTree&) {
             // ENOSYS, a kernel without this rename, is treated like the EINVAL of the copy table:
             // another way of placing the file is used.
             return fileops::Faults{.fail_calls = {{.op = Op::Link, .error = EPERM, .every = true},
                                                   {.op = Op::RenameNoReplace, .error = ENOSYS, .every = true}}};
         },
     .restored = ALL_BACK},
    {.name = "MoveRenameFails",
     .faults =
         [](CopyTree&) {
             return fileops::Faults{.fail_calls = {{.op = Op::Link, .error = EPERM, .every = true},
                                                   {.op = Op::RenameNoReplace, .nth = 1}}};
         },
     .restored = B_C_BACK, .kept = {A_PUT_BACK_FAILED}},
    {.name = "MoveRemovingTheTemporaryNameFails",
     .faults = [](CopyTree& t) { return fail_under_sources(t, Op::Unlink, 2); },
     .restored = ALL_BACK, .leftover_allowed = true},
    {.name = "MoveReadOfTheCopyFails",
     .faults =
         [](CopyTree& t) {
             // The path of a single file narrows the fault to reads of that copy. The first one
             // fails, so nothing has been put back yet.
             return fileops::Faults{.fail_calls = {{.op = Op::Read, .nth = 1, .under = t.destination / "a.pdf"}}};
         },
     .restored = B_C_BACK,
     .kept = {{"a.pdf", "Non riesco a leggerla (Input/output error (os error 5)): la lascio.",
               "I can't read it (Input/output error (os error 5)): I'm leaving it."}}},
    {.name = "MoveCopyBusy",
     .faults =
         [](CopyTree& t) {
             // The same step as above but with EBUSY on opening, which asks for a retry and tells
             // the user to close the other app.
             return fileops::Faults{
                 .fail_calls = {{.op = Op::Open, .nth = 1, .error = EBUSY, .under = t.destination / "a.pdf"}}};
         },
     .restored = B_C_BACK,
     .kept = {{"a.pdf", "Non riesco a leggerla: il file è aperto in un'altra app: chiudila e riprova.",
               "I can't read it: the file is open in another app: close it and try again."}},
     .retry = true},
    {.name = "MovePutBackDigestDiffers",
     .faults =
         [](CopyTree& t) {
             // Hashing the copy takes 75 reads, so read 76 is the first one of the putting back.
             // The copy has passed its check by then, and the altered byte must be caught by the
             // digest taken while copying.
             return fileops::Faults{.alter_read = fileops::AlterRead{
                                        .nth = hash_reads(600000) + 1, .offset = 7, .under = t.destination / "a.pdf"}};
         },
     .restored = B_C_BACK,
     .kept = {{"a.pdf", "È cambiato mentre lo rimettevo a posto: lo lascio qui.",
               "It changed while I was putting it back: I'm leaving it here."}}},
    {.name = "MoveReReadDiffers",
     .faults =
         [](CopyTree& t) {
             // The originals were deleted, so the first read under the sources is the check of the
             // file just put back. A mismatch there keeps both files.
             return fileops::Faults{.alter_read = fileops::AlterRead{.nth = 1, .offset = 3, .under = t.sources}};
         },
     .restored = B_C_BACK,
     .kept = {{"a.pdf", "L'ho rimesso come a.pdf, ma non risulta identico: tengo anche questo.",
               "I put it back as a.pdf, but it doesn't match: I'm keeping this one too."}}},
    {.name = "MoveTrashRefuses",
     .faults = [](CopyTree&) { return fileops::Faults{}; },
     .kept = {{"a.pdf", trash_refused_it("a.pdf"), trash_refused_en("a.pdf")},
              {"b_2.txt", trash_refused_it("b.txt"), trash_refused_en("b.txt")},
              {"c.pdf", trash_refused_it("c.pdf"), trash_refused_en("c.pdf")}},
     .trash_error = ENOTSUP},
    {.name = "CopyNoFault", .move = false, .faults = [](CopyTree&) { return fileops::Faults{}; },
     .removed = {"a.pdf", "b_2.txt", "c.pdf"}},
    {.name = "CopyOriginalUnreadable", .move = false,
     .faults = [](CopyTree& t) { return fail_under_sources(t, Op::Read, 1); },
     .removed = {"b_2.txt", "c.pdf"},
     .kept = {{"a.pdf", "Non riesco a controllare l'originale (Input/output error (os error 5)): tengo la copia.",
               "I can't check the original (Input/output error (os error 5)): I'm keeping the copy."}}},
    {.name = "CopyOriginalBusy", .move = false,
     .faults = [](CopyTree& t) { return fail_under_sources(t, Op::Open, 1, ETXTBSY); },
     .removed = {"b_2.txt", "c.pdf"},
     .kept = {{"a.pdf", "Non riesco a controllare l'originale: il file è aperto in un'altra app: chiudila e riprova.",
               "I can't check the original: the file is open in another app: close it and try again."}},
     .retry = true},
    {.name = "CopyTrashBusy", .move = false, .faults = [](CopyTree&) { return fileops::Faults{}; },
     .kept = {{"a.pdf", TRASH_BUSY_IT, TRASH_BUSY_EN},
              {"b_2.txt", TRASH_BUSY_IT, TRASH_BUSY_EN},
              {"c.pdf", TRASH_BUSY_IT, TRASH_BUSY_EN}},
     .trash_error = EBUSY, .retry = true},
    {.name = "CopyDeletingFails", .move = false,
     .faults =
         [](CopyTree& t) {
             // The first unlink under the destination is the deletion of a.pdf's copy. EACCES must
             // leave it in place and reported, while the other two go.
             return fileops::Faults{.fail_calls = {{.op = Op::Unlink, .nth = 1, .error = EACCES, .under = t.destination}}};
         },
     .removed = {"b_2.txt", "c.pdf"},
     .kept = {{"a.pdf", "La lascio: non sono riuscita a toglierla (mancano i permessi).",
               "I'm leaving it: I couldn't remove it (permissions are missing)."}},
     .portable = true},
};

INSTANTIATE_TEST_SUITE_P(
    Steps, RestoreFaultTest,
    ::testing::Combine(::testing::ValuesIn(RESTORE_FAULTS), ::testing::Values(UiLanguage::Italian, UiLanguage::English)),
    [](const auto& info) {
        // Gives names such as MoveNoFault_en; two rows with one name would clash.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == UiLanguage::Italian ? "_it" : "_en");
    });

// Each file's name is flushed as soon as it is placed; one whose folder flush fails
// is removed again and reported, and the others stay placed.
TEST(CopyFaultTest, ACopyWhoseNameMayNotSurviveIsWithdrawn) {
    CopyTree tree;
    CopyOutcome outcome;
    {
        // Under the destination: a.pdf's data, the folder, b.txt's data, the folder.
        fileops::ScopedFaults faults({.fail_calls = {{.op = Op::Fsync, .nth = 4, .under = tree.destination}}});
        // Flush 4 is the folder's after b.txt was placed. a.pdf is settled by then and c.pdf has
        // not started, so both must succeed.
        outcome = copy_batch(desktop::linux_platform(), tree.requests, tree.destination);
    }
    EXPECT_EQ(outcome.copied, (std::vector<std::string>{"a.pdf", "c.pdf"}));
    // A failed file goes by its source name, b.txt, since the copy b_2.txt no longer exists. No
    // language is set here, so the text is expected in the process language, Italian.
    const std::vector<FileIssue> failed{{"b.txt", EIO_TEXT_IT}};
    EXPECT_EQ(outcome.failed, failed);
    testing::expect_copy_invariants(tree, outcome, false);  // the withdrawn copy is not there
}

}  // namespace
}  // namespace brivo::organizer
