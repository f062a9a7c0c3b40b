// The chat page's whole exchange and its result cards, sharing one start of the
// real program under Xvfb and openbox with the stand-in model server beside it.
// Before the start the archive holds a tidy-up of a minute ago ("fattura_luce_2026-03.pdf"
// in "Fatture/2026", its file in place), a recorder is the default application and
// a file manager of the test's own answers on the session bus. Ctrl+Alt+F opens
// the bar; questions are typed with xdotool; the cards' buttons reach the recorder,
// the file manager and the archive; a ready text is copied and read back with xclip.
#include "desktop_file_manager.h"
#include "support/chat_drop.h"
#include "support/chat_requests.h"
#include "support/model_rig.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/wait.h"
#include "unit/extract/docx_builder.h"

#include "store/history.h"
#include "store/machine_id.h"
#include "store/store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kInvoiceName = "fattura_luce_2026-03.pdf";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ChatExchange : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session({.openbox = true});
        apps = new fs::path(session->root() / "apps");
        // The program's data and configuration folders are the recorder's, so that
        // its desktop entry is the default application for PDF files.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session->display().bus_address().c_str(), 1);
        install_recorder_application(*apps);
        file_manager = new FakeFileManager();
        program = new fs::path(install_brivo_with_model(*session));
        fs::copy(session->brivo_data(), data(), fs::copy_options::recursive);
        seed_archive();
        fs::create_directories(session->home() / "Documents");
        std::ofstream(session->home() / "Documents" / "Contratto affitto.pdf") << "%PDF-1.4 finto";

        scenario_path = new fs::path(session->root() / "scenario.json");
        set_scenario(json::object());
        session->launch({.env = {"LANGUAGE=it", "XDG_DATA_HOME=" + (*apps / "data").string(),
                                 "XDG_CONFIG_HOME=" + (*apps / "config").string(),
                                 "BRIVO_FAKE_LLM_SCENARIO=" + scenario_path->string(),
                                 "BRIVO_FAKE_LLM_RECORD=" + record().string()},
                         .program = program->string(),
                         .probe = true});
        probe = new ProbeClient(session->probe_socket(), 90s);
        ASSERT_TRUE(wait_for([] { return visible("kessa"); }, 90s)) << "the pet was never shown";
    }
    static void TearDownTestSuite() {
        delete probe;
        probe = nullptr;
        delete file_manager;
        file_manager = nullptr;
        delete session;
        session = nullptr;
        delete scenario_path;
        delete apps;
        delete program;
    }

    static fs::path data() { return *apps / "data" / "brivo"; }
    static fs::path record() { return session->root() / "requests.jsonl"; }
    static fs::path invoice() { return session->home() / "Documents" / "Fatture" / "2026" / kInvoiceName; }

    // The tidied invoice, recorded on this computer a moment before the start.
    static void seed_archive() {
        fs::create_directories(invoice().parent_path());
        std::ofstream(invoice(), std::ios::binary) << "%PDF-1.4\n%%EOF\n";
        auto connection = store::open_store(data() / "brivo.db");
        ASSERT_TRUE(connection.has_value()) << store::display_store_error(connection.error());
        store::Store store(std::move(*connection), std::nullopt);
        store::TidyupFile file;
        file.source_path = session->home() / "Downloads" / "bolletta.pdf";
        file.dest_name = kInvoiceName;
        file.sha256 = std::string(64, 'c');
        file.size = 15;
        file.category = settings::Category::Fatture;
        file.doc_date = "2026-03-10";
        file.doc_type = "Bolletta";
        file.sender = "Enel";
        file.summary = "Bolletta della luce di marzo 2026.";
        file.keywords = "luce energia bolletta marzo";
        store::TidyupRecord tidy_up;
        tidy_up.category = settings::Category::Fatture;
        tidy_up.dest_dir = invoice().parent_path();
        tidy_up.machine = store::this_machine_id();
        tidy_up.today = "2026-03-15";
        tidy_up.files.push_back(file);
        ASSERT_TRUE(store::record_tidyup_task(store, tidy_up).has_value());
        invoice_id = std::stoll(archive_value("SELECT id FROM documents WHERE dest_name = '" +
                                              std::string(kInvoiceName) + "'"));
    }

    // The first column of the first row of `sql`, read with a connection of the test's own.
    static std::string archive_value(const std::string& sql) {
        std::string value = "<none>";
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((data() / "brivo.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 10000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                value = text ? reinterpret_cast<const char*>(text) : "<null>";
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }

    static void set_scenario(const json& scenario) { write_scenario(*scenario_path, scenario); }
    static bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
        return eventually(condition, limit, 100ms);
    }
    static bool visible(const std::string& label) {
        for (const auto& w : probe->request({{"op", "windows"}}).value)
            if (w.value("label", "") == label) return w.value("visible", false);
        return false;
    }
    static void xdotool(std::vector<std::string> args) {
        const Finished run = session->run({.args = std::move(args), .program = "xdotool"});
        EXPECT_TRUE(run.clean()) << "xdotool: " << run.describe();
    }
    static json page(const std::string& script) {
        const auto answer = probe->eval("chat", script);
        EXPECT_TRUE(answer.ok) << answer.error << "\n" << script;
        return answer.value;
    }
    // Opens the bar with the chat shortcut (again when a busy machine lost the key)
    // and records its answers and cards.
    static void open_bar() {
        for (int attempt = 0; attempt < 4 && !visible("chat"); ++attempt) {
            xdotool({"key", "ctrl+alt+f"});
            wait_for([] { return visible("chat"); }, 15s);
        }
        ASSERT_TRUE(visible("chat")) << "Ctrl+Alt+F never opened the bar";
        ASSERT_TRUE(probe->wait_until("chat",
                                      "if (!window.__BRIVO_SHELL__ || document.readyState !== 'complete') return false; "
                                      "if (!window.__done) { window.__done = []; window.__results = []; "
                                      "await window.__BRIVO_SHELL__.listen('kessa://chat-done', (p) => "
                                      "window.__done.push(p)); await window.__BRIVO_SHELL__.listen("
                                      "'kessa://chat-results', (p) => window.__results.push(p)); } return true;",
                                      60s));
    }
    // Types `text` into the focused bar and sends it with Enter.
    static void type_and_send(const std::string& text) {
        ASSERT_TRUE(probe->wait_until("chat", "return document.activeElement === document.querySelector('.input')"))
            << "the bar's input does not have the focus";
        xdotool({"type", "--delay", "30", text});
        xdotool({"key", "Return"});
    }
    // The done payload whose text satisfies `matches`, null when none came.
    static json done_where(const std::function<bool(const std::string&)>& matches, std::chrono::seconds limit = 90s) {
        json found;
        wait_for(
            [&] {
                for (const auto& done : page("return window.__done || []"))
                    if (matches(done.value("text", ""))) found = done;
                return !found.is_null();
            },
            limit);
        return found;
    }
    // The cards the page shows, as "kind|title".
    static json shown_cards() {
        return page("return [...document.querySelectorAll('.card')].map((c) => c.dataset.kind + '|' + "
                    "c.querySelector('.card-title').textContent)");
    }
    // The chat window once it has the height its page asked for and stays put (the
    // panel growing above the bar moves it upwards).
    static json settled_chat_window() {
        json last, now;
        wait_for(
            [&] {
                now = json();
                for (const auto& w : probe->request({{"op", "windows"}}).value)
                    if (w.value("label", "") == "chat") now = w;
                const bool fits = !now.is_null() && now.value("height", 0) == page("return window.innerHeight");
                const bool still = fits && now == last;
                last = now;
                return still;
            },
            30s);
        return now;
    }
    // Clicks the button labelled `label` on the card titled `title`.
    static void click_card_button(const std::string& title, const std::string& label) {
        ASSERT_EQ(page("const card = [...document.querySelectorAll('.card')].find((c) => "
                       "c.querySelector('.card-title').textContent === " + json(title).dump() + "); "
                       "const button = card && [...card.querySelectorAll('button')].find((b) => "
                       "b.textContent === " + json(label).dump() + "); if (!button) return false; "
                       "button.click(); return true"),
                  true)
            << label << " on " << title << ": " << shown_cards().dump();
    }
    // What the recorder application was handed in its next run (its record is then cleared).
    static std::string recorder_received() {
        const fs::path recorded = recorder_arguments(*apps);
        wait_for([&] { return fs::exists(recorded); }, 30s);
        const std::string text = read_file(recorded);
        fs::remove(recorded);
        return text;
    }

    static inline Session* session = nullptr;
    static inline ProbeClient* probe = nullptr;
    static inline FakeFileManager* file_manager = nullptr;
    static inline fs::path* scenario_path = nullptr;
    static inline fs::path* apps = nullptr;
    static inline fs::path* program = nullptr;
    static inline std::int64_t invoice_id = 0;
};

