// Has this file been tidied before? The archive is asked for the newest 20 live
// documents with the same SHA-256; a copy on this computer counts only when its
// file is still there (checked within the time limit, fs_checks.h), and a copy
// tidied on another computer is reported only when no local one is found.
#pragma once

#include "organizer/pending_batch.h"
#include "store/store.h"

#include <optional>
#include <string>
#include <string_view>

namespace brivo::tidy {

// The last two pieces of a stored destination folder, split at "/" and "\":
// "/Users/x/Documenti/Riordinati/Fatture 2024" -> "Riordinati/Fatture 2024".
std::string where_label_of(std::string_view dest_dir);

// Never fails: a failed query logs "ricerca duplicati: {}" and answers none.
std::optional<organizer::DuplicateInfo> find_duplicate(store::Store& store, std::string_view digest, const std::string& machine_id);

}  // namespace brivo::tidy
