/*
 * Holds one process-wide lookup function behind a mutex and calls it on request.
 */
#include "core/app_state_access.h"

#include <mutex>

namespace brivo::core {
namespace {

struct Installed {
    std::mutex mutex;
    AppStateLookup lookup;
};

Installed& installed() {
    static Installed slot;
    return slot;
}

}  // namespace

void install_app_state_lookup(AppStateLookup lookup) {
    auto& slot = installed();
    std::lock_guard lock(slot.mutex);
    slot.lookup = std::move(lookup);
}

std::optional<AppStateView> look_up_app_state() {
    // Copied under the lock but called after it is released, so a lookup that itself installs
    // another one does not deadlock.
    AppStateLookup lookup;
    {
        auto& slot = installed();
        std::lock_guard lock(slot.mutex);
        lookup = slot.lookup;
    }
    if (!lookup) return std::nullopt;
    return lookup();
}

}  // namespace brivo::core