TEST_F(ChatExchange, TheWholeExchange) {
    open_bar();

    // An archive question: the dots while the answer is held, the document's card,
    // then the cited answer streamed with its markup as text.
    const fs::path pace = session->root() / "pace";
    std::ofstream(pace) << 0;
    const std::string scripted = "È [#" + std::to_string(invoice_id) +
                                 "], nella cartella «Fatture/2026». Vedi anche [#999999] <img src=x onerror=alert(1)>";
    const std::string cited = std::string("È «") + kInvoiceName +
                              "», nella cartella «Fatture/2026». Vedi anche <img src=x onerror=alert(1)>";
    set_scenario({{"content", scripted}, {"piece_chars", 8}, {"pace_file", pace.string()}});
    type_and_send("dove ho messo la bolletta della luce di marzo?");
    EXPECT_TRUE(probe->wait_until("chat", "return !document.querySelector('.typing').hidden", 30s))
        << "no typing dots";
    ASSERT_TRUE(wait_for([] { return shown_cards() == json::array({std::string("document|") + kInvoiceName}); }))
        << shown_cards().dump();
    std::ofstream(pace) << 100000;
    const json answer = done_where([&](const std::string& text) { return text == cited; });
    ASSERT_FALSE(answer.is_null()) << page("return window.__done").dump();
    EXPECT_TRUE(probe->wait_until("bubble", "return document.querySelector('.sr-only').textContent === " +
                                                json(cited).dump()))
        << probe->eval("bubble", "return document.querySelector('.sr-only').textContent").value.dump();
    EXPECT_TRUE(probe->wait_until("chat", "return document.querySelector('[role=status]').textContent === " +
                                              json(cited).dump()));
    EXPECT_TRUE(probe->wait_until("chat", "return document.querySelector('.typing').hidden"));
    EXPECT_EQ(page("return document.querySelectorAll('img').length"), 0);
    EXPECT_EQ(probe->eval("bubble", "return document.querySelectorAll('img').length").value, 0);

    // "Apri" on the card: the recorder application receives the file.
    click_card_button(kInvoiceName, "Apri");
    EXPECT_EQ(recorder_received(), invoice().string() + "\n");

    // A question sent while another streams: only the newer one's cards and answer stay.
    std::ofstream(pace) << 0;
    set_scenario({{"content", "Una risposta che non arriva mai."}, {"pace_file", pace.string()}});
    type_and_send("dove ho messo la bolletta della luce di marzo?");
    ASSERT_TRUE(wait_for([] { return shown_cards().size() == 1; })) << shown_cards().dump();
    type_and_send("aiuto");
    const json help = done_where([](const std::string& text) { return text.starts_with("Qualche esempio"); });
    ASSERT_FALSE(help.is_null()) << page("return window.__done").dump();
    // Let the older answer's stream go: the program dropped it, so nothing of it comes.
    std::ofstream(pace) << 100000;
    EXPECT_FALSE(wait_for(
        [] {
            for (const auto& done : page("return window.__done"))
                if (done.value("text", "") == "Una risposta che non arriva mai.") return true;
            return false;
        },
        5s));
    EXPECT_EQ(shown_cards(), json::array());
    EXPECT_EQ(page("return document.querySelector('[role=status]').textContent"), help["text"]);
    EXPECT_EQ(probe->eval("bubble", "return document.querySelector('.sr-only').textContent").value, help["text"]);
    set_scenario(json::object());

    // A search of the computer: the searching row while it reads hundreds of slow
    // documents, and Stop ends it with the program's sentence.
    const fs::path slow = session->home() / "Downloads" / "Lenti";
    testing::write_slow_docx_folder(slow, 500);
    type_and_send("cerca contratto nel pc");
    ASSERT_TRUE(probe->wait_until("chat", "return !document.querySelector('.searching').hidden", 60s))
        << "the searching row never showed";
    ASSERT_EQ(page("document.querySelector('.searching .stop').click(); return true"), true);
    const json stopped = done_where([](const std::string& text) { return text.starts_with("Ho interrotto la ricerca"); });
    ASSERT_FALSE(stopped.is_null()) << page("return window.__done").dump();
    EXPECT_TRUE(stopped["text"] == "Ho interrotto la ricerca prima di trovare qualcosa." ||
                stopped["text"] == "Ho interrotto la ricerca. Ho trovato un file: «Contratto affitto.pdf».")
        << stopped.dump();
    EXPECT_TRUE(probe->wait_until("chat", "return document.querySelector('.searching').hidden"));
    EXPECT_TRUE(probe->wait_until("chat", "return document.querySelector('[role=status]').textContent === " +
                                              stopped["text"].dump()));
    fs::remove_all(slow);

    // A document dropped on the bar shows its block; "Riassumi" gives a ready text
    // whose copy button fills the clipboard.
    const fs::path letter = session->root() / "lasciati" / "lettera.txt";
    fs::create_directories(letter.parent_path());
    std::ofstream(letter) << "Gentile cliente, la informiamo che dal primo aprile la tariffa della luce cambia. "
                             "Il nuovo prezzo vale per dodici mesi.";
    const json view = drop_on_chat_bar(*session, *probe, letter);
    EXPECT_EQ(view["shown"], true) << view.dump();
    EXPECT_EQ(view["name"], "lettera.txt");
    const std::string summary = "Dal primo aprile cambia la tariffa della luce, per dodici mesi.";
    set_scenario({{"content", summary}});
    ASSERT_EQ(page("document.querySelector('.chip[data-message=\"Riassumi il documento\"]').click(); return true"), true);
    const json summarised = done_where([&](const std::string& text) { return text == summary; });
    ASSERT_FALSE(summarised.is_null()) << page("return window.__done").dump();
    ASSERT_TRUE(probe->wait_until("chat", "return !document.querySelector('.ready-text').hidden"));
    // A real click on the copy button, where it is on the screen once the window
    // has grown to hold the box.
    const json chat = settled_chat_window();
    const json button = page("const b = document.querySelector('.ready-text .copy'); b.scrollIntoView({block: "
                             "'center'}); const r = b.getBoundingClientRect(); "
                             "return [r.x + r.width / 2, r.y + r.height / 2]");
    xdotool({"mousemove", std::to_string(chat.value("x", 0) + button[0].get<int>()),
             std::to_string(chat.value("y", 0) + button[1].get<int>())});
    xdotool({"click", "1"});
    ASSERT_TRUE(probe->wait_until("chat", "return document.querySelector('[role=status]').textContent === "
                                          "'Testo copiato.'"))
        << page("return document.querySelector('.alert').textContent").dump();
    const Finished clipboard = session->run({.args = {"-o", "-selection", "clipboard"}, .program = "xclip"});
    ASSERT_TRUE(clipboard.clean()) << clipboard.describe();
    EXPECT_EQ(clipboard.out, summary);
    set_scenario(json::object());

    // Escape closes the window.
    probe->request({{"op", "focus"}, {"window", "chat"}});
    ASSERT_TRUE(probe->wait_until("chat", "document.querySelector('.input').focus(); return document.hasFocus()"));
    xdotool({"key", "Escape"});
    EXPECT_TRUE(wait_for([] { return !visible("chat"); }, 30s)) << "Escape left the bar open";
}

