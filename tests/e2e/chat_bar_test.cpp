// The chat bar end to end: the real program with the stand-in model server beside
// a copy of it. A double click on the pet opens the bar above it; a question typed
// into the focused bar is answered; a streamed answer grows in the bubble piece by
// piece; a hostile answer is shown as plain text; chat_cancel drops an answer; a
// question about "the document" a minute after a tidy-up shows its cards; a
// reminder asked by chat is stored with its card; a correction is streamed and
// offered for copying; files dropped on the bar through GTK are read (a long PDF
// to its first 30 pages and summarised from its start, a picture's words, a name
// made of markup shown as text, a Word file flooded with namespace declarations
// answered at once and without a core left busy), and only dropped files are read.
#include "fixtures/pdf_fixtures.h"
#include "support/chat_requests.h"
#include "support/chat_drop.h"
#include "support/model_rig.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "unit/extract/docx_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

class ChatBar : public ::testing::Test {
protected:
    // The order matters: the scenario file must exist before the launch, which passes its path in
    // the environment, and the probe connects to the session's socket after it. Waiting for the
    // pet to be visible keeps the tests from clicking on a window that is not there yet.
    static void SetUpTestSuite() {
        session = new Session({.openbox = true});
        const fs::path program = install_brivo_with_model(*session);
        scenario_path = new fs::path(session->root() / "scenario.json");
        set_scenario(json::object());
        brivo = &session->launch({.env = {"LANGUAGE=it", "BRIVO_FAKE_LLM_SCENARIO=" + scenario_path->string(),
                                          "BRIVO_FAKE_LLM_RECORD=" + (session->root() / "requests.jsonl").string()},
                                  .program = program.string(),
                                  .probe = true});
        probe = new ProbeClient(session->probe_socket(), 90s);
        ASSERT_TRUE(wait_for([] {
            const auto pet = window("kessa");
            return pet && pet->value("visible", false);
        })) << "the pet was never shown";
        ASSERT_TRUE(listen_into("bubble", "kessa://say", "__said", "p.text"));
    }
    // The probe goes before the session whose socket it uses. The process is not deleted here,
    // because launch() gave it by reference and the suite keeps just its address.
    static void TearDownTestSuite() {
        delete probe;
        probe = nullptr;
        delete session;
        session = nullptr;
        delete scenario_path;
    }

