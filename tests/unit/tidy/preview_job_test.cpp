// The preview job: which files reach the model (read from the stand-in's record),
// what becomes of files it does not describe, twins and stops.
#include "tidy/drop_flow.h"
#include "tidy/drop_notes.h"
#include "tidy/preview_job.h"

#include "common/files.h"
#include "extract/extract.h"
#include "fixtures/pdf_fixtures.h"
#include "unit/extract/docx_builder.h"
#include "unit/extract/pdf_readers.h"
#include "unit/tidy/tidy_fixture.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace brivo::tidy::testing {
namespace {

namespace fs = std::filesystem;

// A typical test writes its files with documents(), runs the drop to its end with drop_and_wait(),
// then compares the pending batch, the last bubble and the requests the model received. How the
// model answers is chosen file by file through a marker in the document's own text, so one drop
// can mix good answers, errors and delays.
class PreviewJob : public TidyFixture {
protected:
    // The body is searched as raw JSON, where a line break is the two characters backslash and n,
    // hence the doubled backslash. That ending also closes the name, so a longer name that merely
    // starts the same does not match.
    bool requested_about(const std::string& name) {
        for (const auto& request : model_requests())
            if (request.value("body", "").find("Nome del file: " + name + "\\n") != std::string::npos) return true;
        return false;
    }
    // Gives an empty string when nothing was said, so that a comparison fails plainly instead of
    // calling back() on an empty list.
    std::string last_line() {
        const auto texts = bubble_texts();
        return texts.empty() ? std::string() : texts.back();
    }
    // One document per text, named a.txt, b.txt ... in order; their paths. Unless
    // `twins`, each text gets its own ending so that no two files are the same.
    std::vector<std::string> documents(const std::vector<std::string>& texts, bool twins = false) {
        // Names restart from a.txt at each call, so a second call in the same test uses the same
        // names again.
        std::vector<std::string> paths;
        char name = 'a';
        for (const auto& text : texts) {
            // The letter is read here before the next line advances it, so file and ending agree:
            // the second text "x" becomes "x (b)" in b.txt. Without the ending, equal texts would
            // be taken for duplicates and would not reach the model. The text without words gets
            // no ending, so that it keeps no letter at all; two of those in one call are therefore
            // identical files.
            const std::string own = twins || text == no_text() ? text : text + " (" + std::string(1, name) + ")";
            paths.push_back(document(std::string(1, name++) + ".txt", own).string());
        }
        return paths;
    }
    // An absent batch gives an empty list, so a test that expects items fails on the comparison
    // rather than on an empty optional.
    std::vector<organizer::ItemStatus> statuses() {
        std::vector<organizer::ItemStatus> found;
        if (auto batch = pending())
            for (const auto& item : batch->items) found.push_back(item.status);
        return found;
    }
    // The request for this file fails as a whole, which counts towards the run of unanswered
    // files.
    static std::string unanswered() { return invoice_text("[[brivo-http-500]]"); }
    // Here the model does answer, but with something that cannot be used: the file fails too, yet
    // the answer interrupts a run of unanswered files.
    static std::string unusable() { return invoice_text("[[brivo-malformed]]"); }
    // The number makes the texts differ; the same number twice gives the same text, as the tests
    // on twins need.
    static std::string described(int n) { return invoice_text("copia " + std::to_string(n)); }
    // Dots are neither letters nor digits, so this counts as 0 of the 20 characters
    // has_enough_text() asks for.
    static std::string no_text() { return "..."; }
};

TEST_F(PreviewJob, AfterTwoUnansweredFilesTheRestAreNotSentAndAllUnansweredFailsTheDrop) {
    drop_and_wait(documents({unanswered(), unanswered(), described(1), described(2), described(3)}));
    EXPECT_TRUE(requested_about("a.txt"));
    EXPECT_TRUE(requested_about("b.txt"));
    // The run reaches two at b.txt, so the three files that would have been described are not even
    // tried.
    for (const char* name : {"c.txt", "d.txt", "e.txt"}) EXPECT_FALSE(requested_about(name)) << name;
    // The warning must appear once for the whole drop, not once for each of the three files
    // skipped.
    const auto warnings = messages(LogLevel::Warn);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "il modello non ha risposto a 2 file di fila: gli altri vanno da verificare"),
              1);
    // No file was described before the run began, so there is nothing to propose and the drop
    // fails instead of leaving a batch of items to check.
    EXPECT_FALSE(pending().has_value());
    EXPECT_EQ(last_line(), "Il mio cervello si è confuso: riprova tra poco.");
}

