// The reminders window in the real program under Xvfb: an archive seeded before
// the start (a tidied document whose reminder links to it, reminders due today,
// tomorrow, yesterday and 31 days ago, hostile notes), the page's two lists,
// "Apri" reaching the default application and "Mostra" the file manager, a
// reminder added through the form, the calendar export, a note deleted through
// the dialog, the notes item on an open window; and a start whose archive is
// too new, which shows the no-archive state.
#include "desktop_file_manager.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include "store/history.h"
#include "store/machine_id.h"
#include "store/notes.h"
#include "store/reminders.h"
#include "store/store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kHostileNote = "<img src=x onerror=\"window.__pwned=1\"><b>codice</b> 6914";

// The local day `offset` days from today, "YYYY-MM-DD".
std::string local_day(int offset) {
    std::time_t now = std::time(nullptr);
    std::tm day{};
    ::localtime_r(&now, &day);
    day.tm_mday += offset;
    day.tm_hour = 12;
    std::mktime(&day);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One number from the archive, read with a connection of the test's own.
std::int64_t archive_count(const fs::path& archive, const std::string& sql) {
    sqlite3* db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(archive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

class RemindersWindow : public ::testing::Test {
protected:
    RemindersWindow() {
        // The program's data and configuration folders are the recorder's, so that
        // its desktop entry is the default application for PDF files.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.display().bus_address().c_str(), 1);
        install_recorder_application(apps);
        data = apps / "data" / "brivo";
        fs::create_directories(data);
        fs::create_directories(session.home() / "Desktop");  // where the calendar file goes
    }

    // A tidied document in the throwaway HOME with a reminder due today linked to
    // it, manual and chat reminders around today, and two notes.
    void seed_archive() {
        auto connection = store::open_store(data / "brivo.db");
        ASSERT_TRUE(connection.has_value()) << store::display_store_error(connection.error());
        store::Store store(std::move(*connection), std::nullopt);
        fs::create_directories(document.parent_path());
        std::ofstream(document, std::ios::binary) << "%PDF-1.4\n%%EOF\n";
        store::TidyupFile file;
        file.source_path = session.home() / "Scaricati" / "bolletta.pdf";
        file.dest_name = "bolletta.pdf";
        file.sha256 = std::string(64, 'a');
        file.size = 15;
        file.category = settings::Category::Fatture;
        file.deadlines.push_back(store::KeptDeadline{local_day(0), "Pagare la bolletta"});
        store::TidyupRecord record;
        record.category = settings::Category::Fatture;
        record.dest_dir = document.parent_path();
        record.machine = store::this_machine_id();
        record.today = local_day(0);
        record.files.push_back(file);
        ASSERT_TRUE(store::record_tidyup_task(store, record).has_value());
        ASSERT_TRUE(store::insert_reminder(store, local_day(1), "09:00", "Rinnovare il passaporto", store::ReminderOrigin::Chat));
        ASSERT_TRUE(store::insert_reminder(store, local_day(-1), std::nullopt, "Chiamare il dentista", store::ReminderOrigin::Manual));
        ASSERT_TRUE(store::insert_reminder(store, local_day(-31), std::nullopt, "Troppo vecchia", store::ReminderOrigin::Manual));
        ASSERT_TRUE(store::insert_note(store, "targa AB123CD"));
        ASSERT_TRUE(store::insert_note(store, kHostileNote));
    }

    void start() {
        brivo = &session.launch({.env = {"LANGUAGE=it", "XDG_DATA_HOME=" + (apps / "data").string(),
                                         "XDG_CONFIG_HOME=" + (apps / "config").string()},
                                 .probe = true});
        probe.emplace(session.probe_socket(), 90s);
    }

    void open(const std::string& which) {
        const auto opened = probe->request({{"op", "open"}, {"window", which}});
        ASSERT_TRUE(opened.ok) << opened.error;
    }

    json eval(const std::string& script) {
        const auto answer = probe->eval("reminders", script);
        EXPECT_TRUE(answer.ok) << answer.error << "\n" << script;
        return answer.value;
    }

    // Waits for `condition` on the page; on time-out, says what the status lines read.
    ::testing::AssertionResult wait_page(const std::string& condition, std::chrono::seconds timeout = 30s) {
        if (probe->wait_until("reminders", "return Boolean(" + condition + ");", timeout)) {
            return ::testing::AssertionSuccess();
        }
        const auto seen = probe->eval("reminders", "return [...document.querySelectorAll('.status')].map((e) => e.textContent);");
        return ::testing::AssertionFailure() << "never true: " << condition << "\nstatus lines: "
                                             << (seen.ok ? seen.value.dump() : seen.error);
    }

    void TearDown() override {
        if (brivo) {
            EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
        }
    }

    Session session;
    fs::path apps = session.root() / "apps";
    fs::path data;
    fs::path document = session.home() / "Documenti" / "Fatture" / "bolletta.pdf";
    Process* brivo = nullptr;
    std::optional<ProbeClient> probe;
};

// The rows of a list as "label|time|text|origin|buttons".
constexpr const char* kReadLists = R"(
  const rows = (selector) => [...document.querySelectorAll(selector + ' > li')].map((li) => [
    li.querySelector('.label')?.textContent ?? '', li.querySelector('.time')?.textContent ?? '',
    li.querySelector('.text').textContent, li.querySelector('.origin').textContent,
    [...li.querySelectorAll('button')].map((b) => b.textContent).join(',')].join('|'));
  return { upcoming: rows('#upcoming .list'), recent: rows('#recent .list'), notes: rows('#notes .list'),
           made: document.querySelectorAll('#app img, #app b:not(.label)').length, pwned: window.__pwned ?? 0 };
)";

TEST_F(RemindersWindow, ListsOpensShowsAddsExportsAndDeletes) {
    seed_archive();
    FakeFileManager file_manager;
    start();
    open("reminders");
    ASSERT_TRUE(wait_page("document.querySelectorAll('#upcoming li').length === 2"));

    const json lists = eval(kReadLists);
    EXPECT_EQ(lists["upcoming"], json::array({"Oggi||Pagare la bolletta|Dal documento bolletta.pdf|Apri,Mostra,Elimina",
                                              "Domani|09:00|Rinnovare il passaporto|Dalla chat|Elimina"}));
    EXPECT_EQ(lists["recent"], json::array({"Ieri||Chiamare il dentista|Aggiunta a mano|Elimina"}));
    EXPECT_EQ(lists["notes"], json::array({std::string("||") + kHostileNote + "|Oggi|Elimina", "||targa AB123CD|Oggi|Elimina"}));
    EXPECT_EQ(lists["made"], 0);
    EXPECT_EQ(lists["pwned"], 0);

    // "Apri": the default application receives the document.
    const fs::path recorded = recorder_arguments(apps);
    eval("document.querySelector('#upcoming li .open').click(); return null;");
    ASSERT_TRUE(eventually([&] { return fs::exists(recorded); })) << "the default application never ran";
    EXPECT_EQ(read_file(recorded), document.string() + "\n");

    // "Mostra": the file manager is asked to show it.
    eval("document.querySelector('#upcoming li .reveal').click(); return null;");
    ASSERT_TRUE(eventually([&] { return !file_manager.shown().empty(); })) << "the file manager was never asked";
    EXPECT_EQ(file_manager.shown(), std::vector<std::string>{"file://" + document.string()});

    // A reminder added through the form, as typing would.
    eval(R"(
      document.querySelector('summary').click();
      const type = (selector, value) => {
        const field = document.querySelector(selector);
        field.value = value;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      };
      type('#reminder-text', 'Pagare il bollo');
      type('#reminder-date', ')" + local_day(2) + R"(');
      type('#reminder-time', '10:30');
      document.querySelector('form.add').requestSubmit();
      return null;)");
    ASSERT_TRUE(wait_page("[...document.querySelectorAll('#upcoming .text')].some((e) => e.textContent === 'Pagare il bollo')"));
    const std::string added = eval("return document.querySelector('main > .status').textContent;");
    EXPECT_TRUE(added.starts_with("Aggiunta: Pagare il bollo, ") && added.ends_with(".")) << added;
    EXPECT_EQ(archive_count(data / "brivo.db", "SELECT count(*) FROM reminders WHERE text = 'Pagare il bollo' AND "
                                               "due_time = '10:30' AND origin = 'manual' AND deleted_at IS NULL"),
              1);

    // The export writes the calendar file and names it.
    eval("document.querySelector('button.export').click(); return null;");
    ASSERT_TRUE(wait_page("document.querySelector('main > .status').textContent.startsWith('Salvate')"));
    const std::string status = eval("return document.querySelector('main > .status bdi').textContent;");
    EXPECT_TRUE(status.starts_with((session.home() / "Desktop").string() + "/")) << status;
    EXPECT_TRUE(fs::is_regular_file(status)) << status;
    EXPECT_NE(read_file(status).find("Pagare il bollo"), std::string::npos);

    // A note deleted through the dialog is gone from the archive.
    eval("document.querySelector('#notes li .delete').click(); document.querySelector('dialog .danger').click(); return null;");
    ASSERT_TRUE(wait_page("document.querySelectorAll('#notes li').length === 1"));
    EXPECT_EQ(archive_count(data / "brivo.db", "SELECT count(*) FROM notes"), 1);
    EXPECT_EQ(eval("return document.querySelector('#notes .status').textContent;"), "Nota eliminata.");

    // The notes item on the open window: the notes come into view, the box takes
    // the focus, and the page is not loaded again.
    eval("window.__sameDocument = true; window.scrollTo(0, 0); document.activeElement.blur(); return null;");
    open("notes");
    ASSERT_TRUE(wait_page("document.activeElement?.id === 'note-text'"));
    EXPECT_EQ(eval("return window.__sameDocument === true && window.scrollY > 0;"), true);
}

TEST_F(RemindersWindow, ANewerArchiveShowsTheNoArchiveState) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((data / "brivo.db").c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE later(x); PRAGMA user_version = 5;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    start();
    open("reminders");
    ASSERT_TRUE(wait_page("!document.querySelector('.no-archive').hidden"));
    const json shown = eval(R"(
      const visible = (e) => !e.hidden && e.offsetParent !== null;
      return { enabled: [...document.querySelectorAll('main input, main textarea, main button')].filter((e) => !e.disabled).length,
               empty: [...document.querySelectorAll('.empty')].filter(visible).length,
               status: document.querySelector('main > .status').hidden,
               note: document.querySelector('.no-archive').textContent };)");
    EXPECT_EQ(shown, json({{"enabled", 0}, {"empty", 0}, {"status", true},
                           {"note", "L'archivio non è disponibile: le scadenze non si possono leggere né salvare."}}));
}

}  // namespace
}  // namespace brivo::e2e
