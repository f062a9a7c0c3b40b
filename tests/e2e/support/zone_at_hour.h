// The end-to-end tests run at about the same local hour whatever the hour of the run.
// The pet sleeps at night, the morning briefing waits for the morning and a date seeded
// just before midnight is yesterday a moment later: a test that meets the program at a
// chosen hour of the day holds at any hour. This process takes the time zone in which it
// is now nearest that hour, and Session hands TZ to every program it starts, so both
// read the same local dates. The zones have no daylight saving, and which one is taken
// changes with the hour of the run, so the suite meets many of them.
//
// BRIVO_E2E_HOUR=H (0-23) picks another hour, to try the suite at night or near
// midnight; BRIVO_E2E_HOUR=real keeps the caller's own zone and hour.
#pragma once

#include <optional>
#include <string>

namespace brivo::e2e {

// Sets TZ (and tzset) to the zone nearest the hour asked for; the zone's name, or nothing
// when the caller's zone is kept or no zone data is installed.
std::optional<std::string> take_zone_at_hour();

}  // namespace brivo::e2e