// A drop that got no answer fails with the sentence of what happened: the model
// froze only when every request timed out.
TEST_F(PreviewJob, ADropWithoutAnswersSaysWhetherTheModelFrozeOrGotConfused) {
    // Thirty seconds against the one-second limit set below, so these requests time out by a wide
    // margin.
    const std::string too_slow = invoice_text("[[brivo-delay-ms=30000]]");
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        llm::LlmErrorKind kind;
        std::string sentence;
    };
    // In both cases the first two files use up the run, whatever mix of time-outs and errors it is
    // made of, and the third must stay unasked.
    const Case cases[] = {
        {"every request timed out", {too_slow, too_slow, described(3)}, llm::LlmErrorKind::Timeout,
         "Il mio cervello si è bloccato: riprova tra poco."},
        {"an error answer among the time-outs", {too_slow, unanswered(), described(3)}, llm::LlmErrorKind::Http,
         "Il mio cervello si è confuso: riprova tra poco."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tidy::PreviewContext context = tidy::reading_context(state(), &platform, core::copy_settings(state()));
        // Shortened so that two time-outs cost about two seconds rather than the full delay of the
        // answers.
        context.classification_timeout = std::chrono::seconds(1);
        std::vector<fs::path> files;
        for (const auto& path : documents(c.texts)) files.emplace_back(path);
        // Called directly rather than through a drop, because the error's kind is checked here as
        // well as the sentence made from it.
        const auto batch = tidy::prepare_preview(context, {}, files, {}, 7);
        ASSERT_FALSE(batch.has_value());
        EXPECT_EQ(batch.error().kind, c.kind) << batch.error().text();
        EXPECT_EQ(tidy::model_failure_sentence(batch.error()), c.sentence);
        EXPECT_FALSE(requested_about("c.txt"));
    }
}

TEST_F(PreviewJob, ADescribedFileFirstKeepsTheBatchWithTheOthersToCheck) {
    // One described file is enough to keep the batch. The run is b.txt and c.txt, so d.txt and
    // e.txt are skipped, and they get the same status as the files that were asked about without
    // success.
    drop_and_wait(documents({described(1), unanswered(), unanswered(), described(2), described(3)}));
    EXPECT_FALSE(requested_about("d.txt"));
    EXPECT_EQ(statuses(), (std::vector<organizer::ItemStatus>{organizer::ItemStatus::Ok, organizer::ItemStatus::LlmFailed, organizer::ItemStatus::LlmFailed,
                                                   organizer::ItemStatus::LlmFailed, organizer::ItemStatus::LlmFailed}));
    // The 4 are the two files without an answer plus the two skipped.
    EXPECT_EQ(last_line(), "Ecco cosa propongo, ma 4 file hanno un problema: guarda l'anteprima.");
}

TEST_F(PreviewJob, AFileWithoutTextDoesNotBreakARunButAnUnusableAnswerDoes) {
    // The file without text leaves the count where it was: a.txt makes one, b.txt changes nothing,
    // c.txt makes two, and d.txt is skipped. Nor does b.txt save the batch, since no file was
    // described.
    drop_and_wait(documents({unanswered(), no_text(), unanswered(), described(1)}));
    EXPECT_FALSE(requested_about("b.txt"));
    EXPECT_FALSE(requested_about("d.txt"));
    EXPECT_FALSE(pending().has_value());

    // Same places, but now b.txt got an answer, so the count goes one, zero, one and d.txt is
    // sent. Three files fail in all, but no two unanswered ones stand side by side. The first drop
    // did not ask about d.txt, so a request about it can come only from this one.
    drop_and_wait(documents({unanswered(), unusable(), unanswered(), described(1)}));
    EXPECT_TRUE(requested_about("d.txt"));
    EXPECT_EQ(statuses(), (std::vector<organizer::ItemStatus>{organizer::ItemStatus::LlmFailed, organizer::ItemStatus::LlmFailed,
                                                   organizer::ItemStatus::LlmFailed, organizer::ItemStatus::Ok}));
}