// The help is far longer than three lines: the bubble shows all of it in its chat
// layout, and scrolling its text brings the last line into view.
TEST_F(ChatExchange, TheHelpCanBeReadWholeInTheBubble) {
    open_bar();
    const std::uint64_t id = chat_ask(*probe, "aiuto");
    const json done = chat_done_of(*probe, id, 60s);
    ASSERT_FALSE(done.is_null());
    const std::string help = done.value("text", "");
    ASSERT_TRUE(help.starts_with("Qualche esempio di cosa puoi chiedermi qui.")) << help;
    const std::string shown = "const bubble = document.querySelector('.bubble'); "
                              "return bubble.classList.contains('chat') && bubble.classList.contains('scrollable') && "
                              "bubble.querySelector('.text .shown').textContent === " + json(help).dump();
    ASSERT_TRUE(probe->wait_until("bubble", shown, 30s))
        << probe->eval("bubble", "return [document.querySelector('.bubble').className, "
                                 "document.querySelector('.text .shown').textContent]").value.dump();
    const json end = probe->eval("bubble",
                                 "const text = document.querySelector('.text'); "
                                 "text.scrollTo({top: text.scrollHeight, behavior: 'auto'}); "
                                 "const node = document.querySelector('.text .shown').lastChild; "
                                 "const range = document.createRange(); "
                                 "range.setStart(node, node.length - 1); range.setEnd(node, node.length); "
                                 "const last = range.getBoundingClientRect(), box = text.getBoundingClientRect(); "
                                 "return {scrolls: getComputedStyle(text).overflowY, scrolled: text.scrollTop > 0, "
                                 "lastInView: last.height > 0 && last.top >= box.top - 1 && last.bottom <= box.bottom + 1}")
                         .value;
    EXPECT_EQ(end, json({{"scrolls", "auto"}, {"scrolled", true}, {"lastInView", true}}));
}

