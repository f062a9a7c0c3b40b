// The drop flow against the stand-in model server, a temporary archive and the
// pet on fakes: what each drop leaves in the pending slot, in the bubble and in
// the stand-in's record, and that the pet is never left busy.
#include "tidy/drop_flow.h"

#include "common/files.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_services.h"
#include "unit/tidy/tidy_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>

namespace brivo::tidy::testing {
namespace {

namespace fs = std::filesystem;

class DropFlow : public TidyFixture {
protected:
    bool said(const std::string& text) {
        const auto texts = bubble_texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::string last_line() {
        const auto texts = bubble_texts();
        return texts.empty() ? std::string() : texts.back();
    }
    bool requested_about(const std::string& name) {
        for (const auto& request : model_requests())
            if (request.dump().find("Nome del file: " + name) != std::string::npos) return true;
        return false;
    }
    std::size_t preview_builds() {
        std::size_t n = 0;
        for (const auto& build : shell->builds()) n += build.label == "preview";
        return n;
    }
};

TEST_F(DropFlow, TwoHundredPathsAreTakenAndTheTwoHundredAndFirstIsTooMany) {
    // The limit counts paths as they were dropped, before equal ones are merged: this is one path
    // 201 times, and it is refused without starting. With 200 the drop starts, and the pet speaks
    // of one unsupported file.
    std::vector<std::string> many(201, "/in/x.rtf");
    EXPECT_EQ(tidy::take_dropped_files(pet_handle(), state_handle(), many, false), tidy::DropOutcome::Refused);
    EXPECT_EQ(last_line(), "Sono troppi file insieme: dammene al massimo 200.");
    EXPECT_FALSE(pet_busy());

    many.pop_back();
    EXPECT_EQ(drop_and_wait(many), tidy::DropOutcome::Started);
    read_lines();
    EXPECT_EQ(last_line(), "Formato .rtf non supportato: lo lascio dov'è.");
}

TEST_F(DropFlow, PathsThatAreNotAbsoluteAndLocalAreDroppedWithAWarning) {
    // One path begins with a double slash, one is relative and one is empty. With none left the
    // drop is refused at once and the flag stays down; each path still gets its own warning in the
    // log.
    EXPECT_EQ(tidy::take_dropped_files(pet_handle(), state_handle(), {"//server/x.pdf", "in/x.pdf", ""}, false),
              tidy::DropOutcome::Refused);
    EXPECT_EQ(last_line(), "Non riesco a prendere questi file: trascinali da una cartella del computer.");
    for (const char* path : {"//server/x.pdf", "in/x.pdf", ""})
        EXPECT_TRUE(logged(LogLevel::Warn, std::string("percorso rifiutato: ") + path)) << path;
    EXPECT_FALSE(pet_busy());
}

TEST_F(DropFlow, ABusyPetSaysItIsStillReadingUnlessQuietAndKeepsItsFlag) {
    // The flag stands for a reading already under way. The last argument asks for quiet: with true
    // the drop is turned away in silence, with false the pet says why. In both cases the flag must
    // stay up, since it belongs to the other reading.
    change([](pet::PetFields& f) { f.busy = true; });
    EXPECT_EQ(tidy::take_dropped_files(pet_handle(), state_handle(), {"/in/a.txt"}, true), tidy::DropOutcome::Busy);
    EXPECT_TRUE(bubble_texts().empty());
    EXPECT_EQ(tidy::take_dropped_files(pet_handle(), state_handle(), {"/in/a.txt"}, false), tidy::DropOutcome::Busy);
    EXPECT_EQ(last_line(), "Un attimo, sto ancora leggendo!");
    EXPECT_TRUE(pet_busy());
}

TEST_F(DropFlow, UnreadableKindsAreRefusedWithTheirReason) {
    // No file is made at these paths: the extension alone decides, before the model is asked. Two
    // refused files share one general line, where a single one is told its own extension.
    drop_and_wait({"/in/nota.rtf", "/in/pacco.zip"});
    EXPECT_EQ(last_line(), "Non so leggere nessuno di questi file: provo con PDF, Word, TXT e MD.");
    EXPECT_TRUE(model_requests().empty());
}

// Lines said together are still waiting their turn when the user drops files:
// each answer to the drop comes right after the line on the page, before the
// others.
TEST_F(DropFlow, TheAnswerToADropDoesNotWaitBehindTheLinesSaidBefore) {
    struct Case {
        std::vector<std::string> paths;
        bool busy;
        std::string answer;
    };
    const Case cases[] = {
        {{"/in/pacco.zip"}, false, "Formato .zip non supportato: lo lascio dov'è."},
        {std::vector<std::string>(201, "/in/x.pdf"), false, "Sono troppi file insieme: dammene al massimo 200."},
        {{"/in/a.txt"}, true, "Un attimo, sto ancora leggendo!"},
    };
    const std::vector<std::string> before = {"Promemoria delle 10:00: dentista", "Promemoria delle 10:30: luce",
                                             "Sono arrivati 3 file in Scaricati.", "Buongiorno!",
                                             "Ho finito di guardare la cartella."};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case starts with the earlier lines read and the records cleared, because the checks
        // count positions from the first bubble of this round.
        read_lines();
        shell->clear_records();
        for (const auto& line : before) pet::say(app, line, pet::BubbleMood::Info, 30000);
        change([&](pet::PetFields& f) { f.busy = c.busy; });
        tidy::take_dropped_files(pet_handle(), state_handle(), c.paths, false);
        // In the busy case nothing started here will lower the flag, so waiting for it would only
        // run out of time; the second half of the condition ends the wait at once. The next
        // statement lowers it by hand for the following case.
        EXPECT_TRUE(wait_until([&] { return !fields().busy || c.busy; }));
        change([](pet::PetFields& f) { f.busy = false; });
        read_lines();
        const auto texts = bubble_texts();
        ASSERT_GE(texts.size(), 2u);
        // The first line was on the page already and is not displaced; the answer takes the place
        // right behind it, ahead of the four others.
        EXPECT_EQ(texts[0], before[0]);
        EXPECT_EQ(texts[1], c.answer);
    }
}

TEST_F(DropFlow, InvoicesAndAPhotoGiveABatchOnTheDesktopWithThePhotoRejected) {
    const auto a = document("bolletta.txt", invoice_text());
    const auto b = document("bolletta2.txt", invoice_text() + " Seconda copia diversa.");
    const auto photo = document("foto.jpg", "not really a jpeg");
    // The photo is dropped between the two invoices, yet the progress lines count 1/2 and 2/2, as
    // a refused kind is left out of the files to read.
    EXPECT_EQ(drop_and_wait({a.string(), photo.string(), b.string()}), tidy::DropOutcome::Started);

    const auto batch = pending();
    ASSERT_TRUE(batch.has_value()) << ::testing::PrintToString(bubble_texts());
    ASSERT_EQ(batch->items.size(), 2u);
    EXPECT_EQ(batch->category, settings::Category::Fatture);
    EXPECT_EQ(batch->folder_name, "Bollette");
    EXPECT_EQ(batch->destination_dir, (dir / "Desktop" / "Bollette").string());
    ASSERT_EQ(batch->rejected.size(), 1u);
    EXPECT_EQ(batch->rejected[0].name, "foto.jpg");
    EXPECT_EQ(batch->items[0].sha256, sha256_hex(invoice_text()));
    EXPECT_EQ(batch->items[0].status, organizer::ItemStatus::Ok);
    EXPECT_EQ(batch->items[0].analysis->mittente, "Acme Energia");

    EXPECT_TRUE(said("Leggo bolletta.txt (1/2)…"));
    EXPECT_TRUE(said("Leggo bolletta2.txt (2/2)…"));
    // One rejected file is enough to give a good proposal the error mood and the confused look;
    // the reason is added to the line, and the preview opens all the same.
    EXPECT_EQ(last_line(), "Ecco cosa propongo. foto.jpg: Formato .jpg non supportato");
    EXPECT_EQ(sent("kessa://say").back()["mood"], "error");
    ASSERT_EQ(preview_builds(), 1u);
    const auto build = shell->builds().back();
    EXPECT_EQ(build.page, "preview.html");
    EXPECT_EQ(build.title, "Brivo");
    EXPECT_EQ(build.width, 600);
    EXPECT_EQ(build.height, 520);
    // The token goes up when a preview opens, which is how a late close tells an old one from a
    // new.
    EXPECT_EQ(fields().preview_token, 1u);
    EXPECT_EQ(fields().anim, pet::Anim::Confused);
    EXPECT_FALSE(pet_busy());
}

TEST_F(DropFlow, TheSameFileDroppedTwiceIsReadOnce) {
    const auto a = document("bolletta.txt", invoice_text());
    // A doubled slash and a final slash are other spellings of the same path, so they must not
    // count as other files. The extra ones vanish without being listed as rejected.
    const std::string doubled = (dir / "in").string() + "//bolletta.txt";
    drop_and_wait({a.string(), doubled, a.string() + "/"});
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(batch->items.size(), 1u);
    EXPECT_TRUE(batch->rejected.empty());
    EXPECT_EQ(last_line(), "Ecco cosa propongo");
}

TEST_F(DropFlow, NamesAreMadeUniqueInTheFolderACategoryTemplateGives) {
    const auto a = document("a.txt", invoice_text());
    // The first drop is made only to learn the proposed name, so that the test does not repeat how
    // it is composed.
    drop_and_wait({a.string()});
    ASSERT_TRUE(pending().has_value());
    const std::string name = pending()->items.at(0).proposed_name;

    // The template's folder already holds that name; the main folder does not.
    const fs::path templated = dir / "Desktop" / "Archivio" / "Fatture";
    fs::create_directories(templated);
    std::ofstream(templated / name) << "x";
    // {categoria} becomes the category's name, which gives Desktop/Archivio/Fatture. Uniqueness
    // must be checked there, in the folder the files will really reach: a look into the main
    // folder would find the name free.
    set_settings([](settings::Config& c) { c.organizer.destinations[settings::Category::Fatture] = "Archivio/{categoria}"; });
    drop_and_wait({a.string()});
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(batch->destination_dir, templated.string());
    const auto dot = name.rfind('.');
    EXPECT_EQ(batch->items.at(0).proposed_name, name.substr(0, dot) + "_2" + name.substr(dot));
}

TEST_F(DropFlow, AModelThatNeverAnswersFailsTheDropWithoutAPreview) {
    const auto a = document("a.txt", invoice_text("[[brivo-http-500]]"));
    drop_and_wait({a.string()});
    EXPECT_FALSE(pending().has_value());
    EXPECT_EQ(last_line(), "Il mio cervello si è confuso: riprova tra poco.");
    EXPECT_EQ(preview_builds(), 0u);
    EXPECT_FALSE(messages(LogLevel::Error).empty());
}

TEST_F(DropFlow, AModelTrainedOnFewerTokensStillReadsALongDocumentFittedToIt) {
    // Asked for 8,192 tokens, the stand-in's model holds 2,300: a 6,000-character
    // text (1,500 tokens) would overflow it beside the 900-token prompt.
    set_scenario({{"n_ctx_train", 2300}});
    std::string text = invoice_text();
    while (text.size() < 9000) text += "Dettaglio dei consumi del periodo, riga dopo riga. ";
    const auto a = document("bolletta.txt", text);
    drop_and_wait({a.string()});
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value()) << ::testing::PrintToString(bubble_texts());
    ASSERT_EQ(batch->items.size(), 1u);
    EXPECT_EQ(batch->items[0].status, organizer::ItemStatus::Ok);
    EXPECT_EQ(batch->items[0].analysis->mittente, "Acme Energia");
    EXPECT_EQ(last_line(), "Ecco cosa propongo");
    const auto requests = model_requests();
    ASSERT_FALSE(requests.empty());
    const auto body = nlohmann::json::parse(requests.back()["body"].get<std::string>());
    const std::string user = body["messages"][1]["content"];
    EXPECT_TRUE(user.starts_with("Nome del file: bolletta.txt\n\nTesto del documento:\n" + invoice_text())) << user;
    // 2,300 less 900 for the prompt and 1,264 for the answer leaves the 136. At four characters a
    // token, as 6,000 to 1,500 implies, that is about 544 characters, so 1,000 leaves room for the
    // header and still catches a text that was not cut.
    EXPECT_LT(user.size(), 1000u) << "136 tokens are left for the text";
}

TEST_F(DropFlow, AModelWhoseContextCannotHoldThePromptIsToldWithItsNumbersAndLoadedOnce) {
    // 1,024 tokens, below the 900-token prompt and the 1,264 kept for the answer.
    set_scenario({{"n_ctx_train", 1024}});
    const auto a = document("a.txt", invoice_text());
    for (int drop = 1; drop <= 2; ++drop) {
        drop_and_wait({a.string()});
        EXPECT_FALSE(pending().has_value()) << drop;
        // 2165 is 900 + 1,264 + 1: the prompt, the answer and at least one token of text. The
        // first drop has to load the model to learn its 1,024; the second answers from what was
        // learned.
        EXPECT_EQ(last_line(), "Il modello ha un contesto di 1024 token, ma me ne servono almeno 2165: scegline un "
                               "altro in Impostazioni, Modello.")
            << drop;
        EXPECT_EQ(sent("kessa://say").back()["mood"], "error") << drop;
    }
    std::size_t starts = 0;
    std::ifstream record(dir / "record.jsonl");
    for (std::string line; std::getline(record, line);)
        starts += nlohmann::json::parse(line, nullptr, false).value("event", "") == "start";
    EXPECT_EQ(starts, 1u) << "the second drop is told without loading the model again";
    EXPECT_TRUE(model_requests().empty()) << "not even the warm-up is sent";
    EXPECT_EQ(preview_builds(), 0u);
}

TEST_F(DropFlow, WithoutTheModelFileNothingIsAskedAndThePetSaysSo) {
    // state() comes first so that the data folder is there and its model file can be taken away
    // afterwards.
    state();
    fs::remove(dir / "data" / "models" / "model.gguf");
    const auto a = document("a.txt", invoice_text());
    drop_and_wait({a.string()});
    EXPECT_TRUE(model_requests().empty());
    // The notice starts the model's download and says so (its own retries may speak after it).
    const auto lines = bubble_texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Mi manca ancora il cervello: lo sto scaricando (0%)"), lines.end());
}

TEST_F(DropFlow, WithoutADesktopAndAMainFolderTheDropStops) {
    // No source of a destination is left, and the drop must notice before the model is asked, as a
    // proposal would have nowhere to go.
    platform.update([](desktop::FakeScript& s) { s.desktop.reset(); });
    const auto a = document("a.txt", invoice_text());
    drop_and_wait({a.string()});
    EXPECT_EQ(last_line(), "Scrivania non trovata: imposta una cartella di destinazione.");
    EXPECT_TRUE(model_requests().empty());
}

TEST_F(DropFlow, AFifoNamedLikeAPdfIsRefusedWithoutHangingThePet) {
    const auto fifo = dir / "in" / "x.pdf";
    // Opening a FIFO for reading normally blocks until something opens it for writing, which
    // nothing here does. A plain open would hold the task, and with it the busy flag, for good.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    drop_and_wait({fifo.string()});
    EXPECT_EQ(last_line(),
              "x.pdf: Impossibile aprire il file: potrebbe essere stato spostato o mancano i permessi.");
    EXPECT_FALSE(pending().has_value());
}

TEST_F(DropFlow, ANameThatIsNotUtf8IsReadUnderItsRealBytes) {
    // The byte 0xff never occurs in valid UTF-8. The source path keeps it, because only the real
    // bytes open the file, while the name to show has U+FFFD in its place. The escape ends at the
    // dot, which is no hex digit.
    const std::string raw = (dir / "in").string() + "/bolletta\xff.txt";
    std::ofstream(raw, std::ios::binary) << invoice_text();
    drop_and_wait({raw});
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value()) << ::testing::PrintToString(bubble_texts());
    ASSERT_EQ(batch->items.size(), 1u);
    EXPECT_EQ(batch->items[0].source_path, raw);
    EXPECT_EQ(batch->items[0].original_name, "bolletta\uFFFD.txt");
    EXPECT_EQ(batch->items[0].sha256, sha256_hex(invoice_text()));
    EXPECT_TRUE(said("Leggo bolletta\uFFFD.txt…"));
}

