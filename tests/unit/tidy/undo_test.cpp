// Undoing the last tidy-up and the history commands, on tidy-ups confirmed for
// real into a temporary folder and archive: what comes back, what stays, what the
// pet says, which operation may be undone, and undos that meet each other.
#include "tidy/undo.h"

#include "ask/ask.h"
#include "commands/tidy/history_commands.h"
#include "common/fileops.h"
#include "menu/fake/fake_tray_menu.h"
#include "menu/tray_menu.h"
#include "store/meta.h"
#include "tidy/recovery_gate.h"
#include "tidy/undo_item.h"
#include "unit/commands/ask_user.h"
#include "unit/tidy/confirm_fixture.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace brivo::tidy::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class Undo : public ConfirmFixture {
protected:
    ~Undo() override { core::clear_app_state_for_tests(); }

    // Confirms the two invoices (move mode when asked) and answers the new operation's
    // id, once the pet's line about it has been read.
    std::int64_t tidy(bool move = false, std::uint64_t batch = 5) {
        if (move) set_settings([](settings::Config& c) { c.organizer.move_files = true; });
        put_batch(batch, move);
        const auto answer = confirm(edit(batch));
        EXPECT_TRUE(answer.has_value()) << answer.error();
        read_lines();
        return db.integer("SELECT max(id) FROM operations");
    }
    core::CommandResult undo(std::int64_t id) { return commands::undo_last_command(app, state(), {{"operationId", id}}); }
    std::string said() { return lines().empty() ? "" : lines().back()["text"].get<std::string>(); }
    std::vector<fs::path> trashed() { return platform.script().trashed_paths; }

    // Confirms a second batch into "Altro", held before it creates its `nth` file
    // there until `go` is set; returns once it is held.
    std::future<core::CommandResult> confirm_into_altro_held_at(int nth) {
        put_batch(6);
        hold.emplace(fileops::Faults{.before_call = [this, nth, creates = 0](const fileops::Call& call) mutable {
                         if (call.op != fileops::Op::Create || call.path.find("Altro") == std::string::npos ||
                             ++creates != nth)
                             return;
                         reached.set_value();
                         go_signal.wait();
                     }},
                     fileops::Scope::Process);
        auto confirmed = std::async(std::launch::async, [this] {
            json args = edit(6);
            args["edit"]["folder_name"] = "Altro";
            return confirm(args);
        });
        reached.get_future().wait();
        return confirmed;
    }
    std::promise<void> reached;
    std::promise<void> go;
    std::shared_future<void> go_signal = go.get_future().share();
    std::optional<fileops::ScopedFaults> hold;
};

TEST_F(Undo, TheSummaryFollowsWhatWasDone) {
    auto report = [](std::size_t removed, std::size_t restored, std::vector<organizer::FileIssue> kept) {
        tidy::UndoReport r;
        for (std::size_t i = 0; i < removed; ++i) r.removed.push_back("c" + std::to_string(i));
        for (std::size_t i = 0; i < restored; ++i) r.restored.push_back("r" + std::to_string(i));
        r.kept = std::move(kept);
        return r;
    };
    const organizer::FileIssue busy{"a.pdf", "è aperto"};
    struct Case {
        tidy::UndoReport report;
        std::string it;
    };
    const std::vector<Case> cases = {
        {report(3, 0, {}), "Fatto: ho tolto 3 copie."},
        {report(1, 0, {}), "Fatto: ho tolto la copia."},
        {report(0, 1, {}), "Fatto: ho rimesso un file al suo posto."},
        {report(2, 2, {}), "Fatto: ho tolto 2 copie e ho rimesso 2 file al loro posto."},
        {report(0, 0, {}), "Fatto: non c'era più niente da togliere."},
        {report(0, 1, {busy}), "Fatto a metà: ho rimesso un file al suo posto. a.pdf: è aperto"},
        {report(0, 0, {busy}), "Non ho tolto niente. a.pdf: è aperto"},
        {report(1, 0, {busy, busy}), "Fatto a metà: ho tolto la copia, ma 2 file li ho lasciati dove sono."},
        {report(0, 0, {busy, busy}), "Non ho tolto niente: 2 file li ho lasciati dove sono (guarda lo storico)."},
    };
    for (const auto& c : cases) EXPECT_EQ(tidy::undo_summary(c.report, false), c.it);

    tidy::UndoReport renamed = report(0, 1, {});
    renamed.renamed = {{"bolletta.pdf", "bolletta_2.pdf"}};
    EXPECT_EQ(tidy::undo_summary(renamed, true),
              "Fatto: ho rimesso un file al suo posto. bolletta.pdf c'era già: il tuo è tornato come bolletta_2.pdf. "
              "Però non sono riuscita ad aggiornare lo storico.");
    renamed.renamed.push_back({"x.pdf", "x_2.pdf"});
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(tidy::undo_summary(renamed, false),
              "Done: I put a file back where it was. 2 files came back with a new name: their names were already "
              "taken.");
    EXPECT_EQ(tidy::undo_summary(report(0, 0, {busy, busy}), false),
              "I didn't remove anything: I left 2 files where they are (check the history).");
}

