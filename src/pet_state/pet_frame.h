// The pet window's frame as the moves see it, and sizing that window.
//
// Units: pixels are doubled points (two per point, whatever the display's scale);
// the pet page draws on a 160 by 200 stage, and `ppu` tells how many pixels one
// stage unit covers. The frame is the unclipped stage: while the pet is cut off
// at a screen edge the window is narrower, and the frame adds the clips back.
#pragma once

#include "pet_state/pet_app.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace brivo::pet {

struct PetFrame {
    std::int32_t x = 0;       // window x minus the left clip
    std::int32_t y = 0;
    std::int32_t width = 1;   // window width plus both clips, at least 1
    std::uint32_t height = 0;
    double backing = 2.0;     // pixels per point
    double ppu = 2.0;         // pixels per stage unit
    bool operator==(const PetFrame&) const = default;
};

// None when the pet window does not exist or its geometry cannot be read.
std::optional<PetFrame> pet_frame(const PetApp& app);

// `v` fitted into [lo, hi]: lo when the range is empty or v lies below it.
std::int64_t fit(std::int64_t v, std::int64_t lo, std::int64_t hi);

// A window's outer size in pixels (each side x 2 / scale, rounded); none when a
// reading fails.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
std::optional<PixelSize> window_size_pixels(const PetApp& app, std::string_view label);
// A window's outer position in pixels, likewise.
std::optional<std::pair<std::int32_t, std::int32_t>> window_position_pixels(const PetApp& app,
                                                                            std::string_view label);

// Sizes the pet window for the pet-size scale (the 160 by 200 stage at `scale`, in
// whole points), keeping it centred on where it stood and its feet on the floor,
// inside the work area. False without a window, frame or monitor, or when the shell
// refuses the resize or the move.
bool size_pet_window(const PetApp& app, double scale);

// The pet scale of the `pet.size` setting: 0.6, 0.75 or 1.0.
double pet_scale(settings::PetSize size);

}  // namespace brivo::pet
