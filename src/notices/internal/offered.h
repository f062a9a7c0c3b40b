// The files put in a question in this run, kept in `Notices`: a file the archive
// holds open is asked about once per run.
#pragma once

#include "notices/notices.h"
#include "store/watch_seen.h"

#include <mutex>
#include <string>

namespace brivo::notices {

// Path, size and mtime: a file that changed counts as another.
inline std::string offer_key(const store::SeenFile& file) {
    return file.path.native() + '\0' + std::to_string(file.size) + '\0' + std::to_string(file.mtime);
}

inline bool offered_in_this_run(Notices& notices, const store::SeenFile& file) {
    std::lock_guard lock(notices.offered.mutex);
    return notices.offered.files.contains(offer_key(file));
}

// Notes the file as offered; false when it already was.
inline bool note_offered(Notices& notices, const store::SeenFile& file) {
    std::lock_guard lock(notices.offered.mutex);
    return notices.offered.files.insert(offer_key(file)).second;
}

}  // namespace brivo::notices