TEST_F(ChatExchange, TheCardsOfARecentTidyUpOpenAndShowTheDocument) {
    open_bar();
    ASSERT_TRUE(probe->invoke("chat", "chat_detach").ok);  // the tidy-up is "the document" only without one
    const std::uint64_t id = chat_ask(*probe, "riassumi il documento");
    const json done = chat_done_of(*probe, id, 60s);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], std::string("«") + kInvoiceName + "»: Bolletta della luce di marzo 2026.");
    ASSERT_TRUE(wait_for([] { return shown_cards().size() == 1; })) << shown_cards().dump();

    click_card_button(kInvoiceName, "Apri");
    EXPECT_EQ(recorder_received(), invoice().string() + "\n");
    click_card_button(kInvoiceName, "Mostra nella cartella");
    ASSERT_TRUE(wait_for([] { return !file_manager->shown().empty(); }, 30s)) << "the file manager was never asked";
    EXPECT_EQ(file_manager->shown().back(), "file://" + invoice().string());
}

TEST_F(ChatExchange, ANoteAndAReminderMadeByChatAreTakenBackFromTheirCards) {
    open_bar();
    const std::uint64_t note = chat_ask(*probe, "Annota: il codice del cancello è 4512");
    ASSERT_FALSE(chat_done_of(*probe, note, 60s).is_null());
    const std::uint64_t reminder = chat_ask(*probe, "Ricordami domani alle 9 di chiamare Ferlandi");
    ASSERT_FALSE(chat_done_of(*probe, reminder, 60s).is_null());
    ASSERT_EQ(archive_value("SELECT count(*) FROM notes WHERE text = 'il codice del cancello è 4512'"), "1");
    const std::string reminder_id =
        archive_value("SELECT id FROM reminders WHERE text = 'chiamare Ferlandi' AND deleted_at IS NULL");
    ASSERT_NE(reminder_id, "<none>");

    // Each answer brings its own card: the reminder's is the one shown now.
    ASSERT_TRUE(wait_for([] { return shown_cards() == json::array({"reminder|chiamare Ferlandi"}); }))
        << shown_cards().dump();
    click_card_button("chiamare Ferlandi", "Annulla");
    EXPECT_TRUE(probe->wait_until("chat", "return document.querySelector('.card.undone .card-detail').textContent === "
                                          "'Scadenza eliminata.'"));
    EXPECT_EQ(archive_value("SELECT deleted_at IS NOT NULL FROM reminders WHERE id = " + reminder_id), "1");

    // The note's card again, from a fresh note.
    const std::uint64_t second = chat_ask(*probe, "Annota: la targa nuova è AB123CD");
    ASSERT_FALSE(chat_done_of(*probe, second, 60s).is_null());
    ASSERT_TRUE(wait_for([] { return shown_cards().size() == 1 && shown_cards()[0].get<std::string>().starts_with("note|"); }))
        << shown_cards().dump();
    const std::string title = shown_cards()[0].get<std::string>().substr(5);
    click_card_button(title, "Annulla");
    EXPECT_TRUE(probe->wait_until("chat", "return document.querySelector('.card.undone .card-detail').textContent === "
                                          "'Nota eliminata.'"));
    EXPECT_EQ(archive_value("SELECT count(*) FROM notes WHERE text = 'la targa nuova è AB123CD'"), "0");
    EXPECT_EQ(archive_value("SELECT count(*) FROM notes WHERE text = 'il codice del cancello è 4512'"), "1");
}

TEST_F(ChatExchange, AFileFoundOnTheComputerOpensFromItsCard) {
    open_bar();
    const std::uint64_t id = chat_ask(*probe, "cerca contratto nel pc");
    const json done = chat_done_of(*probe, id, 90s);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["text"], "Ho trovato un file: «Contratto affitto.pdf».");
    ASSERT_TRUE(wait_for([] { return shown_cards() == json::array({"file|Contratto affitto.pdf"}); }))
        << shown_cards().dump();
    click_card_button("Contratto affitto.pdf", "Apri");
    EXPECT_EQ(recorder_received(), (session->home() / "Documents" / "Contratto affitto.pdf").string() + "\n");
}

}  // namespace
}  // namespace brivo::e2e
