/*
 * Checks when the morning briefing is given, what it says, which reminders it marks as told and
 * whether the day is recorded. Most cases are rows of one table: each gets a fresh fixture, sets
 * the settings, reminders and windows, moves the fake clock to a time on Tuesday 17 March 2026 and
 * runs a single pass of the job. The bubble lines, the told levels and the stored day are then
 * compared with the row. The tests after the table cover what one pass cannot show, such as the
 * next day, the weekly count and an archive that cannot be read.
 */
#include "unit/notices/notices_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace brivo::notices {
namespace {

using testing::NoticesFixture;

// The weekdays matter: the count of last week's documents belongs to Mondays, so the table runs on
// a Tuesday to keep it out.
constexpr Date kTuesday{2026, 3, 17};
constexpr Date kWednesday{2026, 3, 18};
constexpr Date kMonday{2026, 3, 16};

class Briefing : public NoticesFixture {};

// One pass of the job per row, from a fresh archive and a fresh run.
struct Row {
    const char* name;
    // May be null, for a row that needs no reminders or changes.
    std::function<void(Briefing&)> setup;
    int hour = 8;
    int minute = 30;
    std::string from = "08:30";
    // Seconds since the last input: 30 stands for a user at the computer, while 120 already counts
    // as away.
    std::uint64_t idle = 30;
    UiLanguage language = UiLanguage::Italian;
    std::vector<std::string> said;            // the bubble lines of the pass
    // Only the texts listed here are checked, so a row can leave out reminders that do not matter
    // to it.
    std::map<std::string, int> told;          // reminder text -> told level afterwards
    std::optional<std::string> last_brief;    // the stored day afterwards
};

// GoogleTest finds this by argument lookup and prints the row's name in failure messages instead
// of its raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class BriefingTable : public ::testing::TestWithParam<Row> {};

// The table's test class is not built on the fixture, so this one is created by hand for each row.
// The empty TestBody is there because a class that leaves it out is abstract. The setting up has
// to happen in constructors, since GoogleTest does not call SetUp on this object.
struct RowRunner : Briefing {
    void TestBody() override {}
    void run(const Row& row) {
        set_ui_language(row.language);
        config.reminders.from_time = row.from;
        // The state was already built along with the fixture, so the time has to go into its
        // settings as well.
        state->config.value.reminders.from_time = row.from;
        // Runs after from_time is set and before the clock moves, so a row can still change
        // settings, windows or the archive for its pass.
        if (row.setup) row.setup(*this);
        set_idle(row.idle);
        at(kTuesday, row.hour, row.minute);
        pass();
        EXPECT_EQ(said(), row.said);
        for (const auto& [text, level] : row.told) {
            // The text is pasted into the query as it is: a row's texts must not contain a single
            // quote, and each should occur once in the archive.
            EXPECT_EQ(db.integer(fmt::format("SELECT told FROM reminders WHERE text = '{}'", text)), level) << text;
        }
        EXPECT_EQ(stored_brief(), row.last_brief);
    }
};

TEST_P(BriefingTable, OnePass) {
    RowRunner runner;
    runner.run(GetParam());
}

// The usual set of three: A is due today without a time, B today at 15:00 and C tomorrow.
void abc(Briefing& f) {
    f.add(kTuesday, std::nullopt, "A");
    f.add(kTuesday, "15:00", "B");
    f.add(kWednesday, std::nullopt, "C");
}

const std::string kAbcIt = "Buongiorno. Oggi: A e B alle 15:00. Domani: C.";
const std::string kAbcEn = "Good morning. Today: A and B at 15:00. Tomorrow: C.";
// The briefing settles A for today (2) and C for the day before (1). B is read out too but stays
// at 0, so its own notice can still come at 15:00.
const std::map<std::string, int> kAbcTold{{"A", 2}, {"B", 0}, {"C", 1}};

INSTANTIATE_TEST_SUITE_P(
    Notices, BriefingTable,
    ::testing::Values(
        Row{"before from_time nothing", abc, 8, 29, "08:30", 30, UiLanguage::Italian, {}, {{"A", 0}, {"C", 0}},
            std::nullopt},
        Row{"at from_time the Italian briefing", abc, 8, 30, "08:30", 30, UiLanguage::Italian, {kAbcIt}, kAbcTold,
            "2026-03-17"},
        Row{"the English briefing", abc, 8, 30, "08:30", 30, UiLanguage::English, {kAbcEn}, kAbcTold, "2026-03-17"},
        Row{"from 06:00 waits for 07:00, the due step does not", abc, 6, 59, "06:00", 30, UiLanguage::Italian,
            {"Oggi scade: A"}, {{"A", 2}, {"C", 0}}, std::nullopt},
        Row{"from 06:00 at 07:00", abc, 7, 0, "06:00", 30, UiLanguage::Italian, {kAbcIt}, kAbcTold, "2026-03-17"},
        Row{"from 09:15 at 09:14", abc, 9, 14, "09:15", 30, UiLanguage::Italian, {}, {}, std::nullopt},
        Row{"an unreadable from_time is 08:30", abc, 8, 30, "8.30", 30, UiLanguage::Italian, {kAbcIt}, kAbcTold,
            "2026-03-17"},
        Row{"an unreadable from_time at 08:29", abc, 8, 29, "8.30", 30, UiLanguage::Italian, {}, {}, std::nullopt},
        Row{"the user away", abc, 9, 0, "08:30", 120, UiLanguage::Italian, {}, {{"A", 0}}, std::nullopt},
        Row{"chat open",
            [](Briefing& f) {
                abc(f);
                // An open window holds the briefing back and the due step too: A stays at 0 and
                // the day is not recorded, so a later pass can still give it.
                f.shell->add_window("chat", pet::FakeWindow{});
            },
            9, 0, "08:30", 30, UiLanguage::Italian, {}, {{"A", 0}}, std::nullopt},
        Row{"ask window open",
            [](Briefing& f) {
                abc(f);
                f.shell->add_window("ask", pet::FakeWindow{});
            },
            9, 0, "08:30", 30, UiLanguage::Italian, {}, {{"A", 0}}, std::nullopt},
        Row{"pet hidden",
            [](Briefing& f) {
                abc(f);
                // Replaces the visible pet window that the fixture added under the same name.
                f.shell->add_window("kessa", pet::FakeWindow{false, {500, 300}, {120, 150}, 1});
            },
            9, 0, "08:30", 30, UiLanguage::Italian, {}, {{"A", 0}}, std::nullopt},
        Row{"do-not-disturb",
            [](Briefing& f) {
                abc(f);
                f.change([](pet::PetFields& p) { p.dnd = true; });
            },
            9, 0, "08:30", 30, UiLanguage::Italian, {}, {{"A", 0}}, std::nullopt},
        Row{"already briefed today: the due step instead",
            [](Briefing& f) {
                abc(f);
                // With today already recorded, the pass falls through to the due step, which tells
                // a single reminder: A goes to 2 and C has to wait.
                ASSERT_TRUE(store::set_last_brief(*f.store, "2026-03-17"));
            },
            9, 0, "08:30", 30, UiLanguage::Italian, {"Oggi scade: A"}, {{"A", 2}, {"C", 0}}, "2026-03-17"},
        Row{"an unreadable last_brief is no briefing yet",
            [](Briefing& f) {
                abc(f);
                // A stored day that does not parse counts as none, so a damaged value cannot
                // silence the briefing. The pass then overwrites it with a readable date.
                ASSERT_TRUE(store::set_last_brief(*f.store, "17/03/2026"));
            },
            9, 0, "08:30", 30, UiLanguage::Italian, {kAbcIt}, kAbcTold, "2026-03-17"},
        Row{"briefing off: the due step",
            [](Briefing& f) {
                abc(f);
                f.state->config.value.reminders.morning_brief = false;
            },
            9, 0, "08:30", 30, UiLanguage::Italian, {"Oggi scade: A"}, {{"A", 2}, {"C", 0}}, std::nullopt},
        Row{"five today: three and two more",
            [](Briefing& f) {
                // Three are named and the remaining two only counted. Those two stay at 0, because
                // the user has not heard their texts.
                for (const char* t : {"t1", "t2", "t3", "t4", "t5"}) f.add(kTuesday, std::nullopt, t);
            },
            9, 0, "08:30", 30, UiLanguage::Italian, {"Buongiorno. Oggi: t1, t2, t3 e altre 2."},
            {{"t1", 2}, {"t3", 2}, {"t4", 0}, {"t5", 0}}, "2026-03-17"},
        Row{"four tomorrow: one more",
            [](Briefing& f) {
                for (const char* t : {"u1", "u2", "u3", "u4"}) f.add(kWednesday, std::nullopt, t);
            },
            9, 0, "08:30", 30, UiLanguage::English, {"Good morning. Tomorrow: u1, u2, u3 and 1 more."},
            {{"u1", 1}, {"u4", 0}}, "2026-03-17"},
        Row{"told reminders are left out",
            [](Briefing& f) {
                // What has already been told at the level the briefing would set is left out: 2
                // for a reminder of today, 1 for one of tomorrow. Only the untold one remains, and
                // as nothing is left for today that part of the sentence disappears.
                f.add(kTuesday, std::nullopt, "già detto", 2);
                f.add(kWednesday, std::nullopt, "detto ieri", 1);
                f.add(kWednesday, "10:00", "nuovo");
            },
            9, 0, "08:30", 30, UiLanguage::Italian, {"Buongiorno. Domani: nuovo alle 10:00."}, {{"nuovo", 1}},
            "2026-03-17"},
        Row{"a long text is cut at 49 characters",
            [](Briefing& f) { f.add(kTuesday, std::nullopt, std::string(60, 'x')); }, 9, 0, "08:30", 30,
            UiLanguage::Italian, {"Buongiorno. Oggi: " + std::string(49, 'x') + "…."}, {}, "2026-03-17"},
        Row{"nothing to say: the day is recorded", nullptr, 9, 0, "08:30", 30, UiLanguage::Italian, {}, {},
            "2026-03-17"}),
    [](const ::testing::TestParamInfo<Row>& info) {
        // GoogleTest takes only letters, digits and underscores in test names, so "from 09:15 at
        // 09:14" becomes from_09_15_at_09_14. Two row names that differ only in punctuation would
        // clash. The cast is needed because isalnum is undefined for negative values.
        std::string name;
        for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A new date alone does not bring a briefing within the same run; a long absence followed by a
// return does.
TEST_F(Briefing, OnceADayThenAgainAfterFourHoursAway) {
    abc(*this);
    at(kTuesday, 8, 30);
    pass();
    ASSERT_EQ(said().size(), 1u);
    EXPECT_TRUE(logged(LogLevel::Info, "briefing detto (46 caratteri)"));
    // The time on screen grows with the text: 55 ms for each of the 46 characters plus 2500 ms
    // makes 5030 ms.
    EXPECT_EQ(sent("kessa://say")[0]["ttl_ms"], 55 * 46 + 2500);
    EXPECT_EQ(fields().anim, pet::Anim::Talk);
    at(kTuesday, 8, 31);
    pass();
    EXPECT_EQ(said().size(), 1u);

    // The next day, active all along: no briefing.
    add(add_days(kWednesday, 1), std::nullopt, "D");
    // It is past from_time on a new day, yet the user has not been away, so the stored day stays
    // at the 17th.
    at(kWednesday, 9, 0);
    pass();
    EXPECT_EQ(stored_brief(), "2026-03-17");
    // Away four hours, then back: the briefing.
    set_idle(14400);
    // Two passes are needed: this one sees the user gone for 14400 s, exactly four hours, and the
    // next, with 10 s idle, sees the return and speaks.
    at(kWednesday, 13, 0);
    pass();
    set_idle(10);
    at(kWednesday, 13, 1);
    pass();
    EXPECT_EQ(stored_brief(), "2026-03-18");
    read_lines();
    // C was told on Tuesday as due tomorrow (1), which does not keep it out of today's part, where
    // the level is 2.
    EXPECT_EQ(said().back(), "Buongiorno. Oggi: C. Domani: D.");
}

// Without an archive the pass must also leave first_brief_pending set, so the first briefing is
// not used up by a pass that could not say anything.
TEST_F(Briefing, NoticeWithoutArchiveDoesNothing) {
    auto bare = make_state(false);
    at(kTuesday, 9, 0);
    morning_brief_job(app, *bare, notices);
    EXPECT_TRUE(said().empty());
    std::lock_guard lock(notices.presence.mutex);
    EXPECT_TRUE(notices.presence.first_brief_pending);
}

// Calls the text function directly with no reminders, so the count stands alone. One document
// takes the singular, and a count of zero gives no text at all instead of a bare greeting.
TEST(BriefText, TheWeekCount) {
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(brief_text({}, {}, 12u), "Buongiorno. La settimana scorsa ho riordinato 12 documenti.");
    EXPECT_EQ(brief_text({}, {}, 1u), "Buongiorno. La settimana scorsa ho riordinato 1 documento.");
    EXPECT_EQ(brief_text({}, {}, 0u), std::nullopt);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(brief_text({}, {}, 12u), "Good morning. Last week I tidied up 12 documents.");
    EXPECT_EQ(brief_text({}, {}, 1u), "Good morning. Last week I tidied up 1 document.");
    // The language is global to the process and this test has no fixture of ours, so it is put
    // back by hand.
    set_ui_language(UiLanguage::Italian);
}

TEST_F(Briefing, OnMondaysLastWeeksTidyUpsAreCounted) {
    for (int i = 0; i < 12; ++i) add_document(dir / "Riordinati", fmt::format("doc{}.pdf", i));
    // Moves every operation to Tuesday 10 March, inside the week of 9 to 15 March that comes
    // before Monday the 16th.
    db.exec("UPDATE operations SET created_at = '2026-03-10 10:00:00'");
    clock->set_wall(from_local(LocalDateTime{kMonday, TimeOfDay{9, 0, 0}}));
    pass();
    EXPECT_EQ(said(), std::vector<std::string>{"Buongiorno. La settimana scorsa ho riordinato 12 documenti."});
}

TEST_F(Briefing, UnreadableRemindersAreTriedAgain) {
    at(kTuesday, 9, 0);
    // Without the table reading the reminders fails. The day must then stay unrecorded, or the
    // briefing would be lost until tomorrow, and the log gets exactly one warning.
    db.exec("DROP TABLE reminders");
    pass();
    EXPECT_TRUE(said().empty());
    EXPECT_EQ(stored_brief(), std::nullopt);
    const auto warnings = messages(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("briefing: archivio: ")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with(": riprovo al prossimo giro")) << warnings[0];
}

}  // namespace
}  // namespace brivo::notices