    static void set_scenario(const json& scenario) { write_scenario(*scenario_path, scenario); }
    // Collects a page's events in a global list that a test can read later. The script answers
    // false until the shell object is there and the document is complete, so wait_until runs it
    // again. The list is created before the await and tested first, so calling this again for the
    // same list adds no second listener and keeps what was collected. The arguments are pasted
    // into the script as they are: the list must be a valid identifier and `what` an expression
    // over the payload p.
    static bool listen_into(const std::string& label, const std::string& event, const std::string& list,
                            const std::string& what) {
        const std::string script = "if (!window.__BRIVO_SHELL__ || document.readyState !== 'complete') return false; "
                                   "if (!window." + list + ") { window." + list + " = []; await window.__BRIVO_SHELL__"
                                   ".listen('" + event + "', (p) => window." + list + ".push(" + what + ")); } "
                                   "return true;";
        return probe->wait_until(label, script, 60s);
    }
    // Asks the program again on each call, so the result is a snapshot: call it anew inside a
    // polling condition to see a window move or appear. It is empty when no listed window has the
    // label, which callers check before reading a position.
    static std::optional<json> window(const std::string& label) {
        for (const auto& w : probe->request({{"op", "windows"}}).value)
            if (w.value("label", "") == label) return w;
        return std::nullopt;
    }
    // Tests the condition about every 100 ms, and once more after the deadline, so a change that
    // came during the last sleep still counts. The condition runs many times and must bear being
    // repeated. The limit is checked between calls, so a slow condition can overrun it.
    static bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return condition();
    }
    // Waits for the tool to end before returning, so successive calls reach the display in order:
    // the pointer has moved before the click is sent. A failure is recorded without leaving the
    // test.
    static void xdotool(std::vector<std::string> args) {
        Process& tool = session->launch({.args = std::move(args), .program = "xdotool"});
        const auto status = tool.wait_exit(20s);
        EXPECT_TRUE(status && status->clean()) << tool.stderr_text();
    }
    // Opens the bar with a double click on the pet (again when a busy machine lost it).
    static void open_bar_by_double_click() {
        // With the bar left open by an earlier test the loop does nothing. Otherwise there are up
        // to four attempts of 15 seconds each, and the pet's position is read again for each one,
        // so a pet that moved is still hit.
        for (int attempt = 0; attempt < 4 && !bar_open(); ++attempt) {
            const auto pet = window("kessa");
            ASSERT_TRUE(pet.has_value());
            const int cx = pet->value("x", 0) + pet->value("width", 0) / 2;
            // Aims at the middle of the pet's width, two thirds of the way down its window. For a
            // window at (100, 200) of 90 by 150 pixels, the point is (145, 300).
            const int cy = pet->value("y", 0) + pet->value("height", 0) * 2 / 3;
            xdotool({"mousemove", std::to_string(cx), std::to_string(cy)});
            xdotool({"click", "--repeat", "2", "--delay", "90", "1"});
            wait_for([] { return bar_open(); }, 15s);
        }
        ASSERT_TRUE(bar_open()) << "the double click never opened the bar";
        // The tests below read window.__done for the finished answers, so listening has to start
        // before any question is sent. When a previous test already did this, the call changes
        // nothing.
        ASSERT_TRUE(listen_into("chat", "kessa://chat-done", "__done", "p"));
    }
    static bool bar_open() {
        const auto chat = window("chat");
        return chat && chat->value("visible", false);
    }
    // Sends a question as the chat page would and gives its request id.
    static std::uint64_t ask(const std::string& text) { return chat_ask(*probe, text); }
    static json done_of(std::uint64_t id, std::chrono::seconds limit = 60s) { return chat_done_of(*probe, id, limit); }
    // The text as the page holds it at this instant, so callers poll it. The bubble's page must
    // already have its .text element, or the script throws on null.
    static std::string bubble_text() {
        return probe->eval("bubble", "return document.querySelector('.text').textContent").value.get<std::string>();
    }

    // These are static because gtest builds a new fixture object for each test, while the program
    // and its windows must last for the whole suite.
    static inline Session* session = nullptr;
    static inline Process* brivo = nullptr;
    static inline ProbeClient* probe = nullptr;
    static inline fs::path* scenario_path = nullptr;
};

TEST_F(ChatBar, ADoubleClickOpensTheBarAboveThePetAndATypedQuestionIsAnswered) {
    open_bar_by_double_click();
    const auto pet = window("kessa");
    ASSERT_TRUE(wait_for([&] {
        const auto chat = window("chat");
        if (!chat || !pet) return false;
        // Bottom 126 s pixels (s = pet height / 100 in points), 0.63 × height points, above the pet's.
        const double bar_bottom = chat->value("y", 0) + chat->value("height", 0);
        const double pet_bottom = pet->value("y", 0) + pet->value("height", 0);
        // With a pet 200 pixels high whose bottom is at 800, the bar's bottom must be at 800 - 126
        // = 674, give or take 2 pixels. The bar is measured again at each poll, since it may still
        // be settling after it opens; the pet's place is the one read before the loop.
        return std::abs(pet_bottom - bar_bottom - 0.63 * pet->value("height", 0)) <= 2;
    })) << window("chat")->dump() << " pet " << pet->dump();

    // The bar has the focus: type into it.
    ASSERT_TRUE(probe->wait_until("chat", "return document.activeElement === document.querySelector('.input')"));
    // These are real key events, which go to whatever has the keyboard focus. The check just above
    // is therefore needed: without it the first letters could be lost and another question sent.
    xdotool({"type", "--delay", "40", "aiuto"});
    xdotool({"key", "Return"});
    // The question was typed, so the test holds no request id and looks at the newest finished
    // answer instead.
    ASSERT_TRUE(wait_for([] {
        const auto list = probe->eval("chat", "return window.__done || []").value;
        return !list.empty() && list.back().value("text", "").starts_with("Qualche esempio");
    })) << probe->eval("chat", "return window.__done || []").value.dump();
    // The bubble sits on the bar, overlapping it by 6 points.
    ASSERT_TRUE(wait_for([] {
        const auto chat = window("chat"), bubble = window("bubble");
        if (!chat || !bubble || !bubble->value("visible", false)) return false;
        // A bar whose top is at 640 needs a bubble whose bottom is at 646, within one pixel.
        return std::abs(bubble->value("y", 0) + bubble->value("height", 0) - (chat->value("y", 0) + 6)) <= 1;
    })) << window("bubble")->dump() << window("chat")->dump();
}

