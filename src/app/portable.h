// Portable mode: a regular file "Brivo.portable" in the program's own folder (next
// to the `brivo` executable) keeps every file of the program in "data" beside it.
// The data folder must be writable (a probe file proves it) and is locked, so only
// one copy runs per portable folder.
#pragma once

#include "common/text.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brivo::app {

inline constexpr const char* PORTABLE_MARKER = "Brivo.portable";
inline constexpr const char* WRITE_PROBE_NAME = ".brivo-prova-scrittura";

inline constexpr TextPair ALREADY_OPEN_HERE{
    "Brivo è già aperta da questa cartella: cerca la ketta sullo schermo o la sua icona tra quelle di sistema.",
    "Brivo is already open from this folder: look for the kessa on the screen or for its icon in the system tray."};

// The executable's folder when "Brivo.portable" there is a regular file (links
// followed); none otherwise, also when checking fails.
std::optional<std::filesystem::path> portable_root_for(const std::filesystem::path& executable);

// This process's portable root (from /proc/self/exe).
std::optional<std::filesystem::path> portable_root();

struct PortableData {
    std::filesystem::path data_folder;  // "data" in the root
    bool already_open = false;          // another process holds the folder's lock
    std::optional<std::string> warning; // the lock could not be taken for another reason
};

// Creates "data" (with parents), writes and deletes the probe, takes the lock.
// Fails with the write message, in the current interface language.
std::expected<PortableData, std::string> prepare_portable_data_folder(const std::filesystem::path& root);

}  // namespace brivo::app
