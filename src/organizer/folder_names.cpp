/*
 * Collects comparison keys from a directory listing and renames batch items that clash with them.
 */
#include "organizer/folder_names.h"

#include "common/utf8.h"

#include <system_error>

namespace brivo::organizer {

namespace fs = std::filesystem;

TakenNames folder_name_keys(const fs::path& folder) {
    TakenNames keys;
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    if (error) {
        return keys;
    }
    // Steps report through `error` instead of throwing; a failed step ends the listing with the
    // keys gathered so far.
    for (const fs::directory_iterator end; entry != end; entry.increment(error)) {
        if (error) {
            break;
        }
        keys.insert(name_key(utf8::lossy(entry->path().filename().native())));
    }
    return keys;
}

PendingBatch unique_names_in_folder(PendingBatch batch, const fs::path& folder) {
    TakenNames taken = folder_name_keys(folder);
    for (PendingItem& item : batch.items) {
        if (taken.contains(name_key(item.proposed_name))) {
            item.proposed_name = unique_name(item.proposed_name, taken);
        }
        // Added after renaming, so two "a.pdf" in an empty folder become "a.pdf" and "a_2.pdf".
        taken.insert(name_key(item.proposed_name));
    }
    return batch;
}

}  // namespace brivo::organizer
