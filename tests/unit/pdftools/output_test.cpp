// New output files: first free names, nothing half-written on any failure or
// kill, long names cut to fit, and the digest of exactly the bytes on disk.
#include "common/fileops.h"
#include "common/files.h"
#include "common/text.h"
#include "common/utf8.h"
#include "pdftools/pdf_output.h"

#include "fixtures/pdf_fixtures.h"
#include "pdf_tools_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brivo::pdftools {
namespace {

// The body handed to create_unique_file in these tests. It turns errno into a value at once,
// before another call can change it.
IoResult<void> write_text(int fd, std::string_view text) {
    if (fileops::write_all(fd, text.data(), text.size()) < 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

// Directory order is unspecified, so the names are sorted to make comparisons stable. Names that
// begin with a dot are listed too, so a hidden temporary file would also be noticed.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(UniqueFileTest, FirstFreeNamesFillGapsAndDanglingLinksCountAsTaken) {
    testing::TempDir dir;
    // Each call asks for the same "x.pdf"; the number in the result depends only on what the
    // folder holds at that moment. Numbering starts at 2, since the plain name counts as the
    // first.
    auto make = [&] { return create_unique_file(dir.path(), "x.pdf", [](int fd) { return write_text(fd, "x"); }); };
    EXPECT_EQ(make()->filename(), "x.pdf");
    EXPECT_EQ(make()->filename(), "x_2.pdf");
    EXPECT_EQ(make()->filename(), "x_3.pdf");
    // With "x_2.pdf" gone, the search starts again from the plain name and takes the gap rather
    // than going on to "x_4.pdf".
    std::filesystem::remove(dir / "x_2.pdf");
    EXPECT_EQ(make()->filename(), "x_2.pdf");
    // The link's target does not exist, so a test that follows links would call "x_4.pdf" free.
    // The name itself is occupied, and the next file must become "x_5.pdf".
    std::filesystem::create_symlink(dir / "nowhere", dir / "x_4.pdf");
    EXPECT_EQ(make()->filename(), "x_5.pdf");
    EXPECT_EQ(testing::read_all(dir / "x_5.pdf"), "x");
}

// Four runs, each of the two operations with each of the two errors, each in a fresh folder.
TEST(UniqueFileTest, AFailingWriteOrFlushOrFullDiskLeavesNothing) {
    for (auto op : {fileops::Op::Write, fileops::Op::Fsync}) {
        for (int error : {EIO, ENOSPC}) {
            testing::TempDir dir;
            fileops::Faults faults;
            faults.fail_calls.push_back(fileops::FailCall{op, 1, error});
            // Declared after the folder, so it is destroyed before it: the faults are lifted by
            // the time the temporary folder is cleaned up.
            fileops::ScopedFaults guard(faults);
            auto made = create_unique_file(dir.path(), "x.pdf", [](int fd) { return write_text(fd, "data"); });
            ASSERT_FALSE(made.has_value());
            // The system's code reaches the caller unchanged, so a full disk can still be told
            // from an I/O error.
            EXPECT_EQ(made.error().code, error);
            EXPECT_TRUE(names_in(dir.path()).empty());
        }
    }
}

// SIGKILL lets no destructor or handler run, so the code under test cannot tidy up after itself.
// The folder can be empty after a kill just before Link only if the data has no name in it until
// that step.
TEST(UniqueFileTest, AChildKilledAtAnyWriteStepLeavesNoNameAndNoLeftover) {
    for (fileops::Op op : {fileops::Op::Create, fileops::Op::Write, fileops::Op::Fsync, fileops::Op::Link}) {
        testing::TempDir dir;
        const pid_t child = ::fork();
        if (child == 0) {
            fileops::Faults faults;
            // The callback runs before the operation, so the child dies with that step not yet
            // done and the earlier ones complete.
            faults.before_call = [op](const fileops::Call& call) {
                if (call.op == op) ::kill(::getpid(), SIGKILL);
            };
            fileops::ScopedFaults guard(faults);
            (void)create_unique_file(dir.path(), "x.pdf", [](int fd) { return write_text(fd, "data"); });
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Death by signal proves the step was really reached. If the operation were never called,
        // the child would get to _exit(0) and this check would fail.
        EXPECT_TRUE(WIFSIGNALED(status)) << fileops::op_name(op);
        EXPECT_TRUE(names_in(dir.path()).empty()) << fileops::op_name(op);
    }
}

TEST(UniqueFileTest, AReadOnlyFolderFailsAtOnce) {
    testing::TempDir dir;
    const auto folder = dir / "ro";
    std::filesystem::create_directory(folder);
    // Giving up root cannot be undone, so it happens in a child and the test process keeps its
    // rights. The order inside matters: the folder changes owner while the child is still root,
    // and the group is dropped before the user, because afterwards setgid would be refused.
    const pid_t child = ::fork();
    if (child == 0) {
        // Root writes anywhere: the check runs as an ordinary user.
        if (::geteuid() == 0 && (::chown(folder.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 ||
                                 ::setuid(65534) != 0))
            ::_exit(3);
        ::chmod(folder.c_str(), 0555);
        // The child answers through its exit status, since a failed expectation there would not
        // reach the parent's results: 0 for the expected EACCES, 1 for anything else, 3 if root
        // could not be dropped.
        auto made = create_unique_file(folder, "x.pdf", [](int fd) { return write_text(fd, "x"); });
        ::_exit(!made && made.error().code == EACCES ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code means something only if the child ended normally, hence the fatal check first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(names_in(folder).empty());
}

TEST(UniqueFileTest, LongNamesAreCutToFitWithRoomForTheNumber) {
    testing::TempDir dir;
    std::string stem;
    for (int i = 0; i < 80; ++i) stem += "日本";  // 480 bytes
    auto made = create_unique_file(dir.path(), stem + ".pdf", [](int fd) { return write_text(fd, "x"); });
    ASSERT_TRUE(made.has_value()) << made.error().text();
    const std::string name = made->filename();
    // 255 bytes is the usual Linux limit for one name. Four are kept free so that a number such as
    // "_999" can still be added without cutting again.
    EXPECT_LE(name.size() + 4, 255u);
    EXPECT_TRUE(name.ends_with("….pdf"));
    // These characters take three bytes each, so a cut at an arbitrary byte could leave half of
    // one.
    EXPECT_TRUE(utf8::is_valid(name));

    // The name may take 251 bytes. " - pagine " (10), "1,2,3" (5) and ".pdf" (4) use 19, which
    // leaves 232 for a base of 240: the base is shortened and the page list stays whole.
    const std::string base(80 * 3, 'x');
    const std::string fitted = fit_pdf_name(base, " - pagine ", "1,2,3");
    EXPECT_EQ(fitted.size() + 4, 255u);
    EXPECT_TRUE(fitted.ends_with(" - pagine 1,2,3.pdf"));
    std::string list;
    // The numbers 1 to 99 with their commas make 9 x 2 + 90 x 3 = 288 bytes, too long by
    // themselves. Here the short base stays and the list is cut, with an ellipsis to show it.
    for (int k = 1; k < 100; ++k) list += std::to_string(k) + ",";
    const std::string cut = fit_pdf_name("r", " - pagine ", list);
    EXPECT_TRUE(cut.starts_with("r - pagine 1,2,3"));
    EXPECT_TRUE(cut.ends_with("….pdf"));
    EXPECT_LE(cut.size() + 4, 255u);
}

// A new document in a session of its own, holding pages of s.pdf ("pagina 1"
// to "pagina 3") in the order given.
struct NewDocument {
    // Borrowed from load_pdf_engine, not owned here.
    const extract::PdfEngine* engine = nullptr;
    std::filesystem::path source_path;
    // Members are destroyed in reverse order, so both documents go before the session they were
    // made in. Keep the session declared ahead of them.
    std::optional<extract::PdfSession> session;
    std::optional<extract::PdfDocument> source;
    std::optional<extract::PdfDocument> doc;

    // A constructor cannot return an error, so any failed step just returns early. Indexes count
    // from zero: {2, 0} gives "pagina 3" and then "pagina 1".
    NewDocument(const testing::TempDir& dir, std::vector<int> indexes) {
        auto loaded = load_pdf_engine(testing::engine_folder());
        if (!loaded) return;
        engine = *loaded;
        source_path = dir.write("s.pdf", testing::numbered_pdf(3));
        auto made_session = engine->session();
        if (!made_session) return;
        session = *made_session;
        auto opened = open_pdf_document(*engine, *session, source_path.string());
        auto made = engine->new_document(*session);
        if (!opened || !made || !engine->import_pages(*made, *opened, indexes, 0)) return;
        source = std::move(*opened);
        doc = std::move(*made);
    }
    // The document is the last member set, so its presence means that every earlier step
    // succeeded.
    bool ready() const { return doc.has_value(); }
};

TEST(WriteNewPdfTest, TheDigestAndSizeAreThoseOfTheFileOnDisk) {
    testing::TempDir dir;
    NewDocument made(dir, {2, 0});
    ASSERT_TRUE(made.ready());
    auto written = write_new_pdf_file(*made.engine, *made.doc, made.source_path.string(), "out.pdf", 2, {});
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->name, "out.pdf");
    EXPECT_EQ(written->folder, dir.path().filename().string());
    // An outside program computes the digest from the file on disk; its line starts with 64
    // hexadecimal digits, followed by the file name.
    const auto sum = testing::run_command({"sha256sum", written->path}).out;
    EXPECT_EQ(sum.substr(0, 64), written->sha256);
    EXPECT_EQ(std::filesystem::file_size(written->path), written->size);
    testing::expect_sound_pdf(written->path, 2, {"pagina 3", "pagina 1"});
}

// The reader stopped at the time limit in the middle of the save: the user is
// told why in the language of the moment, the log keeps the engine's words,
// and no file is left behind.
TEST(WriteNewPdfTest, ASaveStoppedAtItsTimeLimitIsToldInTheUsersLanguage) {
    testing::TempDir dir;
    NewDocument made(dir, {0, 1, 2});
    ASSERT_TRUE(made.ready());
    // Set only after the document is built, so that the limit strikes the save and not the opening
    // or the import.
    made.session->set_deadline(std::chrono::steady_clock::now());  // already past when the save begins
    auto written = write_new_pdf_file(*made.engine, *made.doc, made.source_path.string(), "out.pdf", 3, {});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, PdfError::Kind::Write);
    {
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(pdf_error_text(written.error()), "Couldn't write the new PDF: saving took too long");
    }
    {
        ScopedUiLanguage italian(UiLanguage::Italian);
        EXPECT_EQ(pdf_error_text(written.error()),
                  "Impossibile scrivere il nuovo PDF: il salvataggio ha richiesto troppo tempo");
    }
    // The log form keeps the engine's Italian words, unlike the user's text, which is chosen when
    // it is asked for.
    EXPECT_NE(pdf_error_log_form(written.error()).find("oltre il limite di tempo"), std::string::npos)
        << pdf_error_log_form(written.error());
    // Only the source remains: neither "out.pdf" nor a temporary file.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"s.pdf"});
}

TEST(OpenPdfTest, MissingProtectedDamagedAndNotAFileAreToldApart) {
    testing::TempDir dir;
    auto engine = load_pdf_engine(testing::engine_folder());
    ASSERT_TRUE(engine.has_value());
    const auto locked = dir.write("b.pdf", fixtures::password_protected(testing::numbered_pdf(1), "pw"));
    const auto damaged = dir.write("c.pdf", fixtures::damaged_pdf());
    ::mkfifo((dir / "f.pdf").c_str(), 0600);
    // The FIFO counts as Corrupt, not Missing: something with that name exists, but it cannot be
    // read as a PDF.
    const std::pair<std::filesystem::path, PdfError::Kind> cases[] = {
        {dir / "none.pdf", PdfError::Kind::Missing},
        {locked, PdfError::Kind::Protected},
        {damaged, PdfError::Kind::Corrupt},
        {dir / "f.pdf", PdfError::Kind::Corrupt},
    };
    for (const auto& [path, kind] : cases) {
        auto opened = open_pdf_document(**engine, path.string());
        ASSERT_FALSE(opened.has_value()) << path;
        EXPECT_EQ(opened.error().kind, kind) << path;
        // The error carries the file name alone, without its folder.
        EXPECT_EQ(opened.error().text, path.filename().string());
    }
}

// A reading the reader's time or memory limit stopped says nothing against the
// file: it is too large for what was asked, not damaged.
TEST(OpenPdfTest, AReadingStoppedAtTheReadersLimitIsAFileTooLarge) {
    testing::TempDir dir;
    auto engine = load_pdf_engine(testing::engine_folder());
    ASSERT_TRUE(engine.has_value());
    const auto source = dir.write("grande.pdf", testing::numbered_pdf(3));
    auto session = (*engine)->session();
    ASSERT_TRUE(session.has_value());
    session->set_deadline(std::chrono::steady_clock::now());  // already past when the reading begins
    // This overload reads within the given session, and so under its expired deadline; the one
    // without a session would not be bound by it.
    auto opened = open_pdf_document(**engine, *session, source.string());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, PdfError::Kind::TooLarge);
    EXPECT_EQ(pdf_error_log_form(opened.error()), "TooLarge(\"grande.pdf\")");
    {
        ScopedUiLanguage english(UiLanguage::English);
        EXPECT_EQ(pdf_error_text(opened.error()), "grande.pdf: it's too large to read.");
    }
    {
        ScopedUiLanguage italian(UiLanguage::Italian);
        EXPECT_EQ(pdf_error_text(opened.error()), "grande.pdf: è troppo grande da leggere.");
    }
}

}  // namespace
}  // namespace brivo::pdftools
