// Notes in the archive: adding, listing and deleting. The notes' full-text
// index follows the table through its triggers; a deletion also rebuilds it and
// checkpoints the log, so a deleted note does not linger in the file.
#pragma once

#include "store/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::store {

class Store;

struct NoteRow {
    std::int64_t id = 0;
    std::string text;
    std::string created_at;  // local "%Y-%m-%d %H:%M:%S"
};

// Stores the trimmed text when it has 1 to 1000 characters; returns the new id.
StoreResult<std::int64_t> insert_note(Store& store, std::string_view text);

// Newest first; `limit` is used as 1 when 0 and as 500 above 500.
StoreResult<std::vector<NoteRow>> list_notes_task(Store& store, std::uint32_t limit);

// Deletes the note; false when no note has this id.
StoreResult<bool> delete_note_tx(Store& store, std::int64_t id);

}  // namespace brivo::store
