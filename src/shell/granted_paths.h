// GrantedPaths: the process-wide list of paths the user handed over since the
// program started (dropped onto a window, picked in a dialog, or made by the PDF
// tools). Commands that read user files accept only these paths and what lies below
// a granted folder. At most 20000 entries, the oldest going first; never on disk.
//
// Paths compare by their components: "/a//b", "/a/b/" and "/a/./b" all equal "/a/b";
// every other piece ("..", case) compares byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivo::shell {

inline constexpr std::size_t kGrantedPathsLimit = 20000;

// Appends each path not already granted (a repeat keeps its first position), then
// drops the oldest entries beyond the limit.
void grant_paths(const std::vector<std::string>& paths);

// grant_paths for the paths of one drop, also remembering, for each path whose
// bytes are not valid UTF-8, the text the page is handed for it (invalid bytes
// shown as U+FFFD), so that the page's text can be taken back to the real file.
void grant_dropped_paths(const std::vector<std::string>& paths);

// The real path behind a text the shell handed a page for a dropped path; any
// other text unchanged.
std::string dropped_path_bytes(const std::string& text);

// A path with a ".." component or a NUL byte is never granted (it could climb out
// of a granted folder). Otherwise true when an entry equals `path`, or when an
// entry is a prefix of it by whole components, is right now an existing folder
// (symbolic links followed) with the same real path it had when granted, and the
// path's own real path (links resolved; a missing path through its deepest
// existing folder; a dangling link refused) lies inside that real path.
bool is_path_granted(const std::string& path);

// The path's components joined by "/" (empty and "." pieces left out): two paths
// are equal by their components exactly when their keys are.
std::string path_component_key(std::string_view path);

// Tests only: forget every grant.
void clear_granted_paths_for_tests();

}  // namespace brivo::shell