TEST_F(DropFlow, TheBusyFlagIsClearedWhenAStageThrows) {
    // The exception comes in the task, after the drop has been taken and the flag raised, so the
    // outcome is still Started. Unless the flag is lowered on this way out too, later drops would
    // be answered with Busy.
    app.settings = []() -> std::optional<settings::Config> { throw std::runtime_error("settings gone"); };
    EXPECT_EQ(drop_and_wait({"/in/nota.rtf"}), tidy::DropOutcome::Started);
    EXPECT_FALSE(pet_busy());
    EXPECT_TRUE(logged(LogLevel::Error, "drop interrotto: settings gone"));
}

TEST_F(DropFlow, ThreeDropsAtOnceStartOneTask) {
    const auto a = document("a.txt", invoice_text());
    state();
    std::vector<std::future<tidy::DropOutcome>> drops;
    for (int i = 0; i < 3; ++i)
        drops.push_back(std::async(std::launch::async, [&] {
            return tidy::take_dropped_files(pet_handle(), state_handle(), {a.string()}, true);
        }));
    std::vector<tidy::DropOutcome> outcomes;
    for (auto& drop : drops) outcomes.push_back(drop.get());
    // Testing and raising the flag must be one step: two threads that both saw it down would both
    // start. The quiet argument keeps the two losers from speaking.
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), tidy::DropOutcome::Started), 1);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), tidy::DropOutcome::Busy), 2);
    EXPECT_TRUE(wait_until([&] { return !pet_busy(); }));
}