TEST_F(PreviewJob, OnceSkippingHasBegunAnUnreadableFileIsAnItemToCheckNotARefusal) {
    auto paths = documents({described(1), unanswered(), unanswered()});
    // A PDF header with no document behind it. Read in the ordinary way it would be refused as
    // damaged, but it comes after two unanswered files, when skipping has already begun.
    paths.push_back(document("rotto.pdf", "%PDF-1.4 not really").string());
    drop_and_wait(paths);
    EXPECT_EQ(statuses(), (std::vector<organizer::ItemStatus>{organizer::ItemStatus::Ok, organizer::ItemStatus::LlmFailed, organizer::ItemStatus::LlmFailed,
                                                   organizer::ItemStatus::LlmFailed}));
    ASSERT_TRUE(pending().has_value());
    // The skipped file must be in one list only: among the items, as the fourth, and not among the
    // refusals.
    EXPECT_TRUE(pending()->rejected.empty());
    EXPECT_EQ(pending()->items[3].original_name, "rotto.pdf");
}

TEST_F(PreviewJob, ScannedPdfsAreRecognisedOnlyWhenRecognitionIsOnAndYieldsEnoughText) {
    // The lines are drawn as a picture, so the PDF holds no text to extract and recognition is the
    // one way to read it. The stream is a temporary, closed at the end of its statement, so the
    // file is complete before its path is returned.
    const auto scan = [&](const std::string& name, const std::vector<std::string>& lines) {
        const auto path = dir / "in" / name;
        std::ofstream(path, std::ios::binary)
            << fixtures::picture_pdf({fixtures::scanned_page(lines, 300, 140, 200, 14)});
        return path.string();
    };
    struct Case {
        const char* what;
        bool recognition;
        std::vector<std::string> lines;
        organizer::ItemStatus status;
        // Whether the item's text came from recognition: it stays false when recognition ran but
        // its result was too short to use.
        bool ocr;
    };
    // The invoice lines hold 39 letters and digits, well over the 20 needed even if a few are
    // misread, while "Ok" holds 2. Too little text is an outcome of its own, not a recognition
    // error, so ocr_error is empty in all three cases.
    const std::vector<Case> cases = {
        {"recognition on", true, {"Fattura numero 42 Acme", "Totale da pagare 82 euro"}, organizer::ItemStatus::Ok, true},
        {"recognition off", false, {"Fattura numero 42 Acme", "Totale da pagare 82 euro"}, organizer::ItemStatus::NoText, false},
        {"too little text recognised", true, {"Ok"}, organizer::ItemStatus::NoText, false},
    };
    for (const auto& c : cases) {
        set_settings([&](settings::Config& config) { config.ocr.enabled = c.recognition; });
        drop_and_wait({scan("SCAN.PDF", c.lines)});
        const auto batch = pending();
        ASSERT_TRUE(batch.has_value()) << c.what << ::testing::PrintToString(bubble_texts());
        ASSERT_EQ(batch->items.size(), 1u) << c.what;
        EXPECT_EQ(batch->items[0].status, c.status) << c.what;
        EXPECT_EQ(batch->items[0].ocr, c.ocr) << c.what;
        EXPECT_EQ(batch->items[0].ocr_error, std::nullopt) << c.what;
    }
}

