/*
 * Compares the text of ics_calendar with the exact iCalendar lines expected, then passes it to
 * read_ical to see that a reader gets the original values back. The reminders are built in memory
 * and the current time is the fixed kNow, so the output, DTSTAMP included, is the same on each
 * run. The interface language is shared state that changes the calendar name and the document
 * line, so tests that switch it must put Italian back.
 */
#include "reminders/ics.h"

#include "common/text.h"
#include "support/ical_reader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace brivo::reminders {
namespace {

using testing::read_ical;

// 2026-03-15 08:15:00 UTC.
const SystemTime kNow = std::chrono::system_clock::from_time_t(1773562500);

store::DueReminder reminder(std::int64_t id, Date date, std::optional<TimeOfDay> time, std::string text,
                     std::optional<std::string> folder = std::nullopt) {
    store::DueReminder r;
    r.id = id;
    r.due_date = date;
    r.due_time = time;
    r.text = std::move(text);
    r.folder = std::move(folder);
    // A folder belongs to a document, so a reminder gets a document id only together with a
    // folder. A blank folder counts as given here.
    if (r.folder) r.document_id = 1;
    return r;
}

// Ends each line with CR LF, the last one too, because the tests compare whole calendars byte for
// byte.
std::string crlf(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) out += std::string(line) + "\r\n";
    return out;
}

class Ics : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test early, so a failure in an English test does not
    // change the language for the tests after it.
    ~Ics() override { set_ui_language(UiLanguage::Italian); }
};

TEST_F(Ics, TimedAndAllDayInItalian) {
    set_ui_language(UiLanguage::Italian);
    const auto text = ics_calendar({reminder(7, {2026, 3, 15}, TimeOfDay{9, 30, 0}, "Dentista, controllo; porta\\ tessera",
                                             "Riordinati/salute"),
                                    reminder(8, {2026, 12, 31}, std::nullopt, "Tasse", "   ")},
                                   kNow);
    // DTSTART has no Z and so is local time, while DTSTAMP is in UTC. DTEND is exclusive, so the
    // all-day event of 31 December ends on 1 January 2027. The alarm comes 30 minutes before a
    // timed event and one day before an all-day one. The second reminder's folder is only spaces,
    // so it gets no DESCRIPTION of its own, just the one inside its alarm.
    EXPECT_EQ(text, crlf({"BEGIN:VCALENDAR",
                          "VERSION:2.0",
                          "PRODID:-//Brivo//Scadenze//IT",
                          "CALSCALE:GREGORIAN",
                          "METHOD:PUBLISH",
                          "X-WR-CALNAME:Scadenze Brivo",
                          "BEGIN:VEVENT",
                          "UID:brivo-7-20260315@brivo",
                          "DTSTAMP:20260315T081500Z",
                          "DTSTART:20260315T093000",
                          "DURATION:PT30M",
                          "SUMMARY:Dentista\\, controllo\\; porta\\\\ tessera",
                          "DESCRIPTION:Documento in Riordinati/salute",
                          "TRANSP:TRANSPARENT",
                          "BEGIN:VALARM",
                          "ACTION:DISPLAY",
                          "DESCRIPTION:Dentista\\, controllo\\; porta\\\\ tessera",
                          "TRIGGER:-PT30M",
                          "END:VALARM",
                          "END:VEVENT",
                          "BEGIN:VEVENT",
                          "UID:brivo-8-20261231@brivo",
                          "DTSTAMP:20260315T081500Z",
                          "DTSTART;VALUE=DATE:20261231",
                          "DTEND;VALUE=DATE:20270101",
                          "SUMMARY:Tasse",
                          "TRANSP:TRANSPARENT",
                          "BEGIN:VALARM",
                          "ACTION:DISPLAY",
                          "DESCRIPTION:Tasse",
                          "TRIGGER:-P1D",
                          "END:VALARM",
                          "END:VEVENT",
                          "END:VCALENDAR"}));
    // The reader undoes the escapes, so the comma, semicolon and backslash must come back as they
    // were typed.
    const auto read = read_ical(text);
    EXPECT_EQ(read.errors, 0);
    EXPECT_EQ(read.name, "Scadenze Brivo");
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.events[0].summary, "Dentista, controllo; porta\\ tessera");
    EXPECT_EQ(read.events[0].alarm_description, "Dentista, controllo; porta\\ tessera");
    EXPECT_EQ(read.events[0].description, "Documento in Riordinati/salute");
    EXPECT_EQ(read.events[0].start, "20260315T093000");
    EXPECT_EQ(read.events[0].duration, "PT30M");
    EXPECT_EQ(read.events[0].trigger, "-PT30M");
    EXPECT_EQ(read.events[0].alarm_action, "DISPLAY");
    EXPECT_TRUE(read.events[1].start_is_date);
    EXPECT_EQ(read.events[1].start, "20261231");
    EXPECT_EQ(read.events[1].end, "20270101");
    EXPECT_EQ(read.events[1].trigger, "-P1D");
    EXPECT_EQ(read.events[1].description, std::nullopt);
}

