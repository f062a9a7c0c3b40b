// Building a window on demand through the pet's shell. A window that was just
// closed may still hold its label for a moment, so a build refused for that
// reason is tried again, 50 ms apart on the pet clock, 40 times at most; any
// other refusal, or the 41st, is returned as the shell's text. The ask, preview,
// chat and PDF windows are built this way.
#pragma once

#include "pet_state/pet_app.h"

#include <expected>
#include <string>

namespace brivo::pet {

inline constexpr int kLabelInUseRetries = 40;

std::expected<void, std::string> build_window_when_free(const PetApp& app, const shell::WindowBuild& build);

}  // namespace brivo::pet