TEST_F(ChatBar, AStreamedAnswerGrowsInTheBubblePieceByPiece) {
    open_bar_by_double_click();
    const std::string answer = "Una risposta che arriva un pezzo alla volta, con calma.";
    // The stand-in holds each piece until the test lets it go, so every step can be
    // seen in the bubble however busy the machine is.
    const fs::path pace = session->root() / "pace";
    // The stream is a temporary, closed at the end of the statement, so the number is on disk when
    // the call returns. Each call replaces the previous number.
    const auto allow_pieces = [&](int count) { std::ofstream(pace) << count; };
    allow_pieces(0);
    set_scenario({{"content", answer}, {"piece_chars", 3}, {"pace_file", pace.string()}});
    // The observer must be in place before the question is sent. It notes the length at each
    // change of the page, so it also catches steps that fall between two polls of bubble_text().
    ASSERT_TRUE(probe->eval("bubble", "window.__lengths = []; new MutationObserver(() => window.__lengths.push("
                                      "document.querySelector('.text').textContent.length)).observe("
                                      "document.querySelector('.text'), {subtree: true, childList: true, "
                                      "characterData: true}); return true")
                    .ok);
    const std::uint64_t id = ask("raccontami qualcosa di bello");
    // The first piece is expected while the file still says 0, and each higher number lets one
    // more follow: "Una" at 0, "Una ri" at 1, "Una rispo" at 2, "Una risposta" at 3. The number is
    // raised after the prefix has been seen, so no step can be skipped. Cutting the answer by
    // bytes is right because it is plain ASCII.
    for (int shown = 1; shown <= 4; ++shown) {
        const std::string prefix = answer.substr(0, 3 * static_cast<std::size_t>(shown));
        ASSERT_TRUE(wait_for([&] { return bubble_text() == prefix; })) << shown << ": " << bubble_text();
        allow_pieces(shown);
    }
    // The 55 characters make 19 pieces of 3, so 1000 lets all the rest through.
    allow_pieces(1000);
    const json done = done_of(id);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], answer);
    ASSERT_TRUE(wait_for([&] { return bubble_text() == answer; })) << bubble_text();
    const json lengths = probe->eval("bubble", "return window.__lengths").value;
    // A set, because several changes can report the same length. Zero and the full 55 are left
    // out: an answer shown in one go would leave the set empty, while the four held steps alone
    // give 3, 6, 9 and 12.
    std::set<int> growing;
    for (const auto& length : lengths)
        if (length.get<int>() > 0 && length.get<int>() < static_cast<int>(answer.size())) growing.insert(length.get<int>());
    EXPECT_GE(growing.size(), 3u) << lengths.dump();
}

TEST_F(ChatBar, AHostileAnswerIsShownAsPlainText) {
    open_bar_by_double_click();
    // Besides tags, quotes and backslashes, the answer holds a line separator (U+2028), a
    // right-to-left override (U+202E) and an emoji, which take 3, 3 and 4 bytes in UTF-8. With
    // pieces of one character and chunks of 7 bytes, the text must still come together unchanged.
    const std::string answer = "<img src=x onerror=\"window.__pwned=1\"> <b>grassetto</b> \"virgolette\" 'apici' "
                               "\\barra\\ riga\u2028nuova \u202Erovescio fine 😀 ok";
    set_scenario({{"content", answer}, {"piece_chars", 1}, {"chunk_bytes", 7}, {"chunk_delay_ms", 1}});
    const std::uint64_t id = ask("dimmi qualcosa di strano");
    const json done = done_of(id);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], answer);
    ASSERT_TRUE(wait_for([&] { return bubble_text() == answer; })) << json(bubble_text()).dump();
    // Equal text is not enough, so the page is also searched for elements built from the answer.
    // Had the image been created, its broken source would have fired onerror and set
    // window.__pwned, which the next check looks for.
    EXPECT_EQ(probe->eval("bubble", "return document.querySelectorAll('.text img, .text b').length").value, 0);
    EXPECT_EQ(probe->eval("bubble", "return window.__pwned === undefined").value, true);
}

