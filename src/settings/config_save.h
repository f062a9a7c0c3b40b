// Saving config.json. A save either leaves the old file in place or puts the
// complete new one there (temporary file, flush, rename); a file the reader does
// not accept is first copied aside under a numbered name, so a damaged or
// hand-edited file is never lost.
//
// save_config takes no lock and always uses the same temporary name: callers
// must never run two saves of one file at once (after start-up they hold the
// settings-save lock).
#pragma once

#include "common/error.h"
#include "settings/config.h"

#include <filesystem>

namespace brivo::settings {

// Writes `config` to `path` ("config.json"), setting an invalid existing file
// aside first. Logs only the set-aside warning; reporting failures is the caller's.
IoResult<void> save_config(const std::filesystem::path& path, const Config& config);

// The name a set-aside copy of `path` would take now: "config.json.bak", then
// "config.json.bak-2" ... "-999", the first whose status cannot be read
// (following links). Creates nothing. IoError::other "troppe copie di
// config.json messe da parte" when all 999 are taken.
IoResult<std::filesystem::path> config_backup_path(const std::filesystem::path& path);

}  // namespace brivo::settings
