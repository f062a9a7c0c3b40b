/*
 * Describes a child's environment as changes laid over the inherited one, and keeps a
 * mutex-guarded, process-wide list of variables the program set for itself. prepare_sidecar reads
 * the library path through effective_env, so a change already in the command wins over the real
 * environment.
 */
#include "desktop/process_command.h"

#include "ocr/environment.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace brivo::desktop {
namespace {

std::mutex names_mutex;
std::vector<std::string>& noted_names() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

std::optional<std::string> effective_env(const ProcessCommand& command, const std::string& name) {
    // An entry holding none is returned as it is, so a variable marked for removal does not fall
    // back to its inherited value.
    if (auto change = command.env.find(name); change != command.env.end()) return change->second;
    if (const char* inherited = std::getenv(name.c_str())) return std::string(inherited);
    return std::nullopt;
}

void prepare_sidecar(ProcessCommand& command, const std::filesystem::path& folder) {
    command.working_dir = folder;
    std::string value = folder.string();
    // A ":" inside the folder would split it into two search entries: leave the
    // inherited path alone then.
    if (value.find(':') != std::string::npos) return;
    const std::string inherited = effective_env(command, "LD_LIBRARY_PATH").value_or("");
    std::size_t start = 0;
    while (start <= inherited.size()) {
        std::size_t end = inherited.find(':', start);
        if (end == std::string::npos) end = inherited.size();
        // With folder "/m" and inherited "/a::/b:", the empty middle and last entries are skipped
        // and the value becomes "/m:/a:/b".
        if (end > start) value += ":" + inherited.substr(start, end - start);
        start = end + 1;
    }
    command.env["LD_LIBRARY_PATH"] = value;
}

void note_program_environment(std::string_view name) {
    std::lock_guard lock(names_mutex);
    auto& names = noted_names();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

std::vector<std::string> program_environment_names() {
    std::vector<std::string> names;
    {
        std::lock_guard lock(names_mutex);
        // Copied under the lock, so the caller's list stays valid while other threads add names.
        names = noted_names();
    }
    if (ocr::ocr_thread_limit_set_by_program() &&
        std::find(names.begin(), names.end(), "OMP_THREAD_LIMIT") == names.end())
        names.emplace_back("OMP_THREAD_LIMIT");
    return names;
}

}  // namespace brivo::desktop