TEST_F(ChatBar, CancelDropsTheAnswerAndTheNextQuestionIsAnsweredAtOnce) {
    open_bar_by_double_click();
    // The answer must still be running when it is cancelled, hence 300 one-character pieces sent
    // with pauses. Seeing a first z in the bubble shows that the stream has begun.
    set_scenario({{"content", std::string(300, 'z')}, {"piece_chars", 1}, {"chunk_bytes", 150}, {"chunk_delay_ms", 100}});
    const std::uint64_t id = ask("raccontami una storia lunga");
    ASSERT_TRUE(wait_for([] { return bubble_text().find('z') != std::string::npos; })) << bubble_text();
    ASSERT_TRUE(probe->invoke("chat", "chat_cancel").ok);
    // The cancelled request still finishes with a chat-done event under its own id, carrying the
    // farewell sentence in place of the z's received so far.
    const json cancelled = done_of(id);
    EXPECT_EQ(cancelled["text"], "Va bene, lascio perdere.");
    ASSERT_TRUE(probe->wait_until("bubble", "return window.__said.includes('Va bene, lascio perdere.')"));
    const auto asked = std::chrono::steady_clock::now();
    const std::uint64_t next = ask("aiuto");
    // Waiting may take 30 seconds while the check below allows 20, so an answer that comes late is
    // reported as slow and not as missing.
    ASSERT_FALSE(done_of(next, 30s).is_null());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s);
}

TEST_F(ChatBar, AQuestionAboutTheDocumentAfterATidyUpShowsItsCards) {
    open_bar_by_double_click();
    const fs::path archive = session->brivo_data() / "brivo.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(archive.c_str(), &db), SQLITE_OK);
    // The running program has the same database open, so a write may find it locked; SQLite then
    // retries for up to 10 seconds before it gives up.
    sqlite3_busy_timeout(db, 10000);
    // The new operation takes the machine name of one already stored, so that it looks like this
    // computer's own, and a fixed name when there is none. The text is copied into a string before
    // the statement is finalized, because SQLite frees the column's memory then. Finalizing a null
    // statement, as after a failed prepare, does nothing.
    const std::string machine = [&] {
        sqlite3_stmt* statement = nullptr;
        std::string id = "questo-computer";
        if (sqlite3_prepare_v2(db, "SELECT machine FROM operations LIMIT 1", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            id = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return id;
    }();
    // The time is written in local time and then moved back a minute: a test running at 10:05:30
    // stores 10:04:30.
    std::string sql = "INSERT INTO operations (created_at, kind, category, dest_dir, machine) VALUES "
                      "(strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', '-60 seconds'), 'copy', 'fatture', '" +
                      (session->home() / "Desktop" / "Fatture").string() + "', '" + machine + "');";
    // Each document hangs on the highest operation id, which is the row inserted at the head of
    // this same script. There are five documents so that the limit of three in the answer and in
    // the cards shows.
    for (int i = 1; i <= 5; ++i)
        sql += "INSERT INTO documents (operation_id, source_path, dest_name, sha256, size, category, summary) VALUES "
               "((SELECT max(id) FROM operations), '/src/" + std::to_string(i) + ".pdf', 'bolletta_" +
               std::to_string(i) + ".pdf', 'ab" + std::to_string(i) + "', 1, 'fatture', 'Bolletta numero " +
               std::to_string(i) + ".');";
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);

    const std::uint64_t id = ask("riassumi il documento");
    const json done = done_of(id);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], "«bolletta_1.pdf»: Bolletta numero 1.\n«bolletta_2.pdf»: Bolletta numero 2.\n"
                            "«bolletta_3.pdf»: Bolletta numero 3.");
    // The count covers the whole chat page, so cards left from an earlier answer would make it
    // fail too.
    EXPECT_TRUE(probe->wait_until("chat", "return document.querySelectorAll('.card').length === 3"))
        << probe->eval("chat", "return document.body.innerHTML").value.dump();
}

