/*
 * Turns iCalendar text into plain structs by way of libical's component tree. read_ical parses the
 * text, counts error properties over the whole tree, then takes the calendar name and passes each
 * VEVENT directly under the root to read_event. Strings are copied out before the tree is freed,
 * so the result does not depend on it.
 */
#include "support/ical_reader.h"

#include <libical/ical.h>

namespace brivo::testing {
namespace {

// Adds a component's own error properties to those of its descendants: one on an event and two on
// its alarm give 3. libical keeps the iteration position inside each component, so the recursion
// does not disturb the caller's loop.
int count_errors(icalcomponent* component) {
    int errors = icalcomponent_count_properties(component, ICAL_XLICERROR_PROPERTY);
    for (icalcomponent* child = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); child != nullptr;
         child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        errors += count_errors(child);
    }
    return errors;
}

// Constructing std::string from null is undefined, so an absent value becomes empty text.
std::string text_of(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

ReadEvent read_event(icalcomponent* event) {
    ReadEvent read;
    read.uid = text_of(icalcomponent_get_uid(event));
    read.summary = text_of(icalcomponent_get_summary(event));
    // Looks at the event's own properties, not its alarm's; without one the optional stays unset,
    // which differs from an empty description.
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_DESCRIPTION_PROPERTY)) {
        read.description = text_of(icalproperty_get_description(p));
    }
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY)) {
        const icaltimetype start = icalproperty_get_dtstart(p);
        read.start = text_of(icaltime_as_ical_string(start));
        read.start_is_date = start.is_date != 0;
    }
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        read.end = text_of(icaltime_as_ical_string(icalproperty_get_dtend(p)));
    }
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        read.duration = text_of(icaldurationtype_as_ical_string(icalproperty_get_duration(p)));
    }
    // Only the first alarm is read; with none, the three alarm fields stay empty.
    if (icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT)) {
        if (icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY)) {
            read.alarm_action = icalproperty_get_action(p) == ICAL_ACTION_DISPLAY ? "DISPLAY" : "other";
        }
        if (icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_DESCRIPTION_PROPERTY)) {
            read.alarm_description = text_of(icalproperty_get_description(p));
        }
        if (icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)) {
            read.trigger = text_of(icaldurationtype_as_ical_string(icalproperty_get_trigger(p).duration));
        }
    }
    return read;
}

}  // namespace

ReadCalendar read_ical(const std::string& text) {
    ReadCalendar calendar;
    icalcomponent* root = icalparser_parse_string(text.c_str());
    if (root == nullptr) {
        // Text that yields no tree counts as one error, with no events.
        calendar.errors = 1;
        return calendar;
    }
    calendar.errors = count_errors(root);
    for (icalproperty* p = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
        // All X- properties share one kind, so the name decides; a repeated X-WR-CALNAME
        // overwrites the earlier one.
        if (text_of(icalproperty_get_x_name(p)) == "X-WR-CALNAME") calendar.name = text_of(icalproperty_get_x(p));
    }
    for (icalcomponent* event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); event != nullptr;
         event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        calendar.events.push_back(read_event(event));
    }
    icalcomponent_free(root);
    return calendar;
}

}  // namespace brivo::testing