TEST_F(DropFlow, ANewDropReplacesThePendingBatchAndALateCloseLeavesTheNewPreview) {
    const auto a = document("a.txt", invoice_text());
    drop_and_wait({a.string()});
    const auto first = pending();
    ASSERT_TRUE(first.has_value());
    pet::close_preview_later(app, 100);  // the old preview's close, still on its way

    const auto b = document("b.txt", invoice_text("seconda"));
    drop_and_wait({b.string()});
    const auto second = pending();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(second->items[0].original_name, "b.txt");
    EXPECT_EQ(preview_builds(), 2u);
    EXPECT_FALSE(shell->calls_of("close").empty());  // the first preview closed

    // The records are cleared so that only a close made from here on counts; the 200 ms then pass
    // the 100 ms of the old close, which finds a newer preview and does nothing.
    shell->clear_records();
    clock->advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(shell->calls_of("close").empty());
    EXPECT_TRUE(shell->window("preview").has_value());
}

TEST_F(DropFlow, APreviewStillClosingIsWaitedForUpToTwoSeconds) {
    const auto a = document("a.txt", invoice_text());
    // With 40 refusals the next attempt still opens the preview. One more uses up the tries, and
    // then the batch is dropped as well, since without a preview the user could not confirm it.
    shell->refuse_builds(40, true);
    drop_and_wait({a.string()});
    EXPECT_TRUE(pending().has_value());
    EXPECT_EQ(last_line(), "Ecco cosa propongo");

    shell->refuse_builds(41, true);
    drop_and_wait({a.string()});
    EXPECT_FALSE(pending().has_value());
    read_lines();
    EXPECT_EQ(last_line(), "Non riesco ad aprire l'anteprima: riprova.");
    const auto errors = messages(LogLevel::Error);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& m) { return m.starts_with("anteprima: "); }));
}

