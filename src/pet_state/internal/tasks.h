// Delayed actions of the pet: a timer task of the handle's clock that runs
// `action` with its own copy of the handle (the copies share the state).
#pragma once

#include "pet_state/pet_app.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace brivo::pet {

template <typename F>
void later(const PetApp& app, std::uint64_t ms, F action) {
    app.clock->after(std::chrono::milliseconds(ms), [app = PetApp(app), action = std::move(action)] { action(app); });
}

}  // namespace brivo::pet
