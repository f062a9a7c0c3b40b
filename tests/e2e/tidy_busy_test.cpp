// The tray's undo and the user's own work beside a tidy-up under way and beside a
// start that finishes stopped work, end to end on an Italian desktop: no undo is
// offered while a tidy-up grows in the archive, a question asked before one never
// undoes another, and work asked for while the start finishes a move is told at
// once why it waits, then hears the start's line before its own answer.
#include "tidy_quit_fixture.h"

#include <fstream>

namespace brivo::e2e {
namespace {

// Readings at 2 MiB/s: the start reads a document of this size and its copy back
// in half a minute.
constexpr const char* kSlowRead = "BRIVO_TEST_READ_BYTES_PER_SECOND=2097152";
constexpr std::uintmax_t kSlowReadBytes = 32ull << 20;
// Copied at 8 MiB/s: a document of this size is copied in 8 s.
constexpr std::uintmax_t kSlowCopyBytes = 64ull << 20;

const std::string kFinishing = "Un attimo: prima finisco il lavoro che si era interrotto.";
const std::string kMoveFinished =
    "Il riordino in Bollette si era interrotto mentre spostavo i file: ho finito di spostarli. Puoi annullarlo dal menu.";

class TidyBusy : public TidyQuit {
protected:
    void activate_tray_undo() {
        const auto answer = probe->request({{"op", "menu_activate"}, {"menu", "tray"}, {"item", "kessa-undo"}}, 10s);
        ASSERT_TRUE(answer.ok) << answer.error;
    }
    static json pending_question() { return probe->invoke("ask", "get_pending_ask").value; }
    static json wait_for_question() {
        json question;
        EXPECT_TRUE(wait_for([&] { return (question = pending_question()).is_object(); }, 120s));
        return question;
    }
    static void answer(const json& question, const std::string& action) {
        const auto answered = probe->invoke("ask", "answer_ask", {{"id", question["id"]}, {"action", action}});
        ASSERT_TRUE(answered.ok) << answered.error;
    }
    // Where `text` is first among what the test's listener heard the pet say (-1: not heard).
    static int said_at(const std::string& text) {
        const auto at = probe->eval("bubble", "return (window.__said ?? []).indexOf(" + json(text).dump() + ");");
        return at.ok && at.value.is_number_integer() ? at.value.get<int>() : -1;
    }
    static json said_lines() { return probe->eval("bubble", "return window.__said ?? [];").value; }
    std::size_t tidy_ups_ended() const { return times_logged("riordino (move) in " + folder().string()); }
    static std::size_t operations_on_record() {
        const auto count = archive_column("SELECT count(*) FROM operations");
        return count.size() == 1 ? std::stoul(count[0]) : 0;
    }
};

// Move mode, one program start. A tidy-up is under way, its small file on record
// (as a copy, until the move phase) and its big one copied: the tray's undo is
// unavailable, and activated all the same it asks nothing. Then the undo is asked
// about the finished tidy-up, and a new one starts while the question waits: "yes",
// given once the new one is on record and while the question is still open, undoes
// nothing, since the question no longer says what would be undone.
TEST_F(TidyBusy, NoUndoIsOfferedWhileATidyUpIsUnderWayAndAnEarlierQuestionUndoesNothingElse) {
    start_slow(R"({"organizer": {"move_files": true}})");
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path big = big_document("annuale.txt", kSlowCopyBytes);
    drop_and_confirm({{small, "Marzo"}, {big, "Annuale"}});
    ASSERT_TRUE(copying("Annuale.txt")) << json(folder_entries()).dump();
    ASSERT_EQ(archive_column("SELECT count(*) FROM documents"), std::vector<std::string>{"1"});
    EXPECT_FALSE(tray_undo_item().value("enabled", true)) << tray_undo_item().dump();
    activate_tray_undo();
    EXPECT_TRUE(told("Sto ancora riordinando: potrai annullarlo quando ho finito.")) << said_lines().dump();
    EXPECT_TRUE(pending_question().is_null()) << pending_question().dump();
    ASSERT_TRUE(wait_for([&] { return tidy_ups_ended() == 1; }, 180s)) << log();
    EXPECT_TRUE(tray_offers(2)) << tray_undo_item().dump();

    // The next batch waits in the preview: the question's 60 s are spent only on
    // the start of its tidy-up.
    const fs::path april = file("aprile.txt", std::string(kInvoice) + " Fornitura di aprile.");
    const fs::path big_april = big_document("biennale.txt", kSlowCopyBytes);
    {
        std::ofstream last_byte(big_april, std::ios::in | std::ios::out | std::ios::binary);
        last_byte.seekp(-1, std::ios::end);
        last_byte.put('\n');  // no twin of the first big one
    }
    json next;
    drop_for_confirmation({{april, "Aprile"}, {big_april, "Biennale"}}, next);
    ASSERT_FALSE(HasFatalFailure());
    activate_tray_undo();
    const json question = wait_for_question();
    EXPECT_EQ(question.value("text", ""), "Annullo il riordino di 2 file in Bollette? Rimetto i file dove erano.");
    // The question waits 60 s: it is answered as soon as the new tidy-up is on
    // record (the last one is then no longer the one it asks about), and the
    // rest is looked at afterwards.
    send_confirmation(next);
    ASSERT_TRUE(wait_for([&] { return operations_on_record() == 2; }, 120s)) << log();
    const json still = pending_question();
    ASSERT_TRUE(still.is_object() && still["id"] == question["id"])
        << "the question ended before the tidy-up was on record: " << still.dump();
    answer(question, "yes");
    ASSERT_TRUE(copying("Biennale.txt")) << json(folder_entries()).dump();
    EXPECT_FALSE(tray_undo_item().value("enabled", true)) << tray_undo_item().dump();
    EXPECT_TRUE(told("Nel frattempo è cambiato qualcosa: non ho annullato niente.")) << said_lines().dump() << log();
    ASSERT_TRUE(wait_for([&] { return tidy_ups_ended() == 2; }, 180s)) << log();
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"Annuale.txt", "Aprile.txt", "Biennale.txt", "Marzo.txt"}));
    EXPECT_EQ(archive_column("SELECT count(*) FROM operations WHERE undone_at IS NULL"), std::vector<std::string>{"2"});
    EXPECT_EQ(archive_column("SELECT count(*) FROM documents WHERE removed_at IS NULL"), std::vector<std::string>{"4"});
    EXPECT_TRUE(tray_offers(2)) << tray_undo_item().dump();
}