TEST_F(PreviewJob, APdfReaderKilledOrUnableToStartNeverMakesAFileDamaged) {
    const auto text = document("a.txt", described(1));
    const auto pdf = dir / "in" / "bolletta.pdf";
    std::ofstream(pdf, std::ios::binary) << fixtures::text_pdf({{595, 842, {invoice_text()}}});
    // With no batch this returns a made-up refusal, because an empty list would look the same as a
    // batch in which nothing was refused.
    const auto rejected = [&] { return pending() ? pending()->rejected : std::vector<organizer::FileIssue>{{"?", "no batch"}}; };
    // A spare reader killed from outside (by the memory killer, say): the PDF is read in a new one.
    ASSERT_TRUE(extract::extract_text(pdf, 100, 1, brivo::testing::engine_folder()).has_value());
    // The extraction just above makes sure that a reader exists; without one to kill, the drop
    // below would prove nothing about recovery.
    ASSERT_GE(brivo::testing::kill_pdf_readers(), 1u);
    drop_and_wait({text.string(), pdf.string()});
    EXPECT_EQ(rejected(), std::vector<organizer::FileIssue>{});
    EXPECT_EQ(statuses(), (std::vector<organizer::ItemStatus>{organizer::ItemStatus::Ok, organizer::ItemStatus::Ok}));
    // Killed, and no new reader starts in time: the moment is at fault, not the file nor the install.
    const std::pair<UiLanguage, const char*> cases[] = {
        {UiLanguage::Italian, "Lettura dei PDF non disponibile per ora: riprova tra poco."},
        {UiLanguage::English, "PDF reading unavailable for now: try again in a moment."},
    };
    for (const auto& [language, sentence] : cases) {
        set_ui_language(language);
        // The previous drop may have left a live reader, which would read the PDF without starting
        // a new one and so bypass the zero start time set next.
        brivo::testing::kill_pdf_readers();
        ::setenv("BRIVO_TEST_PDF_START_MS", "0", 1);
        // The variable has to stay set until the reading is over, which is why it is removed only
        // after this waiting call returns.
        drop_and_wait({text.string(), pdf.string()});
        ::unsetenv("BRIVO_TEST_PDF_START_MS");
        EXPECT_EQ(rejected(), (std::vector<organizer::FileIssue>{{"bolletta.pdf", sentence}}));
    }
}

TEST_F(PreviewJob, ASingleFileWithoutTextIsAnItemToCheck) {
    drop_and_wait(documents({no_text()}));
    EXPECT_EQ(statuses(), std::vector<organizer::ItemStatus>{organizer::ItemStatus::NoText});
    // The text is checked before the model is involved, so a file without any costs no request.
    EXPECT_TRUE(model_requests().empty());
    EXPECT_EQ(last_line(),
              "Ecco cosa propongo. a.txt: non trovo testo (forse è una scansione), l'ho segnato da verificare.");
}

TEST_F(PreviewJob, TwinsInOneDropAreDuplicatesOfThisSameBatch) {
    // Identical bytes in all three. The first file is also first by name and was written no later
    // than the others, so it is the one kept.
    const auto paths = documents({described(1), described(1), described(1)}, true);
    drop_and_wait(paths);
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(statuses(), (std::vector<organizer::ItemStatus>{organizer::ItemStatus::Ok, organizer::ItemStatus::Duplicate, organizer::ItemStatus::Duplicate}));
    EXPECT_EQ(batch->items[1].duplicate_of, (organizer::DuplicateInfo{std::nullopt, "", "questo stesso gruppo"}));
    EXPECT_FALSE(requested_about("b.txt"));
    EXPECT_EQ(last_line(), "2 file li avevo già riordinati: li ho lasciati fuori.");
}

