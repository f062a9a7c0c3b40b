/*
 * Works out where the preview goes on the pet's screen, then opens it. The corner beside the pet
 * is found first; clear_spot then looks for room that avoids the pet, the card and the bubble, and
 * the first corner stands if there is none. Geometry is done in whole pixels, while corners are
 * handed on in points. Opening goes in the order build, show, focus, and an open card is asked to
 * make room in between.
 */
#include "tidy/preview_window.h"

#include "ask/ask.h"
#include "common/log.h"
#include "core/command_texts.h"
#include "pet_state/bubble.h"
#include "pet_state/clear_spot.h"
#include "pet_state/pet_shell.h"
#include "pet_state/window_builds.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brivo::tidy {
namespace {

constexpr double kPixelsPerPoint = 2;  // the pet code's pixels are doubled points

desktop::Rect page_in_pixels(std::pair<double, double> position) {
    const double s = kPixelsPerPoint;
    return {static_cast<std::int32_t>(std::lround(position.first * s)),
            static_cast<std::int32_t>(std::lround(position.second * s)),
            static_cast<std::uint32_t>(std::lround(kPreviewWidth * s)),
            static_cast<std::uint32_t>(std::lround(kPreviewHeight * s))};
}

}  // namespace

// With backing 2 the page is 1200 by 1040 pixels and the gap 16. In a work area of 2880 by 1800 at
// the origin, a pet at (2600, 1500), 200 by 200, would put the page's right edge at 4016, so x
// goes left to 1384; y is 660, and the result is (692, 330) points.
std::pair<double, double> preview_position_in(const pet::PetFrame& frame, const desktop::Rect& area) {
    const double s = frame.backing;
    const auto W = static_cast<std::int64_t>(std::lround(kPreviewWidth * s));
    const auto H = static_cast<std::int64_t>(std::lround(kPreviewHeight * s));
    const auto m = static_cast<std::int64_t>(std::lround(8 * s));
    const std::int64_t wx = area.x, wy = area.y, ww = area.width, wh = area.height;
    std::int64_t x = frame.x + frame.width + m;
    if (x + W > wx + ww) x = frame.x - m - W;
    std::int64_t y = frame.y + static_cast<std::int64_t>(frame.height) - H;
    // The lower bound is applied last, so in an area smaller than the page the left and top edges
    // stay inside and the overflow goes right and down.
    x = std::max(wx, std::min(x, wx + ww - W));
    y = std::max(wy, std::min(y, wy + wh - H));
    return {static_cast<double>(x) / s, static_cast<double>(y) / s};
}

std::pair<double, double> preview_position_clear_of(const pet::PetFrame& frame, const desktop::Rect& area,
                                                    const std::optional<desktop::Rect>& card,
                                                    const std::optional<desktop::Rect>& bubble) {
    const auto beside = preview_position_in(frame, area);
    const double s = frame.backing;
    const desktop::Rect page{static_cast<std::int32_t>(std::lround(beside.first * s)),
                             static_cast<std::int32_t>(std::lround(beside.second * s)),
                             static_cast<std::uint32_t>(std::lround(kPreviewWidth * s)),
                             static_cast<std::uint32_t>(std::lround(kPreviewHeight * s))};
    // What the page's room must not meet, most important first: the pet cannot move
    // aside, the card and the bubble can.
    const auto room_clear = [](const desktop::Rect& r) {
        // The obstacles are grown, not the page, so the spot found is the page's own corner and
        // needs no margin taken off.
        return pet::grown(r, pet::kClearMargin, pet::kClearMargin + pet::kTitleAllowance);
    };
    std::vector<desktop::Rect> keep_clear{room_clear(pet::pet_rect(frame))};
    if (card) keep_clear.push_back(room_clear(*card));
    if (bubble) keep_clear.push_back(room_clear(*bubble));
    const auto spot = pet::clear_spot(page, area, keep_clear);
    if (!spot) return beside;
    return {static_cast<double>(spot->x) / s, static_cast<double>(spot->y) / s};
}

std::optional<std::pair<double, double>> preview_position(const pet::PetApp& app) {
    const auto frame = pet::pet_frame(app);
    std::optional<desktop::Rect> area;
    if (frame && app.platform)
        area = app.platform->nearest_screen(frame->x + frame->width / 2,
                                            frame->y + static_cast<std::int32_t>(frame->height / 2));
    // An empty area stands for a missing frame, platform or screen alike; past this check the
    // frame is known to be set.
    if (!area) {
        log_warn("brivo_lib::pet_state", "posizione della ketta non disponibile: anteprima al centro");
        return std::nullopt;
    }
    // This is the place the bubble takes over the pet, worked out from its window's size; without
    // a size it is left out.
    std::optional<desktop::Rect> bubble;
    if (const auto size = pet::window_size_pixels(app, pet::kBubbleWindow))
        bubble = pet::bubble_over_pet(*frame, *size, area);
    return preview_position_clear_of(*frame, *area, pet::window_rect_pixels(app, pet::kAskWindow), bubble);
}

std::expected<void, std::string> open_preview_window(const pet::PetApp& app,
                                                     std::optional<std::pair<double, double>> position) {
    shell::WindowBuild build;
    build.label = std::string(pet::kPreviewWindow);
    build.page = "preview.html";
    build.title = "Brivo";
    build.width = kPreviewWidth;
    build.height = kPreviewHeight;
    build.position = position;
    if (auto built = pet::build_window_when_free(app, build); !built) return built;
    if (auto shown = app.shell->show(pet::kPreviewWindow); !shown) return std::unexpected(shown.error());
    // An open card the preview could not avoid moves aside (its place is the one
    // planned: the window system may not have placed the preview yet).
    if (position) ask::keep_ask_card_clear_of(app, pet::preview_room_of(page_in_pixels(*position)));
    // The window is already showing here, so a failed focus is only logged, while a failed build
    // or show is returned as the error.
    if (auto focused = app.shell->focus(pet::kPreviewWindow); !focused)
        log_warn(core::kCommandsLog, "focus anteprima: {}", focused.error());
    return {};
}

}  // namespace brivo::tidy
