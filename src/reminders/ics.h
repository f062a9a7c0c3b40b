// The calendar export's text: an iCalendar (RFC 5545) file with one event per
// reminder, each with a display alarm, that any calendar application imports.
// Lines end in CR LF and are folded at 75 octets, never inside a character.
//
// Reminder texts come from the archive and are read as UTF-8 with ill-formed
// bytes replaced by U+FFFD, so the file is always valid UTF-8. An all-day
// reminder on 9999-12-31 gets "DURATION:P1D": its day after would need a
// five-digit year, which readers reject.
#pragma once

#include "common/time.h"
#include "store/reminders.h"

#include <string>
#include <string_view>
#include <vector>

namespace brivo::reminders {

// The whole file. `now` is the export's instant, written in UTC as every
// event's DTSTAMP; the calendar's name and the document line follow the
// interface language.
std::string ics_calendar(const std::vector<store::DueReminder>& reminders, SystemTime now);

// The text as an iCalendar TEXT value: CR LF and bare CR become "\n", comma,
// semicolon and backslash get a backslash, other control characters a space.
std::string ics_escape(std::string_view text);

}  // namespace brivo::reminders
