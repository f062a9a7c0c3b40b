// restore_files and its checks on real files and the real Trash (under the test
// run's own XDG_DATA_HOME, see main.cpp).
#include "organizer/undo_on_disk.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/text.h"
#include "desktop/fake/fake_platform.h"
#include "desktop/linux/linux_platform.h"
#include "disk_fixture.h"
#include "organizer/copy_steps.h"
#include "organizer/file_errors.h"
#include "organizer/undo_checks.h"
#include "organizer/verified_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::organizer {
namespace {

namespace fs = std::filesystem;
using testing::real_platform;
using testing::CopyTree;
using testing::read_all;
using testing::snapshot;
using testing::TempDir;

using testing::in;
using testing::in_both_languages;

// XDG_DATA_HOME must be set, because a path cannot be built from a null pointer. Below this
// folder, files holds the trashed files and info their .trashinfo records.
fs::path trash() {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
}

// A tidy-up of the three originals into "Riordinati/Fatture/2026" (one new
// level), as copy or move, ready to be undone.
struct Tidied {
    // Declared first because the initializer of destination reads it.
    CopyTree tree;
    fs::path destination = tree.destination / "2026";
    CopyOutcome copy;
    UndoRequest request;

    // copy_batch leaves the originals in place, so a move is imitated by deleting them afterwards.
    // The request comes last since it is built from the copy's outcome; its files are in the order
    // a.pdf, b.txt, c.pdf with ids 1, 2, 3, which the tests below rely on when they use files[2]
    // or id 3.
    explicit Tidied(bool move) {
        copy = copy_batch(real_platform(), tree.requests, destination);
        if (move)
            for (const auto& [name, bytes] : tree.originals) fs::remove(tree.sources / name);
        request = testing::undo_request_for(copy, destination, move);
    }
};

TEST(UndoCopyTest, NothingTouchedSendsEveryCopyToTheTrashAndRemovesTheCreatedFolder) {
    // The run's own Trash, emptied: a c.pdf trashed before (by an earlier repeat
    // of this test) would give this one another name there.
    fs::remove_all(trash());
    Tidied t(false);
    // Only the 2026 level is new, so only that one may be removed by the undo.
    ASSERT_EQ(t.request.created_dirs, 1u);
    // A file the system leaves behind must not keep the created folder alive.
    std::ofstream(t.destination / ".DS_Store") << "clutter";
    const RestoreOutcome outcome = restore_files(real_platform(), t.request);
    EXPECT_EQ(outcome.removed, (std::vector<std::string>{"a.pdf", "b.txt", "c.pdf"}));
    EXPECT_EQ(outcome.done_ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_TRUE(outcome.kept.empty());
    EXPECT_FALSE(outcome.retry);
    EXPECT_FALSE(fs::exists(t.destination));
    EXPECT_TRUE(fs::exists(t.tree.destination / "b.txt")) << "the user's file and its folder stay";
    EXPECT_EQ(snapshot(t.tree.sources), t.tree.originals);
    // The info file must name the place the copy was trashed from, since that is where a restore
    // from the Trash would put it.
    const std::string info = read_all(trash() / "info" / "c.pdf.trashinfo");
    EXPECT_NE(info.find("Path=" + (t.destination / "c.pdf").string()), std::string::npos) << info;
    EXPECT_EQ(read_all(trash() / "files" / "c.pdf"), t.tree.originals.at("c.pdf"));
}

TEST(UndoCopyTest, PortableModeDeletesTheCopies) {
    Tidied t(false);
    t.request.portable = true;
    // The fake records what it is asked to trash, so its empty list shows that the copies were
    // deleted directly.
    desktop::FakePlatform platform;  // the Trash is never asked
    const RestoreOutcome outcome = restore_files(platform, t.request);
    EXPECT_EQ(outcome.removed.size(), 3u);
    EXPECT_TRUE(platform.script().trashed_paths.empty());
    EXPECT_FALSE(fs::exists(t.destination));
}

// One change made by the user between the tidy-up and the undo, with the outcome for c.pdf. A file
// can be both kept and done: a copy that has been moved away is reported, yet its id is retired
// because nothing is left to undo. The restored and renamed lists are compared only for moves, so
// copy rows leave them empty.
struct UndoCase {
    const char* name;
    bool move;
    std::function<void(Tidied&)> change;  // what the user did after the tidy-up (to c.pdf)
    const char* it;                       // c.pdf's reason, or null when it is put back
    const char* en;
    bool done = false;                    // c.pdf's id is retired all the same
    bool retry = false;
    std::vector<std::string> restored{};
    std::vector<std::pair<std::string, std::string>> renamed{};
};

class UndoCaseTest : public ::testing::TestWithParam<UndoCase> {};

TEST_P(UndoCaseTest, TheDocumentEndsWhereTheRulesSay) {
    const UndoCase& c = GetParam();
    // The files are built inside the callback because the undo uses them up, and each language
    // needs a fresh set.
    in_both_languages([&](UiLanguage language) {
        Tidied t(c.move);
        c.change(t);
        const RestoreOutcome outcome = restore_files(real_platform(), t.request);
        if (c.it) {
            // Must stop here when the list is empty, as back() on an empty vector is undefined.
            // c.pdf is the last file of the request, so its issue is the last one kept.
            ASSERT_FALSE(outcome.kept.empty());
            EXPECT_EQ(outcome.kept.back(), (FileIssue{"c.pdf", in(language, c.it, c.en)}));
        } else {
            EXPECT_TRUE(outcome.kept.empty()) << outcome.kept.front().reason;
        }
        // Id 3 is c.pdf. Whether it was retired is checked apart from whether it was kept, since
        // the two can go together.
        const bool done = std::find(outcome.done_ids.begin(), outcome.done_ids.end(), 3) != outcome.done_ids.end();
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(outcome.retry, c.retry);
        if (c.move) {
            EXPECT_EQ(outcome.restored, c.restored);
            EXPECT_EQ(outcome.renamed, c.renamed);
        }
    });
}

const UndoCase UNDO_CASES[] = {
    {"CopySourceDeleted", false, [](Tidied& t) { fs::remove(t.tree.sources / "c.pdf"); },
     "L'originale non c'è più: tengo la copia.", "The original is gone: I'm keeping the copy."},
    {"CopySourceChanged", false, [](Tidied& t) { std::ofstream(t.tree.sources / "c.pdf") << "altro"; },
     "L'originale è cambiato dopo il riordino: tengo la copia.",
     "The original changed after the tidy-up: I'm keeping the copy."},
    {"CopyEdited", false, [](Tidied& t) { std::ofstream(t.destination / "c.pdf", std::ios::app) << "!"; },
     "L'hai modificata dopo il riordino: la lascio.", "You changed it after the tidy-up: I'm leaving it."},
    {"CopyEditedSameSize", false,
     [](Tidied& t) {
         // Opening for both reading and writing keeps the contents, where writing alone would
         // truncate them. One byte at offset 10 is replaced and the size stays the same, so a size
         // check cannot notice the edit; the contents have to be compared.
         std::fstream f(t.destination / "c.pdf", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(10);
         f.put('#');
     },
     "L'hai modificata dopo il riordino: la lascio.", "You changed it after the tidy-up: I'm leaving it."},
    {"CopyMovedAway", false, [](Tidied& t) { fs::rename(t.destination / "c.pdf", t.tree.dir / "altrove.pdf"); },
     "Non la trovo più: forse l'hai spostata o rinominata.", "I can't find it anymore: maybe you moved or renamed it.",
     true},
    {"CopyIsTheOriginal", false,
     [](Tidied& t) {
         // The old name has to go first, because a hard link cannot be created over an existing
         // file. Afterwards both names lead to one file, so comparing bytes would find a perfect
         // original although no second copy exists.
         fs::remove(t.tree.sources / "c.pdf");
         fs::create_hard_link(t.destination / "c.pdf", t.tree.sources / "c.pdf");
     },
     "L'originale e la copia sono lo stesso file: la lascio.",
     "The original and the copy are the same file: I'm leaving it."},
    {"CopyArchivePathUnresolved", false, [](Tidied& t) { t.request.files[2].copy_path.reset(); },
     "Non la trovo più: forse l'hai spostata o rinominata.", "I can't find it anymore: maybe you moved or renamed it.",
     true},
    {"CopySourceUnresolved", false, [](Tidied& t) { t.request.files[2].source_path.reset(); },
     "L'originale non c'è più: tengo la copia.", "The original is gone: I'm keeping the copy."},
    {"MoveNothingTouched", true, [](Tidied&) {}, nullptr, nullptr, true, false, {"a.pdf", "b.txt", "c.pdf"}},
    {"MoveSourceNameTakenSince", true, [](Tidied& t) { std::ofstream(t.tree.sources / "c.pdf") << "nuovo"; },
     nullptr, nullptr, true, false, {"a.pdf", "b.txt", "c_2.pdf"}, {{"c.pdf", "c_2.pdf"}}},
    {"MoveSourceFolderDeleted", true,
     [](Tidied& t) {
         // Only c.pdf came from the folder that is gone.
         fs::create_directories(t.tree.dir / "altra");
         // The folder altra exists but sparita does not, so c.pdf has nowhere to return to. The
         // other two still go back, which shows that one document kept does not stop the rest.
         t.request.files[2].source_path = t.tree.dir / "altra" / "sparita" / "c.pdf";
     },
     "La cartella di partenza non c'è più: lo lascio qui.", "The source folder is gone: I'm leaving it here.", false,
     false, {"a.pdf", "b.txt"}},
    {"MoveSourceUnresolved", true, [](Tidied& t) { t.request.files[2].source_path.reset(); },
     "Il percorso di partenza non è valido: lo lascio qui.", "The source path isn't valid: I'm leaving it here.",
     false, false, {"a.pdf", "b.txt"}},
    {"MoveSourceIsTheCopy", true,
     [](Tidied& t) { fs::create_hard_link(t.destination / "c.pdf", t.tree.sources / "c.pdf"); },
     "L'originale e la copia sono lo stesso file: la lascio.",
     "The original and the copy are the same file: I'm leaving it.", false, false, {"a.pdf", "b.txt"}},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UndoCaseTest, ::testing::ValuesIn(UNDO_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// With the whole destination gone the undo cannot tell deleted copies from a disconnected drive.
// It retires no id and asks for a retry, unlike the CopyMovedAway case, where the folder can be
// reached and only one file is missing.
TEST(UndoCopyTest, AnUnpluggedDestinationKeepsEverythingForLater) {
    in_both_languages([](UiLanguage language) {
        Tidied t(false);
        fs::remove_all(t.tree.dir / "Riordinati");
        const RestoreOutcome outcome = restore_files(real_platform(), t.request);
        const std::string folder = t.destination.string();
        const std::string reason =
            language == UiLanguage::Italian
                ? "Non raggiungo la cartella " + folder + ": se è su un'unità scollegata, ricollegala e riprova."
                : "I can't reach the folder " + folder + ": if it's on a disconnected drive, reconnect it and try again.";
        EXPECT_EQ(outcome.kept, (std::vector<FileIssue>{{"a.pdf", reason}, {"b.txt", reason}, {"c.pdf", reason}}));
        EXPECT_TRUE(outcome.retry);
        EXPECT_TRUE(outcome.done_ids.empty());
    });
}

// Here the folder of the originals is missing, not just one file in it. A single missing original
// is final and sets no retry, as in CopySourceDeleted, while a missing folder may come back, so
// retry is set.
TEST(UndoCopyTest, AnUnreachableOriginalFolderKeepsTheCopyForLater) {
    in_both_languages([](UiLanguage language) {
        Tidied t(false);
        fs::remove_all(t.tree.sources);
        const RestoreOutcome outcome = restore_files(real_platform(), t.request);
        const std::string folder = t.tree.sources.string();
        ASSERT_EQ(outcome.kept.size(), 3u);
        EXPECT_EQ(outcome.kept[0].reason,
                  language == UiLanguage::Italian
                      ? "Non raggiungo la cartella dell'originale (" + folder +
                            "): se è su un'unità scollegata, ricollegala e riprova."
                      : "I can't reach the original's folder (" + folder +
                            "): if it's on a disconnected drive, reconnect it and try again.");
        EXPECT_TRUE(outcome.retry);
    });
}

// The original is put back before the copy is trashed, so a refusal by the Trash leaves the
// document in both places and never in neither. The same request can then be run again: it finds
// the originals already there and only has the copies to remove.
TEST(UndoMoveTest, AfterTheTrashRefusedALaterUndoOnlyRemovesTheCopy) {
    Tidied t(true);
    desktop::FakePlatform refusing;
    // The sentence shown to the user is chosen by the ENOTSUP code; the text given here does not
    // appear in it.
    refusing.update([](desktop::FakeScript& s) { s.trash_error = IoError{ENOTSUP, "nessun cestino"}; });
    const RestoreOutcome first = restore_files(refusing, t.request);
    ASSERT_EQ(first.kept.size(), 3u);
    EXPECT_EQ(first.kept[0].reason,
              "È di nuovo al suo posto come a.pdf, ma questa copia resta: non sono riuscita a metterla nel Cestino "
              "(il Cestino non è disponibile).");
    EXPECT_FALSE(first.retry);
    EXPECT_EQ(snapshot(t.tree.sources), t.tree.originals);

    const RestoreOutcome second = restore_files(real_platform(), t.request);
    EXPECT_EQ(second.removed, (std::vector<std::string>{"a.pdf", "b.txt", "c.pdf"}));
    // Nothing counts as restored the second time, and no c_2.pdf style duplicates appear beside
    // the originals.
    EXPECT_TRUE(second.restored.empty());
    EXPECT_EQ(snapshot(t.tree.sources), t.tree.originals);
    EXPECT_FALSE(fs::exists(t.destination));
}

TEST(UndoMoveTest, AFileWithALongNameCanBePutBack) {
    TempDir dir;
    // Linux allows 255 bytes in a name, which leaves five. A temporary name made by adding a
    // longer suffix to this one would be refused.
    const std::string name = std::string(246, 'n') + ".pdf";  // 250 bytes
    const fs::path source = dir.write("in/" + name, "lungo");
    // The copy gets a short name, so the long one matters only when the file is put back.
    const CopyOutcome copy = copy_batch(real_platform(), {{source, "corto.pdf"}}, dir / "out");
    fs::remove(source);
    UndoRequest request = testing::undo_request_for(copy, dir / "out", true);
    // The source path of the request is set to the long name, which is also the name reported as
    // restored, not corto.pdf.
    request.files[0].source_path = source;
    const RestoreOutcome outcome = restore_files(real_platform(), request);
    EXPECT_EQ(outcome.restored, std::vector<std::string>{name});
    EXPECT_EQ(read_all(source), "lungo");
    // A single entry means that no temporary file was left beside the restored one.
    EXPECT_EQ(snapshot(dir / "in").size(), 1u);
}

// The order matters if power is lost: a new name is only sure to survive once its folder has been
// flushed, so deleting the copy earlier could lose the document in both places.
TEST(UndoMoveTest, TheSourceFolderIsFlushedAfterThePutBackAndBeforeTheCopyGoes) {
    Tidied t(true);
    // Portable mode removes the copy with an unlink that shows up in the call log, which gives the
    // test an event to measure the order against.
    t.request.portable = true;
    std::vector<fileops::Call> calls;
    {
        // Only logging is switched on and no failure is set. The calls are copied out before the
        // scope closes because faults ends with it.
        fileops::ScopedFaults faults({.log_calls = true});
        restore_files(real_platform(), t.request);
        calls = faults.calls();
    }
    for (const char* name : {"a.pdf", "b.txt", "c.pdf"}) {
        const std::string copy = (t.destination / name).string();
        auto removal = std::find_if(calls.begin(), calls.end(), [&](const fileops::Call& c) {
            return c.op == fileops::Op::Unlink && c.path == copy;
        });
        ASSERT_NE(removal, calls.end()) << name;
        // The search stops at the removal, so a link made after it does not count. The file gets
        // its name back through a hard link, which fails if the name is already taken instead of
        // replacing that file.
        auto placed = std::find_if(calls.begin(), removal, [&](const fileops::Call& c) {
            return c.op == fileops::Op::Link && c.target == (t.tree.sources / name).string();
        });
        ASSERT_NE(placed, removal) << name << " removed before it was put back";
        // The flush must be of the folder itself, not of the file, since the folder is what holds
        // the new name. It has to lie between the link and the unlink.
        EXPECT_TRUE(std::any_of(placed, removal, [&](const fileops::Call& c) {
            return c.op == fileops::Op::Fsync && c.path == t.tree.sources.string();
        })) << name << ": the copy went before the name put back was flushed";
    }
}

TEST(RemoveEmptyFoldersTest, AFolderWithAUserFileStaysAndSoDoItsParents) {
    TempDir dir;
    fs::create_directories(dir / "a/b/c");
    dir.write("a/b/mio.txt", "mio");
    dir.write("a/b/c/Thumbs.db", "x");
    // Thumbs.db is clutter, so c is removed with it. The climb then stops at b because of mio.txt,
    // although the count of 3 would allow it to go on.
    remove_empty_folders(dir / "a/b/c", 3);
    EXPECT_FALSE(fs::exists(dir / "a/b/c"));
    EXPECT_TRUE(fs::exists(dir / "a/b/mio.txt"));
    // The count limits how far up it goes.
    fs::create_directories(dir / "x/y/z");
    // A count of 2 takes z and y and leaves x, even though x is empty by then.
    remove_empty_folders(dir / "x/y/z", 2);
    EXPECT_FALSE(fs::exists(dir / "x/y"));
    EXPECT_TRUE(fs::exists(dir / "x"));
    // Zero removes nothing, not even the empty folder it is given.
    remove_empty_folders(dir / "x", 0);
    EXPECT_TRUE(fs::exists(dir / "x"));
    // A clutter name that is a folder is not clutter.
    fs::create_directories(dir / "p/desktop.ini");
    remove_empty_folders(dir / "p", 1);
    EXPECT_TRUE(fs::exists(dir / "p"));
}

TEST(UndoChecksTest, SameFileAndVerification) {
    TempDir dir;
    const fs::path a = dir.write("a", "abc");
    fs::create_hard_link(a, dir / "b");
    fs::create_symlink(a, dir / "l");
    EXPECT_TRUE(is_same_file(a, dir / "b"));
    // The link is followed to its target, so a symbolic link counts as the file it points to.
    EXPECT_TRUE(is_same_file(a, dir / "l"));
    EXPECT_TRUE(is_same_file(a, dir / "manca")) << "what cannot be examined counts as the same";
    // The same bytes in a separate file are not the same file: identity is compared, not content.
    EXPECT_FALSE(is_same_file(a, dir.write("c", "abc")));
    const std::string digest = sha256_hex("abc");
    // The result has three outcomes: true, false, or an error when the file cannot be examined.
    // Size and digest must both match, so 4 bytes with the right digest fails, and so does the
    // digest of abd with the right size. A folder is a plain false, while a missing path is the
    // ENOENT error.
    EXPECT_EQ(verify_restored_file(a, 3, digest), true);
    EXPECT_EQ(verify_restored_file(a, 4, digest), false);
    EXPECT_EQ(verify_restored_file(a, 3, sha256_hex("abd")), false);
    EXPECT_EQ(verify_restored_file(dir.path(), 3, digest), false);
    EXPECT_EQ(verify_restored_file(dir / "manca", 3, digest).error().code, ENOENT);
}

struct ErrorTextCase {
    int code;
    const char* it;
    const char* en;
};

TEST(FileErrorTextTest, KindsHaveTheirSentences) {
    // The first five codes have sentences of their own, shared by codes that mean the same to the
    // user. The others fall back to the system's message with its number, and that message stays
    // in English inside the Italian sentence. The numbers 5 and 28 are the Linux values of EIO and
    // ENOSPC.
    const ErrorTextCase cases[] = {
        {EBUSY, "il file è aperto in un'altra app: chiudila e riprova",
         "the file is open in another app: close it and try again"},
        {ETXTBSY, "il file è aperto in un'altra app: chiudila e riprova",
         "the file is open in another app: close it and try again"},
        {EACCES, "mancano i permessi", "permissions are missing"},
        {EPERM, "mancano i permessi", "permissions are missing"},
        {ENOTSUP, "il Cestino non è disponibile", "the Trash isn't available"},
        {EIO, "errore del sistema: Input/output error (os error 5)", "system error: Input/output error (os error 5)"},
        {ENOSPC, "errore del sistema: No space left on device (os error 28)",
         "system error: No space left on device (os error 28)"},
    };
    in_both_languages([&](UiLanguage language) {
        for (const ErrorTextCase& c : cases)
            EXPECT_EQ(file_error_text(IoError::from_errno(c.code)), in(language, c.it, c.en)) << c.code;
        // An error made from text alone has no system code, so no "os error" number follows it.
        EXPECT_EQ(file_error_text(IoError::other("Cestino pieno")),
                  in(language, "errore del sistema: Cestino pieno", "system error: Cestino pieno"));
    });
}

TEST(MoveToTrashTest, RefusesPathsThatAreNotUtf8AndPassesTheKind) {
    TempDir dir;
    // The byte 0xff cannot occur in valid UTF-8, though Linux accepts it in a file name. The path
    // is refused with EINVAL and the file stays where it was.
    const fs::path odd = dir.write("fattura-\xff.pdf", "x");
    EXPECT_EQ(move_to_trash(real_platform(), odd).error().code, EINVAL);
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_EQ(move_to_trash(real_platform(), dir / "manca.pdf").error().code, ENOENT);
    desktop::FakePlatform busy;
    // The error comes from the script, so x.pdf need not exist. The caller must still be able to
    // recognise EBUSY, because the advice to close the other app depends on it.
    busy.update([](desktop::FakeScript& s) { s.trash_error = IoError{EBUSY, "occupato"}; });
    EXPECT_TRUE(is_busy(move_to_trash(busy, dir / "x.pdf").error()));
}

}  // namespace
}  // namespace brivo::organizer