TEST_F(DropFlow, APreviewThatCannotBeShownIsGivenUpButOneThatCannotTakeTheFocusStays) {
    const auto a = document("a.txt", invoice_text());
    // A refused focus leaves the preview visible, so it is only logged and the batch stays. A
    // preview that cannot be shown is worth nothing, and its batch must not stay pending unseen.
    shell->refuse("focus");
    drop_and_wait({a.string()});
    EXPECT_TRUE(pending().has_value());
    EXPECT_TRUE(logged(LogLevel::Warn, "focus anteprima: refused: focus"));
    EXPECT_EQ(last_line(), "Ecco cosa propongo");

    shell->refuse("show");
    drop_and_wait({a.string()});
    EXPECT_FALSE(pending().has_value());
    EXPECT_TRUE(logged(LogLevel::Error, "anteprima: refused: show"));
    read_lines();
    EXPECT_EQ(last_line(), "Non riesco ad aprire l'anteprima: riprova.");
}

TEST_F(DropFlow, WithoutThePetsFrameThePreviewOpensWhereTheShellPutsIt) {
    const auto a = document("a.txt", invoice_text());
    drop_and_wait({a.string()});
    ASSERT_FALSE(shell->builds().empty());
    EXPECT_TRUE(shell->builds().back().position.has_value());

    // The preview is placed by the pet's window. Without it the position is left empty, not
    // guessed, and the drop goes on.
    shell->remove_window("kessa");
    drop_and_wait({a.string()});
    EXPECT_FALSE(shell->builds().back().position.has_value());
    EXPECT_TRUE(logged(LogLevel::Warn, "posizione della ketta non disponibile: anteprima al centro"));
}

