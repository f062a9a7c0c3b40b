#include "ocr/environment.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace brivo::ocr {

namespace {

constexpr const char* kLimit = "OMP_THREAD_LIMIT";
// Tells the re-executed process that the limit is ours, not the user's.
constexpr const char* kMarker = "BRIVO_SET_OMP_THREAD_LIMIT";

bool set_by_program = false;

// The program's own file by its real name: the kernel names the process after
// the file it executes, and "/proc/self/exe" would make that "exe" (what ps,
// top and pkill show). A file replaced since the start has no usable name left.
std::string own_executable() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "/proc/self/exe";
    path.resize(static_cast<std::size_t>(length));
    if (path.ends_with(" (deleted)")) return "/proc/self/exe";
    return path;
}

}  // namespace

void prepare_ocr_environment(char** argv) {
    const char* marker = std::getenv(kMarker);
    if (marker != nullptr && std::strcmp(marker, "1") == 0) {
        ::unsetenv(kMarker);
        set_by_program = true;
        return;
    }
    if (std::getenv(kLimit) != nullptr) {
        return;  // the user's own value stands
    }
    ::setenv(kLimit, "1", 1);
    ::setenv(kMarker, "1", 1);
    set_by_program = true;
    if (argv != nullptr && argv[0] != nullptr) {
        ::execv(own_executable().c_str(), argv);
    }
    // The re-execution failed: the variable is set for our children, but this
    // process's OpenMP may already have read its environment. Recognition still
    // works, only on more threads.
    ::unsetenv(kMarker);
}

bool ocr_thread_limit_set_by_program() { return set_by_program; }

}  // namespace brivo::ocr
