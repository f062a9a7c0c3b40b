// Reads an iCalendar text with libical, as a calendar application would, and
// gives back what the tests compare: parse errors anywhere (libical marks them
// with X-LIC-ERROR properties) and each event's decoded fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brivo::testing {

struct ReadEvent {
    std::string uid;
    std::string summary;                     // unescaped
    std::optional<std::string> description;  // the event's own, unescaped
    std::string start;                       // libical's text of DTSTART ("20260315T093000", "20261231")
    bool start_is_date = false;
    std::optional<std::string> end;          // DTEND's text
    std::optional<std::string> duration;     // "PT30M", "P1D"
    std::string alarm_action;
    std::string alarm_description;
    std::string trigger;                     // "-PT30M", "-P1D"
};

struct ReadCalendar {
    int errors = 0;
    std::string name;  // X-WR-CALNAME
    std::vector<ReadEvent> events;
};

ReadCalendar read_ical(const std::string& text);

}  // namespace brivo::testing
