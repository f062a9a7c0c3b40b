/*
 * Builds calendar text in two stages: ics_calendar collects whole logical lines, then
 * append_folded folds each one and ends it with CR LF. Reminder and folder text passes through
 * utf8::lossy and ics_escape before joining a line, so a line break inside it cannot start a new
 * property. Folding comes last because its limit applies to the finished line, property name
 * included.
 */
#include "reminders/ics.h"

#include "common/text.h"
#include "common/utf8.h"

#include <fmt/core.h>

#include <ctime>

namespace brivo::reminders {
namespace {

constexpr TextPair kCalendarName{"X-WR-CALNAME:Scadenze Brivo", "X-WR-CALNAME:Brivo reminders"};
constexpr TextPair kDocumentIn{"Documento in {}", "Document in {}"};

std::string compact_date(const Date& d) { return fmt::format("{:04}{:02}{:02}", d.year, d.month, d.day); }

std::string utc_stamp(SystemTime now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so March 2024 arrives as 124 and 2 and needs
    // both offsets.
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Writes one logical line folded at 75 octets (74 after the leading space of a
// continuation), never splitting a character.
void append_folded(std::string& out, std::string_view line) {
    // Counts octets, not characters: 200 ASCII letters come out as 75, 74 and 51, the space that
    // opens each continuation using the missing octet.
    std::size_t limit = 75;
    std::size_t count = 0;
    for (std::size_t at = 0; at < line.size();) {
        const auto [c, length] = utf8::decode_at(line, at);
        (void)c;
        if (count + length > limit) {
            out += "\r\n ";
            limit = 74;
            count = 0;
        }
        out.append(line.substr(at, length));
        count += length;
        at += length;
    }
    out += "\r\n";
}

bool is_blank(std::string_view text) { return utf8::trim(text).empty(); }

}  // namespace

std::string ics_escape(std::string_view text) {
    const std::u32string chars = utf8::decode(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // CR, LF and tab are tested before the control range, which would otherwise turn them into
        // spaces.
        if (c == U'\r') {
            if (i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
            out += "\\n";
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\t') {
            out += '\t';
        } else if (c == U',' || c == U';' || c == U'\\') {
            out += '\\';
            utf8::append(out, c);
        } else if (c < 32 || (c >= 127 && c <= 159)) {
            out += ' ';
        } else {
            utf8::append(out, c);
        }
    }
    return out;
}

std::string ics_calendar(const std::vector<store::DueReminder>& reminders, SystemTime now) {
    std::vector<std::string> lines{"BEGIN:VCALENDAR", "VERSION:2.0",     "PRODID:-//Brivo//Scadenze//IT",
                                   "CALSCALE:GREGORIAN", "METHOD:PUBLISH", kCalendarName.str()};
    const std::string stamp = utc_stamp(now);
    for (const auto& r : reminders) {
        const std::string d = compact_date(r.due_date);
        const std::string summary = ics_escape(utf8::lossy(r.text));
        lines.push_back("BEGIN:VEVENT");
        // The id and due date form the UID, so exporting an unchanged reminder again repeats it,
        // while a new due date gives another.
        lines.push_back(fmt::format("UID:brivo-{}-{}@brivo", r.id, d));
        lines.push_back("DTSTAMP:" + stamp);
        if (r.due_time) {
            // Without a Z or a time zone this is local time wherever the calendar is read.
            lines.push_back(fmt::format("DTSTART:{}T{:02}{:02}{:02}", d, r.due_time->hour, r.due_time->minute,
                                        r.due_time->second));
            lines.push_back("DURATION:PT30M");
        } else {
            lines.push_back("DTSTART;VALUE=DATE:" + d);
            // DTEND is exclusive: a reminder due 2024-02-29 ends at 20240301.
            const Date next = add_days(r.due_date, 1);
            lines.push_back(next.year > 9999 ? std::string("DURATION:P1D")
                                             : "DTEND;VALUE=DATE:" + compact_date(next));
        }
        lines.push_back("SUMMARY:" + summary);
        if (r.folder && !is_blank(utf8::lossy(*r.folder))) {
            lines.push_back("DESCRIPTION:" + ics_escape(fill(kDocumentIn, utf8::lossy(*r.folder))));
        }
        lines.push_back("TRANSP:TRANSPARENT");
        lines.push_back("BEGIN:VALARM");
        lines.push_back("ACTION:DISPLAY");
        lines.push_back("DESCRIPTION:" + summary);
        // Triggers count back from the start: an event at 14:00 rings at 13:30, an all-day one a
        // day before its date begins.
        lines.push_back(r.due_time ? "TRIGGER:-PT30M" : "TRIGGER:-P1D");
        lines.push_back("END:VALARM");
        lines.push_back("END:VEVENT");
    }
    lines.push_back("END:VCALENDAR");
    std::string out;
    for (const auto& line : lines) append_folded(out, line);
    return out;
}

}  // namespace brivo::reminders
