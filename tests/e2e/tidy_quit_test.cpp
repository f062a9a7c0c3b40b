// Quitting in the middle of a confirmed tidy-up's copy or of the undo of a move,
// end to end on an Italian desktop: by the tray's "Esci", by SIGTERM as a logout
// sends it, and by SIGKILL followed by a new start. Copies are held to a slow pace
// (a test-build switch), so the quit always meets one far from its end. Each case
// starts its own program: quitting ends it.
#include "tidy_quit_fixture.h"

namespace brivo::e2e {
namespace {

// Put back at the slow pace, more than 32 MiB are still to go for seconds after
// the put-back began: the quit always stops it rather than finish it.
constexpr std::uintmax_t kBigPutBackBytes = 96ull << 20;

TEST_F(TidyQuit, EsciDuringTheCopyRemovesTheTemporaryFileAndTheNewFolder) {
    start_slow();
    const fs::path big = big_document("annuale.txt");
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const std::string small_sum = sha256_of(small), big_sum = sha256_of(big);
    drop_and_confirm({{big, "Annuale"}, {small, "Marzo"}});
    ASSERT_TRUE(copying("Annuale.txt")) << folder_entries().size();

    probe->request({{"op", "menu_activate"}, {"menu", "tray"}, {"item", "quit"}}, 10s);
    expect_clean_exit();

    EXPECT_FALSE(fs::exists(folder())) << "left: " << json(folder_entries()).dump();
    EXPECT_TRUE(fs::is_directory(desktop()));
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_TRUE(archive_column("SELECT id FROM operations").empty());
    EXPECT_TRUE(logged("chiusura: copia di annuale.txt fermata, temporaneo rimosso")) << log();
    EXPECT_TRUE(logged("riordino fermato dalla chiusura: 0 file copiati in " + folder().string() +
                       ", 2 non copiati, cartella creata rimossa"))
        << log();
    EXPECT_TRUE(log().ends_with("] Brivo chiusa\n")) << log();
}

// In move mode, as a logout ends it: the files placed before the stop are kept and
// recorded as copies, so the undo can take them away, and every original stays.
TEST_F(TidyQuit, SigtermDuringAMoveKeepsTheFinishedCopiesRecordedAndEveryOriginal) {
    start_slow(R"({"organizer": {"move_files": true}})");
    const fs::path first = file("aprile.txt", std::string(kInvoice) + " Fornitura di aprile.");
    const fs::path second = file("maggio.txt", std::string(kInvoice) + " Fornitura di maggio.");
    const fs::path big = big_document("annuale.txt");
    drop_and_confirm({{first, "Aprile"}, {second, "Maggio"}, {big, "Annuale"}});
    ASSERT_TRUE(copying("Annuale.txt")) << json(folder_entries()).dump();

    brivo->signal(SIGTERM);
    expect_clean_exit();

    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"Aprile.txt", "Maggio.txt"}));
    EXPECT_EQ(sha256_of(folder() / "Aprile.txt"), sha256_of(first));
    EXPECT_EQ(sha256_of(folder() / "Maggio.txt"), sha256_of(second));
    EXPECT_EQ(fs::file_size(big), kBigBytes);
    EXPECT_EQ(archive_column("SELECT kind FROM operations"), std::vector<std::string>{"copy"});
    EXPECT_EQ(archive_column("SELECT dest_name FROM documents ORDER BY id"),
              (std::vector<std::string>{"Aprile.txt", "Maggio.txt"}));
    EXPECT_TRUE(logged("chiusura: copia di annuale.txt fermata, temporaneo rimosso")) << log();
    EXPECT_TRUE(logged("riordino fermato dalla chiusura: 2 file copiati in " + folder().string() + ", 1 non copiati\n"))
        << log();
    EXPECT_TRUE(logged("riordino (copy) in " + folder().string() + ": 2 pubblicati, 1 non riusciti, 0 originali rimasti"))
        << log();
}