TEST_F(Undo, ACopyGoesToTheTrashAndTheOperationIsMarkedUndone) {
    const auto id = tidy();
    const auto rows = commands::list_operations(state(), {{"limit", 50}});
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->dump(), nlohmann::ordered_json::array({nlohmann::ordered_json{
                                {"id", id}, {"created_at", db.text("SELECT created_at FROM operations")},
                                {"kind", "copy"}, {"category", "fatture"}, {"dest_dir", folder().string()},
                                {"files", 2}, {"undone", false}, {"other_machine", false},
                                {"stopped_move", nullptr}}})
                                .dump());

    const auto answer = undo(id);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"restored":[],"renamed":[],"removed":["Luce marzo.pdf","Luce aprile.pdf"],"kept":[]})");
    EXPECT_EQ(trashed(), (std::vector<fs::path>{folder() / "Luce marzo.pdf", folder() / "Luce aprile.pdf"}));
    EXPECT_EQ(said(), "Fatto: ho tolto 2 copie.");
    EXPECT_EQ(lines().back()["mood"], "success");
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations WHERE undone_at IS NOT NULL"), 1);
    EXPECT_EQ(db.integer("SELECT count(*) FROM documents WHERE removed_at IS NULL"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM reminders WHERE deleted_at IS NULL"), 0);
    EXPECT_TRUE(logged(LogLevel::Info, fmt::format("annullo l'operazione {} (copy, 2 file, Trash)", id)));

    const auto after = commands::list_operations(state(), {{"limit", 50}});
    EXPECT_EQ((*after)[0]["undone"], true);
    EXPECT_EQ((*after)[0]["files"], 2) << "retired documents still count";
    EXPECT_EQ(undo(id).error(), "Non c'è niente da annullare.");
}

TEST_F(Undo, MovedFilesComeBackAndATakenNameGetsANewOne) {
    const auto id = tidy(true);
    ASSERT_FALSE(fs::exists(dir / "in" / "scan1.pdf"));
    std::ofstream(dir / "in" / "scan2.pdf") << "someone else's file";
    const auto answer = undo(id);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["restored"], json({"scan1.pdf", "scan2_2.pdf"}));
    EXPECT_EQ((*answer)["renamed"], json::array({json::array({"scan2.pdf", "scan2_2.pdf"})}));
    EXPECT_EQ(brivo::testing::read_all(dir / "in" / "scan1.pdf"), invoice_text("1"));
    EXPECT_EQ(brivo::testing::read_all(dir / "in" / "scan2_2.pdf"), invoice_text("2"));
    EXPECT_EQ(said(), "Fatto: ho rimesso 2 file al loro posto. scan2.pdf c'era già: il tuo è tornato come scan2_2.pdf.");
}

