// Where the program itself and its per-user data live on Linux: the running
// executable (from /proc/self/exe), the per-user data folder ($XDG_DATA_HOME/brivo,
// else ~/.local/share/brivo) and the program's own files.
//
// The program's own files are found from the executable's folder, never from a
// path compiled in, so a build tree, a portable copy and an installed prefix all
// work wherever they were moved. Beside the executable first: "resources" (the
// build tree, a portable copy). Then the installed layout of `cmake --install`:
// P/bin/brivo with its resources and the PDF engine together in P/lib/brivo, as
// build/resources holds them. Not P/share/brivo: installed for one user, P is
// ~/.local, and ~/.local/share/brivo is that user's data folder.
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

// P/lib/brivo for an executable folder P/bin.
std::filesystem::path installed_library_folder(const std::filesystem::path& executable_folder);

// "resources" beside the executable, else the installed library folder: the
// first that is a folder.
std::optional<std::filesystem::path> resources_folder_for(const std::filesystem::path& executable_folder);

}  // namespace brivo::app
