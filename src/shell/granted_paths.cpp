#include "shell/granted_paths.h"

#include "common/utf8.h"

#include <deque>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace brivo {
namespace {

// An entry as granted, with its components joined by "/" (components never hold a
// "/", so two paths are equal exactly when their keys are).
struct Entry {
    std::string path;
    std::string key;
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
    auto& list = granted();
    std::lock_guard lock(list.mutex);
    for (const auto& path : paths) {
        std::string key = component_key(path);
        if (list.keys.contains(key)) continue;
        list.keys.insert(key);
        list.entries.push_back(Entry{path, std::move(key)});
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
    if (has_dot_dot(path)) return false;
    auto& list = granted();
    std::lock_guard lock(list.mutex);
    const std::string wanted = component_key(path);
    if (list.keys.contains(wanted)) return true;
    for (const auto& entry : list.entries) {
        if (lies_under(wanted, entry.key) && is_folder(entry.path)) return true;
    }
    return false;
}

void clear_granted_paths_for_tests() {
    auto& list = granted();
    std::lock_guard lock(list.mutex);
    list.entries.clear();
    list.keys.clear();
    list.raw_by_text.clear();
    list.raw_texts.clear();
}

}  // namespace brivo
