/*
 * Works out paths from the process link, the environment and the executable's folder, and creates
 * none of them. The overload without arguments just reads the two variables and passes them on, so
 * the rule can be tried with other values.
 */
#include "app/program_paths.h"

#include <cstdlib>
#include <system_error>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

// An unset variable gives none, an empty one an empty view. The view points into the environment,
// so use it before that changes.
std::optional<std::string_view> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

}  // namespace

IoResult<fs::path> current_executable() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(IoError::from_errno(error.value()));
    return path;
}

std::optional<fs::path> user_data_folder(std::optional<std::string_view> xdg_data_home,
                                         std::optional<std::string_view> home) {
    // An empty value fails this test like a relative one: XDG_DATA_HOME=data with HOME=/home/u
    // gives /home/u/.local/share/brivo.
    if (xdg_data_home && xdg_data_home->starts_with('/')) return fs::path(*xdg_data_home) / APP_FOLDER_NAME;
    if (home && home->starts_with('/')) return fs::path(*home) / ".local" / "share" / APP_FOLDER_NAME;
    return std::nullopt;
}

std::optional<fs::path> user_data_folder() {
    return user_data_folder(env_value("XDG_DATA_HOME"), env_value("HOME"));
}

fs::path installed_library_folder(const fs::path& executable_folder) {
    return executable_folder.parent_path() / "lib" / APP_FOLDER_NAME;
}

std::optional<fs::path> resources_folder_for(const fs::path& executable_folder) {
    for (fs::path folder : {executable_folder / "resources", installed_library_folder(executable_folder)}) {
        std::error_code error;
        // A folder that can't be checked counts as absent, and the search moves on.
        if (fs::is_directory(folder, error)) return folder;
    }
    return std::nullopt;
}

}  // namespace brivo::app
