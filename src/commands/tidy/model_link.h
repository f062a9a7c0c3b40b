// The tidy-up's links to the language model, the file digest and the model
// notices, kept in one place: each is a thin call into the module that owns the
// work.
//
// describe_text is one classification under the request discipline: it counts
// itself in requests_in_flight and holds the request lock from start to end,
// touches the last-use time before and after, retries once when the server was
// found dead (or hung), and hands a final time-out to the stall handler. Raising
// `cancel` ends the HTTP transfer at once, so the request lock is free again.
#pragma once

#include "app/app_state.h"
#include "common/error.h"
#include "common/runtime.h"
#include "desktop/platform.h"
#include "llm/llm_error.h"
#include "organizer/classification.h"
#include "pet_state/pet_app.h"
#include "settings/config.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivo::commands {

std::expected<Classification, llm::LlmError> describe_text(llm::LlmServer& server,
                                                           const desktop::DesktopPlatform& platform,
                                                           const LlmConfig& settings, std::string_view name,
                                                           std::string_view text, const CancelFlag* cancel);

// The SHA-256 of a whole file as 64 lower-case hex digits; anything but a regular
// file is refused without blocking (a FIFO named "x.pdf" cannot hang the drop).
IoResult<std::string> hash_dropped_file(const std::filesystem::path& path);

// Tells the user the model cannot be used yet (and starts its download when needed).
void notice_model_missing(const pet::PetApp& app, app::AppState& state);
// Stores a GPU failure of this run in the settings once.
void persist_gpu_failure(app::AppState& state);

}  // namespace brivo::commands
