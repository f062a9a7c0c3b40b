/*
 * Converts between filesystem paths and the text and flag kept in the archive. Both directions
 * work on the spelling alone and never consult the disk, so links are not followed. Storing
 * compares whole components with the root; resolving splits the text and joins its pieces under
 * the root, and the Store overload only supplies that store's own root.
 */
#include "store/stored_path.h"

#include "common/utf8.h"
#include "store/internal/split.h"
#include "store/store.h"

#include <vector>

namespace brivo::store {
namespace {

// A path's components: "/" for the root, then every piece between separators
// except empty ones and ".". ".." stays a component of its own.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    if (path.starts_with('/')) parts.push_back("/");
    for (std::string_view piece : split_pieces(path, "/")) {
        if (piece != ".") parts.push_back(piece);
    }
    return parts;
}

bool is_plain_name(std::string_view component) {
    return component != "/" && component != "." && component != "..";
}

}  // namespace

StoredPath stored_path_text(const std::optional<std::filesystem::path>& stick_root,
                            const std::filesystem::path& path) {
    if (stick_root) {
        const auto root_parts = components(stick_root->native());
        const auto path_parts = components(path.native());
        // Comparing components instead of characters keeps sibling folders apart: with root
        // "/media/stick", "/media/stick/a/b.pdf" gives "a/b.pdf" with the flag set, while
        // "/media/stick2/b.pdf" differs at the third component and is stored whole. The root
        // itself gives an empty text with the flag set.
        bool under_root = root_parts.size() <= path_parts.size();
        for (std::size_t i = 0; under_root && i < root_parts.size(); ++i) {
            under_root = root_parts[i] == path_parts[i];
        }
        if (under_root) {
            StoredPath stored{.text = "", .on_stick = true};
            for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
                if (!is_plain_name(path_parts[i])) continue;
                if (!stored.text.empty()) stored.text.push_back('/');
                stored.text.append(utf8::lossy(path_parts[i]));
            }
            return stored;
        }
    }
    return StoredPath{.text = utf8::lossy(path.native()), .on_stick = false};
}

std::optional<std::filesystem::path> resolve_stored_path(const std::optional<std::filesystem::path>& stick_root,
                                                         std::string_view text, bool on_stick) {
    if (!on_stick) return std::filesystem::path(text);
    const auto pieces = split_pieces(text, "/");
    // Whole pieces are compared, so a name such as "a..b" passes. The test comes before the root
    // is looked at and therefore also applies when there is none.
    for (std::string_view piece : pieces) {
        if (piece == "..") return std::nullopt;
    }
    if (!stick_root) return std::filesystem::path(text);
    std::filesystem::path resolved = *stick_root;
    // Joined piece by piece because appending an absolute path with /= would replace the root.
    for (std::string_view piece : pieces) resolved /= piece;
    return resolved;
}

std::optional<std::filesystem::path> resolve_stored_path(const Store& store, std::string_view text,
                                                         bool on_stick) {
    return resolve_stored_path(store.stick_root(), text, on_stick);
}

}  // namespace brivo::store