TEST_F(Undo, OnlyTheLastOperationOfThisComputerIsUndone) {
    EXPECT_EQ(undo(1).error(), "Non c'è niente da annullare.");
    const auto first = tidy();
    const auto second = tidy(false, 6);
    EXPECT_EQ(undo(first).error(), "Questo non è più l'ultimo riordino: ricarica lo storico.");
    EXPECT_TRUE(trashed().empty());
    db.exec(fmt::format("UPDATE operations SET kind = 'move', machine = 'mac-ffffffffffffffff\\altri' WHERE id = {}",
                        second));
    EXPECT_EQ(undo(second).error(), "L'ho fatto su un altro computer: da qui non posso annullarlo.");
    EXPECT_EQ((*commands::list_operations(state(), {{"limit", 50}}))[0]["other_machine"], true);

    const std::string here = kThisMachine, there = "mac-ffffffffffffffff\\altri";
    EXPECT_TRUE(tidy::undoable_here(here, false, store::OperationKind::Move, here));
    EXPECT_FALSE(tidy::undoable_here(there, false, store::OperationKind::Copy, here));
    EXPECT_FALSE(tidy::undoable_here(there, true, store::OperationKind::Move, here));
    EXPECT_TRUE(tidy::undoable_here(there, true, store::OperationKind::Copy, here)) << "a copy onto the portable drive";

    state_.reset();
    EXPECT_EQ(commands::undo_last_command(app, state(false), {{"operationId", second}}).error(),
              "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.");
}

TEST_F(Undo, AnOperationWhoseDocumentsAreAllRetiredUndoesToNothing) {
    const auto id = tidy();
    db.exec("UPDATE documents SET removed_at = '2024-01-01 00:00:00'");
    const auto answer = undo(id);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(said(), "Fatto: non c'era più niente da togliere.");
    EXPECT_EQ(sent("kessa://anim").back()["anim"], "happy");
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations WHERE undone_at IS NOT NULL"), 1);
}

TEST_F(Undo, ABusyFileLeavesTheOperationUndoableForASecondTry) {
    const auto id = tidy();
    platform.update([](desktop::FakeScript& s) { s.trash_error = IoError::from_errno(EBUSY); });
    const auto blocked = undo(id);
    ASSERT_TRUE(blocked.has_value()) << blocked.error();
    EXPECT_EQ((*blocked)["kept"].size(), 2u);
    EXPECT_TRUE(said().starts_with("Non ho tolto niente: 2 file")) << said();
    EXPECT_EQ(lines().back()["mood"], "info");
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations WHERE undone_at IS NULL"), 1);

    platform.update([](desktop::FakeScript& s) { s.trash_error.reset(); });
    const auto second = undo(id);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ((*second)["removed"].size(), 2u);
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations WHERE undone_at IS NULL"), 0);
}

// A clear while an undo, a confirmation's records or the start's recovery is at
// work is refused with the reason, in the user's language; the work then ends as
// if nothing had been asked, and once it has, the clear goes through.
TEST_F(Undo, ClearingTheHistoryWhileWorkIsUnderWayIsRefusedWithItsReason) {
    // From another thread, as the settings page's command runs.
    const auto clear_meanwhile = [&](UiLanguage language = UiLanguage::Italian) {
        return std::async(std::launch::async, [&] {
                   ScopedUiLanguage scoped(language);
                   return commands::clear_history(state());
               }).get();
    };
    const auto expect_refused = [&](const core::CommandResult& refused, UiLanguage language) {
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), language == UiLanguage::Italian
                                       ? "Sto ancora lavorando ai file di un riordino: cancella lo storico quando ho finito."
                                       : "I'm still working on the files of a tidy-up: clear the history once I'm done.");
    };

    // During an undo.
    const auto id = tidy();
    bool asked = false;
    {
        fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
            if (asked || call.op != fileops::Op::Open || !call.path.starts_with(folder().string())) return;
            asked = true;
            expect_refused(clear_meanwhile(), UiLanguage::Italian);
        }});
        const auto answer = undo(id);
        ASSERT_TRUE(answer.has_value()) << answer.error();
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(said(), "Fatto: ho tolto 2 copie.");
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations WHERE undone_at IS NOT NULL"), 1);

    // During a confirmation, once its first file is on record.
    put_batch(6);
    asked = false;
    {
        fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
            if (asked || call.op != fileops::Op::Create || db.integer("SELECT count(*) FROM operations") < 2) return;
            asked = true;
            expect_refused(clear_meanwhile(UiLanguage::English), UiLanguage::English);
        }});
        ASSERT_TRUE(confirm(edit(6)).has_value());
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(db.integer("SELECT count(*) FROM documents WHERE removed_at IS NULL"), 2);

    // While the start's recovery runs.
    close_recovery_gate();
    expect_refused(clear_meanwhile(), UiLanguage::Italian);
    open_recovery_gate();
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations"), 2);

    ASSERT_TRUE(clear_meanwhile().has_value());
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations"), 0);
}

