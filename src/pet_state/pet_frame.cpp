/*
 * Converts the shell's window geometry into the pixel units the moves use, and resizes the pet
 * window in those units. Readings are scaled by 2 / scale, then the clips held in the shared state
 * are added back to give the full stage. Resizing starts from that full frame: it picks the screen
 * under its centre, resizes first and moves the window afterwards, so that centre and feet stay in
 * place where the work area allows.
 */
#include "pet_state/pet_frame.h"

#include "common/log.h"
#include "desktop/coordinates.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/pet_window.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace brivo::pet {
namespace {

constexpr const char* kLog = "brivo_lib::pet_state";

// A scale of 2 gives 1 and a scale of 1 gives 2; the lower bound keeps a zero scale from dividing
// by zero.
double pixels_per_device_pixel(double scale) { return 2.0 / std::max(scale, 0.1); }

// Pixels per stage unit for a window `height` pixels high: the stage's 200 units
// at its scale, rounded to hundredths and kept within 0.3..1.5.
double ppu_for_height(std::uint32_t height) {
    // A window 300 pixels high gives 0.75, so 1.5 pixels per stage unit; one 900 high is held at
    // 1.5, so 3.
    double s = static_cast<double>(height) / 400.0;
    if (!std::isfinite(s)) return 2.0;
    s = std::clamp(std::round(100.0 * s) / 100.0, 0.3, 1.5);
    return 2.0 * s;
}

}  // namespace

std::int64_t fit(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    // The lower bound wins when the range is empty, so a window larger than the work area lines up
    // with its left or top edge.
    if (hi < lo || v < lo) return lo;
    return std::min(v, hi);
}

std::optional<PixelSize> window_size_pixels(const PetApp& app, std::string_view label) {
    const auto size = app.shell->outer_size(label);
    const auto scale = app.shell->scale_factor(label);
    if (!size || !scale) return std::nullopt;
    const double k = pixels_per_device_pixel(*scale);
    auto side = [k](double device) {
        return static_cast<std::uint32_t>(std::max(desktop::round_to_i32(k * device), 0));
    };
    return PixelSize{side(size->width), side(size->height)};
}

std::optional<std::pair<std::int32_t, std::int32_t>> window_position_pixels(const PetApp& app,
                                                                            std::string_view label) {
    const auto position = app.shell->outer_position(label);
    const auto scale = app.shell->scale_factor(label);
    if (!position || !scale) return std::nullopt;
    const double k = pixels_per_device_pixel(*scale);
    return std::pair{desktop::round_to_i32(k * position->x), desktop::round_to_i32(k * position->y)};
}

std::optional<PetFrame> pet_frame(const PetApp& app) {
    if (!app.shell->window_exists(kPetWindow)) return std::nullopt;
    const auto position = app.shell->outer_position(kPetWindow);
    const auto size = app.shell->outer_size(kPetWindow);
    const auto scale = app.shell->scale_factor(kPetWindow);
    if (!position || !size || !scale) return std::nullopt;

    const double k = pixels_per_device_pixel(*scale);
    const std::int32_t x = desktop::round_to_i32(k * position->x);
    const std::int32_t y = desktop::round_to_i32(k * position->y);
    // Both edges are rounded and then subtracted, so the width agrees with the rounded edges. At
    // scale 1.5, x = 1 and width 1 give edges 1 and 3, width 2; rounding the width alone would
    // give 1.
    const std::int64_t right = desktop::round_to_i32(k * (position->x + size->width));
    const std::int64_t bottom = desktop::round_to_i32(k * (position->y + size->height));
    const std::int64_t width = std::max<std::int64_t>(right - x, 0);
    const auto height = static_cast<std::uint32_t>(std::max<std::int64_t>(bottom - y, 0));

    const double ppu = ppu_for_height(height);
    const auto [left_clip, right_clip, clipped_width] =
        app.state->with([](PetFields& f) { return std::tuple{f.clip_left, f.clip_right, f.clipped_width}; });
    // The clips are stored in stage units and must become pixels before they join the window's
    // numbers.
    const std::int64_t a = desktop::round_to_i32(ppu * left_clip);
    const std::int64_t b = desktop::round_to_i32(ppu * right_clip);
    // The shell sizes windows in whole points: a cut window may be half a point
    // narrower than asked, and the whole stage is the width the clip was cut from.
    const bool clipped = left_clip != 0 || right_clip != 0;
    // A left clip of 40 units at 1.5 is 60 pixels: a window at x = 0 has its stage at x = -60, and
    // the width stored with the clip is preferred to the sum.
    const std::int64_t whole = clipped && clipped_width > 0 ? clipped_width : width + a + b;

    PetFrame frame;
    frame.x = saturate_i32(x - a);
    frame.y = y;
    frame.width = saturate_i32(std::max<std::int64_t>(whole, 1));
    frame.height = height;
    frame.ppu = ppu;
    return frame;
}

double pet_scale(settings::PetSize size) {
    switch (size) {
        case settings::PetSize::Small: return 0.6;
        case settings::PetSize::Normal: return 0.75;
        case settings::PetSize::Large: return 1.0;
    }
    return 0.75;
}

bool size_pet_window(const PetApp& app, double scale) {
    const auto frame = pet_frame(app);
    if (!frame) return false;
    const auto work = app.platform->nearest_screen(saturate_i32(std::int64_t{frame->x} + frame->width / 2),
                                                   saturate_i32(std::int64_t{frame->y} + frame->height / 2));
    if (!work) return false;

    // Rounded in points and then doubled, so the sides are even pixel counts: scale 0.75 gives 240
    // by 300.
    const std::int64_t w = 2 * static_cast<std::int64_t>(std::round(160.0 * scale));
    const std::int64_t h = 2 * static_cast<std::int64_t>(std::round(200.0 * scale));
    // Already the right size: success without a move, even if the pet stands outside the work
    // area.
    if (w == frame->width && h == std::int64_t{frame->height}) return true;

    // The shell takes points, hence the halving. If it refuses, the position is left alone.
    if (auto resized = app.shell->resize(kPetWindow, static_cast<double>(w) / 2.0, static_cast<double>(h) / 2.0);
        !resized) {
        log_warn(kLog, "dimensione della ketta: {}", resized.error());
        return false;
    }
    // Uses the frame read before the resize. From x = 100 and width 240 to width 192 the new x is
    // 100 + 120 - 96 = 124, the same centre.
    const std::int64_t x = fit(std::int64_t{frame->x} + frame->width / 2 - w / 2, work->x,
                               std::int64_t{work->x} + work->width - w);
    // Keeps the bottom edge: y = 500 with height 300 becomes y = 560 with height 240, both ending
    // at 800.
    const std::int64_t y = fit(std::int64_t{frame->y} + frame->height - h, work->y,
                               std::int64_t{work->y} + work->height - h);
    log_info(kLog, "ketta: dimensione {} ({}x{} px)", scale, w, h);
    return set_pet_window_pos(app, kPetWindow, saturate_i32(x), saturate_i32(y));
}

}  // namespace brivo::pet
