// The stored-path rule inside SQL, for statements that match many watched paths
// against the documents' sources at once: on the store's connection,
// stored_path_text(path) and stored_path_on_stick(path) give what
// `stored_path_text` gives for that path under the store's portable root.
#pragma once

#include <filesystem>
#include <optional>

struct sqlite3;

namespace brivo::store {

// `stick_root` must outlive the connection's statements. False when the engine
// refused the functions (no memory).
bool register_stored_path_functions(sqlite3* db, const std::optional<std::filesystem::path>& stick_root);

}  // namespace brivo::store