// Of identical files in one drop, the one kept is the one a user calls the
// original: the name without a copy mark, then the oldest, then the first by
// name; it takes what was read of its twins, which are read once.
TEST_F(PreviewJob, OfTwinsInOneDropTheOriginalIsKeptWhateverItsPlace) {
    using std::chrono::hours;
    // Read once for all the files: two files given the same age get exactly the same time. Reading
    // the clock for each file would make one slightly older and the tie on age would never reach
    // the comparison by name.
    const auto now = fs::file_time_type::clock::now();
    // The rules apply in this order. In the second case bolletta.txt is 47 hours newer than its
    // twin but wins because it has no copy mark; in the third neither name has a mark, so 48 hours
    // beats 1; in the fourth the ages are equal and "nota a.txt" comes first by name.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, hours>> files;  // in drop order, with their age
        // Index into files. It is not 0 in any case, so keeping simply the first file dropped
        // would fail them all.
        std::size_t kept;
    } cases[] = {
        {"the name without a mark",
         {{"Copia di fattura_gas_ottobre.txt", hours(1)}, {"fattura_gas_ottobre (1).txt", hours(1)},
          {"fattura_gas_ottobre.txt", hours(1)}},
         2},
        {"the name without a mark, though newer",
         {{"bolletta - Copia.txt", hours(48)}, {"bolletta.txt", hours(1)}},
         1},
        {"without marks, the oldest", {{"scansione a.txt", hours(1)}, {"scansione b.txt", hours(48)}}, 1},
        {"the same age: the first by name", {{"nota b.txt", hours(1)}, {"nota a.txt", hours(1)}}, 1},
    };
    int drop = 0;
    for (const auto& [what, files, kept] : cases) {
        SCOPED_TRACE(what);
        // A new number for each case, so that its files are twins of each other and not of an
        // earlier case's files.
        const std::string text = described(++drop);
        std::vector<std::string> paths;
        for (const auto& [name, age] : files) {
            const auto path = document(name, text);
            // Set after the file is written, because writing would bring the time back to the
            // present.
            fs::last_write_time(path, now - age);
            paths.push_back(path.string());
        }
        drop_and_wait(paths);
        const auto batch = pending();
        ASSERT_TRUE(batch.has_value());
        ASSERT_EQ(batch->items.size(), files.size());
        // Items keep the order of the drop even when the original is the last one, so both lists
        // can be walked with the same index.
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto& item = batch->items[i];
            EXPECT_EQ(item.original_name, files[i].first);
            if (i == kept) {
                EXPECT_EQ(item.status, organizer::ItemStatus::Ok) << item.original_name;
                EXPECT_TRUE(item.analysis.has_value()) << item.original_name;
                EXPECT_FALSE(item.duplicate_of.has_value()) << item.original_name;
            } else {
                EXPECT_EQ(item.status, organizer::ItemStatus::Duplicate) << item.original_name;
                EXPECT_EQ(item.duplicate_of, (organizer::DuplicateInfo{std::nullopt, "", "questo stesso gruppo"}));
                // A twin keeps its own name as the proposal; the name worked out from the analysis
                // goes to the original alone.
                EXPECT_EQ(item.proposed_name, item.original_name);
            }
        }
        // Counts the names the model was asked about without requiring it to be the kept one: what
        // matters is that the group cost a single request.
        EXPECT_EQ(std::count_if(files.begin(), files.end(), [&](const auto& file) { return requested_about(file.first); }),
                  1)
            << "the group is read once";
        for (const auto& [name, age] : files) fs::remove(dir / "in" / name);
    }
}

TEST_F(PreviewJob, AnUnreadableFileLeavesItsDigestForTheTwinsAfterIt) {
    const auto damaged = document("rotto.pdf", "%PDF-1.4 not really");
    const auto twin = document("rotto-copia.pdf", "%PDF-1.4 not really");
    const auto gone = dir / "in" / "sparito.txt";
    // The first file is refused as damaged, but its digest is remembered, so the second, with the
    // same bytes, becomes a duplicate instead of another refusal. The third was not created, so it
    // cannot be opened. That makes one item and two refusals, in drop order.
    drop_and_wait({damaged.string(), twin.string(), gone.string()});
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value());
    ASSERT_EQ(batch->items.size(), 1u);
    EXPECT_EQ(batch->items[0].status, organizer::ItemStatus::Duplicate);
    ASSERT_EQ(batch->rejected.size(), 2u);
    EXPECT_EQ(batch->rejected[0].name, "rotto.pdf");
    EXPECT_EQ(batch->rejected[1],
              (organizer::FileIssue{"sparito.txt", "Impossibile aprire il file: potrebbe essere stato spostato o mancano i permessi."}));
}

TEST_F(PreviewJob, TheProgressLineNamesTheFileAndCountsTheFinishedOnes) {
    set_ui_language(UiLanguage::English);
    drop_and_wait(documents({described(1), described(2), described(3), described(4)}));
    const auto lines = sent("kessa://say");
    // Looks through the whole sequence of lines, since later ones have replaced it by the time the
    // drop is over.
    const auto second = std::find_if(lines.begin(), lines.end(),
                                     [](const nlohmann::json& l) { return l["text"] == "Reading b.txt (2/4)…"; });
    ASSERT_NE(second, lines.end());
    EXPECT_EQ((*second)["mood"], "progress");
    // While the second of four files is being read one is finished, so the bar stands at 1/4
    // although the text says 2.
    EXPECT_FLOAT_EQ((*second)["progress"].get<float>(), 0.25f);
    // The index counts from zero, and with a single file the line leaves out the count.
    EXPECT_EQ(tidy::reading_line(0, 1, "a.txt"), "Reading a.txt…");
}

