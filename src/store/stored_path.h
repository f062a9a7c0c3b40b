// How paths are stored in the archive so that a portable copy of the program finds
// its files again on another computer: a path under the portable root is stored
// as its remaining components joined by "/" with the flag set; any other path is
// stored whole with the flag clear. Path bytes that are not UTF-8 become U+FFFD.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::store {

class Store;

struct StoredPath {
    std::string text;
    bool on_stick = false;  // `text` is relative to the portable root
};

StoredPath stored_path_text(const std::optional<std::filesystem::path>& stick_root,
                            const std::filesystem::path& path);

// The path a stored text names on this computer. A flagged text is resolved under
// the portable root (or, without one, used as it is). A flagged text with a ".."
// component resolves to nothing: a crafted archive on a removable drive must not
// aim undo or opening outside it, so callers treat that file as missing.
std::optional<std::filesystem::path> resolve_stored_path(const Store& store, std::string_view text,
                                                         bool on_stick);
std::optional<std::filesystem::path> resolve_stored_path(const std::optional<std::filesystem::path>& stick_root,
                                                         std::string_view text, bool on_stick);

}  // namespace brivo::store