// What the user asks for while the start finishes a move a kill cut short.
enum class Asked { Undo, Confirm };

std::string asked_name(const ::testing::TestParamInfo<Asked>& info) {
    return info.param == Asked::Undo ? "TheTraysUndo" : "AConfirmation";
}

class TidyBusyStart : public TidyBusy, public ::testing::WithParamInterface<Asked> {};

// Killed while the move phase reads the big document back; the next start reads it
// back again, slowly. Meanwhile the tray offers the move on record; what the user
// asks for then (the tray's undo, or a new tidy-up into the same folder) is told
// at once that earlier work is being finished, and waits; the start's line comes
// before the answer, once.
TEST_P(TidyBusyStart, WorkAskedForMeanwhileIsToldAtOnceAndHearsTheStartsLineFirst) {
    start_slow(R"({"organizer": {"move_files": true}})", {kSlowRead});
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path big = big_document("annuale.txt", kSlowReadBytes);
    drop_and_confirm({{small, "Marzo"}, {big, "Annuale"}});
    ASSERT_TRUE(reading(folder() / "Annuale.txt")) << log();
    end_by(Ending::Sigkill);

    restart({kSlowRead});
    const std::string finished = "spostamento finito";
    EXPECT_TRUE(tray_offers(2)) << tray_undo_item().dump();
    EXPECT_FALSE(logged(finished)) << "offered while the start finishes the move";

    std::string reply;
    if (GetParam() == Asked::Undo) {
        activate_tray_undo();
        ASSERT_TRUE(told(kFinishing)) << said_lines().dump();
        EXPECT_FALSE(logged(finished)) << "told at once";
        EXPECT_TRUE(pending_question().is_null()) << "asked once the start has finished";
        const json question = wait_for_question();
        EXPECT_EQ(question.value("text", ""), "Annullo il riordino di 2 file in Bollette? Rimetto i file dove erano.");
        EXPECT_TRUE(logged(finished)) << log();
        answer(question, "yes");
        reply = "Fatto: ho rimesso 2 file al loro posto.";
    } else {
        const fs::path april = file("aprile.txt", std::string(kInvoice) + " Fornitura di aprile.");
        drop_and_confirm({{april, "Aprile"}});
        ASSERT_TRUE(told(kFinishing)) << said_lines().dump();
        EXPECT_FALSE(logged(finished)) << "told at once";
        reply = "Fatto! 1 file spostato in Bollette.";
    }
    ASSERT_TRUE(told(reply)) << said_lines().dump() << log();
    EXPECT_LT(said_at(kFinishing), said_at(kMoveFinished)) << said_lines().dump();
    EXPECT_LT(said_at(kMoveFinished), said_at(reply)) << said_lines().dump();
    EXPECT_TRUE(stop_notices().empty());
    // The start's own turn to tell comes 2 s after its bubble listens: it finds nothing.
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(times_said(kMoveFinished), 1) << said_lines().dump();
}

INSTANTIATE_TEST_SUITE_P(Asked, TidyBusyStart, ::testing::Values(Asked::Undo, Asked::Confirm), asked_name);

}  // namespace
}  // namespace brivo::e2e