// "giovedì 8 ottobre": the program's own words for a local day.
std::string italian_day(const std::tm& day) {
    // The tables follow struct tm: tm_wday counts from 0 for Sunday and tm_mon from 0 for January.
    // A day with tm_wday 4, tm_mday 8 and tm_mon 9 gives "giovedì 8 ottobre".
    static const char* weekdays[] = {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"};
    static const char* months[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                   "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
    return std::string(weekdays[day.tm_wday]) + " " + std::to_string(day.tm_mday) + " " + months[day.tm_mon];
}

TEST_F(ChatBar, AReminderAskedByChatIsStoredWithItsCard) {
    open_bar_by_double_click();
    ASSERT_TRUE(listen_into("chat", "kessa://chat-results", "__results", "p"));
    const std::time_t later = std::time(nullptr) + 24 * 3600;
    std::tm tomorrow{};
    localtime_r(&later, &tomorrow);
    // Ten characters of year, month and day with their dashes, and the closing null.
    char iso[11];
    std::strftime(iso, sizeof iso, "%Y-%m-%d", &tomorrow);

    const std::uint64_t id = ask("Ricordami domani alle 9 di chiamare Ferlandi!!");
    const json done = done_of(id);
    ASSERT_FALSE(done.is_null());
    // The reply is the request taken apart: "domani" became a named day, "alle 9" became 9:00, and
    // the leading "di" and the exclamation marks are gone from the text.
    EXPECT_EQ(done["text"], "Ok: " + italian_day(tomorrow) + " alle 9:00 — chiamare Ferlandi.");
    json cards = json::array();
    ASSERT_TRUE(wait_for([&] {
        // Rebuilt from the page's whole list at each poll. Results that belong to other requests
        // are skipped by their id.
        cards = json::array();
        for (const auto& results : probe->eval("chat", "return window.__results || []").value)
            if (results.value("id", std::uint64_t{0}) == id) cards.insert(cards.end(), results["hits"].begin(), results["hits"].end());
        return !cards.empty();
    }));
    ASSERT_EQ(cards.size(), 1u) << cards.dump();
    EXPECT_EQ(cards[0]["kind"], "reminder");
    EXPECT_EQ(cards[0]["title"], "chiamare Ferlandi");

    Process& query = session->launch({.args = {(session->brivo_data() / "brivo.db").string(),
                                               "SELECT due_date, due_time, text, origin FROM reminders "
                                               "WHERE text = 'chiamare Ferlandi'"},
                                      .program = "sqlite3"});
    const auto status = query.wait_exit(20s);
    ASSERT_TRUE(status && status->clean()) << query.stderr_text();
    // The sqlite3 tool prints one line per row with bars between the columns, so the exact
    // comparison also proves that a single such reminder was stored. The hour has two digits here,
    // unlike in the reply.
    EXPECT_EQ(query.stdout_text(), std::string(iso) + "|09:00|chiamare Ferlandi|chat\n");
}

TEST_F(ChatBar, ACorrectionIsStreamedAndOfferedForCopying) {
    open_bar_by_double_click();
    const std::string corrected = "Ci vediamo domani alle 5.";
    set_scenario({{"content", corrected}, {"piece_chars", 4}, {"chunk_bytes", 20}, {"chunk_delay_ms", 30}});
    const std::uint64_t id = ask("Correggi: ci vediamo domani alle 5");
    const json done = done_of(id);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], corrected);
    // The payload carries the correction a second time under "copy", the part meant for the
    // clipboard. The long PDF's test shows the two differing.
    EXPECT_EQ(done["copy"], corrected);
    // An empty scenario again, so that the next test does not inherit this answer.
    set_scenario(json::object());
}

// ---- files dropped on the bar -------------------------------------------------------

// The system text of the last streamed request the stand-in received.
std::string last_streamed_system_text(const fs::path& record) {
    // The record holds one JSON object per line, whose body is itself JSON text and is parsed a
    // second time. Parsing without exceptions makes a broken or half-written line a value that is
    // not an object, so it is skipped. Later matches overwrite earlier ones; with no match the
    // result is empty.
    std::ifstream in(record);
    std::string found;
    for (std::string line; std::getline(in, line);) {
        const json event = json::parse(line, nullptr, false);
        if (!event.is_object() || event.value("path", "") != "/v1/chat/completions") continue;
        const json body = json::parse(event.value("body", ""), nullptr, false);
        if (body.is_object() && body.value("stream", false)) found = body["messages"][0].value("content", "");
    }
    return found;
}

