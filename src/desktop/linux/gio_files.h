// Opening, revealing and trashing through GIO and the session bus. Programs are
// started by GIO from their desktop entries with an argument list, never through
// a shell, and without the variables the program set for itself.
#pragma once

#include "common/error.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivo::desktop {

// The "file://" address of a local path, escaped as GIO escapes it.
std::string file_uri(const std::filesystem::path& path);
// The default application for the address (a URI).
IoResult<void> open_uri(std::string_view uri);
// The default application for a file or folder.
IoResult<void> open_local_path(const std::filesystem::path& path);
// The file manager's org.freedesktop.FileManager1.ShowItems with the file
// selected; else its folder opened with the default application.
IoResult<void> reveal_local_path(const std::filesystem::path& path);
// GIO's Trash (the freedesktop.org trash: files/ and info/ under the trash folder).
IoResult<void> trash_path(const std::filesystem::path& path);

}  // namespace brivo::desktop
