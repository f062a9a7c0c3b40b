// The start's part in stopped work: once the pet shows, on a task of its own, what
// tidy-ups and undos a stop left half done is finished by their notes
// (tidy/interrupted_work.h), the tray's undo item follows the history, and the pet
// tells each tidy-up a stop interrupted, once its bubble listens and after the
// start-up's own lines.
#pragma once

#include "core/app_state.h"
#include "pet_state/pet_app.h"

#include <chrono>
#include <functional>
#include <memory>

namespace brivo::app {

struct StoppedWorkEnv {
    std::shared_ptr<const pet::PetApp> pet;
    std::shared_ptr<core::AppState> state;
    std::function<void()> wait_for_bubble;  // returns once the bubble page listens (or gave up)
    std::chrono::seconds first_line_delay;  // after the start-up's own lines
};

// Blocking: finishes stopped work, then tells it. Opens the recovery gate that
// set-up closed, however it ends.
void finish_stopped_work(const StoppedWorkEnv& env);

}  // namespace brivo::app