TEST_F(ChatBar, ALongPdfDroppedOnTheBarIsReadToThirtyPagesAndSummarisedFromItsStart) {
    open_bar_by_double_click();
    std::vector<fixtures::TextPage> pages;
    // Forty pages, ten more than are read. Each sentence names its page, so the start of the text
    // can be recognised in the request.
    for (int n = 1; n <= 40; ++n) {
        const std::string number = std::to_string(n);
        pages.push_back({595, 842,
                         {"Pagina " + number + " della relazione annuale del condominio di via Roma.",
                          "Le spese della pagina " + number + " riguardano la caldaia e il tetto.",
                          "Il verbale della pagina " + number + " elenca le decisioni prese.",
                          "Scadenze e pagamenti: la pagina " + number + " indica le rate."}});
    }
    const fs::path pdf = session->root() / "lasciati" / "relazione annuale.pdf";
    fs::create_directories(pdf.parent_path());
    std::ofstream(pdf, std::ios::binary) << fixtures::text_pdf(pages);

    const json view = drop_on_chat_bar(*session, *probe, pdf);
    EXPECT_EQ(view["shown"], true) << view.dump();
    EXPECT_EQ(view["name"], "relazione annuale.pdf");
    EXPECT_EQ(view["summary"], "30 pagine · lungo, leggo l'inizio");
    EXPECT_TRUE(view["image"].is_null());
    // The command's own answer for the same file.
    const auto again = probe->invoke("chat", "chat_attach", {{"path", pdf.string()}});
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.value["pages"], 30);
    EXPECT_EQ(again.value["truncated"], true);
    EXPECT_TRUE(again.value["image_text"].is_null());
    const auto chars = again.value["chars"].get<std::uint64_t>();
    // The cut and the note exist just for texts longer than 5000 characters, so a shorter one
    // would make the checks below meaningless.
    ASSERT_GT(chars, 5000u);

    const std::string summary = "Relazione del condominio: spese per caldaia e tetto, rate da pagare.";
    set_scenario({{"content", summary}, {"piece_chars", 6}, {"chunk_bytes", 40}, {"chunk_delay_ms", 20}});
    ASSERT_TRUE(probe->eval("chat", "document.querySelector('.chip[data-message=\"Riassumi il documento\"]').click(); "
                                    "return true").ok);
    // The note tells how much of the 30 pages read the first 5000 characters are.
    const std::uint64_t about = (5000 * 30 + chars - 1) / chars;
    // The division rounds up: with 7000 characters read, 5000 of them are 21.4 pages of the 30,
    // and the note says 22.
    const std::string note = "Ho letto solo l'inizio: circa " + std::to_string(about) + " pagine.";
    json done;
    ASSERT_TRUE(wait_for([&] {
        // The click gives no request id, so the answer is found by its opening words; the note
        // that follows them is checked separately.
        for (const auto& d : probe->eval("chat", "return window.__done || []").value)
            if (d.value("text", "").starts_with(summary)) done = d;
        return !done.is_null();
    })) << probe->eval("chat", "return window.__done || []").value.dump();
    EXPECT_EQ(done["text"], summary + "\n\n" + note);
    // The note is for reading and stays out of the text to copy, here and in the box below the
    // answer.
    EXPECT_EQ(done["copy"], summary);
    EXPECT_TRUE(wait_for([&] { return bubble_text() == summary + "\n\n" + note; })) << bubble_text();
    EXPECT_TRUE(probe->wait_until("chat", "const box = document.querySelector('.ready-text'); return !box.hidden && "
                                          "box.querySelector('.box-text').textContent === " + json(summary).dump()));

    const std::string system = last_streamed_system_text(session->root() / "requests.jsonl");
    EXPECT_NE(system.find("Documento «relazione annuale.pdf»"), std::string::npos) << system;
    // The document stands between lines of three double quotes. Searching for the first opening
    // and the last closing keeps quotes inside the document from ending it early. The 4 skips
    // three quotes and a line break: from 100 to 5000 gives 4896 characters starting at 104.
    const std::size_t from = system.find("\"\"\"\n"), to = system.rfind("\n\"\"\"");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to > from) << system;
    const std::string sent = system.substr(from + 4, to - from - 4);  // ASCII: bytes are characters
    EXPECT_TRUE(sent.starts_with("Pagina 1 della relazione annuale")) << sent.substr(0, 80);
    EXPECT_LE(sent.size(), 5000u);
    EXPECT_GT(sent.size(), 4800u) << "cut further back than the last blank before 5000";
    set_scenario(json::object());
}

