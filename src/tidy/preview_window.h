// The preview window of a prepared batch: placed beside the pet (to its right,
// else to its left, bottom edges aligned, kept inside the work area) where the
// pet's card and bubble are not, built through the window-building seam (a label
// still held by a closing preview is retried every 50 ms for 2 s), shown and
// focused; an open card it could not avoid moves aside.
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

// The same corner, or the nearest one where the preview, its title bar included,
// meets neither the pet, nor the open ask card, nor the bubble's spot over the pet
// (pixels). What cannot be avoided is given up in that order from the last: the
// bubble and the card then move aside (they keep clear of an open preview).
std::pair<double, double> preview_position_clear_of(const pet::PetFrame& frame, const desktop::Rect& work_area,
                                                    const std::optional<desktop::Rect>& card,
                                                    const std::optional<desktop::Rect>& bubble);

// None (with a warning) when the pet's frame or its screen is unknown.
std::optional<std::pair<double, double>> preview_position(const pet::PetApp& app);

// Builds, shows and focuses the window "preview"; the error is the shell's text.
std::expected<void, std::string> open_preview_window(const pet::PetApp& app,
                                                     std::optional<std::pair<double, double>> position);

}  // namespace brivo::tidy
