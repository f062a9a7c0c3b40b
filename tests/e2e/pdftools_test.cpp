// The PDF tools end to end: the real program, real GTK drops from the probe's
// drag source onto the PDF tools window and onto the pet, the real file chooser
// answered through xdotool, the real engine and the real Trash under the session's
// data folder.
#include "fixtures/pdf_fixtures.h"
#include "support/file_chooser.h"
#include "tidy_drop_fixture.h"

namespace brivo::e2e {
namespace {

// Each test sets up its own files under the session root, drives the page through the probe with
// scripts that click its buttons, then judges the outcome on disk, with qpdf or from the probe's
// answers. A click's script returns before the work it starts is done, so a wait on the page
// always comes between a click and any check of files. The list of files in the window can outlast
// a test, and the waits compare its exact length, so leftover rows matter to whichever test drops
// files next.
class PdfTools : public DropOnPet {
protected:
    // A real JPEG from ImageMagick: the check decodes the embedded data.
    static void write_jpeg(const fs::path& path) {
        fs::create_directories(path.parent_path());
        Process& made = session->launch({.args = {"-size", "40x30", "xc:red", path.string()}, .program = "convert"});
        const auto status = made.wait_exit(60s);
        // A fatal assertion in a helper leaves only the helper: the calling test runs on, and a
        // failed conversion shows up again later as a missing file.
        ASSERT_TRUE(status && status->clean()) << made.stderr_text();
    }
    static void open_pdftools() {
        ASSERT_TRUE(probe->request({{"op", "open"}, {"window", "pdftools"}}).ok);
        // An accepted open request does not mean the page has loaded; scripts and drops have to
        // wait for this flag.
        ASSERT_TRUE(probe->wait_until("pdftools", "return window.__readyForTests === true;", 60s));
    }
    static bool listed(std::size_t count) {
        // Exactly this many rows, not at least: a duplicate or a leftover row keeps the wait from
        // succeeding.
        return probe->wait_until("pdftools", "return document.querySelectorAll('.files li').length === " +
                                                 std::to_string(count) + ";", 20s);
    }
};

TEST_F(PdfTools, DroppedFilesAreMergedAndTheMergeIsUndoneIntoTheTrash) {
    const fs::path docs = session->root() / "pdf";
    fs::create_directories(docs);
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // before anything is dropped.
    std::ofstream(docs / "a.pdf", std::ios::binary) << fixtures::text_pdf({{595, 842, {"alfa uno"}, 0}});
    std::ofstream(docs / "b.pdf", std::ios::binary) << fixtures::text_pdf({{595, 842, {"beta uno"}, 0}});
    write_jpeg(docs / "c.jpg");
    open_pdftools();
    const json paths = json::array({(docs / "a.pdf").string(), (docs / "b.pdf").string(), (docs / "c.jpg").string()});
    drag_onto("pdftools", paths);
    ASSERT_TRUE(wait_for([] { return listed(3); })) << "the PDF tools page never listed the dropped files";

    ASSERT_TRUE(probe->eval("pdftools", "document.querySelector('.action').click(); return true;").ok);
    ASSERT_TRUE(probe->wait_until("pdftools", "return !!document.querySelector('.result');", 60s));
    // The first file's stem and the number of the others: three files dropped, so "a" and 2.
    const fs::path made = docs / "a e altri 2.pdf";
    ASSERT_TRUE(fs::exists(made));
    // qpdf reads the file as a second opinion; its findings may go to either stream, so the
    // message carries both.
    Process& check = session->launch({.args = {"--check", made.string()}, .program = "qpdf"});
    const auto checked = check.wait_exit(60s);
    EXPECT_TRUE(checked && checked->clean()) << check.stdout_text() << check.stderr_text();

    ASSERT_TRUE(probe->eval("pdftools", "document.querySelector('.result .undo').click(); return true;").ok);
    // The status text marks the end of the undo; looking at the folder before it appears would
    // race with the move.
    EXPECT_TRUE(probe->wait_until(
        "pdftools", "return document.querySelector('.result .status').textContent === 'PDF spostato nel Cestino.';", 60s));
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(session->data_home() / "Trash" / "files" / "a e altri 2.pdf"));
}

// A 17 KB PDF whose /Count says 1 over its 3 pages, beside an unused array of
// 8 million integers, combines with another PDF in seconds, all its pages in.
TEST_F(PdfTools, APdfThatUnderstatesItsPageCountCombinesInSeconds) {
    const fs::path docs = session->root() / "conteggio";
    fs::create_directories(docs);
    std::ofstream(docs / "tre.pdf", std::ios::binary) << fixtures::counted_pdf(
        {.words = {"uno", "due", "tre"}, .count = 1, .xref_stream = true, .unused_integers = 8'000'000});
    std::ofstream(docs / "uno.pdf", std::ios::binary) << fixtures::text_pdf({{595, 842, {"quattro"}, 0}});
    open_pdftools();
    // Rows left from before would join the merge and change both its name and its page count. A
    // hidden button is left alone, so an already empty list passes too.
    ASSERT_TRUE(probe->eval("pdftools", "const clear = document.querySelector('.clear');"
                                        "if (!clear.hidden) clear.click(); return true;").ok);
    ASSERT_TRUE(wait_for([] { return listed(0); })) << "the list was not cleared";
    drag_onto("pdftools", json::array({(docs / "tre.pdf").string(), (docs / "uno.pdf").string()}));
    ASSERT_TRUE(wait_for([] { return listed(2); })) << "the PDF tools page never listed the dropped files";

    // The clock starts after both files are listed, so the bound covers the merge but not the
    // drop.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(probe->eval("pdftools", "document.querySelector('.action').click(); return true;").ok);
    // A warning ends the wait as well, so a refusal is reported below with its text instead of as
    // a timeout.
    ASSERT_TRUE(probe->wait_until("pdftools", "return !!document.querySelector('.result, .warn');", 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    const ProbeAnswer warning = probe->eval("pdftools", "const w = document.querySelector('.warn');"
                                                        "return w ? w.textContent : '';");
    EXPECT_EQ(warning.value, "");
    const fs::path made = docs / "tre e un altro.pdf";
    ASSERT_TRUE(fs::exists(made));
    Process& count = session->launch({.args = {"--show-npages", made.string()}, .program = "qpdf"});
    const auto counted = count.wait_exit(60s);
    ASSERT_TRUE(counted && counted->clean()) << count.stderr_text();
    // Three pages actually present plus one from the other file make 4; believing the /Count of 1
    // would give 2.
    EXPECT_EQ(count.stdout_text(), "4\n");
}

// Only what the user hands over is read: a PDF chosen in the file chooser is
// granted from then on, its neighbour in the same folder still is not.
TEST_F(PdfTools, APdfChosenInTheFileChooserIsGranted) {
    const fs::path folder = session->root() / "scelti";
    fs::create_directories(folder);
    const fs::path chosen = folder / "scelto.pdf";
    const fs::path neighbour = folder / "vicino.pdf";
    for (const fs::path& path : {chosen, neighbour})
        std::ofstream(path, std::ios::binary) << fixtures::text_pdf({{595, 842, {"scelto"}, 0}});
    open_pdftools();
    const std::string refused = "Si usano solo i file trascinati in questa finestra o scelti da qui.";
    const auto inspect = [](const fs::path& path) {
        return probe->invoke("pdftools", "pdf_inspect", {{"paths", json::array({path.string()})}});
    };
    // Asked before the choice, so that the later success can only come from the chooser.
    const ProbeAnswer before = inspect(chosen);
    EXPECT_FALSE(before.ok);
    EXPECT_EQ(before.error, refused);

    // The call gets no answer while the chooser is open, so it runs aside and leaves this thread
    // free to work the dialog; get() collects the answer afterwards.
    auto picked = invoke_aside(*session, "pdftools", "pdf_pick", {{"what", "extract"}});
    answer_chooser(*session, "Scegli il PDF", chosen.string());
    confirm_until_answered(*session, picked);
    const ProbeAnswer answer = picked.get();
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, json::array({chosen.string()}));

    const ProbeAnswer after = inspect(chosen);
    ASSERT_TRUE(after.ok) << after.error;
    // The size is asserted before element 0 is read.
    ASSERT_EQ(after.value.size(), 1u) << after.value.dump();
    EXPECT_EQ(after.value[0]["pages"], 1) << after.value.dump();
    EXPECT_TRUE(after.value[0]["problem"].is_null()) << after.value.dump();
    // Asked after the grant, since a grant that covered the whole folder would show only now.
    const ProbeAnswer other = inspect(neighbour);
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.error, refused);

    // Cancelling is an ordinary answer: the call succeeds with an empty array, not an error.
    auto cancelled = invoke_aside(*session, "pdftools", "pdf_pick", {{"what", "extract"}});
    cancel_chooser(*session, "Scegli il PDF");
    const ProbeAnswer none = cancelled.get();
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_EQ(none.value, json::array());
}

TEST_F(PdfTools, ImagesDroppedOnThePetAreOfferedCombinedAndUndone) {
    const fs::path photos = session->root() / "Foto";
    // Dropped as 10, 2, 1 and with mixed capitals: the expected name starts with Foto1, so it
    // cannot come from the drop order.
    for (const char* name : {"foto10.jpg", "foto2.jpg", "Foto1.jpg"}) write_jpeg(photos / name);
    // Comes before the drop, so that a sentence said earlier cannot satisfy the check at the end.
    forget_said();
    drop_on_pet(json::array({(photos / "foto10.jpg").string(), (photos / "foto2.jpg").string(),
                             (photos / "Foto1.jpg").string()}));
    // Waits for a question with exactly this text, so the second call cannot answer the first
    // question while it is still pending. Returns an empty string on success, otherwise the
    // reason, with the last pending value seen, which the comparison then prints.
    auto answer = [](const std::string& text, const std::string& action) {
        json pending;
        const bool asked = wait_for([&] {
            pending = probe->invoke("ask", "get_pending_ask").value;
            return pending.is_object() && pending.value("text", "") == text;
        });
        if (!asked) return std::string("not asked: ") + pending.dump();
        const auto answered = probe->invoke("ask", "answer_ask", {{"id", pending["id"]}, {"action", action}});
        return answered.ok ? std::string() : answered.error;
    };
    EXPECT_EQ(answer("Mi hai dato 3 immagini: ne faccio un PDF, una pagina per immagine?", "combine"), "");
    // This question reports the finished merge, so the undo is sent only once the PDF has been
    // made.
    EXPECT_EQ(answer("Fatto: «Foto1 e altre 2.pdf», 3 pagine, nella cartella Foto.", "undo"), "");
    EXPECT_TRUE(said("PDF spostato nel Cestino."));
    EXPECT_FALSE(fs::exists(photos / "Foto1 e altre 2.pdf"));
}

}  // namespace
}  // namespace brivo::e2e
