// The tray's undo and the user's own work beside a tidy-up under way and beside a
// start that finishes stopped work, end to end on an Italian desktop: no undo is
// offered while a tidy-up grows in the archive, a question asked before one never
// undoes another, and work asked for while the start finishes a move is told at
// once why it waits, is never left in silence, then hears the start's line before
// its own answer, each line on the page long enough to be read.
#include "tidy_quit_fixture.h"

#include <algorithm>
#include <fstream>

namespace brivo::e2e {
namespace {

// Readings at 2 MiB/s: the start reads a document of this size and its copy back
// in half a minute.
constexpr const char* kSlowRead = "BRIVO_TEST_READ_BYTES_PER_SECOND=2097152";
constexpr std::uintmax_t kSlowReadBytes = 32ull << 20;
// Copied at 8 MiB/s: a document of this size is copied in 8 s.
constexpr std::uintmax_t kSlowCopyBytes = 64ull << 20;

// Move mode, in a home where the start-at-login offer was already answered: its
// card never comes between the questions the tests ask for.
constexpr const char* kMoveMode = R"({"organizer": {"move_files": true}, "system": {"autostart_proposed": true}})";

const std::string kUndoQuestion = "Annullo il riordino di 2 file in Bollette? Rimetto i file dove erano.";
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
    // From now on the bubble's page records each line with the moment it came.
    static void time_lines() {
        ASSERT_TRUE(listen_into("bubble", "kessa://say", "__timed",
                                "{text: p.text, mood: p.mood, ttl: p.ttl_ms, at: performance.now()}"));
    }
    static json timed_lines() { return probe->eval("bubble", "return window.__timed ?? [];").value; }
    std::size_t tidy_ups_ended() const { return times_logged("riordino (move) in " + folder().string()); }

    // The settings window, open on its first tab, its history loaded.
    static void open_settings() {
        ASSERT_TRUE(probe->request({{"op", "open"}, {"window", "settings"}}).ok);
        ASSERT_TRUE(probe->wait_until("settings", "return !!document.querySelector('#panel-tidy .history li');", 60s));
    }
    // What Settings' history shows: each row's id, title and undo ("offered",
    // "waits" while disabled, null without one), and the message under the list.
    static json settings_history() {
        return probe->eval("settings", R"(
const panel = document.querySelector('#panel-tidy');
const message = panel.querySelector('.message');
return {
  rows: [...panel.querySelectorAll('.history li.op')].map((li) => {
    const undo = li.querySelector('button.undo');
    return [Number(li.dataset.id), li.querySelector('.op-title').textContent, undo ? (undo.disabled ? 'waits' : 'offered') : null];
  }),
  message: message.hidden ? null : message.textContent,
};)").value;
    }
    static bool settings_history_is(const json& rows, const json& message = nullptr) {
        return wait_for([&] {
            const json shown = settings_history();
            return shown.value("rows", json()) == rows && shown.value("message", json()) == message;
        }, 60s);
    }
    // "Cancella storico e indice…" and its dialog's "Cancella storico", as the user clicks them.
    static void clear_from_settings() {
        ASSERT_TRUE(probe->eval("settings", "document.querySelector('#panel-tidy button.danger-outline').click(); return true;").ok);
        ASSERT_TRUE(probe->wait_until("settings", "return document.querySelector('dialog').open;"));
        ASSERT_TRUE(probe->eval("settings", "document.querySelector('dialog button.danger').click(); return true;").ok);
    }
    std::vector<std::int64_t> operation_ids() {
        std::vector<std::int64_t> ids;
        for (const auto& id : archive_column("SELECT id FROM operations ORDER BY id DESC")) ids.push_back(std::stoll(id));
        return ids;
    }
};

const std::string kMoved2 = "Spostati 2 file · Fatture";
const std::string kClearRefused = "Sto ancora lavorando ai file di un riordino: cancella lo storico quando ho finito.";

// Move mode, one program start. A tidy-up is under way, its small file on record
// (as a copy, until the move phase) and its big one copied: the tray's undo is
// unavailable, and activated all the same it asks nothing. Then the undo is asked
// about the finished tidy-up, and a new one starts while the question waits: "yes",
// given once the new one is on record and while the question is still open, undoes
// nothing, since the question no longer says what would be undone.
// Settings stays open throughout: its history follows each tidy-up, a clear refused
// while the second one runs (the refusal goes when it ends) and an undo.
TEST_F(TidyBusy, NoUndoIsOfferedWhileATidyUpIsUnderWayAndAnEarlierQuestionUndoesNothingElse) {
    start_slow(kMoveMode);
    open_settings();
    ASSERT_FALSE(HasFatalFailure());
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
    const std::int64_t first = operation_ids().at(0);
    EXPECT_TRUE(settings_history_is(json::array({json::array({first, kMoved2, "offered"})})))
        << settings_history().dump();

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
    const json question = question_asking(kUndoQuestion, 120s);
    ASSERT_TRUE(question.is_object());
    // The question waits 60 s: it is answered as soon as the new tidy-up is on
    // record (the last one is then no longer the one it asks about), and the
    // rest is looked at afterwards.
    send_confirmation(next);
    ASSERT_TRUE(wait_for([&] { return operation_ids().size() == 2; }, 120s)) << log();
    const json still = pending_question();
    ASSERT_TRUE(still.is_object() && still["id"] == question["id"])
        << "the question ended before the tidy-up was on record: " << still.dump();
    answer(question, "yes");
    ASSERT_TRUE(copying("Biennale.txt")) << json(folder_entries()).dump();
    EXPECT_FALSE(tray_undo_item().value("enabled", true)) << tray_undo_item().dump();
    clear_from_settings();
    EXPECT_TRUE(wait_for([] { return settings_history().value("message", json()) == kClearRefused; }))
        << settings_history().dump();
    const json during = settings_history();
    for (const auto& row : during.value("rows", json::array())) EXPECT_NE(row[2], "offered") << during.dump();
    EXPECT_TRUE(told("Nel frattempo è cambiato qualcosa: non ho annullato niente.")) << said_lines().dump() << log();
    ASSERT_TRUE(wait_for([&] { return tidy_ups_ended() == 2; }, 180s)) << log();
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"Annuale.txt", "Aprile.txt", "Biennale.txt", "Marzo.txt"}));
    EXPECT_EQ(archive_column("SELECT count(*) FROM operations WHERE undone_at IS NULL"), std::vector<std::string>{"2"});
    EXPECT_EQ(archive_column("SELECT count(*) FROM documents WHERE removed_at IS NULL"), std::vector<std::string>{"4"});
    EXPECT_TRUE(tray_offers(2)) << tray_undo_item().dump();
    const std::int64_t second = operation_ids().at(0);
    EXPECT_TRUE(settings_history_is(json::array({json::array({second, kMoved2, "offered"}), json::array({first, kMoved2, nullptr})})))
        << settings_history().dump();

    // The newer one undone from the tray: Settings offers the older one.
    activate_tray_undo();
    const json undo_question = question_asking(kUndoQuestion, 120s);
    ASSERT_TRUE(undo_question.is_object());
    answer(undo_question, "yes");
    EXPECT_TRUE(told("Fatto: ho rimesso 2 file al loro posto.")) << said_lines().dump();
    EXPECT_TRUE(settings_history_is(
        json::array({json::array({second, kMoved2 + "Annullato", nullptr}), json::array({first, kMoved2, "offered"})})))
        << settings_history().dump();
}

