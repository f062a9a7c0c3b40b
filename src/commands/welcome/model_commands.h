// The model commands of the welcome and settings windows:
//   set_model     `id`: makes a built-in model the one in use: switches at once
//                 when its file is complete, starts its download otherwise, and
//                 refuses a model this computer cannot run; answers a fresh report;
//   delete_model  `id`: removes a model's file and partial download (cancelling
//                 its download first), refusing the model in use; answers a
//                 fresh report.
// Only "ministral-3b" and "ministral-8b" are known, compared exactly.
//
// The download record's mutex is held only to inspect and take the record out,
// the last-download-error mutex only to clear it; a cancelled download is asked
// to stop, never waited for.
#pragma once

#include "common/error.h"
#include "common/runtime.h"
#include "core/app_state.h"
#include "core/conventions.h"
#include "core/router.h"
#include "model_download/model_download.h"
#include "settings/model_table.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace brivo::commands {

// A file the system refuses to remove is tried this often, this far apart.
inline constexpr int kModelFileRemovalAttempts = 11;
inline constexpr std::chrono::milliseconds kModelFileRemovalWait{200};

// Removes the model file, then its ".part" and ".part.ok" companions beside it. A
// missing file is skipped; another failure is retried, and on the last attempt
// stops the removal and is returned. `wait` sleeps between attempts.
IoResult<void> delete_model_files(const std::filesystem::path& model_file,
                                  const std::function<void(Duration)>& wait = {});

core::CommandResult set_model(const core::PetHandle& app, core::AppState& state, const core::CommandCall& call);
core::CommandResult delete_model(const core::PetHandle& app, core::AppState& state, const core::CommandCall& call);

}  // namespace brivo::commands
