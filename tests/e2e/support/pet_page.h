// What end-to-end tests read of the pet's page through the probe.
#pragma once

#include "support/probe_client.h"

#include <nlohmann/json.hpp>

namespace brivo::e2e {

// True once the pet's page has its pointer handlers in place. Its start draws the
// first pose, listens for the pet's visibility (the window shows then), puts the
// pointer handlers in place and, last, asks to hear drops: the probe's record of the
// page's calls holds that ask from then on. A right click before it finds no handler
// and is lost. (The page's "ketta (avvio)" log line is no such sign: the page logs
// its state only when it changed, and when its window shows before its start gets
// there, the line was already written, naming the showing instead.)
inline bool pet_page_takes_clicks(ProbeClient& probe) {
    const ProbeAnswer calls = probe.request({{"op", "calls"}, {"window", "kessa"}});
    if (!calls.ok) return false;
    for (const auto& call : calls.value) {
        if (call.value("cmd", "") == "plugin:event|listen" &&
            call.value("args", nlohmann::json::object()).value("event", "") == "brivo://drag-drop") {
            return true;
        }
    }
    return false;
}

}  // namespace brivo::e2e
