// The pet window `kessa`: showing and hiding it (told to the page with
// "kessa://visible"), seating the pet at its first place, moving a window, and
// cutting the pet off at a screen edge ("kessa://clip").
//
// Positions are pixels (doubled points); the shell receives them halved, as points.
// Clips are stage units; at least 24 units of the pet always stay visible, and the
// left clip has priority over the right one.
#pragma once

#include "pet_state/pet_app.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace brivo::pet {

// Shows (true) or hides the pet window, records `window_visible` when the shell
// accepted, and sends "kessa://visible" either way.
void show_pet_window(const PetApp& app, bool visible);

// Hides the pet and closes its bubble (any pending bubble timer no longer applies).
void hide_pet_window(const PetApp& app);

// Puts the pet on the bottom of the work area of the screen at the origin (else the
// first screen), three quarters of the way across.
void seat_pet_at_start(const PetApp& app);

// Moves the window `label` to (x, y) pixels; false when the shell refused.
bool set_pet_window_pos(const PetApp& app, std::string_view label, std::int32_t x, std::int32_t y);

// The clip in stage units (left, right) of a window `width` pixels wide at `x`
// that meets a screen edge at `edge_x`.
std::pair<double, double> edge_clip(std::int32_t x, std::int32_t width, std::int32_t edge_x, bool side_is_left,
                                    double ppu);

// The unclipped frame a clip applies to, in pixels.
struct ClipFrame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Cuts the window to the wanted clip (kept within the 24-unit rule), moves it, and
// when the clip changed stores it and sends "kessa://clip". An unchanged clip only
// moves. Returns the move's result; false when the shell refused the resize.
bool apply_edge_clip(const PetApp& app, const ClipFrame& frame, double wanted_left, double wanted_right,
                     double ppu);

// {"left": number, "right": number}.
std::string clip_payload(double left, double right);

}  // namespace brivo::pet