// Settings' history follows the archive by asking: its state's revision moves with
// every change of the history, at once, and it says while work on files runs (a
// confirmation, an undo, the start's recovery): a clear asked for then is refused.
TEST_F(Undo, TheHistoryStateMovesWithEveryChangeAndSaysWhileWorkRuns) {
    const auto now = [&] {
        const auto answer = commands::history_state(state());
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(json());
    };
    const auto revision = [&] { return now()["revision"].get<std::uint64_t>(); };
    json seen = now();
    ASSERT_EQ(seen.size(), 2u) << seen.dump();
    EXPECT_EQ(seen["working"], false);
    std::vector<std::pair<std::string, std::uint64_t>> revisions{{"start", revision()}};
    const auto moved = [&](const std::string& what) {
        revisions.emplace_back(what, revision());
        EXPECT_GT(revisions.back().second, revisions[revisions.size() - 2].second) << what;
    };

    const auto id = tidy();
    moved("a tidy-up");
    EXPECT_EQ(now()["working"], false);

    bool seen_working = false;
    {
        fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
            if (seen_working || call.op != fileops::Op::Open || !call.path.starts_with(folder().string())) return;
            seen_working = now()["working"] == true;
        }});
        ASSERT_TRUE(undo(id).has_value());
    }
    EXPECT_TRUE(seen_working) << "during the undo";
    moved("an undo");
    EXPECT_EQ(now()["working"], false);

    auto newer = confirm_into_altro_held_at(2);
    EXPECT_EQ(now()["working"], true) << "during a confirmation";
    const auto during = revision();
    go.set_value();
    ASSERT_TRUE(newer.get().has_value());
    EXPECT_EQ(now()["working"], false);
    EXPECT_GT(revision(), during) << "its end";

    close_recovery_gate();
    EXPECT_EQ(now()["working"], true) << "during the start's recovery";
    open_recovery_gate();
    EXPECT_EQ(now()["working"], false);

    ASSERT_TRUE(commands::clear_history(state()).has_value());
    moved("a clear");
}

TEST_F(Undo, TwoUndosAtOnceUndoTheOperationOnce) {
    const auto id = tidy();
    auto a = std::async(std::launch::async, [&] { return undo(id); });
    auto b = std::async(std::launch::async, [&] { return undo(id); });
    const auto first = a.get(), second = b.get();
    EXPECT_NE(first.has_value(), second.has_value());
    EXPECT_EQ((first ? second : first).error(), "Non c'è niente da annullare.");
    EXPECT_EQ(trashed().size(), 2u);
}

TEST_F(Undo, AnUndoDuringANewerConfirmationLeavesTheNewerOneAlone) {
    const auto older = tidy();
    // The newer batch goes to another folder, held in its copy.
    auto newer = confirm_into_altro_held_at(1);
    const auto undone = undo(older);
    go.set_value();
    ASSERT_TRUE(undone.has_value()) << undone.error();
    ASSERT_TRUE(newer.get().has_value());
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations WHERE undone_at IS NULL"), 1);
    EXPECT_GT(db.integer("SELECT id FROM operations WHERE undone_at IS NULL"), older);
    EXPECT_TRUE(fs::exists(dir / "Desktop" / "Altro" / "Luce marzo.pdf"));
}

