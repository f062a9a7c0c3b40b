// The preview window of a prepared batch: placed beside the pet (to its right,
// else to its left, bottom edges aligned, kept inside the work area), built
// through the window-building seam (a label still held by a closing preview is
// retried every 50 ms for 2 s), shown and focused.
#pragma once

#include "desktop/records.h"
#include "pet_state/pet_app.h"
#include "pet_state/pet_frame.h"

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace brivo::tidy {

inline constexpr double kPreviewWidth = 600;   // points
inline constexpr double kPreviewHeight = 520;  // points

// The top-left corner in points for a pet frame and its screen's work area (both pixels).
std::pair<double, double> preview_position_in(const pet::PetFrame& frame, const desktop::Rect& work_area);

// None (with a warning) when the pet's frame or its screen is unknown.
std::optional<std::pair<double, double>> preview_position(const pet::PetApp& app);

// Builds, shows and focuses the window "preview"; the error is the shell's text.
std::expected<void, std::string> open_preview_window(const pet::PetApp& app,
                                                     std::optional<std::pair<double, double>> position);

}  // namespace brivo::tidy
