// Start at login as start-up uses it: the item set-up builds (normal mode only)
// and the once-per-start refresh the after-setup task runs on the blocking pool,
// which upgrades an entry written with other keys and lets the setting
// `system.autostart_wanted` follow what the system actually has.
#pragma once

#include "app/run_mode.h"
#include "autostart/login_item.h"
#include "core/app_state.h"

#include <filesystem>
#include <memory>

namespace brivo::app {

// The item for the running executable in normal mode; null in the other modes and
// when none can be built.
std::shared_ptr<const autostart::LoginItem> login_item_for_run(RunMode mode, const std::filesystem::path& executable);

// Blocking: run it on the blocking pool. Nothing without a login item.
void update_launch_agent(core::AppState& state);

}  // namespace brivo::app
