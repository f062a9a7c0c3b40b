// The starts after a stop, end to end on an Italian desktop: what the pet says of a
// tidy-up a quit or a kill interrupted, a move phase stopped and finished by the
// next start, the undo of a copy stopped while it reads, and an undo whose clean-up
// is itself killed again and again. After
// each, the disk, the archive, the tray, the history and the pet's words agree.
// Copies, and the readings a quit may stop (the move phase's, the start's), are
// held to a slow pace, so a stop meets them far from their end.
#include "tidy_quit_fixture.h"

namespace brivo::e2e {
namespace {

// Readings at 2 MiB/s: reading a document of this size back takes half a minute.
constexpr const char* kSlowRead = "BRIVO_TEST_READ_BYTES_PER_SECOND=2097152";
constexpr std::uintmax_t kSlowReadBytes = 64ull << 20;

// Move mode, a small document and a big one; the tidy-up's copy stopped by a quit
// while the big one is copied (tidy_quit_test.cpp has the kill). The next start's
// pet says once what was copied, that the originals are all where they were and
// how to finish the move; the tray, the history and a second undo agree. After
// SIGTERM the next start speaks English.
struct StopDuringTheCopy {
    Ending ending;
    bool english;
};

std::string stop_during_the_copy_name(const ::testing::TestParamInfo<StopDuringTheCopy>& info) {
    return ending_name({info.param.ending, info.index}) + (info.param.english ? "ThenEnglish" : "");
}

class TidyQuitDuringTheCopy : public TidyQuit, public ::testing::WithParamInterface<StopDuringTheCopy> {};

TEST_P(TidyQuitDuringTheCopy, TheNextStartSaysWhatWasCopiedAndThatNothingWasMoved) {
    const bool english = GetParam().english;
    start_slow(R"({"organizer": {"move_files": true}})");
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path big = big_document("annuale.txt");
    const std::string small_sum = sha256_of(small), big_sum = sha256_of(big);
    drop_and_confirm({{small, "Marzo"}, {big, "Annuale"}});
    ASSERT_TRUE(copying("Annuale.txt")) << json(folder_entries()).dump();
    end_by(GetParam().ending);
    EXPECT_EQ(stop_notices().size(), 1u) << "kept for the next start";

    if (english) choose_language("en");
    restart();
    expect_told_once(english ? "The tidy-up in Bollette was interrupted while I was copying: I had copied 1 of 2 "
                               "files, but the originals are all still where they were. To finish, undo it from the "
                               "menu and tidy up the files again."
                             : "Il riordino in Bollette si era interrotto mentre copiavo: avevo copiato 1 file su 2, "
                               "ma gli originali sono ancora tutti dov'erano. Per finire, annullalo dal menu e "
                               "riordina di nuovo i file.");
    EXPECT_TRUE(notes().empty()) << json(notes()).dump();
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"Marzo.txt"});
    EXPECT_EQ(sha256_of(folder() / "Marzo.txt"), small_sum);
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(big), big_sum);

    EXPECT_TRUE(tray_offers(1, english)) << tray_undo_item().dump();
    const json listed = history();
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["kind"], "copy");
    EXPECT_EQ(listed[0]["files"], 1);
    EXPECT_EQ(listed[0]["undone"], false);
    EXPECT_EQ(history_shown(1),
              json::array({english ? json::array({"Copied 1 file · InvoicesInterrupted",
                                                  "Move of 2 files interrupted during the copy: the originals are all "
                                                  "still where they were. To finish it, undo this tidy-up and tidy up "
                                                  "the files again."})
                                   : json::array({"Copiato 1 file · FattureInterrotto",
                                                  "Spostamento di 2 file interrotto durante la copia: gli originali "
                                                  "sono ancora tutti dov'erano. Per finirlo, annulla questo riordino e "
                                                  "riordina di nuovo i file."})}));

    const auto undone = probe->invoke("settings", "undo_last", {{"operationId", listed[0]["id"]}});
    ASSERT_TRUE(undone.ok) << undone.error;
    EXPECT_EQ(undone.value["removed"], json({"Marzo.txt"}));
    EXPECT_EQ(undone.value["kept"], json::array());
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_EQ(history()[0]["undone"], true);
}

INSTANTIATE_TEST_SUITE_P(Endings, TidyQuitDuringTheCopy,
                         ::testing::Values(StopDuringTheCopy{Ending::Esci, false}, StopDuringTheCopy{Ending::Sigterm, true}),
                         stop_during_the_copy_name);

// Move mode, a small document and a big one, both placed and on record; the move
// phase ended after the small original went, while the big one's copy is read back
// before its original may go. A quit stops that reading at once (the README's 15 s
// bound is far shorter than the reading); whatever the ending, the next start
// finishes the move, says so, and the history, the tray and a second undo agree.
class TidyQuitDuringTheMove : public TidyQuit, public ::testing::WithParamInterface<Ending> {};