TEST_F(DropFlow, MoveModeWithoutAnArchiveOnlyCopies) {
    // A batch is marked for moving only if the move can be recorded. The pet says so together with
    // the preview, before the user confirms.
    state(false);
    set_settings([](settings::Config& c) { c.organizer.move_files = true; });
    const auto a = document("a.txt", invoice_text());
    drop_and_wait({a.string()});
    ASSERT_TRUE(pending().has_value());
    EXPECT_FALSE(pending()->move_files);
    EXPECT_EQ(last_line(),
              "Il mio archivio non è disponibile: questa volta copio soltanto, gli originali restano dove sono.");
}

TEST_F(DropFlow, MoveModeWarnsAboutFilesInACloudFolder) {
    set_settings([](settings::Config& c) { c.organizer.move_files = true; });
    // The folder has the macOS layout, where synced folders lie in Library/CloudStorage under the
    // provider's name and the account's. The warning keeps only the provider, and it does not
    // switch the move off.
    fs::create_directories(dir / "in" / "Library" / "CloudStorage" / "OneDrive-Personale");
    const auto a = document("Library/CloudStorage/OneDrive-Personale/a.txt", invoice_text());
    drop_and_wait({a.string()});
    ASSERT_TRUE(pending().has_value());
    EXPECT_TRUE(pending()->move_files);
    EXPECT_EQ(pending()->cloud_warning, "Alcuni file sono in OneDrive: spostandoli verranno rimossi anche dal cloud.");
}

