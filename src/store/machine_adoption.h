// The one-time adoption of this computer's current identity at start: data
// written under the older (legacy) identity is re-tagged with the current one,
// in the archive's history and in the settings' two machine fields.
#pragma once

#include "settings/config.h"

#include <filesystem>
#include <string_view>

namespace brivo::store {

class Store;

// Set-up calls this once per start, after opening the archive (`store` is null
// without one) and before the application state exists, on the settings it has
// just read. When `current` differs from `legacy`: the archive's operations are
// re-tagged (once per identity), and `host_paths_machine` / `roots_machine` equal
// to `legacy` become `current`, saved to `config_path` in one save when either
// changed. Failures are logged and start-up goes on with `config` as changed.
void adopt_machine_identity_at_start(Store* store, settings::Config& config, const std::filesystem::path& config_path,
                                     std::string_view current, std::string_view legacy);

}  // namespace brivo::store