TEST_F(Undo, TheMenuAsksByKindAndModeAndChecksAgainAfterTheAnswer) {
    store::OperationRecord record;
    record.dest_dir = dir / "Fatture" / "2024";
    record.live_documents.resize(3);
    EXPECT_EQ(tidy::undo_question_text(record, false),
              "Annullo il riordino di 3 file in Fatture/2024? Le copie vanno nel Cestino, gli originali restano dove "
              "sono.");
    EXPECT_EQ(tidy::undo_question_text(record, true),
              "Annullo il riordino di 3 file in Fatture/2024? Le copie vengono eliminate, gli originali restano dove "
              "sono.");
    record.kind = store::OperationKind::Move;
    record.live_documents.resize(1);
    record.dest_dir = dir / "Lavoro";
    EXPECT_EQ(tidy::undo_question_text(record, false), "Annullo il riordino di 1 file in Lavoro? Rimetto i file dove erano.");
    set_ui_language(UiLanguage::English);
    record.live_documents.resize(2);
    EXPECT_EQ(tidy::undo_question_text(record, false),
              "Undo the tidy-up of 2 files in Lavoro? I'll put the files back where they were.");
    record.kind = store::OperationKind::Copy;
    EXPECT_EQ(tidy::undo_question_text(record, false),
              "Undo the tidy-up of 2 files in Lavoro? The copies go to the Trash, the originals stay where they are.");
    set_ui_language(UiLanguage::Italian);

    commands::testing::AskUser user(clock);
    core::register_app_state(state_handle());
    auto handle = std::make_shared<pet::PetApp>(app);
    tidy::menu_undo(handle);
    EXPECT_EQ(said(), "Non c'è niente da annullare.");

    tidy();
    user.answer_with("no");
    tidy::menu_undo(handle);
    ASSERT_EQ(user.asked().size(), 1u);
    EXPECT_EQ(user.asked()[0].buttons,
              (std::vector<std::pair<std::string, std::string>>{{"yes", "Annulla riordino"}, {"no", "No"}}));
    EXPECT_TRUE(trashed().empty());

    user.answer_with("yes");
    tidy::menu_undo(handle);
    EXPECT_EQ(said(), "Fatto: ho tolto 2 copie.");
    EXPECT_EQ(trashed().size(), 2u);
}

// Whatever changed in the tidy-up while its question was on screen, an answer
// "yes" undoes nothing: the question no longer says what an undo would do.
TEST_F(Undo, TheMenuUndoesOnlyWhatItsQuestionSaid) {
    const struct {
        const char* change;
        const char* sql;
    } changes[] = {
        {"a file fewer", "UPDATE documents SET removed_at = datetime('now') WHERE id = (SELECT max(id) FROM documents)"},
        {"a file more", "UPDATE documents SET operation_id = (SELECT max(id) FROM operations)"},
        {"now a move", "UPDATE operations SET kind = 'move' WHERE id = (SELECT max(id) FROM operations)"},
    };
    core::register_app_state(state_handle());
    auto handle = std::make_shared<pet::PetApp>(app);
    std::uint64_t batch = 5;
    for (const auto& [change, sql] : changes) {
        SCOPED_TRACE(change);
        const auto id = tidy(false, batch++);
        std::size_t changed = 0;
        commands::testing::AskUser user(clock, [&](std::size_t question) {
            if (changed < question) db.exec(sql), changed = question;
            return true;
        });
        user.answer_with("yes");
        tidy::menu_undo(handle);
        ASSERT_EQ(user.asked().size(), 1u);
        EXPECT_EQ(said(), "Nel frattempo è cambiato qualcosa: non ho annullato niente.");
        EXPECT_TRUE(trashed().empty());
        EXPECT_EQ(db.integer(fmt::format("SELECT undone_at IS NULL FROM operations WHERE id = {}", id)), 1);
    }
}

