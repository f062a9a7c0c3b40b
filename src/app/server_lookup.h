// Which llama-server the program starts, chosen once at set-up, in this order:
//  1. beside the program (the build tree, a portable copy, a server build the user
//     put there);
//  2. in the installed library folder, P/lib/brivo, where a package of Brivo ships
//     one with its libraries;
//  3. on the PATH: a llama.cpp installed by the system's package manager or by
//     the user.
// A portable copy does not search the PATH: it runs only a server it carries, and
// leaves the host's programs alone as it leaves the host's GPU alone.
// A candidate counts when it is a regular file (links followed) the program may
// execute. Only absolute PATH entries are searched: an empty or relative entry
// names the current folder, and a server is never run from wherever the program
// happened to be started. The path is kept as found, not resolved: the server's
// process name is the last component of the path it was started by, and the
// orphan clean-up and the watchdog recognise it by that name.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brivo::app {

inline constexpr std::string_view kServerFileName = "llama-server";

// The server to start; when none is found, the one beside the program (whose
// start then fails with "… non trovato"), with an info line saying where it looked.
std::filesystem::path find_server_executable(const std::filesystem::path& executable_folder, bool portable,
                                             std::optional<std::string_view> search_path);
// The same with this process's PATH.
std::filesystem::path find_server_executable(const std::filesystem::path& executable_folder, bool portable);

}  // namespace brivo::app
