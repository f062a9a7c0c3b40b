// The tidy-up drop: files handed to the pet are checked, the pet is marked busy
// (its busy flag is the lock that lets one drop run at a time) and the drop task
// reads them, prepares the batch (preview_job.h), resolves its destination
// (batch_destination.h), stores it as the one pending batch and opens the preview
// beside the pet. Every refusal, stop and failure is told by the pet; nothing
// reaches a page. However the task ends, finish_reading_state clears the busy
// flag and nudges the pet engine.
#pragma once

#include "core/app_state.h"
#include "pet_state/pet_app.h"

#include <memory>
#include <string>
#include <vector>

namespace brivo::tidy {

inline constexpr std::size_t kMaxDropFiles = 200;

enum class DropOutcome { Started, Busy, Refused };

// Checks the drop and starts the drop task on the pool; never waits for the reading.
// `quiet` (the watched folder) keeps the pet silent when it is busy.
DropOutcome take_dropped_files(std::shared_ptr<const pet::PetApp> app, std::shared_ptr<core::AppState> state,
                               std::vector<std::string> paths, bool quiet);

// The drop task itself, run by take_dropped_files on a pool thread.
void drop_task(const std::shared_ptr<const pet::PetApp>& app, core::AppState& state,
               const std::vector<std::string>& paths);

// The pet's complaint, an answer to what the user just did: confused for 4 s, the
// error sound, the text for 6 s.
void say_problem(const pet::PetApp& app, const std::string& text);

// The end of a reading: the busy flag cleared, the tray's stop item removed, the
// pet engine refreshed.
void finish_reading_state(const pet::PetApp& app);

// Asks a running read to stop; false (and nothing sent) when the pet is not busy.
bool stop_reading(const pet::PetApp& app, core::AppState& state);

}  // namespace brivo::tidy