// Nothing runs at a kill: the next start clears what the copy left, by the note
// the confirmation kept, and says so in the log.
TEST_F(TidyQuit, AStartAfterAKillMidCopyRemovesWhatTheCopyLeft) {
    start_slow();
    const fs::path big = big_document("annuale.txt");
    const std::string big_sum = sha256_of(big);
    drop_and_confirm({{big, "Annuale"}});
    ASSERT_TRUE(copying("Annuale.txt"));
    brivo->signal(SIGKILL);
    ASSERT_TRUE(brivo->wait_exit(60s));
    ASSERT_TRUE(fs::exists(folder() / ".Annuale.txt.brivo-tmp")) << "the kill left the copy half done";

    restart_bare();
    ASSERT_TRUE(wait_for([&] { return logged("riordino interrotto in "); }, 120s)) << log();
    EXPECT_FALSE(fs::exists(folder())) << "left: " << json(folder_entries()).dump();
    EXPECT_TRUE(fs::is_directory(desktop()));
    EXPECT_TRUE(logged("riordino interrotto in " + folder().string() + ": rimossi 1 file temporanei e 1 cartelle vuote"))
        << log();
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_TRUE(archive_column("SELECT id FROM operations").empty());
}

// A kill after one file of two was placed: that file is on record as a copy (move
// mode too: every original stays), the next start clears what the copy left and
// keeps the pet's line in the archive; killed before the pet could say it, the
// start after says it, once, naming the originals. The history, the tray's undo
// and the next drop all know the file placed.
TEST_F(TidyQuit, AStartAfterAKillPutsTheFilePlacedOnRecordAndTheUndoTakesItAway) {
    start_slow(R"({"organizer": {"move_files": true}})");
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path big = big_document("annuale.txt");
    const std::string small_sum = sha256_of(small), big_sum = sha256_of(big);
    drop_and_confirm({{small, "Marzo"}, {big, "Annuale"}});
    ASSERT_TRUE(copying("Annuale.txt")) << json(folder_entries()).dump();
    brivo->signal(SIGKILL);
    ASSERT_TRUE(brivo->wait_exit(60s));
    ASSERT_EQ(folder_entries(), (std::vector<std::string>{".Annuale.txt.brivo-tmp", "Marzo.txt"}));

    // The pet says the line 2 s after the start's clean-up kept it; the clean-up's
    // own log line follows the notice at once, and a start that had no temporary
    // left to remove would log none, so the kill waits for both.
    restart_bare();
    const std::string cleaned_up =
        "riordino interrotto in " + folder().string() + ": rimossi 1 file temporanei e 0 cartelle vuote";
    ASSERT_TRUE(eventually([&] { return !stop_notices().empty() && logged(cleaned_up); }, 120s, 5ms)) << log();
    brivo->signal(SIGKILL);
    ASSERT_TRUE(brivo->wait_exit(60s));
    ASSERT_EQ(stop_notices().size(), 1u) << "killed before the pet said it";

    // A move killed while it copies moved nothing: the pet says the originals are
    // all where they were and how to finish it, and so does the history.
    restart();
    expect_told_once("Il riordino in Bollette si era interrotto mentre copiavo: avevo copiato 1 file su 2, ma gli "
                     "originali sono ancora tutti dov'erano. Per finire, annullalo dal menu e riordina di nuovo i file.");
    EXPECT_TRUE(notes().empty()) << json(notes()).dump();
    EXPECT_TRUE(logged(cleaned_up)) << log();
    EXPECT_EQ(archive_column("SELECT dest_name FROM documents"), std::vector<std::string>{"Marzo.txt"})
        << "on record once";
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"Marzo.txt"});
    EXPECT_EQ(sha256_of(folder() / "Marzo.txt"), small_sum);
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(big), big_sum);

    const json listed = history();
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["kind"], "copy");
    EXPECT_EQ(listed[0]["files"], 1);
    EXPECT_EQ(listed[0]["stopped_move"], json({{"planned", 2}}));
    EXPECT_EQ(history_shown(1), json::array({json::array(
                                    {"Copiato 1 file · FattureInterrotto",
                                     "Spostamento di 2 file interrotto durante la copia: gli originali sono ancora tutti "
                                     "dov'erano. Per finirlo, annulla questo riordino e riordina di nuovo i file."})}));
    EXPECT_TRUE(tray_offers(1)) << tray_undo_item().dump();

    drop_on_pet(json::array({small.string()}));
    ASSERT_TRUE(wait_for([&] { return pending_batch().is_object(); }, 120s)) << log();
    EXPECT_TRUE(pending_batch()["items"][0]["duplicate_of"].is_object()) << pending_batch().dump();
    ASSERT_TRUE(probe->invoke("preview", "cancel_batch").ok);

    const auto undone = probe->invoke("settings", "undo_last", {{"operationId", listed[0]["id"]}});
    ASSERT_TRUE(undone.ok) << undone.error;
    EXPECT_EQ(undone.value["removed"], json({"Marzo.txt"}));
    EXPECT_EQ(undone.value["kept"], json::array());
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(sha256_of(small), small_sum);
}

