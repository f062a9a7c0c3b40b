// Programs the tests start and wait on: the stand-in servers, helpers to kill.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brivo::testing {

// Starts a program with its standard error on the null device; -1 on failure.
pid_t spawn_quietly(std::vector<std::string> args);
// The number a started program writes to `path` (a port, a pid), once it is there; 0 after 5 s.
long wait_for_number_file(const std::filesystem::path& path);

}  // namespace brivo::testing
