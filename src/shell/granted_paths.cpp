#include "shell/granted_paths.h"

#include "common/utf8.h"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <optional>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace brivo::shell {
namespace {

// An entry as granted, with its components joined by "/" (components never hold a
// "/", so two paths are equal exactly when their keys are).
struct Entry {
    std::string path;
    std::string key;
    // The entry's real path when it was granted (empty when it had none): a folder
    // entry grants only while it still resolves to the same place, so swapping the
    // folder for a link elsewhere grants nothing.
    std::string real;
};

struct GrantedList {
    std::mutex mutex;
    std::deque<Entry> entries;  // oldest first
    std::unordered_set<std::string> keys;
    // Shown text -> real bytes, for dropped paths that are not valid UTF-8 (newest wins).
    std::unordered_map<std::string, std::string> raw_by_text;
    std::deque<std::string> raw_texts;  // oldest first, for the limit
};

GrantedList& granted() {
    static GrantedList list;
    return list;
}

// The pieces between "/" separators, without empty and "." pieces, joined by "/".
std::string component_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            if (!key.empty()) key += '/';
            key += piece;
        }
        start = end + 1;
    }
    return key;
}

// Whole-component prefix: "a/b" is under "a", not under "a/b2" nor "a/bc".
bool lies_under(const std::string& key, const std::string& prefix) {
    if (prefix.empty()) return true;
    return key.size() > prefix.size() && key.starts_with(prefix) && key[prefix.size()] == '/';
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string text(real);
    std::free(real);
    return text;
}

// The real path of `path`, links resolved; a missing path is resolved through its
// deepest existing folder with the missing pieces appended. A dangling link, a loop
// or any other failure gives nothing.
std::optional<std::string> real_path_of(const std::string& path) {
    if (auto real = resolved(path)) return real;
    if (errno != ENOENT) return std::nullopt;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return std::nullopt;  // a dangling link
    if (errno != ENOENT) return std::nullopt;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string name = trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    auto parent = real_path_of(slash == 0 ? std::string("/") : trimmed.substr(0, slash));
    if (!parent) return std::nullopt;
    return (*parent == "/" ? std::string() : *parent) + "/" + name;
}

bool has_dot_dot(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

void grant_paths(const std::vector<std::string>& paths) {
    // Resolved before the lock: a slow volume must not hold up every other check.
    std::vector<std::string> reals;
    reals.reserve(paths.size());
    for (const auto& path : paths) reals.push_back(resolved(path).value_or(std::string()));
    auto& list = granted();
    std::lock_guard lock(list.mutex);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string key = component_key(paths[i]);
        if (list.keys.contains(key)) continue;
        list.keys.insert(key);
        list.entries.push_back(Entry{paths[i], std::move(key), std::move(reals[i])});
    }
    while (list.entries.size() > kGrantedPathsLimit) {
        list.keys.erase(list.entries.front().key);
        list.entries.pop_front();
    }
}

void grant_dropped_paths(const std::vector<std::string>& paths) {
    grant_paths(paths);
    auto& list = granted();
    std::lock_guard lock(list.mutex);
    for (const auto& path : paths) {
        if (utf8::is_valid(path)) continue;
        std::string text = utf8::lossy(path);
        if (!list.raw_by_text.contains(text)) list.raw_texts.push_back(text);
        list.raw_by_text[std::move(text)] = path;
    }
    while (list.raw_texts.size() > kGrantedPathsLimit) {
        list.raw_by_text.erase(list.raw_texts.front());
        list.raw_texts.pop_front();
    }
}

std::string dropped_path_bytes(const std::string& text) {
    auto& list = granted();
    std::lock_guard lock(list.mutex);
    const auto found = list.raw_by_text.find(text);
    return found == list.raw_by_text.end() ? text : found->second;
}

bool is_path_granted(const std::string& path) {
    if (has_dot_dot(path) || path.find('\0') != std::string::npos) return false;
    auto& list = granted();
    std::lock_guard lock(list.mutex);
    const std::string wanted = component_key(path);
    if (list.keys.contains(wanted)) return true;
    std::optional<std::optional<std::string>> wanted_real;  // resolved once, when first needed
    for (const auto& entry : list.entries) {
        if (entry.real.empty() || !lies_under(wanted, entry.key) || !is_folder(entry.path)) continue;
        // The folder must still be where it was when granted, and the path, links
        // resolved, must really lie inside it.
        if (resolved(entry.path) != entry.real) continue;
        if (!wanted_real) wanted_real = real_path_of(path);
        if (!*wanted_real) return false;
        if (lies_under(component_key(**wanted_real), component_key(entry.real))) return true;
    }
    return false;
}

std::string path_component_key(std::string_view path) { return component_key(path); }

void clear_granted_paths_for_tests() {
    auto& list = granted();
    std::lock_guard lock(list.mutex);
    list.entries.clear();
    list.keys.clear();
    list.raw_by_text.clear();
    list.raw_texts.clear();
}

}  // namespace brivo::shell