// How long a line keeps the next one waiting: 55 ms a character and 2.5 s, at most
// 20 s, never longer than it stays; a progress line none.
double reading_ms(const json& line) {
    if (line.value("mood", "") == "progress") return 0;
    const auto text = line.value("text", "");
    const auto chars = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    double ms = std::min(20000.0, 2500.0 + 55.0 * static_cast<double>(chars));
    if (line["ttl"].is_number()) ms = std::min(ms, line["ttl"].get<double>());
    return ms;
}

// The lines from the first `from` to the first `to`, as the page got them: each
// other than progress stayed until it could be read, and while the user waited no
// line ended more than a few seconds before the next came.
void expect_read_and_never_silent(const json& timed, const std::string& from, const std::string& to) {
    // Events reach the page with a little delay of their own, more on a busy machine.
    constexpr double kDeliverySlackMs = 1500;
    constexpr double kSilenceMs = 3000;
    const auto first = [&](const std::string& text) {
        for (std::size_t at = 0; at < timed.size(); ++at)
            if (timed[at].value("text", "") == text) return at;
        return timed.size();
    };
    const std::size_t begin = first(from), end = first(to);
    ASSERT_LT(begin, end) << timed.dump();
    ASSERT_LT(end, timed.size()) << timed.dump();
    for (std::size_t at = begin; at < end; ++at) {
        const json& line = timed[at];
        const json& next = timed[at + 1];
        const double shown = next["at"].get<double>() - line["at"].get<double>();
        if (next["text"] != line["text"]) {
            EXPECT_GE(shown, reading_ms(line) - kDeliverySlackMs)
                << "replaced before it was read: " << line.dump() << " by " << next.dump();
        }
        if (line["ttl"].is_number()) {
            EXPECT_LE(shown - line["ttl"].get<double>(), kSilenceMs)
                << "silence after " << line.dump() << " until " << next.dump();
        }
    }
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
    start_slow(kMoveMode, {kSlowRead});
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path big = big_document("annuale.txt", kSlowReadBytes);
    drop_and_confirm({{small, "Marzo"}, {big, "Annuale"}});
    ASSERT_TRUE(reading(folder() / "Annuale.txt")) << log();
    end_by(Ending::Sigkill);

    restart({kSlowRead});
    time_lines();
    const std::string finished = "spostamento finito";
    EXPECT_TRUE(tray_offers(2)) << tray_undo_item().dump();
    EXPECT_FALSE(logged(finished)) << "offered while the start finishes the move";

    std::string reply;
    if (GetParam() == Asked::Undo) {
        activate_tray_undo();
        ASSERT_TRUE(told(kFinishing)) << said_lines().dump();
        EXPECT_FALSE(logged(finished)) << "told at once";
        EXPECT_TRUE(pending_question().is_null()) << "asked once the start has finished";
        const json question = question_asking(kUndoQuestion, 120s);
        ASSERT_TRUE(question.is_object());
        EXPECT_TRUE(logged(finished)) << log();
        answer(question, "yes");
        // The big document's read-back takes seconds: the pet shows it works on it.
        EXPECT_TRUE(told("Rimetto a posto Annuale.txt (2/2)…")) << said_lines().dump();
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
    expect_read_and_never_silent(timed_lines(), kFinishing, reply);
    EXPECT_TRUE(stop_notices().empty());
    // The start's own turn to tell comes 2 s after its bubble listens: it finds nothing.
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(times_said(kMoveFinished), 1) << said_lines().dump();
}

INSTANTIATE_TEST_SUITE_P(Asked, TidyBusyStart, ::testing::Values(Asked::Undo, Asked::Confirm), asked_name);

}  // namespace
}  // namespace brivo::e2e
