// "Non chiedere più" to the watched-folder question: watching switched off in
// config.json, then the watcher restarted from the new settings (so it stops).
#pragma once

#include "core/conventions.h"
#include "notices/watched_folder.h"

namespace brivo::notices {

inline constexpr TextPair kWatchOptOutWhat{"la scelta di non chiedere più", "your choice not to be asked again"};

// Blocking. Nothing is written when watching is already off. A failed save leaves
// the file, the settings and the watcher as they were and answers
// "Impossibile salvare la scelta di non chiedere più sul disco.".
core::Sentence<void> save_watch_opt_out(const notices::WatchApp& app);

}  // namespace brivo::notices