TEST_F(ChatBar, APictureDroppedOnTheBarShowsTheWordsReadInIt) {
    open_bar_by_double_click();
    const fs::path png = session->root() / "lasciati" / "scontrino.png";
    fs::create_directories(png.parent_path());
    std::ofstream(png, std::ios::binary) << fixtures::text_png({"FATTURA NUMERO 4217", "TOTALE EURO 318"}, 900, 260, 48);

    const json view = drop_on_chat_bar(*session, *probe, png);
    EXPECT_EQ(view["shown"], true) << view.dump();
    EXPECT_EQ(view["name"], "scontrino.png");
    EXPECT_EQ(view["summary"], "testo dall'immagine");
    ASSERT_TRUE(view["image"].is_string()) << view.dump();
    const std::string image_text = view["image"];
    // The words are looked for one at a time, so the spacing and line breaks of the recognised
    // text do not matter.
    for (const char* word : {"FATTURA", "NUMERO", "4217", "TOTALE", "EURO", "318"})
        EXPECT_NE(image_text.find(word), std::string::npos) << word << " in " << image_text;
}

TEST_F(ChatBar, AFileNamedLikeMarkupIsShownAsTextAndOnlyDroppedFilesAreRead) {
    open_bar_by_double_click();
    const fs::path dropped = session->root() / "lasciati";
    fs::create_directories(dropped);
    // The name has no slash, so it is a valid file name that a page would turn into an image if it
    // inserted it as HTML.
    const std::string hostile = "<img src=x onerror=alert(1)>.txt";
    std::ofstream(dropped / hostile) << "Promemoria: rinnovare l'assicurazione dell'auto entro il 30 aprile.";
    json view = drop_on_chat_bar(*session, *probe, dropped / hostile);
    EXPECT_EQ(view["shown"], true) << view.dump();
    EXPECT_EQ(view["name"], hostile);
    EXPECT_EQ(view["summary"], "1 pagina");
    EXPECT_EQ(view["made"], 0);

    // A folder dropped on the bar: it is no file to read, and what it holds is the
    // user's to attach, what lies beside it is not.
    const fs::path outer = session->root() / "scambio";
    fs::create_directories(outer / "cartella");
    std::ofstream(outer / "cartella" / "dentro.txt") << "Il contratto del gas scade il 12 maggio: disdetta entro marzo.";
    std::ofstream(outer / "x.txt") << "Un file accanto alla cartella, mai trascinato sulla ketta.";
    const fs::path never = session->root() / "altrove" / "segreto.txt";
    fs::create_directories(never.parent_path());
    std::ofstream(never) << "Un file che nessuno ha trascinato: non va letto per nessun motivo.";
    view = drop_on_chat_bar(*session, *probe, outer / "cartella");
    // The refusal ends in "file ." because the folder's name has no extension to put there.
    EXPECT_EQ(view["alert"], "Non so leggere i file .") << view.dump();
    EXPECT_EQ(view["name"], hostile) << "a refusal keeps the attachment";

    const std::string refusal = "Uso solo i file che mi trascini o che scegli tu.";
    // The second path begins with the dropped folder's own path but leads out of it through "..".
    // Comparing the beginnings of the paths would let it in; it must be resolved first.
    for (const fs::path& path : {never, outer / "cartella" / ".." / "x.txt"}) {
        const auto answer = probe->invoke("chat", "chat_attach", {{"path", path.string()}});
        EXPECT_FALSE(answer.ok) << path;
        EXPECT_EQ(answer.error, refusal) << path;
    }
    // This file was not dropped itself, but its folder was, even though the drop ended in a
    // refusal. It also shows that the two refusals above depend on the path and are not given to
    // everything.
    const auto inside = probe->invoke("chat", "chat_attach", {{"path", (outer / "cartella" / "dentro.txt").string()}});
    ASSERT_TRUE(inside.ok) << inside.error;
    EXPECT_EQ(inside.value["name"], "dentro.txt");

    // Files in the dropped folder that need a password, whatever way their
    // crypt filters are written: the reason the PDF tools give.
    for (fixtures::CryptFilterVariant variant : fixtures::kCryptFilterVariants) {
        // Written after the folder was dropped, so what the folder allows also covers files that
        // appear in it later. The variant's number keeps the names apart.
        const fs::path locked = outer / "cartella" / ("cifrato-" + std::to_string(static_cast<int>(variant)) + ".pdf");
        std::ofstream(locked, std::ios::binary)
            << fixtures::crypt_filters_unusual({"Fattura 88 del 3 marzo", "Totale da pagare 412 euro"}, variant);
        const auto answer = probe->invoke("chat", "chat_attach", {{"path", locked.string()}});
        EXPECT_FALSE(answer.ok) << locked;
        EXPECT_EQ(answer.error, "Non riesco a leggerlo: è protetto da password") << locked;
    }
}