TEST_F(PreviewJob, AStopDuringTheModelStepEndsAtOnceAndFreesTheRequestLock) {
    auto& s = state();
    const auto paths = documents({invoice_text("[[brivo-delay-ms=20000]]"), described(2)});
    // Started without waiting for the end, so that the stop can arrive while the reading is under
    // way.
    ASSERT_EQ(tidy::take_dropped_files(pet_handle(), state_handle(), paths, false), tidy::DropOutcome::Started);
    // Once the request is on record the answer is still up to 20 seconds away, so the stop falls
    // inside the model step.
    ASSERT_TRUE(wait_until([&] { return requested_about("a.txt"); }));
    ASSERT_TRUE(tidy::stop_reading(app, s));
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return !pet_busy(); }, std::chrono::seconds(5)));
    // Taking the lock is the proof that the stopped request let go of it; it is released at once
    // so the test does not hold it itself.
    ASSERT_TRUE(wait_until([&] {
        if (!s.llm.request_lock.try_lock()) return false;
        s.llm.request_lock.unlock();
        return true;
    }, std::chrono::seconds(5)));
    // The two waits above could add up to ten seconds; this bounds their sum, still far below the
    // 20-second answer.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(5));
    EXPECT_TRUE(logged(LogLevel::Info, "lettura interrotta a a.txt"));
    EXPECT_FALSE(pending().has_value());
    EXPECT_EQ(last_line(), "Ho smesso di leggere.");
    EXPECT_EQ(fields().anim, pet::Anim::Idle);
    EXPECT_FALSE(tidy::stop_reading(app, s));  // nothing is being read any more
}

TEST_F(PreviewJob, AStopAfterThreeOfFiveFilesShowsTheThree) {
    auto& s = state();
    const auto paths = documents({described(1), described(2), described(3), invoice_text("[[brivo-delay-ms=20000]]"),
                                  described(5)});
    ASSERT_EQ(tidy::take_dropped_files(pet_handle(), state_handle(), paths, false), tidy::DropOutcome::Started);
    // Files are read in order, so a request about d.txt means the first three are finished.
    ASSERT_TRUE(wait_until([&] { return requested_about("d.txt"); }));
    tidy::stop_reading(app, s);
    ASSERT_TRUE(wait_until([&] { return !pet_busy(); }, std::chrono::seconds(10)));
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(batch->items.size(), 3u);
    // The file interrupted and the one not yet begun: 5 minus the 3 shown.
    EXPECT_EQ(batch->not_read, 2u);
    EXPECT_EQ(last_line(),
              "Ho smesso di leggere: ecco i file già letti. Altri 2 non li ho letti e restano dove sono.");
}

// The read of the file under way when the reading is stopped is given up: it is a
// file not read, never one the model failed on (nothing says so, in the log either).
TEST_F(PreviewJob, AReadGivenUpDuringTheModelStepIsNoModelFailure) {
    const fs::path path = documents({invoice_text("[[brivo-delay-ms=20000]]")})[0];
    tidy::PreviewContext context = tidy::reading_context(state(), &platform, core::copy_settings(state()));
    CancelFlag cancel;
    // The call blocks until the model answers, so it runs on another thread while this one
    // cancels. It uses context, path and cancel by reference; they are declared before the future,
    // whose destructor waits for the thread, so they outlive it even when an assertion leaves the
    // test early.
    auto outcome = std::async(std::launch::async, [&] { return tidy::classify_dropped_file(context, path, "a.txt", &cancel); });
    ASSERT_TRUE(wait_until([&] { return requested_about("a.txt"); }));
    cancel.cancel();
    // Checked before get(), which would otherwise wait out the full delay and hide a cancellation
    // that had no effect.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto answer = outcome.get();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(std::holds_alternative<tidy::NoAnswer>(*answer)) << answer->index();
    EXPECT_EQ(std::get<tidy::NoAnswer>(*answer).message, "interrotto");
    // The message after the check is evaluated only on failure, when the list has a first element
    // to show.
    EXPECT_TRUE(messages(LogLevel::Error).empty()) << messages(LogLevel::Error)[0];
    EXPECT_TRUE(messages(LogLevel::Warn).empty()) << messages(LogLevel::Warn)[0];
}

