// Start at login through the autostart entry (autostart_entry.h): whether it is on,
// turning it on and off, the status the settings page shows, and the start-time
// upgrade of an entry written with other keys.
//
// On means the entry exists. The session reads the entry at the next login, so
// every change here takes effect from then.
//
// Every write of the entry (turning it on or off, the upgrade) holds the entry
// lock of this module for the whole of its read, write or removal. Lock order of
// the program: the settings-save lock, then the entry lock, then the settings mutex.
#pragma once

#include "autostart/autostart_error.h"
#include "autostart/login_item.h"

#include <expected>
#include <optional>
#include <string>

namespace brivo::autostart {

// Whether start at login is on now: false without an item, and false (with a
// warning) when the entry's place cannot be worked out.
bool autostart_enabled(const LoginItem* item);

// On: refused with the item's refusal when it has one; otherwise makes the
// autostart folder when missing and writes the entry atomically. Off: removes the
// entry; an entry already missing counts as success. Blocking.
std::expected<void, AutostartError> set_login_item(const LoginItem& item, bool on);

// What the settings page shows of start at login.
struct AutostartStatus {
    bool available = false;              // there is an item (normal mode)
    bool enabled = false;                // it is on now
    std::optional<std::string> blocked;  // the item's refusal, in the interface language
    bool operator==(const AutostartStatus&) const = default;
};
AutostartStatus autostart_status(const LoginItem* item);
// {"available": …, "enabled": …, "blocked": text or null}, keys in that order.
std::string autostart_status_json(const AutostartStatus& status);

// The start-time upgrade: an entry of ours whose keys differ from the current ones
// gets them rewritten (logged at info, or at warn when the write fails). A missing
// or unreadable entry, a file without a desktop entry group, and every entry when
// the item carries a refusal, are left alone.
void upgrade_autostart_entry(const LoginItem& item);

}  // namespace brivo::autostart