// 250 nested elements, each declaring the same 1,900 namespace prefixes, around
// 420,000 empty paragraphs: a file that kept the reading for minutes when a lookup
// cost every declaration in scope. The reading is bounded by the processor time
// it costs the program, not by the wall clock of a machine that may be busy; the
// speed of the full flood is the extract bench's.
TEST_F(ChatBar, AWordFileFloodedWithNamespaceDeclarationsIsAnsweredAndLeavesNoCoreBusy) {
    open_bar_by_double_click();
    const fs::path docx = session->root() / "lasciati" / "verbale.docx";
    fs::create_directories(docx.parent_path());
    const std::string minutes = "Verbale n. 7: l'assemblea approva il rinnovo della locazione dell'ufficio.";
    // 250 levels of 1,900 prefixes make 475,000 declarations in scope at the innermost element,
    // with the one real sentence to be found among the empty paragraphs.
    brivo::testing::write_zip(docx, {{"word/document.xml", brivo::testing::namespace_flood_xml(minutes, 250, 1900,
                                                                                               420'000)}});
    const std::string summary = "L'assemblea ha approvato il rinnovo della locazione.";
    set_scenario({{"content", summary}});

    const auto start = std::chrono::steady_clock::now();
    // Taken before the drop and again after the answer, so the difference covers reading the file
    // as well as answering about it.
    const auto processor_before = processor_time(brivo->pid());
    ASSERT_TRUE(processor_before.has_value());
    const json view = drop_on_chat_bar(*session, *probe, docx);
    EXPECT_EQ(view["shown"], true) << view.dump();
    EXPECT_EQ(view["name"], "verbale.docx");
    EXPECT_EQ(view["summary"], "1 pagina");
    ASSERT_TRUE(probe->eval("chat", "document.querySelector('.chip[data-message=\"Riassumi il documento\"]').click(); "
                                    "return true").ok);
    json done;
    // An EXPECT, so that when the answer is missing the processor time is still measured and
    // reported. The text must match exactly: a document this short gets no note about pages.
    EXPECT_TRUE(wait_for([&] {
        for (const auto& d : probe->eval("chat", "return window.__done || []").value)
            if (d.value("text", "") == summary) done = d;
        return !done.is_null();
    }, 60s)) << probe->eval("chat", "return window.__done || []").value.dump();
    const auto processor_after = processor_time(brivo->pid());
    ASSERT_TRUE(processor_after.has_value());
    const auto processor = *processor_after - *processor_before;
    // The elapsed time is printed below and never checked, since it depends on what else the
    // machine is doing.
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(processor, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(processor).count()
                              << " ms of processor";
    // The summary would come back even if nothing had been read, so the sentence is looked for in
    // the request itself.
    const std::string system = last_streamed_system_text(session->root() / "requests.jsonl");
    EXPECT_NE(system.find(minutes), std::string::npos) << system;
    // Nothing goes on reading once the answer is there.
    double used = 0;
    // The share that comes back in `used` is a fraction of one core: 0.05 is printed as 5 %.
    EXPECT_TRUE(settles_to_idle(brivo->pid(), 0.25, 2s, 30s, &used)) << used * 100 << " % of a core";
    std::printf("verbale.docx answered in %lld ms, %lld ms of processor; then %.0f %% of a core\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(processor).count()),
                used * 100);
    set_scenario(json::object());
}

}  // namespace
}  // namespace brivo::e2e
