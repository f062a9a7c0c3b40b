/*
 * Keeps one application handle in a mutex-guarded slot, and turns empty settings and focus hooks
 * into none and false.
 */
#include "pet_state/pet_app.h"

#include <mutex>

namespace brivo::pet {
namespace {

struct Registered {
    std::mutex mutex;
    std::shared_ptr<const PetApp> app;
};

Registered& registered() {
    static Registered slot;
    return slot;
}

}  // namespace

void register_pet_app(std::shared_ptr<const PetApp> app) {
    auto& slot = registered();
    std::lock_guard lock(slot.mutex);
    slot.app = std::move(app);
}

// Returns a shared copy made under the lock, so the caller's handle survives a later registration.
std::shared_ptr<const PetApp> registered_pet_app() {
    auto& slot = registered();
    std::lock_guard lock(slot.mutex);
    return slot.app;
}

std::optional<settings::Config> settings_copy(const PetApp& app) {
    if (!app.settings) return std::nullopt;
    return app.settings();
}

bool focus_working(const PetApp& app) { return app.focus_is_working && app.focus_is_working(); }

}  // namespace brivo::pet