TEST_F(Ics, EnglishNamesAndTheDocumentLine) {
    set_ui_language(UiLanguage::English);
    const auto text = ics_calendar({reminder(3, {2026, 4, 1}, std::nullopt, "Rent", "Organized/invoices")}, kNow);
    // The CR LF on both sides ties the match to a whole line, so a longer or folded line would not
    // pass.
    EXPECT_NE(text.find("\r\nX-WR-CALNAME:Brivo reminders\r\n"), std::string::npos);
    // The product identifier keeps its Italian wording in English too.
    EXPECT_NE(text.find("\r\nPRODID:-//Brivo//Scadenze//IT\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nDESCRIPTION:Document in Organized/invoices\r\n"), std::string::npos);
    EXPECT_EQ(read_ical(text).errors, 0);
}

TEST_F(Ics, NoRemindersIsJustTheCalendar) {
    // Expects the Italian calendar name without choosing a language, so it depends on Italian
    // being in force when the test starts.
    EXPECT_EQ(ics_calendar({}, kNow), crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Brivo//Scadenze//IT",
                                            "CALSCALE:GREGORIAN", "METHOD:PUBLISH", "X-WR-CALNAME:Scadenze Brivo",
                                            "END:VCALENDAR"}));
}

TEST_F(Ics, TheLastDayOfTheCalendarLastsOneDay) {
    // An all-day event otherwise ends on the date of the following day, but the day after
    // 9999-12-31 would need a five-digit year, which an iCalendar date cannot hold. A duration of
    // one day takes the place of DTEND.
    const auto text = ics_calendar({reminder(9, {9999, 12, 31}, std::nullopt, "Fine")}, kNow);
    EXPECT_NE(text.find("\r\nDTSTART;VALUE=DATE:99991231\r\nDURATION:P1D\r\n"), std::string::npos);
    EXPECT_EQ(text.find("DTEND"), std::string::npos);
    const auto read = read_ical(text);
    EXPECT_EQ(read.errors, 0);
    ASSERT_EQ(read.events.size(), 1u);
    EXPECT_EQ(read.events[0].duration, "P1D");
}

// The physical lines between CR LFs.
std::vector<std::string> physical_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last CR LF is left out, and a folded continuation stays a line of its own
    // with its leading space.
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(text.substr(start, at - start));
    }
    return lines;
}