TEST_F(DropFlow, AFileTidiedBeforeIsADuplicateWithItsArchiveLabel) {
    fs::create_directories(dir / "Riordinati" / "Fatture 2024");
    std::ofstream(dir / "Riordinati" / "Fatture 2024" / "old.txt") << invoice_text();
    const auto id = add_document(dir / "Riordinati" / "Fatture 2024", "old.txt");
    // Equal digests make the duplicate, as the names old.txt and a.txt differ. The row takes the
    // digest of the text dropped below, and a fixed date on its operation gives the "5 marzo" in
    // the pet's line.
    db.exec(fmt::format("UPDATE documents SET sha256 = '{}' WHERE id = {}", sha256_hex(invoice_text()), id));
    db.exec("UPDATE operations SET created_at = '2024-03-05 10:00:00'");
    const auto a = document("a.txt", invoice_text());
    drop_and_wait({a.string()});
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value());
    const auto& item = batch->items.at(0);
    EXPECT_EQ(item.status, organizer::ItemStatus::Duplicate);
    ASSERT_TRUE(item.duplicate_of.has_value());
    EXPECT_EQ(item.duplicate_of->document_id, id);
    EXPECT_EQ(item.duplicate_of->where_label, "Riordinati/Fatture 2024");
    // The digest is enough to decide, so the model is not asked; the item still enters the batch,
    // marked as a duplicate.
    EXPECT_TRUE(model_requests().empty());
    EXPECT_EQ(last_line(), "Questo l'avevo già riordinato il 5 marzo (Riordinati/Fatture 2024): l'ho lasciato fuori.");
}

}  // namespace
}  // namespace brivo::tidy::testing
