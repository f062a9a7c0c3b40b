// The archive benchmark's case of the watched folder: "Cancella storico" and the
// watcher's lookup against documents x open watched rows.
#pragma once

#include <filesystem>

namespace brivo::bench {

// Fills its archives under `base`, prints its figures; 0 on success.
int run_watch_case(const std::filesystem::path& base, int repeats);

}  // namespace brivo::bench