// Move mode, a small document and a big one tidied; their undo ended while the big
// one is being put back. Whatever the ending, the next start leaves no temporary
// file; its pet says once how many files are back of how many; the history, its
// dialog and the tray know the small one is back; and a second undo puts back the
// big one without calling any file moved by the user. Every file stays whole.
class TidyQuitDuringUndo : public TidyQuit, public ::testing::WithParamInterface<Ending> {
protected:
    // The settings page's history: the row of the last tidy-up and the title of the
    // dialog its undo button opens (the dialog is cancelled).
    json history_row_and_dialog() {
        const auto opened = probe->request({{"op", "open"}, {"window", "settings"}});
        EXPECT_TRUE(opened.ok) << opened.error;
        const std::string panel = "const panel = document.querySelector('#panel-tidy');";
        EXPECT_TRUE(probe->wait_until("settings", "const tab = document.querySelector('#tab-tidy'); if (!tab) return false; "
                                                  "tab.click(); " + panel +
                                                  " return panel.querySelectorAll('.history li.op button.undo').length === 1;"));
        probe->eval("settings", panel + " panel.querySelector('.history button.undo').click(); return null;");
        EXPECT_TRUE(probe->wait_until("settings", "return document.querySelector('dialog.confirm')?.open === true;"));
        const json seen = probe->eval("settings", panel +
                                                      " return [panel.querySelector('.history li.op .op-title').textContent, "
                                                      "document.querySelector('#confirm-title').textContent];")
                              .value;
        probe->eval("settings", "document.querySelector('dialog.confirm .buttons button.cancel').click(); return null;");
        return seen;
    }
};

TEST_P(TidyQuitDuringUndo, LeavesNothingHalfDoneAndASecondUndoFinishes) {
    start_slow(R"({"organizer": {"move_files": true}})");
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path big = big_document("annuale.txt", kBigPutBackBytes);
    const std::string small_sum = sha256_of(small), big_sum = sha256_of(big);
    const auto operation = tidied_by_moving(small, big);
    ASSERT_TRUE(operation);

    auto undo = undo_in_background(*operation);
    ASSERT_TRUE(copying("annuale.txt", documents())) << json(folder_entries(documents())).dump() << log();
    ASSERT_TRUE(fs::exists(small)) << "the small one is back first";
    end_by(GetParam());
    undo.wait();
    if (GetParam() != Ending::Sigkill) {
        EXPECT_EQ(folder_entries(documents()), std::vector<std::string>{"marzo.txt"}) << "the quit left nothing half done";
        EXPECT_TRUE(logged("chiusura: rimessa a posto di annuale.txt fermata, temporaneo rimosso")) << log();
        EXPECT_TRUE(logged("annullamento fermato dalla chiusura: 1 file fatti su 2")) << log();
    }

    if (GetParam() != Ending::Sigkill) {
        EXPECT_EQ(stop_notices().size(), 1u) << "kept for the next start";
    }

    restart();
    if (GetParam() == Ending::Sigkill) {
        // The start finishes the undo's note once the pet shows.
        EXPECT_TRUE(wait_for([&] { return notes().empty(); })) << json(notes()).dump();
        EXPECT_TRUE(logged("annullamento interrotto dell'operazione 1: 0 documenti registrati come annullati, rimossi 1 "
                           "file temporanei"))
            << log();
    }
    expect_told_once("L'annullamento del riordino in Bollette si era interrotto: avevo rimesso a posto 1 file su 2. Il "
                     "resto puoi annullarlo dal menu.");
    EXPECT_EQ(folder_entries(documents()), std::vector<std::string>{"marzo.txt"}) << log();
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"Annuale.txt"});
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(folder() / "Annuale.txt"), big_sum);
    EXPECT_EQ(archive_column("SELECT dest_name FROM documents WHERE removed_at IS NULL"),
              std::vector<std::string>{"Annuale.txt"});
    EXPECT_EQ(archive_column("SELECT count(*) FROM operations WHERE undone_at IS NULL"), std::vector<std::string>{"1"});
    EXPECT_TRUE(tray_offers(1)) << tray_undo_item().dump();
    const json left = history();
    ASSERT_EQ(left.size(), 1u) << left.dump();
    EXPECT_EQ(left[0]["files"], 1) << left.dump();
    EXPECT_EQ(left[0]["undone"], false) << left.dump();
    EXPECT_EQ(history_row_and_dialog(),
              json({"Spostato 1 file · Fatture", "Annullare il riordino di 1 file in Desktop/Bollette?"}));

    const auto again = probe->invoke("settings", "undo_last", {{"operationId", *operation}});
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.value["restored"], json({"annuale.txt"}));
    EXPECT_EQ(again.value["kept"], json::array()) << "no file is said to be moved by the user";
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string>{"annuale.txt", "marzo.txt"}));
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(history()[0]["undone"], true);
}