TEST_F(Ics, FoldingByOctets) {
    // SUMMARY: takes 8 octets, so 67 of the 92 letters fill the first line to 75 and the other 25
    // follow after the space that marks a continuation.
    const auto hundred = ics_calendar({reminder(1, {2026, 5, 1}, std::nullopt, std::string(92, 'a'))}, kNow);
    const auto lines = physical_lines(hundred);
    const auto at = std::find(lines.begin(), lines.end(), "SUMMARY:" + std::string(67, 'a'));
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at + 1), " " + std::string(25, 'a'));

    // The first 74 octets are 8 + 66. The é takes two more and would end at 76, so it moves whole
    // to the next line instead of being split between its bytes.
    const auto accented = ics_calendar({reminder(1, {2026, 5, 1}, std::nullopt, std::string(66, 'a') + "éb")}, kNow);
    const auto split = physical_lines(accented);
    const auto before = std::find(split.begin(), split.end(), "SUMMARY:" + std::string(66, 'a'));
    ASSERT_NE(before, split.end());
    EXPECT_EQ(*(before + 1), " éb");
    // The leading space counts towards the limit, so a continuation can carry at most 74 octets of
    // text.
    for (const auto& line : physical_lines(ics_calendar({reminder(1, {2026, 5, 1}, std::nullopt, std::string(300, 'x'))},
                                                        kNow))) {
        EXPECT_LE(line.size(), 75u);
    }
    EXPECT_EQ(read_ical(accented).events.at(0).summary, std::string(66, 'a') + "éb");
}

TEST(IcsEscape, Characters) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // CR LF, a lone CR and a lone LF each become one escaped line break, so CR CR LF gives two. A
    // tab stays, and other control characters become one space each. Those from U+0080 to U+009F
    // take two bytes in UTF-8 but still give a single space.
    const Case cases[] = {
        {"a,b;c\\d", "a\\,b\\;c\\\\d"},
        {"uno\r\ndue", "uno\\ndue"},
        {"uno\rdue", "uno\\ndue"},
        {"uno\ndue", "uno\\ndue"},
        {"uno\r\r\ndue", "uno\\n\\ndue"},
        {"tab\there", "tab\there"},
        {"ctl\x01\x1f\x7f!", "ctl   !"},
        {"c1\xc2\x85\xc2\x9f!", "c1  !"},
        {"àèé €", "àèé €"},
    };
    for (const auto& c : cases) EXPECT_EQ(ics_escape(c.text), c.escaped) << c.text;
}

TEST(IcsRoundTrip, TextsComeBackAsWritten) {
    // The last text would close its event and open a second one if its line breaks reached the
    // calendar unescaped, which is why the loop insists on exactly one event. The combining
    // accents must come back uncomposed, and the 300 letters have to survive folding.
    const std::string texts[] = {
        "<b>Bolletta</b> & <i>luce</i>",
        "فاتورة الكهرباء",
        "e\u0301 cafe\u0301",
        std::string(300, 'z'),
        "primo\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nsecondo",
    };
    for (const auto& text : texts) {
        const auto calendar = ics_calendar({reminder(5, {2026, 6, 1}, TimeOfDay{8, 0, 0}, text)}, kNow);
        const auto read = read_ical(calendar);
        EXPECT_EQ(read.errors, 0) << text;
        ASSERT_EQ(read.events.size(), 1u) << text;
        std::string expected = text;
        // Escaping turns CR LF into a single line break, so the text comes back with a bare LF.
        for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.replace(at, 2, "\n");
        EXPECT_EQ(read.events[0].summary, expected);
        EXPECT_EQ(read.events[0].alarm_description, expected);
    }
}

TEST(IcsRoundTrip, DamagedBytesBecomeReplacementCharacters) {
    // The bytes FF and FE never occur in UTF-8. Each becomes its own U+FFFD, written EF BF BD, so
    // two bad bytes give two replacement characters.
    const auto calendar = ics_calendar({reminder(5, {2026, 6, 1}, std::nullopt, "rotto \xff\xfe fine")}, kNow);
    EXPECT_NE(calendar.find("SUMMARY:rotto \xEF\xBF\xBD\xEF\xBF\xBD fine\r\n"), std::string::npos);
    EXPECT_EQ(read_ical(calendar).errors, 0);
}

}  // namespace
}  // namespace brivo::reminders