// "Cancella storico" while the menu's question is on screen withdraws it: the card
// goes, a "yes" given after that undoes nothing and nothing is said. A "yes" that
// finds the history emptied says there is nothing to undo.
TEST_F(Undo, ClearingTheHistoryWithdrawsTheMenusQuestionAndAYesAfterItFindsNothingToUndo) {
    core::register_app_state(state_handle());
    auto handle = std::make_shared<pet::PetApp>(app);
    tidy();
    const std::size_t before = lines().size();
    {
        commands::testing::AskUser user(clock, [&](std::size_t) {
            EXPECT_TRUE(commands::clear_history(state()).has_value());
            return true;
        });
        user.answer_with("yes");
        tidy::menu_undo(handle);
        // The withdrawn question ends the menu's task before the user's hand is back.
        for (int polls = 0; polls < 5000 && user.asked().empty(); ++polls) std::this_thread::sleep_for(2ms);
        ASSERT_EQ(user.asked().size(), 1u);
        EXPECT_TRUE(logged(LogLevel::Info, "domanda dell'annullamento ritirata: storico cancellato"));
        EXPECT_FALSE(ask::get_pending_ask(*ask::ask_state()).has_value());
        EXPECT_FALSE(sent("kessa://ask-close").empty());
    }
    EXPECT_EQ(lines().size(), before) << "nothing said: " << said();
    EXPECT_TRUE(trashed().empty());
    EXPECT_TRUE(fs::exists(folder() / "Luce marzo.pdf"));

    tidy(false, 6);
    {
        commands::testing::AskUser user(clock, [&](std::size_t) {
            db.exec("DELETE FROM documents; DELETE FROM operations");
            return true;
        });
        user.answer_with("yes");
        tidy::menu_undo(handle);
        ASSERT_EQ(user.asked().size(), 1u);
    }
    EXPECT_EQ(said(), "Non c'è niente da annullare.");
    EXPECT_TRUE(trashed().empty());
}

// A newer tidy-up put on record while the question waited holds the undo lock until
// it ends: the "yes" is told at once that nothing was undone, not at the tidy-up's
// end, where the tidy-up's own line would take the bubble at the same moment.
TEST_F(Undo, AYesAfterANewerTidyUpWasRecordedIsToldAtOnce) {
    core::register_app_state(state_handle());
    auto handle = std::make_shared<pet::PetApp>(app);
    const auto older = tidy();
    std::optional<std::future<core::CommandResult>> newer;
    commands::testing::AskUser user(clock, [&](std::size_t) {
        // The newer tidy-up held as it copies its second file, the first on record.
        if (!newer) newer = confirm_into_altro_held_at(2);
        return true;
    });
    user.answer_with("yes");
    auto menu = std::async(std::launch::async, [&] { tidy::menu_undo(handle); });
    const auto told = [&] { return said() == "Nel frattempo è cambiato qualcosa: non ho annullato niente."; };
    for (int polls = 0; polls < 5000 && !told(); ++polls) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(told()) << "said while the newer tidy-up was under way: " << said();
    go.set_value();
    menu.get();
    ASSERT_TRUE(newer && newer->get().has_value());
    EXPECT_TRUE(trashed().empty());
    EXPECT_EQ(db.integer(fmt::format("SELECT undone_at IS NULL FROM operations WHERE id = {}", older)), 1);
}

// A tidy-up under way grows in the archive file by file: until it ends, the undo
// item offers nothing and the menu's undo asks nothing, then the item names it.
TEST_F(Undo, NoUndoIsOfferedWhileATidyUpIsUnderWay) {
    const auto tray = std::make_shared<menu::FakeTrayMenu>();
    menu::register_tray_menu(tray);
    const auto undo_entry = [&] { return tray->entries()[1]; };
    core::register_app_state(state_handle());
    auto handle = std::make_shared<pet::PetApp>(app);
    tidy();
    tidy::refresh_undo_item();
    ASSERT_TRUE(undo_entry().enabled);

    // The newer tidy-up held as it copies its second file, the first on record.
    auto newer = confirm_into_altro_held_at(2);
    EXPECT_FALSE(undo_entry().enabled);
    EXPECT_EQ(tidy::undo_item_text(), (tidy::UndoItem{"Annulla ultimo riordino", false}));

    commands::testing::AskUser user(clock);
    user.answer_with("yes");
    auto menu = std::async(std::launch::async, [&] { tidy::menu_undo(handle); });
    const auto answered = [&] { return !user.asked().empty() || said().starts_with("Sto ancora"); };
    for (int polls = 0; polls < 5000 && !answered(); ++polls) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(user.asked().empty()) << user.asked()[0].text;
    EXPECT_EQ(said(), "Sto ancora riordinando: potrai annullarlo quando ho finito.");
    go.set_value();
    ASSERT_TRUE(newer.get().has_value());
    menu.get();
    EXPECT_TRUE(trashed().empty());
    for (int polls = 0; polls < 5000 && !undo_entry().enabled; ++polls) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(undo_entry().enabled);
    EXPECT_TRUE(undo_entry().label.starts_with("Annulla: 2 file in Altro (")) << undo_entry().label;
    menu::register_tray_menu(nullptr);
}

