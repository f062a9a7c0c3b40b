// The reminders window's calendar export in the running program: reminders put
// into the archive before start, the command invoked as the reminders window, the
// file on the Desktop read back with libical.
#include "support/ical_reader.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/wait.h"

#include "common/time.h"
#include "settings/config_save.h"
#include "store/meta.h"
#include "store/reminders.h"
#include "store/store.h"

#include "desktop/linux/linux_platform.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace brivo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode keeps the bytes as written, so the calendar's line ends reach the parser unchanged.
// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Keeps moving the mouse while it lives, so the program finds the user at the computer.
class ActiveUser {
public:
    // The thread starts inside the constructor and uses the session by reference, so the session
    // must outlive this object. Declaring the object after the session ensures that, since locals
    // are destroyed in reverse order.
    explicit ActiveUser(Session& session)
        : thread_([this, &session] {
              for (int step = 0; !done_; ++step) {
                  // Steps alternate between 3 and -3 pixels, so the pointer stays where it was
                  // instead of drifting to an edge. The "--" stops xdotool from reading "-3" as an
                  // option.
                  const char* dx = step % 2 == 0 ? "3" : "-3";
                  session.launch({.args = {"mousemove_relative", "--", dx, "0"}, .program = "xdotool"});
                  // Twenty naps of 100 ms leave about 2 s between moves, while the check before
                  // each nap lets the destructor finish without waiting out the whole pause.
                  for (int i = 0; i < 20 && !done_; ++i) std::this_thread::sleep_for(100ms);
              }
          }) {}
    // The flag must be set before the join: the loop ends only when it sees the flag, so the
    // opposite order would wait forever.
    ~ActiveUser() {
        done_ = true;
        thread_.join();
    }

private:
    // Declared before the thread because members are initialised in declaration order and the new
    // thread reads this flag at once. It is atomic because another thread sets it.
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

class CalendarExport : public ::testing::TestWithParam<const char*> {
protected:
    // Writes through its own store, which closes when the function returns, so call it before the
    // program is launched. A failed ASSERT here leaves only this function; the calling test goes
    // on.
    void seed() {
        fs::create_directories(session.brivo_data());
        auto connection = store::open_store(session.brivo_data() / "brivo.db");
        ASSERT_TRUE(connection);
        store::Store store(std::move(*connection), std::nullopt);
        const Date today = local_now().date;
        // 23:59 keeps today's reminder ahead of the clock for nearly the whole day. The markup,
        // the comma and the Arabic text below check the export's escaping and encoding, since a
        // comma is special in iCalendar text.
        ASSERT_TRUE(store::insert_reminder(store, format_date(today), "23:59", "Bolletta <b>luce</b>, scade",
                                    store::ReminderOrigin::Manual));
        ASSERT_TRUE(store::insert_reminder(store, format_date(add_days(today, 2)), std::nullopt, "فاتورة الكهرباء",
                                    store::ReminderOrigin::Manual));
        // Already past: the test expects two events from these three reminders, so this one has to
        // be left out of the export.
        ASSERT_TRUE(store::insert_reminder(store, format_date(add_days(today, -1)), std::nullopt, "ieri",
                                    store::ReminderOrigin::Manual));
    }

