// What each start does once the pet is on screen. The very first start opens the
// welcome window and leaves the rest to it. A later start on a computer with too
// little memory says so once and stops there; otherwise it proposes, once, the
// built-in model that suits this computer better than the configured one (the
// hardware report's recommendation), and makes sure the configured model is
// downloading when its file is not ready.
//
// Runs as a task of its own beside the pet and the first user actions. It reads
// the settings through copies and writes `hardware.model_proposed` only, through
// save_model_answer; the question may wait a minute for its answer.
#pragma once

#include "core/conventions.h"
#include "model_download/model_download.h"

#include <expected>
#include <functional>
#include <string>

namespace brivo::commands {

// Opens the welcome window; the error is the shell's text.
using OpenWelcomeWindow = std::function<std::expected<void, std::string>()>;

// The task with the shell's welcome window.
void startup_task(const core::PetHandle& app);
void startup_task(const core::PetHandle& app, const OpenWelcomeWindow& open_welcome);

}  // namespace brivo::commands
