// The reminders window's calendar export in the running program: reminders put
// into the archive before start, the command invoked as the reminders window, the
// file on the Desktop read back with libical.
#include "support/ical_reader.h"
#include "support/probe_client.h"
#include "support/session.h"

#include "common/time.h"
#include "settings/config_save.h"
#include "store/meta.h"
#include "store/reminders.h"
#include "store/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace brivo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class CalendarExport : public ::testing::TestWithParam<const char*> {
protected:
    void seed() {
        fs::create_directories(session.brivo_data());
        auto connection = open_store(session.brivo_data() / "brivo.db");
        ASSERT_TRUE(connection);
        Store store(std::move(*connection), std::nullopt);
        const Date today = local_now().date;
        ASSERT_TRUE(insert_reminder(store, format_date(today), "23:59", "Bolletta <b>luce</b>, scade",
                                    ReminderOrigin::Manual));
        ASSERT_TRUE(insert_reminder(store, format_date(add_days(today, 2)), std::nullopt, "فاتورة الكهرباء",
                                    ReminderOrigin::Manual));
        ASSERT_TRUE(insert_reminder(store, format_date(add_days(today, -1)), std::nullopt, "ieri",
                                    ReminderOrigin::Manual));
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
    const fs::path expected =
        session.home() / "Desktop" / (language == "en" ? "brivo-reminders.ics" : "brivo-scadenze.ics");
    EXPECT_EQ(answer.value, expected.string());
    const auto calendar = brivo::testing::read_ical(read_file(expected));
    EXPECT_EQ(calendar.errors, 0);
    EXPECT_EQ(calendar.name, language == "en" ? "Brivo reminders" : "Scadenze Brivo");
    ASSERT_EQ(calendar.events.size(), 2u);
    EXPECT_EQ(calendar.events[0].summary, "Bolletta <b>luce</b>, scade");
    EXPECT_EQ(calendar.events[0].duration, "PT30M");
    EXPECT_EQ(calendar.events[1].summary, "فاتورة الكهرباء");
    EXPECT_EQ(calendar.events[1].trigger, "-P1D");

    // A second export never overwrites the first.
    const auto again = probe.invoke("reminders", "export_reminders_ics", nlohmann::json::object());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_NE(again.value, expected.string());
}

INSTANTIATE_TEST_SUITE_P(Languages, CalendarExport, ::testing::Values("it", "en"));

TEST(MorningBriefing, TheFirstPassGreetsWithTodaysAndTomorrowsReminders) {
    Session session;
    fs::create_directories(session.brivo_data());
    Config config;
    config.reminders.from_time = "00:00";
    ASSERT_TRUE(save_config(session.brivo_data() / "config.json", config));
    const Date today = local_now().date;
    std::int64_t today_id = 0;
    std::int64_t tomorrow_id = 0;
    {
        auto connection = open_store(session.brivo_data() / "brivo.db");
        ASSERT_TRUE(connection);
        Store store(std::move(*connection), std::nullopt);
        today_id = *insert_reminder(store, format_date(today), std::nullopt, "Pagare <b>luce</b>", ReminderOrigin::Manual);
        tomorrow_id =
            *insert_reminder(store, format_date(add_days(today, 1)), std::nullopt, "Dentista", ReminderOrigin::Manual);
    }
    session.launch({.env = {"LANGUAGE=it"}, .probe = true});
    ProbeClient probe(session.probe_socket(), 90s);

    // The user keeps moving the mouse, so the briefing finds them at the computer.
    std::atomic<bool> done = false;
    std::thread user([&] {
        for (int step = 0; !done; ++step) {
            const char* dx = step % 2 == 0 ? "3" : "-3";
            session.launch({.args = {"mousemove_relative", "--", dx, "0"}, .program = "xdotool"});
            for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    const std::string text = "Buongiorno. Oggi: Pagare <b>luce</b>. Domani: Dentista.";
    const bool said = probe.wait_until("bubble",
                                       "const b = document.querySelector('.bubble'); return b.classList.contains("
                                       "'shown') && !b.querySelector('b') && b.querySelector('.sr-only').textContent === " +
                                           nlohmann::json(text).dump(),
                                       180s);
    done = true;
    user.join();
    EXPECT_TRUE(said) << probe.eval("bubble", "return document.querySelector('.bubble').outerHTML").value.dump();

    auto connection = open_store(session.brivo_data() / "brivo.db");
    ASSERT_TRUE(connection);
    Store store(std::move(*connection), std::nullopt);
    EXPECT_EQ(last_brief(store).value_or(std::nullopt), format_date(today));
    auto due = due_reminders_between(store, format_date(today), format_date(add_days(today, 1)));
    ASSERT_TRUE(due);
    ASSERT_EQ(due->size(), 2u);
    EXPECT_EQ((*due)[0].id, today_id);
    EXPECT_EQ((*due)[0].told, 2);
    EXPECT_EQ((*due)[1].id, tomorrow_id);
    EXPECT_EQ((*due)[1].told, 1);
}

}  // namespace
}  // namespace brivo::e2e