// Settings' history lists a tidy-up under way with the files on record so far: an
// undo of it asked from there is refused until it ends, not run on what it became.
TEST_F(Undo, TheHistoryDoesNotUndoATidyUpStillUnderWay) {
    const auto older = tidy();
    // The newer tidy-up held as it copies its second file, the first on record.
    auto newer = confirm_into_altro_held_at(2);
    const auto newer_id = db.integer("SELECT max(id) FROM operations");
    ASSERT_GT(newer_id, older);
    // Refused at once; an undo that waited for the tidy-up instead is let go after a while.
    auto asked = std::async(std::launch::async, [&] { return undo(newer_id); });
    asked.wait_for(30s);
    go.set_value();
    const auto refused = asked.get();
    ASSERT_TRUE(newer.get().has_value());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Sto ancora riordinando: potrai annullarlo quando ho finito.");
    EXPECT_TRUE(trashed().empty());
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations WHERE undone_at IS NULL"), 2);

    // Once it has ended, the history's undo of it goes on as usual.
    const auto undone = undo(newer_id);
    ASSERT_TRUE(undone.has_value()) << undone.error();
    EXPECT_EQ(trashed().size(), 2u);
}

// An undo asked for while the start finishes stopped work is told at once why it
// waits, with a working line kept on the page; once the work is finished, the
// start's line about it comes before the undo's own answer, and only while it still
// holds. The waiting line goes when the wait ends, also when nothing follows it.
TEST_F(Undo, AnUndoAtTheRecoveryGateIsToldWhyAndHearsTheStartsLineFirst) {
    const std::string finishing = "Un attimo: prima finisco il lavoro che si era interrotto.";
    core::register_app_state(state_handle());
    auto handle = std::make_shared<pet::PetApp>(app);
    const auto texts_since = [&](std::size_t at) {
        std::vector<std::string> texts;
        for (; at < lines().size(); ++at) texts.push_back(lines()[at]["text"]);
        return texts;
    };
    const auto ask_at_the_gate = [&](commands::testing::AskUser& user) {
        tidy::close_recovery_gate();
        const std::size_t before = lines().size();
        auto menu = std::async(std::launch::async, [&] { tidy::menu_undo(handle); });
        for (int polls = 0; polls < 5000 && lines().size() == before; ++polls) std::this_thread::sleep_for(2ms);
        EXPECT_EQ(said(), finishing);
        EXPECT_EQ(lines().back()["mood"], "progress") << "the page shows that the pet works";
        EXPECT_TRUE(user.asked().empty()) << "asked about the history as the start leaves it";
        tidy::open_recovery_gate();
        menu.get();
        return before;
    };
    for (const bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "the line holds" : "the tidy-up it speaks of was undone");
        const auto id = tidy(false, holds ? 5 : 6);
        const auto spoken_of = holds ? id : id - 1;
        const json notice = {{"kind", "copied"}, {"folder", folder().string()}, {"copied", 2},
                             {"total", 3},       {"left", 0},                  {"operation", spoken_of}};
        ASSERT_TRUE(store::keep_stop_notice(*state().store, "nota", notice.dump()).has_value());
        commands::testing::AskUser user(clock);
        user.answer_with("yes");
        const std::size_t before = ask_at_the_gate(user);
        clock->advance(8s);  // the start's line read
        std::vector<std::string> expected{finishing};
        if (holds) {
            expected.push_back("Il riordino in Bollette si era interrotto: avevo copiato 2 file su 3. Puoi annullarlo dal menu.");
        } else {
            // The first tidy-up's copies are still there: these came as the second.
            expected.push_back("Tolgo Luce marzo_2.pdf (1/2)…");
            expected.push_back("Tolgo Luce aprile_2.pdf (2/2)…");
        }
        expected.push_back("Fatto: ho tolto 2 copie.");
        EXPECT_EQ(texts_since(before), expected);
        EXPECT_TRUE(store::stop_notices(*state().store).value().empty());
    }

    SCOPED_TRACE("nothing follows the wait");
    tidy(false, 7);
    commands::testing::AskUser user(clock);
    user.answer_with("no");
    const std::size_t before = ask_at_the_gate(user);
    EXPECT_EQ(texts_since(before), std::vector<std::string>{finishing});
    EXPECT_FALSE(fields().bubble_shown);
    EXPECT_FALSE(shell->window("bubble")->visible);
}

