/*
 * Builds the list of folders to walk from a request, and notes which extra folders were left out.
 * A demo folder replaces every other source. Otherwise the configured entries are filtered by how
 * they are written, joined to the portable root or refused, then tested for network volumes and
 * placed after the default folders. One merge loop then drops candidates that are not folders and
 * compares the rest by canonical path, so that no root repeats or contains another.
 */
#include "search/files/search_roots.h"

#include "common/utf8.h"
#include "desktop/folders.h"

#include <algorithm>
#include <system_error>

namespace brivo::search {
namespace {

namespace fs = std::filesystem;

// Counts entries as configured, so a rejected entry still uses up one of the ten places.
constexpr std::size_t kMaxExtraRoots = 10;

bool share_notation(const fs::path& path) {
    const std::string text = utf8::lossy(path.string());
    return text.size() >= 2 && (text.starts_with("//") || text.starts_with("\\\\"));
}

bool has_parent_reference(const fs::path& path) {
    return std::ranges::any_of(path, [](const fs::path& part) { return part == ".."; });
}

bool begins_with_slash(const fs::path& path) { return path.string().starts_with('/'); }

// Whether `inner`'s components begin with all of `outer`'s (equal paths included).
bool lies_inside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        while (i != inner.end() && i->empty()) ++i;
        // Whole components are compared, so /data/work2 is not inside /data/work although its text
        // begins the same way.
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::is_directory(status);
}

// A path such as "/" or "/data/docs/" has an empty filename, so the whole path is shown instead.
std::string display_name(const fs::path& path) {
    const fs::path name = path.filename();
    if (!name.empty() && name != "." && name != "..") return utf8::lossy(name.string());
    return utf8::lossy(path.string());
}

bool on_network(const RootsRequest& request, const fs::path& path) {
    return request.platform != nullptr && request.platform->is_network_volume(path);
}

}  // namespace

std::vector<fs::path> default_search_folders() {
    std::vector<fs::path> folders;
    for (auto which : {desktop::UserFolder::Desktop, desktop::UserFolder::Documents, desktop::UserFolder::Downloads})
        if (auto folder = desktop::user_folder(which)) folders.push_back(std::move(*folder));
    return folders;
}

SearchRoots search_roots(const RootsRequest& request) {
    SearchRoots out;
    std::vector<fs::path> candidates;
    if (request.demo_folder) {
        candidates.push_back(*request.demo_folder);
    } else {
        std::vector<fs::path> extra;
        const auto& entries = request.search.roots;
        for (std::size_t i = 0; i < std::min(entries.size(), kMaxExtraRoots); ++i) {
            const fs::path& entry = entries[i];
            // These entries are skipped without being reported. The ".." test comes before the
            // join below, where "../x" would climb out of the portable root.
            if (has_parent_reference(entry) || share_notation(entry)) continue;
            if (request.portable_root) {
                if (!begins_with_slash(entry)) {
                    extra.push_back(*request.portable_root / entry);
                } else if (request.search.roots_machine && *request.search.roots_machine == request.machine_id) {
                    extra.push_back(entry);
                } else {
                    out.refused_elsewhere = true;
                }
            } else if (begins_with_slash(entry)) {
                extra.push_back(entry);
            }
        }
        std::vector<fs::path> walkable_extra;
        for (const fs::path& folder : extra) {
            // Tested before is_folder, so a folder on a share or network volume is reported
            // without its metadata being read.
            const bool left_out = share_notation(folder) || on_network(request, folder);
            // A missing folder or a file is named here and dropped by the merge below.
            if (left_out || !is_folder(folder)) out.unreachable.push_back(display_name(folder));
            if (!left_out) walkable_extra.push_back(folder);
        }
        for (const fs::path& folder : request.default_folders)
            if (!share_notation(folder) && !on_network(request, folder)) candidates.push_back(folder);
        candidates.insert(candidates.end(), walkable_extra.begin(), walkable_extra.end());
    }

    // Entry i is the resolved form of out.roots[i], so both lists must be changed together.
    std::vector<fs::path> canonical;  // beside out.roots
    for (const fs::path& candidate : candidates) {
        if (!begins_with_slash(candidate) || !is_folder(candidate)) continue;
        std::error_code error;
        fs::path resolved = fs::canonical(candidate, error);
        if (error) resolved = candidate;
        if (std::ranges::any_of(canonical, [&](const fs::path& kept) { return lies_inside(resolved, kept); })) continue;
        // Runs backwards so that erasing leaves the indexes still to visit unchanged. With /data/a
        // and /data/b kept, a candidate /data removes both and takes the last place.
        for (std::size_t i = canonical.size(); i-- > 0;) {
            if (lies_inside(canonical[i], resolved)) {
                canonical.erase(canonical.begin() + static_cast<std::ptrdiff_t>(i));
                out.roots.erase(out.roots.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        canonical.push_back(std::move(resolved));
        out.roots.push_back(candidate);
    }
    return out;
}

}  // namespace brivo::search