    Session session;
};

TEST_P(CalendarExport, WritesTheDesktopFileThatLibicalReads) {
    const std::string language = GetParam();
    seed();
    fs::create_directories(session.home() / "Desktop");
    session.launch({.env = {"LANGUAGE=" + language}, .probe = true});
    ProbeClient probe(session.probe_socket(), 90s);

    const auto answer = probe.invoke("reminders", "export_reminders_ics", nlohmann::json::object());
    ASSERT_TRUE(answer.ok) << answer.error;
    // The file name follows the program's language, and every value other than "en" expects the
    // Italian name.
    const fs::path expected =
        session.home() / "Desktop" / (language == "en" ? "brivo-reminders.ics" : "brivo-scadenze.ics");
    EXPECT_EQ(answer.value, expected.string());
    const auto calendar = brivo::testing::read_ical(read_file(expected));
    EXPECT_EQ(calendar.errors, 0);
    EXPECT_EQ(calendar.name, language == "en" ? "Brivo reminders" : "Scadenze Brivo");
    // Fatal on a mismatch, because the checks below index both events.
    ASSERT_EQ(calendar.events.size(), 2u);
    EXPECT_EQ(calendar.events[0].summary, "Bolletta <b>luce</b>, scade");
    // The reminder with a time becomes a half-hour event, while the one without a time is checked
    // through its alarm, "-P1D", meaning one day before.
    EXPECT_EQ(calendar.events[0].duration, "PT30M");
    EXPECT_EQ(calendar.events[1].summary, "فاتورة الكهرباء");
    EXPECT_EQ(calendar.events[1].trigger, "-P1D");

    // A second export never overwrites the first.
    const auto again = probe.invoke("reminders", "export_reminders_ics", nlohmann::json::object());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_NE(again.value, expected.string());
}

// Runs one or more statements over a connection of its own, in the order written. The error text
// belongs to SQLite and is released with sqlite3_free, which accepts the null left by a successful
// run.
void exec_sql(const fs::path& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// An empty result means either that no window carries the label or that the request itself failed;
// callers cannot tell the two apart.
std::optional<nlohmann::json> window_of(ProbeClient& probe, const std::string& label) {
    const auto windows = probe.request({{"op", "windows"}});
    if (!windows.ok) return std::nullopt;
    for (const auto& window : windows.value) {
        if (window.value("label", "") == label) return window;
    }
    return std::nullopt;
}

TEST(ReminderNotice, AnOverdueDocumentReminderIsAskedBesideThePetAndOpensTheDocument) {
    Session session;
    fs::create_directories(session.brivo_data());
    settings::Config config;
    // With the morning brief off and notices allowed from midnight, the overdue reminder is what
    // gets asked, whatever the hour of the run. The file has to be saved before the launch.
    config.reminders.morning_brief = false;
    config.reminders.from_time = "00:00";
    ASSERT_TRUE(settings::save_config(session.brivo_data() / "config.json", config));

    // A tidied document and its overdue reminder, as a tidy-up on this computer leaves them.
    const fs::path folder = session.home() / "Riordinati" / "fatture";
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the text is on disk at once. It
    // is 20 bytes long, the size given to the documents row below.
    std::ofstream(folder / "bolletta.txt") << "Bolletta della luce\n";
    const Date due = add_days(local_now().date, -3);
    {
        // Opening the store creates the tables that the raw inserts need, and the inner scope
        // closes this connection before they run.
        auto connection = store::open_store(session.brivo_data() / "brivo.db");
        ASSERT_TRUE(connection);
    }
    const std::string machine = desktop::linux_platform().this_machine_id();
    // Both literal 1s rely on a new database, where the operation and the document are the first
    // rows of their tables. That is why the operation is inserted first and the reminder last.
    exec_sql(session.brivo_data() / "brivo.db",
             fmt::format("INSERT INTO operations (kind, category, dest_dir, machine) VALUES ('copy', 'fatture', "
                         "'{}', '{}');"
                         "INSERT INTO documents (operation_id, source_path, dest_name, sha256, size, category) "
                         "VALUES (1, '/tmp/bolletta.txt', 'bolletta.txt', 'ab', 20, 'fatture');"
                         "INSERT INTO reminders (due_date, text, document_id, origin) VALUES "
                         "('{}', 'Pagare <b>luce</b> فاتورة', 1, 'document');",
                         folder.string(), machine, format_date(due)));

    // The recorder is the default application for text files.
    const fs::path recorded = session.root() / "recorded.txt";
    const fs::path script = session.root() / "recorder.sh";
    // Each argument goes on its own line of a ".part" file, which is then renamed. The final name
    // therefore appears only with its full content, and the wait below can rely on its existence
    // alone.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << recorded.string() << ".part'\n"
                          << "mv '" << recorded.string() << ".part' '" << recorded.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(session.data_home() / "applications");
    // "%f" hands the program a single local path, not a URI, which is what the last check
    // compares.
    std::ofstream(session.data_home() / "applications" / "brivo-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string() << " %f\n"
        << "MimeType=text/plain;\n";
    fs::create_directories(session.config_home());
    std::ofstream(session.config_home() / "mimeapps.list")
        << "[Default Applications]\ntext/plain=brivo-recorder.desktop\n";

    session.launch({.env = {"LANGUAGE=it"}, .probe = true});
    ProbeClient probe(session.probe_socket(), 90s);
    ActiveUser user(session);

    // One pass at once; the pet must be on the screen first.
    eventually(
        [&] {
            // Every poll asks for another pass until the question window exists. A refused request
            // records a failure and ends the wait at once instead of repeating the failure for 90
            // s.
            const auto pass = probe.request({{"op", "notices_pass"}});
            if (!pass.ok) ADD_FAILURE() << "notices_pass: " << pass.error;
            return !pass.ok || window_of(probe, "ask").has_value();
        },
        90s, 500ms);
    const auto ask = window_of(probe, "ask");
    ASSERT_TRUE(ask);
    // Day and month are padded to two digits, so 7 March reads "07/03". The folder is expected
    // relative to the home folder.
    const std::string text =
        fmt::format("È scaduto il {:02}/{:02}: Pagare <b>luce</b> فاتورة (Riordinati/fatture)", due.day, due.month);
    // Dumping the text as JSON yields a properly quoted JavaScript literal. The missing "b"
    // element proves that the markup was shown as plain text, and the joined labels check the
    // buttons' number, wording and order at once.
    const bool shown = probe.wait_until(
        "ask",
        "const p = document.querySelector('.card p'); const b = [...document.querySelectorAll('.actions button')];"
        "return !!p && p.textContent === " + nlohmann::json(text).dump() +
            " && !p.querySelector('b') && b.map(x => x.textContent).join('|') === 'Apri documento|Ok'",
        90s);
    ASSERT_TRUE(shown) << probe.eval("ask", "return document.body.outerHTML").value.dump();

    // Beside the pet. Window moves reach the server a main-loop turn later, so the
    // geometry is read again until it has settled.
    std::optional<nlohmann::json> pet, placed;
    // Only the horizontal spans are compared. With the pet from 1000 to 1200, a 320-wide question
    // must start at 1200 or later, or at 680 or earlier. Each call also refreshes both outer
    // variables for the checks after the wait.
    const auto beside = [&] {
        pet = window_of(probe, "kessa");
        placed = window_of(probe, "ask");
        if (!pet || !placed) return false;
        const int pet_left = (*pet)["x"], pet_right = pet_left + (*pet)["width"].get<int>();
        const int ask_left = (*placed)["x"], ask_right = ask_left + (*placed)["width"].get<int>();
        return ask_left >= pet_right || ask_right <= pet_left;
    };
    eventually(beside, 10s, 100ms);
    ASSERT_TRUE(pet && placed);
    EXPECT_TRUE(beside()) << placed->dump() << pet->dump();
    EXPECT_EQ((*placed)["width"], 320);

    probe.click_soon("ask", ".actions button[data-action=\"open\"]");
    // Waits for both effects of the click, since the window closing and the document opening may
    // come in either order.
    eventually([&] { return !window_of(probe, "ask") && fs::exists(recorded); }, 30s, 100ms);
    EXPECT_FALSE(window_of(probe, "ask"));
    ASSERT_TRUE(fs::exists(recorded));
    EXPECT_EQ(read_file(recorded), (folder / "bolletta.txt").string() + "\n");
}

// Each value gives a full run with its own session: index 0 is Italian, index 1 English.
INSTANTIATE_TEST_SUITE_P(Languages, CalendarExport, ::testing::Values("it", "en"));

TEST(MorningBriefing, TheFirstPassGreetsWithTodaysAndTomorrowsReminders) {
    Session session;
    fs::create_directories(session.brivo_data());
    settings::Config config;
    config.reminders.from_time = "00:00";
    ASSERT_TRUE(settings::save_config(session.brivo_data() / "config.json", config));
    const Date today = local_now().date;
    std::int64_t today_id = 0;
    std::int64_t tomorrow_id = 0;
    {
        // The scope closes the store before the program opens the same database; only the two ids
        // are kept, to recognise the rows afterwards.
        auto connection = store::open_store(session.brivo_data() / "brivo.db");
        ASSERT_TRUE(connection);
        store::Store store(std::move(*connection), std::nullopt);
        today_id = *store::insert_reminder(store, format_date(today), std::nullopt, "Pagare <b>luce</b>", store::ReminderOrigin::Manual);
        tomorrow_id =
            *insert_reminder(store, format_date(add_days(today, 1)), std::nullopt, "Dentista", store::ReminderOrigin::Manual);
    }
    session.launch({.env = {"LANGUAGE=it"}, .probe = true});
    ProbeClient probe(session.probe_socket(), 90s);

    // Held in an optional so the mouse can be stopped before the test ends, and built in place
    // because the class can be neither copied nor moved.
    std::optional<ActiveUser> user(std::in_place, session);
    const std::string text = "Buongiorno. Oggi: Pagare <b>luce</b>. Domani: Dentista.";
    // All conditions are tested in one evaluation, so the exact text counts only while the bubble
    // is shown.
    const bool said = probe.wait_until("bubble",
                                       "const b = document.querySelector('.bubble'); return b.classList.contains("
                                       "'shown') && !b.querySelector('b') && b.querySelector('.sr-only').textContent === " +
                                           nlohmann::json(text).dump(),
                                       180s);
    user.reset();
    EXPECT_TRUE(said) << probe.eval("bubble", "return document.querySelector('.bubble').outerHTML").value.dump();

    auto connection = store::open_store(session.brivo_data() / "brivo.db");
    ASSERT_TRUE(connection);
    store::Store store(std::move(*connection), std::nullopt);
    // A failed read falls back to an empty value, which fails the comparison instead of throwing.
    EXPECT_EQ(store::last_brief(store).value_or(std::nullopt), format_date(today));
    auto due = store::due_reminders_between(store, format_date(today), format_date(add_days(today, 1)));
    ASSERT_TRUE(due);
    ASSERT_EQ(due->size(), 2u);
    EXPECT_EQ((*due)[0].id, today_id);
    // One briefing leaves different marks: 2 on the reminder due today, 1 on tomorrow's.
    EXPECT_EQ((*due)[0].told, 2);
    EXPECT_EQ((*due)[1].id, tomorrow_id);
    EXPECT_EQ((*due)[1].told, 1);
}

}  // namespace
}  // namespace brivo::e2e
