// What a run of the program must never print: sanitizer reports, UBSan runtime
// errors, and GLib criticals of its own (WebKit's web processes print criticals of
// their own under load, on lines beginning "(WebKitWebProcess:", which are not ours).
// One critical of the tray library is known and made up for: when it finds the tray's
// host before its own bus connection it says so, and the program registers the item
// with the host itself.
#pragma once

#include <string>

namespace brivo::e2e {

// The offending lines of `stderr_text`, one per line; empty when the run was clean.
std::string unexpected_reports(const std::string& stderr_text);

}  // namespace brivo::e2e
