#include "core/app_state.h"

#include <mutex>

namespace brivo::core {

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<AppState> state;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

AppState::AppState(AppStateSetup setup)
    : llm(std::move(setup.llm)),
      paths(std::move(setup.paths)),
      store(std::move(setup.store)),
      machine_id(std::move(setup.machine_id)),
      hardware(std::move(setup.hardware)),
      login_item(std::move(setup.login_item)) {
    config.value = std::move(setup.config);
    // Each run tries the GPU afresh: the saved gpu_failed only steers which model is
    // recommended, never whether this run's server may use the GPU.
}

settings::Config copy_settings(AppState& state) {
    std::lock_guard lock(state.config.mutex);
    return state.config.value;
}

void register_app_state(std::shared_ptr<AppState> state) {
    auto& slot = registry();
    std::lock_guard lock(slot.mutex);
    if (!slot.state) slot.state = std::move(state);
}

std::shared_ptr<AppState> app_state() {
    auto& slot = registry();
    std::lock_guard lock(slot.mutex);
    return slot.state;
}

void clear_app_state_for_tests() {
    auto& slot = registry();
    std::lock_guard lock(slot.mutex);
    slot.state.reset();
}

}  // namespace brivo::core
