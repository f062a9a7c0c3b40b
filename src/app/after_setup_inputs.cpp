/*
 * A one-place slot behind a mutex: storing overwrites whatever still waits there, and taking
 * empties it under the same lock that reads it.
 */
#include "app/after_setup_inputs.h"

#include <mutex>
#include <utility>

namespace brivo::app {

namespace {

std::mutex slot_mutex;
std::optional<AfterSetupInputs> slot;

}  // namespace

void store_after_setup_inputs(AfterSetupInputs inputs) {
    std::lock_guard lock(slot_mutex);
    slot = std::move(inputs);
}

std::optional<AfterSetupInputs> take_after_setup_inputs() {
    std::lock_guard lock(slot_mutex);
    return std::exchange(slot, std::nullopt);
}

}  // namespace brivo::app
