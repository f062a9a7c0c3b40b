// The pet page is loaded while start-up still runs, so its first commands wait for
// the application state: a look-up every 25 ms for up to 20 seconds, then the
// sentence "Brivo non ha finito di avviarsi.". A wait of 50 ms or more is logged.
#pragma once

#include "core/app_state_access.h"
#include "pet_state/clock.h"

#include <expected>
#include <string>

namespace brivo::core {

std::expected<AppStateView, std::string> wait_for_app_state(pet::Clock& clock);

}  // namespace brivo::core