TEST_F(PreviewJob, AStopBeforeTheFirstFileReadsNothing) {
    tidy::PreviewContext context;
    context.state = &state();
    context.platform = &platform;
    // Already stopped when the preview begins, so no file is opened.
    context.stop = core::StopSignal(true);
    std::vector<fs::path> files;
    for (const auto& path : documents({described(1), described(2), described(3), described(4), described(5)}))
        files.emplace_back(path);
    const auto batch = tidy::prepare_preview(context, {}, files, {}, 7);
    // A stop is not an error: the result is a valid batch with no items and all five files counted
    // as not read.
    ASSERT_TRUE(batch.has_value());
    EXPECT_TRUE(batch->items.empty());
    EXPECT_EQ(batch->not_read, 5u);
    EXPECT_TRUE(model_requests().empty());
}

TEST_F(PreviewJob, AStopEndsTheReadOfADocumentUnderWay) {
    // 30 MB of markup without a word of text: read whole, it keeps a core busy for a while.
    brivo::testing::write_slow_docx_folder(dir / "lenti", 1);
    tidy::PreviewContext context;
    context.state = &state();
    context.platform = &platform;
    CancelFlag cancel;
    // Cancelled before the call, so the document's reader meets the flag at its first check.
    cancel.cancel();
    // Processor time of the calling thread rather than elapsed time, so that other load on the
    // machine cannot push the measure over the limit.
    auto cpu_now = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto cpu_start = cpu_now();
    const auto outcome =
        tidy::classify_dropped_file(context, dir / "lenti" / "Documento 0.docx", "Documento 0.docx", &cancel);
    const auto cpu = cpu_now() - cpu_start;
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<tidy::NoAnswer>(*outcome)) << outcome->index();
    EXPECT_EQ(std::get<tidy::NoAnswer>(*outcome).message, "interrotto");
    EXPECT_LT(cpu, std::chrono::milliseconds(50));
    EXPECT_TRUE(messages(LogLevel::Warn).empty());
    EXPECT_TRUE(model_requests().empty());
}

// The threshold is 20 letters and digits; spaces and punctuation do not count, as the pair of 19
// and 20 shows.
TEST(HasEnoughText, CountsLettersAndDigitsOfAnyScript) {
    EXPECT_FALSE(tidy::has_enough_text(""));
    EXPECT_FALSE(tidy::has_enough_text("abcde fghij, klmno! pqrs ... ---"));  // 19
    EXPECT_TRUE(tidy::has_enough_text("abcde fghij, klmno! pqrst"));           // 20
    // Twenty accented letters, of which a count limited to ASCII would find none.
    EXPECT_TRUE(tidy::has_enough_text("èèèèè ààààà ììììì ùùùùù"));
    // Ten digits of one script and ten characters of another: both groups have to count to reach
    // 20.
    EXPECT_TRUE(tidy::has_enough_text("٠١٢٣٤٥٦٧٨٩ 一二三四五六七八九十"));
}

TEST(DisplayName, TheLastNameOrTheWholePath) {
    EXPECT_EQ(tidy::display_name("/in/bolletta.pdf"), "bolletta.pdf");
    // The root has no last name, so the path itself is shown rather than an empty string.
    EXPECT_EQ(tidy::display_name("/"), "/");
    // Two dots are not a file's name, so the whole path is kept here as well.
    EXPECT_EQ(tidy::display_name("/in/.."), "/in/..");
    // The byte FF cannot occur in UTF-8, so it is replaced and the result is valid text to
    // display.
    EXPECT_EQ(tidy::display_name("/in/x\xff.pdf"), "x\uFFFD.pdf");
}

}  // namespace
}  // namespace brivo::tidy::testing
