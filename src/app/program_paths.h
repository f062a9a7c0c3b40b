// Where the program itself and its per-user data live on Linux: the running
// executable (from /proc/self/exe), the per-user data folder ($XDG_DATA_HOME/brivo,
// else ~/.local/share/brivo) and the resources folder beside the executable.
#pragma once

#include "common/error.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace brivo::app {

inline constexpr std::string_view APP_FOLDER_NAME = "brivo";

IoResult<std::filesystem::path> current_executable();

// XDG_DATA_HOME when absolute (the XDG rule ignores a relative one), else HOME
// joined with ".local/share", each joined with "brivo"; none when neither is usable.
std::optional<std::filesystem::path> user_data_folder(std::optional<std::string_view> xdg_data_home,
                                                      std::optional<std::string_view> home);
std::optional<std::filesystem::path> user_data_folder();

// "resources" beside the executable, when it is a folder.
std::optional<std::filesystem::path> resources_folder_for(const std::filesystem::path& executable_folder);

}  // namespace brivo::app