TEST_P(TidyQuitDuringTheMove, TheNextStartFinishesTheMoveAndSaysSo) {
    start_slow(R"({"organizer": {"move_files": true}})", {kSlowRead});
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path big = big_document("annuale.txt", kSlowReadBytes);
    const std::string small_sum = sha256_of(small), big_sum = sha256_of(big);
    drop_and_confirm({{small, "Marzo"}, {big, "Annuale"}});
    ASSERT_TRUE(reading(folder() / "Annuale.txt")) << log();
    ASSERT_FALSE(fs::exists(small)) << "the small original went first";
    end_by(GetParam());

    ASSERT_TRUE(fs::exists(big)) << "the big original stays until its copy and itself are read back";
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"Annuale.txt", "Marzo.txt"}));
    EXPECT_EQ(archive_column("SELECT kind FROM operations"), std::vector<std::string>{"move"});
    if (GetParam() != Ending::Sigkill) {
        EXPECT_TRUE(logged("spostamento fermato dalla chiusura: il prossimo avvio lo finisce")) << log();
        EXPECT_FALSE(logged("non si è fermato")) << log();
    }
    EXPECT_EQ(notes(), std::vector<std::string>{"tidy-in-progress"});

    restart({});
    EXPECT_TRUE(told("Il riordino in Bollette si era interrotto mentre spostavo i file: ho finito di spostarli. Puoi "
                     "annullarlo dal menu."))
        << log();
    EXPECT_TRUE(logged("riordino interrotto in " + folder().string() + ": spostamento finito, 0 originali rimasti"))
        << log();
    EXPECT_TRUE(notes().empty()) << json(notes()).dump();
    EXPECT_FALSE(fs::exists(big));
    EXPECT_FALSE(fs::exists(small));
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"Annuale.txt", "Marzo.txt"}));
    EXPECT_EQ(sha256_of(folder() / "Annuale.txt"), big_sum);
    EXPECT_EQ(sha256_of(folder() / "Marzo.txt"), small_sum);

    EXPECT_TRUE(tray_offers(2)) << tray_undo_item().dump();
    const json listed = history();
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["kind"], "move");
    EXPECT_EQ(listed[0]["files"], 2);
    EXPECT_EQ(listed[0]["undone"], false);

    const auto undone = probe->invoke("settings", "undo_last", {{"operationId", listed[0]["id"]}});
    ASSERT_TRUE(undone.ok) << undone.error;
    EXPECT_EQ(undone.value["restored"], json({"marzo.txt", "annuale.txt"}));
    EXPECT_EQ(undone.value["kept"], json::array()) << "no file is said to be moved by the user";
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string>{"annuale.txt", "marzo.txt"}));
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_FALSE(fs::exists(folder()));
}

INSTANTIATE_TEST_SUITE_P(Endings, TidyQuitDuringTheMove, ::testing::Values(Ending::Esci, Ending::Sigterm, Ending::Sigkill),
                         ending_name);

// Copy mode, a big document tidied; its undo stopped by "Esci" while it reads the
// copy back before trashing it. The quit does not wait for the reading: the copy
// stays where it was and on record, with nothing to tell, and the next start's
// undo takes it away.
TEST_F(TidyQuit, EsciDuringTheUndoOfACopyStopsItsReadingAndTheNextUndoFinishes) {
    start_slow("", {kSlowRead});
    const fs::path big = big_document("annuale.txt", kSlowReadBytes);
    const std::string big_sum = sha256_of(big);
    drop_and_confirm({{big, "Annuale"}});
    ASSERT_TRUE(wait_for([&] { return logged("riordino (copy) in " + folder().string()); }, 180s)) << log();
    const json listed = history();
    ASSERT_EQ(listed.size(), 1u) << listed.dump();

    auto undo = undo_in_background(listed[0]["id"].get<std::int64_t>());
    ASSERT_TRUE(reading(folder() / "Annuale.txt")) << log();
    end_by(Ending::Esci);
    undo.wait();
    EXPECT_TRUE(logged("chiusura: controllo di Annuale.txt fermato, resta com'era")) << log();
    EXPECT_TRUE(logged("annullamento fermato dalla chiusura: 0 file fatti su 1")) << log();
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"Annuale.txt"}) << "the copy stays";
    EXPECT_EQ(sha256_of(folder() / "Annuale.txt"), big_sum);
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_EQ(archive_column("SELECT dest_name FROM documents WHERE removed_at IS NULL"),
              std::vector<std::string>{"Annuale.txt"});
    EXPECT_TRUE(stop_notices().empty()) << "nothing was undone: the history says it all";
    EXPECT_TRUE(notes().empty()) << json(notes()).dump();

    restart({});
    EXPECT_TRUE(tray_offers(1)) << tray_undo_item().dump();
    const auto again = probe->invoke("settings", "undo_last", {{"operationId", listed[0]["id"]}});
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.value["removed"], json({"Annuale.txt"}));
    EXPECT_EQ(again.value["kept"], json::array());
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_EQ(history()[0]["undone"], true);
}

