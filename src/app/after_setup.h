// The after-setup task: the start-up work that needs the windows and the main loop
// running, then a tick every 5 seconds for the rest of the program's life. Set-up
// starts it as its last step, on the worker pool; nobody waits for it.
//
// Start-up, in order, each step waiting for the one before: the bubble window lets
// the mouse through; the pet window is sized for the pet-size setting, seated on
// the bottom of the screen and shown; the pet engine starts; second launches that
// came meanwhile are greeted; the work a stop left half done is finished on a task
// of its own (which tells it after the lines below); then the messages set-up kept
// for the user:
// a damaged config.json (1 s later, the pet confused for 4 s, 8 s in the bubble),
// the archive set aside (1 s later, or 9 s after the settings line), too little
// memory for the model (2 s later), in demo mode the hint naming the sample inbox
// (2 s later), which is then shown in the file manager. Before them the task
// waits, at most a minute, for the bubble page to listen (a line said earlier is
// lost). Then the start-up task goes off on its own, start at login is brought in
// line, the chat's global shortcut is registered, the tray's undo item is
// refreshed, and the watched folder is watched.
//
// Ticks: the first at once, then one every 5 s on a fixed grid (each deadline is
// the one before plus 5 s, so ticks missed while a step was slow come at once).
// Each tick, in order: a portable copy whose folder disappeared (its drive was
// pulled) stops the model server and ends the program with status 0; files that
// arrived in the watched folder go to a question once settled; the focus
// timer's step, then the break reminder's; on even ticks a model server idle for
// longer than the `llm.idle_shutdown_secs` setting stops.
#pragma once

#include "app/after_setup_inputs.h"
#include "core/app_state.h"
#include "pet_state/pet_app.h"
#include "settings/config.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brivo::app {

struct AfterSetupEnv {
    std::shared_ptr<const pet::PetApp> pet;  // the windows, the bubble and the clock every wait uses
    std::shared_ptr<core::AppState> state;         // null: no application state (pet scale 1, idle ticks)
    std::function<void()> quit;              // ends the main loop; the program then exits with status 0
    // The bubble page listens for lines (empty: taken as listening). A line said
    // before that is lost, and on a busy computer the page may still be loading.
    std::function<bool()> bubble_listens;
    // The pet page has drawn the pet in its first pose (empty: taken as drawn). The
    // pet's window is sized, placed and shown then, at most 10 s after the start.
    std::function<bool()> pet_page_ready;
    // Starts the pet engine thread (empty: no engine). Once per process; a second
    // start is refused and logged.
    std::function<void()> start_pet_engine;
    // Spawns the start-up task (welcome, model proposal, model download); empty: none.
    std::function<void()> start_startup_task;
    // Registers the chat's global shortcut; blocking, the task waits (empty: none).
    std::function<void()> register_shortcut;
    // Starts the refresh of the tray's undo item as a task of its own (empty: none).
    std::function<void()> refresh_undo_item;
    // Runs once the pet is on the screen and its engine started: a second launch
    // that came meanwhile is greeted then (empty: none).
    std::function<void()> pet_is_there;
    // Finishes what stopped work left and tells it, blocking; it is handed the wait
    // for the bubble page and the delay of its first line (empty: none).
    std::function<void(std::function<void()> wait_for_bubble, std::chrono::seconds first_line_delay)>
        finish_stopped_work;
};

// The damaged-settings line in the interface language, naming the file a set-aside
// copy of `config_path` would take now ("config.json.bak" when that cannot be told).
std::string damaged_settings_text(const std::optional<std::filesystem::path>& config_path);

// True when the portable folder cannot be looked at or is no longer a folder.
bool portable_root_gone(const std::filesystem::path& root);

// The start-up steps, with their waits on the pet's clock.
void run_start_up_sequence(const AfterSetupEnv& env, const AfterSetupInputs& inputs);

// What a tick does, step by step; tick_steps gives the program's own.
struct TickSteps {
    std::function<bool()> portable_root_gone;  // true: the program ends
    std::function<void()> stop_server;         // returns once the model server is stopped
    std::function<void()> quit;
    std::function<void()> arrivals;            // hands watched-folder arrivals to a question; empty: none
    std::function<void()> focus_step;          // ends focus-timer phases
    std::function<void()> break_step;          // decides the break reminder
    std::function<void()> idle_stop;           // even ticks only
    std::function<void()> notices_job;         // every twelfth tick (n mod 12 = 11); empty: none
};
TickSteps tick_steps(const AfterSetupEnv& env);

// Tick number `n`; false when the program is ending.
bool run_tick(const TickSteps& steps, std::uint64_t n);

// Ticks on `clock` until a tick says the program is ending.
void run_tick_loop(pet::Clock& clock, const TickSteps& steps);

// The start-up steps, then the ticks.
void after_setup_task(const AfterSetupEnv& env, const AfterSetupInputs& inputs);

// Takes what set-up stored for the task (after_setup_inputs.h) and runs the task
// on the worker pool.
void spawn_after_setup_task(AfterSetupEnv env);

}  // namespace brivo::app