// While an undo works through its files the pet shows which one, as it does while
// it reads a drop: the name, its place and the share done, then the summary.
TEST_F(Undo, AnUndoShowsWhichFileItWorksOn) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "files put back" : "copies removed");
        const auto id = tidy(move, move ? 6 : 5);
        const std::size_t before = lines().size();
        ASSERT_TRUE(undo(id).has_value());
        std::vector<json> shown;
        for (std::size_t at = before; at < lines().size(); ++at) shown.push_back(lines()[at]);
        const std::string verb = move ? "Rimetto a posto" : "Tolgo";
        const std::string second = move ? "_2" : "";  // the Trash of the test keeps the first copies
        const json expected = json::array({
            {{"text", verb + " Luce marzo" + second + ".pdf (1/2)…"}, {"mood", "progress"}, {"ttl_ms", nullptr},
             {"progress", 0.0}},
            {{"text", verb + " Luce aprile" + second + ".pdf (2/2)…"}, {"mood", "progress"}, {"ttl_ms", nullptr},
             {"progress", 0.5}},
            {{"text", move ? "Fatto: ho rimesso 2 file al loro posto." : "Fatto: ho tolto 2 copie."},
             {"mood", "success"},
             {"ttl_ms", 7000},
             {"progress", nullptr}},
        });
        EXPECT_EQ(json(shown), expected);
    }
}

TEST_F(Undo, TheHistoryIsCappedAndTheAmountsCountEachFileOnce) {
    for (int i = 0; i < 205; ++i)
        db.exec(fmt::format("INSERT INTO operations (kind, category, dest_dir, machine) VALUES ('copy', 'lavoro', "
                            "'/d/{}', '{}')",
                            i, kThisMachine));
    EXPECT_EQ(commands::list_operations(state(), {{"limit", 0}})->size(), 1u);
    EXPECT_EQ(commands::list_operations(state(), {{"limit", 5000}})->size(), 200u);
    EXPECT_EQ(commands::list_operations(state(), {{"limit", -1}}).error(),
              "invalid args `limit` for command `list_operations`: invalid value: integer `-1`, expected u32");
    ASSERT_TRUE(commands::clear_history(state()).has_value());
    EXPECT_TRUE(commands::list_operations(state(), {{"limit", 50}})->empty());
    EXPECT_TRUE(commands::clear_history(state())->is_null()) << "an empty archive clears too";

    tidy();
    tidy(false, 6);  // the same two invoices again
    db.exec("UPDATE documents SET amount_cents = 8250, sender = '  acme energia ' WHERE id = 4");
    const auto amounts = commands::list_amounts(state(), {{"limit", 100}});
    ASSERT_TRUE(amounts.has_value()) << amounts.error();
    EXPECT_EQ(amounts->dump(), R"([{"year":"2024","sender":"acme energia","total_cents":16500,"count":2}])");

    state_.reset();
    EXPECT_EQ(commands::list_amounts(state(false), {{"limit", 100}}).error(),
              "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.");
}

}  // namespace
}  // namespace brivo::tidy::testing
