// The start's part in stopped work: once the pet shows, on a task of its own, what
// tidy-ups and undos a stop left half done is finished by their notes
// (tidy/interrupted_work.h), the tray's undo item follows the history, and the pet
// tells each tidy-up a stop interrupted, once its bubble listens and after the
// start-up's own lines. Only a start that found a note at set-up recovers: it
// closed the recovery gate then, and no note of this run's own work is taken for
// a stopped one.
#pragma once

#include "core/app_state.h"
#include "pet_state/pet_app.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace brivo::app {

struct StoppedWorkEnv {
    std::shared_ptr<const pet::PetApp> pet;
    std::shared_ptr<core::AppState> state;
    std::function<void()> wait_for_bubble;  // returns once the bubble page listens (or gave up)
    std::chrono::seconds first_line_delay;  // after the start-up's own lines
    bool recovery_due = false;               // set-up found notes of stopped work and closed the gate
};

// Set-up: whether stopped work left notes in `data_dir`; if so the recovery gate is
// closed until finish_stopped_work has followed them. Cheap: status reads only.
bool close_gate_for_stopped_work(const std::filesystem::path& data_dir);

// Blocking: finishes stopped work when it is due, then tells what stops left to
// tell. Opens the recovery gate, however it ends.
void finish_stopped_work(const StoppedWorkEnv& env);

}  // namespace brivo::app