// Move mode, a small document and a big one tidied, then undone: killed while the
// undo reads back the big file it put back (its name back in the documents, its copy
// still in Bollette). The start finishes that on a task of its own after the pet
// shows, and is killed while it reads the file back, twice (the put-back, then the
// copy); a third start finishes. The archive follows the disk throughout: the small
// one is back, then the big one, and the tidy-up is undone; nothing was set aside,
// no temporary is left, every file is whole in one place.
TEST_F(TidyQuit, AnUndoKilledThenItsCleanUpKilledTwiceEndsUndoneWhole) {
    // Copies at 64 MiB/s: the put-back of the big document takes 2 s.
    start_slow(R"({"organizer": {"move_files": true}})", {"BRIVO_TEST_COPY_BYTES_PER_SECOND=67108864"});
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const std::uintmax_t big_bytes = 128ull << 20;
    const fs::path big = big_document("annuale.txt", big_bytes);
    const std::string small_sum = sha256_of(small), big_sum = sha256_of(big);
    const auto operation = tidied_by_moving(small, big);
    ASSERT_TRUE(operation);

    auto undo = undo_in_background(*operation);
    const fs::path temporary = documents() / ".annuale.txt.brivo-tmp";
    ASSERT_TRUE(eventually([&] {
        std::error_code error;
        return fs::exists(big) || fs::file_size(temporary, error) + (32ull << 20) >= big_bytes;
    }, 120s, 5ms)) << log();
    ASSERT_TRUE(freeze_when([&] { return open_file_offset(brivo->pid(), big).has_value(); })) << log();
    ASSERT_TRUE(fs::exists(folder() / "Annuale.txt")) << "frozen while the undo reads back the file it put back";
    brivo->signal(SIGKILL);
    ASSERT_TRUE(brivo->wait_exit(60s));
    undo.wait();
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string>{"annuale.txt", "marzo.txt"}));
    EXPECT_EQ(archive_column("SELECT dest_name FROM documents WHERE removed_at IS NULL"),
              std::vector<std::string>{"Annuale.txt"})
        << "the small one is on record as back";

    // The start finishes that once the pet shows: killed while it reads back the
    // file put back (at 4 MiB/s, half a minute), then, in the next start, while it
    // reads the copy (at 64 MiB/s, 2 s after the put-back's). Neither kill sets the
    // note aside, and the archive stays as it was.
    const auto kill_the_start = [&] {
        brivo->signal(SIGKILL);
        ASSERT_TRUE(brivo->wait_exit(60s));
        EXPECT_EQ(notes(), std::vector<std::string>{"undo-in-progress"}) << "a kill is not held against the note";
        EXPECT_TRUE(fs::exists(folder() / "Annuale.txt"));
        EXPECT_EQ(archive_column("SELECT count(*) FROM documents WHERE removed_at IS NULL"), std::vector<std::string>{"1"});
    };
    restart({"BRIVO_TEST_READ_BYTES_PER_SECOND=4194304"});
    ASSERT_TRUE(wait_for([] { return window("kessa").value_or(json::object()).value("visible", false); }));
    EXPECT_FALSE(logged("annullamento interrotto dell'operazione")) << "the pet waited for the reading";
    ASSERT_TRUE(reading(big)) << log();
    kill_the_start();
    restart_bare({"BRIVO_TEST_READ_BYTES_PER_SECOND=67108864"});
    ASSERT_TRUE(reading(folder() / "Annuale.txt")) << log();
    kill_the_start();

    restart({});
    ASSERT_TRUE(wait_for([&] { return notes().empty(); }, 120s)) << json(notes()).dump() << log();
    EXPECT_EQ(times_logged("annullamento interrotto dell'operazione 1: 1 documenti registrati come annullati, rimossi 0 "
                           "file temporanei"),
              1u)
        << log();
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string>{"annuale.txt", "marzo.txt"}));
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_EQ(archive_column("SELECT count(*) FROM documents WHERE removed_at IS NULL"), std::vector<std::string>{"0"});
    EXPECT_EQ(archive_column("SELECT count(*) FROM operations WHERE undone_at IS NULL"), std::vector<std::string>{"0"});
    EXPECT_TRUE(stop_notices().empty()) << "nothing for the pet to tell of an undo";

    EXPECT_TRUE(wait_for([&] { return !tray_undo_item().value("enabled", true); })) << tray_undo_item().dump();
    const json after = history();
    ASSERT_EQ(after.size(), 1u) << after.dump();
    EXPECT_EQ(after[0]["undone"], true);
    EXPECT_EQ(after[0]["files"], 2);
}

}  // namespace
}  // namespace brivo::e2e