INSTANTIATE_TEST_SUITE_P(Endings, TidyQuitDuringUndo, ::testing::Values(Ending::Esci, Ending::Sigterm, Ending::Sigkill),
                         ending_name);

// Settings' "Cancella storico" while a tidy-up places its files is refused with
// the reason, and the tidy-up ends on record; cleared once it has ended, the next
// tidy-up has an id never seen before, its undo takes away its own copies only,
// and the start after it has nothing to finish or tell.
TEST_F(TidyQuit, ClearingTheHistoryDuringATidyUpIsRefusedAndNoIdIsHandedOutAgain) {
    start_slow();
    std::vector<std::pair<fs::path, std::string>> bills;
    for (int i = 0; i < 4; ++i)
        bills.push_back({big_document("bolletta" + std::to_string(i) + ".txt", 16ull << 20),
                         "Bolletta " + std::to_string(i)});
    drop_and_confirm(bills);
    ASSERT_TRUE(copying("Bolletta 1.txt")) << json(folder_entries()).dump();  // the first is placed and on record
    const auto refused = probe->invoke("settings", "clear_history");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("Sto ancora lavorando ai file di un riordino: cancella lo storico quando ho finito."),
              std::string::npos)
        << refused.error;
    EXPECT_TRUE(told("Fatto! 4 file in Bollette.")) << log();
    const json first = history();
    ASSERT_EQ(first.size(), 1u) << first.dump();
    EXPECT_EQ(first[0]["files"], 4);

    const auto cleared = probe->invoke("settings", "clear_history");
    ASSERT_TRUE(cleared.ok) << cleared.error;
    EXPECT_TRUE(history().empty());
    const fs::path march = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path april = file("aprile.txt", std::string(kInvoice) + " Fornitura di aprile.");
    drop_and_confirm({{march, "Marzo"}, {april, "Aprile"}});
    EXPECT_TRUE(told("Fatto! 2 file in Bollette.")) << log();
    const json later = history();
    ASSERT_EQ(later.size(), 1u) << later.dump();
    EXPECT_GT(later[0]["id"].get<std::int64_t>(), first[0]["id"].get<std::int64_t>());
    const auto undone = probe->invoke("settings", "undo_last", {{"operationId", later[0]["id"]}});
    ASSERT_TRUE(undone.ok) << undone.error;
    EXPECT_EQ(undone.value["removed"].size(), 2u) << undone.value.dump();
    const std::vector<std::string> four{"Bolletta 0.txt", "Bolletta 1.txt", "Bolletta 2.txt", "Bolletta 3.txt"};
    EXPECT_EQ(folder_entries(), four);
    EXPECT_TRUE(notes().empty());

    end_by(Ending::Esci);
    restart();
    EXPECT_FALSE(logged("riordino interrotto")) << log();
    EXPECT_EQ(folder_entries(), four);
    EXPECT_TRUE(notes().empty());
    const json after = history();
    ASSERT_EQ(after.size(), 1u) << after.dump();
    EXPECT_EQ(after[0]["undone"], true);
}

}  // namespace
}  // namespace brivo::e2e
