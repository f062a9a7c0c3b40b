// The demo folder: "Brivo-demo" in the user's temporary folder, or "demo" in the
// portable data folder. It carries the marker "Brivo.demo" and its own instance
// lock, and its "data" folder is emptied at every demo start, so each demo run
// begins from nothing. A folder that is not the demo's (no marker, not empty) is
// refused and left untouched.
#pragma once

#include "common/text.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivo::app {

inline constexpr const char* DEMO_MARKER = "Brivo.demo";
inline constexpr std::string_view DEMO_MARKER_TEXT = "Brivo demo\n";
inline constexpr const char* DEMO_FOLDER_NAME = "Brivo-demo";

inline constexpr TextPair DEMO_ALREADY_OPEN{"La modalità demo è già aperta.", "Demo mode is already open."};

// "La modalità demo non può usare {}: {}" with the folder and the error text.
std::string demo_refusal_text(const std::filesystem::path& folder, std::string_view error);

// Prepares `demo_folder` and answers its emptied "data" folder, or the message that
// ends start-up. `uid` is the user the folder must belong to.
std::expected<std::filesystem::path, std::string> prepare_demo_folder(const std::filesystem::path& demo_folder,
                                                                      uid_t uid);

}  // namespace brivo::app
