// The names already in a destination folder, and proposed names made unique
// against them. These read the disk: callers run them on the blocking pool.
#pragma once

#include "organizer/names.h"
#include "organizer/pending_batch.h"

#include <filesystem>

namespace brivo::organizer {

// The name keys of the folder's entries (files, folders and hidden entries, not
// recursive). A folder that cannot be listed gives an empty set; an entry that
// cannot be read is skipped; invalid UTF-8 in a name becomes U+FFFD.
TakenNames folder_name_keys(const std::filesystem::path& folder);

// Every item's `proposed_name` made unique against the folder and the items
// before it; the first of several equal names keeps its name when the folder
// does not hold it.
PendingBatch unique_names_in_folder(PendingBatch batch, const std::filesystem::path& folder);

}  // namespace brivo::organizer
