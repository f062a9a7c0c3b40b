// The file scan on temporary trees (modification times set with utimensat): the
// name test, skipped files and folders, depth, the counts and their stop reasons,
// the contents phase with its candidates, order and limits, and what the walk
// never does (follow links, open a FIFO, lose a name's bytes).
#include "search/files/scan_files.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace brivo::search {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests set the limits, roots and hooks first and then call scan(), which builds a new request
// from them. The reported and opened lists are not reset between calls, so a test that scans twice
// must check or clear them in between.
class Scan : public ::testing::Test {
protected:
    Scan() {
        fs::create_directories(root);
        // These limits are set well above what the small trees need, so a scan stops early just
        // where a test lowers a limit or cancels.
        limits.max_files = 20000;
        limits.time_limit = 30;
    }
    // A file with `text` and a modification time of `mtime` seconds after 1970.
    fs::path file(const fs::path& relative, std::string_view text = "x", std::int64_t mtime = 1700000000) {
        // An absolute path replaces root here, as the path operator does, which lets a test place
        // a file outside the first root.
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement. The write is therefore
        // finished before the time is set below; a later flush would overwrite it with the current
        // time.
        std::ofstream(path, std::ios::binary) << text;
        const timespec times[2]{{mtime, 0}, {mtime, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }
    ScanOutcome scan(std::vector<std::string> words, std::vector<std::string> extensions = {}) {
        ScanRequest request;
        request.roots = roots.empty() ? std::vector<fs::path>{root} : roots;
        request.words = std::move(words);
        request.extensions = std::move(extensions);
        request.limits = limits;
        // The request shares the token with the fixture, so a test can cancel a running scan from
        // a hook or from another thread.
        request.cancel = cancel;
        request.report = [this](const FoundFile& found) {
            std::lock_guard lock(mutex);
            reported.push_back(found.name);
        };
        // With real_reader set, read_text keeps the request's default and the opened list stays
        // empty whatever is read, so such a test cannot draw conclusions from that list.
        if (!real_reader) {
            request.read_text = [this](const fs::path& path, const extract::ReadStop& stop) -> std::optional<std::string> {
                {
                    // The name is recorded before the hooks run, so a read that is cancelled or
                    // cut short still shows as opened. The lock ends with this inner block;
                    // holding it through a long read would block a report from another thread.
                    std::lock_guard lock(mutex);
                    opened.push_back(path.filename().string());
                }
                if (on_open) on_open();
                if (long_read) return long_read(stop);
                std::ifstream in(path, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), {});
            };
        }
        return scan_files(request);
    }
    static std::vector<std::string> names(const ScanOutcome& outcome) {
        std::vector<std::string> found;
        for (const auto& file : outcome.results) found.push_back(file.name);
        return found;
    }

    brivo::testing::TempDir dir;
    fs::path root = dir / "Documenti";
    std::vector<fs::path> roots;
    ScanLimits limits;
    CancelToken cancel = std::make_shared<std::atomic<bool>>(false);
    bool real_reader = false;
    std::function<void()> on_open;
    // A read that takes as long as its stop lets it (a reader busy with a long document).
    std::function<std::optional<std::string>(const extract::ReadStop&)> long_read;
    std::mutex mutex;
    std::vector<std::string> reported, opened;
};

// "fatture" is searched as "fattur", which is why both "Fattura_2024" and "fatture vecchie" match.
// The extension is left out of the test, so "pdf" finds "pdf.doc" and none of the PDF files. The
// extension filter ignores case and accepts ".PDF". Results run from the newest time to the
// oldest, and files_seen counts the files that did not match as well.
TEST_F(Scan, NamesMatchWhenEveryStemmedWordIsInTheNameBeforeItsExtension) {
    file("Fattura_2024.pdf", "x", 1700000300);
    file("Note fatture vecchie.txt", "x", 1700000200);
    file("pdf.doc", "x", 1700000100);
    file("contratto.pdf");
    file("FATTURA luce.PDF", "x", 1700000400);
    file("fattura", "x", 1600000000);
    const ScanOutcome found = scan({"fatture"});
    EXPECT_THAT(names(found), ElementsAre("FATTURA luce.PDF", "Fattura_2024.pdf", "Note fatture vecchie.txt", "fattura"));
    EXPECT_THAT(names(scan({"pdf"})), ElementsAre("pdf.doc"));
    EXPECT_THAT(names(scan({"fattura", "luce"})), ElementsAre("FATTURA luce.PDF"));
    EXPECT_THAT(names(scan({"fattura"}, {"pdf"})), ElementsAre("FATTURA luce.PDF", "Fattura_2024.pdf"));
    EXPECT_EQ(found.files_seen, 6u);
    EXPECT_FALSE(found.stop.has_value());
}

// The words are given without accents or capitals, so these matches depend on the file name being
// folded in the same way before it is compared.
TEST_F(Scan, AccentsAndCaseAreFoldedInNames) {
    file("Città di Bologna.pdf");
    file("ÉTÉ.txt");
    EXPECT_THAT(names(scan({"citta"})), ElementsAre("Città di Bologna.pdf"));
    EXPECT_THAT(names(scan({"ete"})), ElementsAre("ÉTÉ.txt"));
}

// The lock file's name contains "report" and would match if examined. Leaving it out of files_seen
// also means that such files do not use up the file limit.
TEST_F(Scan, HiddenAndOfficeLockFilesAreNeverExaminedOrCounted) {
    file(".profile");
    file("~$report.docx");
    file("report.docx");
    const ScanOutcome found = scan({"report"});
    EXPECT_THAT(names(found), ElementsAre("report.docx"));
    EXPECT_EQ(found.files_seen, 1u);
}

// A bundle is recognised by its suffix, so "Gioco.app" is skipped while a folder called plain
// "app" is entered and yields "contratto 3.txt".
TEST_F(Scan, SkippedFoldersAreNotEnteredButARootIsWhateverItsName) {
    for (const char* folder : {"Library", "node_modules", ".git", "$RECYCLE.BIN", "Foto.photoslibrary", "Gioco.app",
                               "Program Files (x86)", "System Volume Information", "Plugin.bundle", "AppData"})
        file(fs::path(folder) / "contratto.txt");
    file(fs::path(".app") / "contratto 2.txt");  // ".app" itself begins with "."
    file(fs::path("app") / "contratto 3.txt");
    // "Library" appears twice: below the first root, where it is skipped, and as the second root,
    // where its file must be found.
    roots = {root, dir / "Library"};
    file(dir / "Library" / "contratto 4.txt");
    // Breadth first: the second root is listed before the first root's subfolders.
    EXPECT_THAT(names(scan({"contratto"})), ElementsAre("contratto 4.txt", "contratto 3.txt"));
}

// Both conditions are needed. "Altro/data" has no marker beside it and is walked, and "Data"
// differs in case from the skipped name and is walked too. The tree needs a file system that tells
// "data" from "Data".
TEST_F(Scan, APortableCopysDataFolderIsSkippedOnlyBesideItsMarker) {
    file(fs::path("Chiavetta") / "Brivo.portable");
    file(fs::path("Chiavetta") / "data" / "contratto a.txt");
    file(fs::path("Chiavetta") / "Data" / "contratto b.txt");
    file(fs::path("Altro") / "data" / "contratto c.txt");
    std::vector<std::string> found = names(scan({"contratto"}));
    // Both files have the same modification time, so their order would follow the directory
    // listing, which is not fixed; sorting makes the comparison stable.
    std::ranges::sort(found);
    EXPECT_THAT(found, ElementsAre("contratto b.txt", "contratto c.txt"));
}

// A root's own files are at depth 0. With a limit of 1 the walk takes the root and "a" but not
// "a/b"; with 2 it also takes "a/b" and stops before "a/b/c", giving three files.
TEST_F(Scan, DepthLimitsHowFarBelowTheRootsFilesAreExamined) {
    file("contratto 0.txt");
    file("a/contratto 1.txt");
    file("a/b/contratto 2.txt");
    file("a/b/c/contratto 3.txt");
    limits.max_depth = 1;
    EXPECT_THAT(names(scan({"contratto"})), ElementsAre("contratto 0.txt", "contratto 1.txt"));
    limits.max_depth = 2;
    EXPECT_EQ(scan({"contratto"}).results.size(), 3u);
}

TEST_F(Scan, TheFileLimitStopsTheWalkAndTheContentsPhaseStillRuns) {
    for (int i = 0; i < 150; ++i) file(fmt::format("nota {:03}.txt", i), "niente");
    limits.max_files = 100;
    // This is raised above the 100 files the walk may see, so the count of files read shows the
    // walk's limit and not the contents phase's own.
    limits.content_max_files = 500;
    const ScanOutcome found = scan({"contratto"});
    EXPECT_EQ(found.files_seen, 100u);
    EXPECT_EQ(found.stop, StopReason::FileLimit);
    EXPECT_EQ(found.files_read, 100u);
    EXPECT_TRUE(found.results.empty());
}

// Eight names match and three are allowed. Unlike the file limit, this stop also cancels the
// contents phase: "altro.txt" would match by its text but must stay unopened, and no report may go
// out for a match beyond the third.
TEST_F(Scan, TheResultLimitEndsTheWalkAtOnceAndOpensNothing) {
    for (int i = 0; i < 8; ++i) file(fmt::format("contratto {}.txt", i));
    file("altro.txt", "contratto");
    limits.max_results = 3;
    const ScanOutcome found = scan({"contratto"});
    EXPECT_EQ(found.results.size(), 3u);
    EXPECT_EQ(found.stop, StopReason::ResultLimit);
    EXPECT_EQ(found.files_read, 0u);
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_EQ(reported.size(), 3u);
}

// Five name matches are enough to leave out the contents phase, without any stop reason being
// involved. With four, as in the ordering test further down, the phase still runs.
TEST_F(Scan, FiveNameMatchesMeanNoFileIsOpened) {
    for (int i = 0; i < 5; ++i) file(fmt::format("contratto {}.txt", i));
    file("altro.txt", "contratto");
    const ScanOutcome found = scan({"contratto"});
    EXPECT_EQ(found.results.size(), 5u);
    EXPECT_EQ(found.files_read, 0u);
    EXPECT_THAT(opened, IsEmpty());
}

// The stem "fattur" has to start a word of the text, which "FATTURATO" and "FATTURE" satisfy after
// folding. "e.odt" holds a matching word but its type is not a candidate, and the empty file is
// not worth opening, so neither appears in the opened list. Candidates are read from the newest to
// the oldest.
TEST_F(Scan, ContentsMatchWhenEveryWordBeginsAWordOfTheText) {
    file("a.txt", "Il FATTURATO dell'anno", 1700000001);
    file("b.md", "una fattura", 1700000002);
    file("c.pdf", "fatturato", 1700000003);
    file("d.docx", "nulla qui", 1700000004);
    file("e.odt", "fatturato", 1700000005);
    file("vuoto.txt", "", 1700000006);
    file("f.TXT", "Perché FATTURE", 1700000007);
    const ScanOutcome found = scan({"fatture"});
    EXPECT_THAT(names(found), ElementsAre("f.TXT", "c.pdf", "b.md", "a.txt"));
    EXPECT_TRUE(found.results[0].in_text);
    EXPECT_THAT(opened, ElementsAre("f.TXT", "d.docx", "c.pdf", "b.md", "a.txt"));
    EXPECT_EQ(found.files_read, 5u);
    // "ttura" occurs inside "fattura" but begins no word, so it finds nothing. This second scan
    // adds to the opened list, which is why the list is checked before it.
    EXPECT_TRUE(scan({"ttura"}).results.empty());
}

// The big file is one byte over the limit of 1048576. It is the newest, yet it does not take one
// of the two reading places, so size is checked before the places are given out. "vecchio.txt"
// then loses its place by age. Two files go unread in all, but content_skipped counts one.
TEST_F(Scan, OnlyTheNewestCandidatesWithinTheSizeLimitAreRead) {
    file("vecchio.txt", "contratto", 1000);
    file("nuovo.txt", "contratto", 3000);
    file("medio.txt", "niente", 2000);
    file("grande.txt", std::string(1048577, 'c'), 4000);
    limits.content_max_files = 2;
    limits.content_max_bytes = 1048576;
    const ScanOutcome found = scan({"contratto"});
    EXPECT_THAT(opened, ElementsAre("nuovo.txt", "medio.txt"));
    EXPECT_EQ(found.content_skipped, 1u);
    EXPECT_THAT(names(found), ElementsAre("nuovo.txt"));
    limits.read_contents = false;
    opened.clear();
    EXPECT_TRUE(scan({"contratto"}).results.empty());
    EXPECT_THAT(opened, IsEmpty());
}

// With the image extensions, "Scan.PDF" is not read although its text holds the word, and the
// images themselves are matched by name alone. With the document extensions, "note.docx" is the
// one file opened.
TEST_F(Scan, ExtensionsRestrictNamesAndContentCandidates) {
    file("Scan.PDF", "mare");
    file("mare.jpg");
    file("mare.heic");
    file("note.docx", "mare");
    EXPECT_THAT(names(scan({"mare"}, {"jpg", "jpeg", "png", "heic"})),
                ::testing::UnorderedElementsAre("mare.jpg", "mare.heic"));
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_THAT(names(scan({"mare"}, {"docx", "doc"})), ElementsAre("note.docx"));
    EXPECT_THAT(opened, ElementsAre("note.docx"));
}

// "lettera.txt" has the newest time and still comes last, because a match in the text ranks below
// a match in the name. A time before 1970 is treated as unknown: the file gets no modified value
// and sorts after the dated name matches.
TEST_F(Scan, NameMatchesComeBeforeContentMatchesNewestFirstTiesInDiscoveryOrder) {
    file("lettera.txt", "contratto", 999999);
    file("contratto nuovo.txt", "x", 300);
    file("contratto b.txt", "x", 200);
    file("contratto a.txt", "x", 200);
    file("contratto antico.txt", "x", -5);
    const ScanOutcome found = scan({"contratto"});
    ASSERT_EQ(found.results.size(), 5u);
    EXPECT_EQ(found.results[0].name, "contratto nuovo.txt");
    EXPECT_EQ(found.results[3].name, "contratto antico.txt");
    EXPECT_FALSE(found.results[3].modified.has_value());
    EXPECT_EQ(found.results[4].name, "lettera.txt");
    EXPECT_TRUE(found.results[4].in_text);
    // The two files of the same second keep the order the listing gave them.
    const auto first_b = std::ranges::find(reported, "contratto b.txt") < std::ranges::find(reported, "contratto a.txt");
    EXPECT_EQ(found.results[1].name, first_b ? "contratto b.txt" : "contratto a.txt");
}

// The token is set while "a.txt" is being read. That read is completed and counted, and the check
// before the next file ends the scan, so "b.txt" is not opened.
TEST_F(Scan, ACancelDuringTheContentsPhaseStopsBeforeTheNextFile) {
    file("a.txt", "niente", 3);
    file("b.txt", "niente", 2);
    file("c.txt", "niente", 1);
    on_open = [this] { cancel->store(true); };
    const ScanOutcome found = scan({"contratto"});
    EXPECT_EQ(found.stop, StopReason::Cancelled);
    EXPECT_THAT(opened, ElementsAre("a.txt"));
    EXPECT_EQ(found.files_read, 1u);
}

TEST_F(Scan, ACancelOrTheTimeLimitEndsADocumentsReadUnderWay) {
    file("a.txt", "niente", 2);
    file("b.txt", "niente", 1);
    std::atomic<int> stopped_reads{0};
    long_read = [&](const extract::ReadStop& stop) -> std::optional<std::string> {
        // The read gives up by itself after 30 seconds. If the stop were not passed on, the test
        // would fail on its 10-second bound instead of hanging.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            if (stop()) {
                ++stopped_reads;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::string("niente");
    };
    // A cancel while the first document is read ends its read and the scan.
    std::thread canceller([&] {
        // The delay gives the scan time to reach the first read. A cancel that came earlier would
        // end it with nothing opened and no read to interrupt.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel->store(true);
    });
    auto start = std::chrono::steady_clock::now();
    ScanOutcome found = scan({"contratto"});
    canceller.join();
    EXPECT_EQ(found.stop, StopReason::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_THAT(opened, ElementsAre("a.txt"));
    EXPECT_EQ(stopped_reads.load(), 1);

    // So does the time limit: the scan answers when its time is up, not when the read ends.
    cancel->store(false);
    // The token and the opened list still hold the first scan's state and must be reset before the
    // second. stopped_reads is left to add up, so it is 2 at the end.
    opened.clear();
    limits.time_limit = 2;
    start = std::chrono::steady_clock::now();
    found = scan({"contratto"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(found.stop, StopReason::TimeLimit);
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_THAT(opened, ElementsAre("a.txt"));
    // The read was abandoned and returned no text, yet it counts: files_read measures documents
    // opened, not documents read to the end.
    EXPECT_EQ(found.files_read, 1u);
    EXPECT_EQ(stopped_reads.load(), 2);
}

// The token is set before the scan and not cleared, so both calls meet it at once. The file's name
// would match, so an empty result shows that the walk did not get as far as listing it.
TEST_F(Scan, ACancelledOrLateScanStopsBeforeListing) {
    file("contratto.txt");
    cancel->store(true);
    EXPECT_EQ(scan({"contratto"}).stop, StopReason::Cancelled);
    EXPECT_TRUE(scan({"contratto"}).results.empty());
}

TEST_F(Scan, LinksFifosAndOddNamesAreHandledWithoutOpeningAnything) {
    // The real reader is needed here: opening a FIFO for reading blocks until a writer appears,
    // and the fixture's own reader would put a different piece of code to the test.
    real_reader = true;
    ASSERT_EQ(::mkfifo((root / "fattura.txt").c_str(), 0600), 0);
    // This link leads back to the root and the next one to its own parent folder, so a walk that
    // followed them would go round in a loop. The linked file further down matches by name and by
    // text, and must still be left out.
    fs::create_directory_symlink(root, root / "giro");
    fs::create_directories(root / "a");
    fs::create_directory_symlink(root / "a", root / "a" / "dentro");
    std::ofstream(dir / "fuori.txt") << "contratto";
    fs::create_symlink(dir / "fuori.txt", root / "collegato contratto.txt");
    // The byte 0xFF cannot occur in UTF-8. The name for display carries the replacement character
    // in its place, while the path keeps the original byte; a path rebuilt from the displayed name
    // would not open the file.
    const std::string odd = std::string("contratto \xff") + ".txt";
    std::ofstream(root / odd) << "contratto";
    const ScanOutcome found = scan({"contratto"});
    ASSERT_EQ(found.results.size(), 1u);
    EXPECT_EQ(found.results[0].name, "contratto \xEF\xBF\xBD.txt");
    EXPECT_EQ(found.results[0].path, root / odd);
    EXPECT_TRUE(std::ifstream(found.results[0].path).good());
    // The FIFO is neither a name match nor a content candidate: a walk that opened it would never end.
    EXPECT_TRUE(scan({"fattura"}).results.empty());
    EXPECT_TRUE(scan({"qualcosa"}).results.empty());
}

TEST_F(Scan, EachFileIsReportedWhenFoundAndTheEndIsLogged) {
    // The recorder has to exist before the scan, since the line is written when the scan ends. The
    // elapsed time varies, so it is matched by a pattern while the counts are fixed: two seen, one
    // read, two found.
    brivo::testing::LogRecorder log;
    file("contratto.txt");
    file("lettera.txt", "contratto");
    const ScanOutcome found = scan({"contratto"});
    EXPECT_THAT(reported, ElementsAre("contratto.txt", "lettera.txt"));
    const auto lines = log.messages(LogLevel::Info, "brivo_lib::search::files");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::MatchesRegex(
                              "ricerca nel PC: 2 file guardati, 1 letti, 2 trovati in [0-9]+ ms, fermata: None"));
    EXPECT_EQ(found.files_read, 1u);
}

// Values outside a range move to its nearest end instead of being rejected: 5 files become 100 and
// 600 seconds become 60. The size limit runs from 1048576 bytes, which is 1 MiB, to 209715200,
// which is 200 MiB. The fixture above sets its limits directly and so is not bound by these
// ranges.
TEST(ScanLimitsClamp, SettingsAreClampedToTheirRanges) {
    settings::SearchConfig low;
    low.max_depth = 0;
    low.max_files = 5;
    low.max_seconds = 0;
    low.max_results = 0;
    low.content_max_bytes = 0;
    const ScanLimits a = clamp_scan_limits(low);
    EXPECT_EQ(a.max_depth, 1u);
    EXPECT_EQ(a.max_files, 100u);
    EXPECT_EQ(a.time_limit, 2u);
    EXPECT_EQ(a.max_results, 1u);
    EXPECT_EQ(a.content_max_bytes, 1048576u);
    settings::SearchConfig high;
    high.max_depth = 99;
    high.max_files = 999999;
    high.max_seconds = 600;
    high.max_results = 1000;
    high.content_max_files = 9999;
    // The ull suffix is needed: shifting a 32-bit int by 40 places is undefined.
    high.content_max_bytes = 1ull << 40;
    const ScanLimits b = clamp_scan_limits(high);
    EXPECT_EQ(b.max_depth, 20u);
    EXPECT_EQ(b.max_files, 200000u);
    EXPECT_EQ(b.time_limit, 60u);
    EXPECT_EQ(b.max_results, 100u);
    EXPECT_EQ(b.content_max_files, 500u);
    EXPECT_EQ(b.content_max_bytes, 209715200u);
    const ScanLimits defaults = clamp_scan_limits(settings::SearchConfig{});
    EXPECT_EQ(defaults.time_limit, 15u);
    EXPECT_EQ(defaults.content_max_files, 40u);
    EXPECT_EQ(stop_log_text(StopReason::TimeLimit), "Some(TimeLimit)");
    EXPECT_EQ(stop_log_text(std::nullopt), "None");
}

}  // namespace
}  // namespace brivo::search
