/*
 * Drives the pet window through the shell and records a new visibility or clip only once the shell
 * has accepted it. Clipping takes two steps: `edge_clip` works out how much of the pet lies beyond
 * an edge, and `apply_edge_clip` limits that, resizes and moves the window, then stores and
 * announces the result. Shell calls and events run outside the state lock.
 */
#include "pet_state/pet_window.h"

#include "common/log.h"
#include "desktop/coordinates.h"
#include "pet_state/bubble.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_frame.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace brivo::pet {
namespace {

constexpr const char* kLog = "brivo_lib::pet_state";
constexpr double kVisibleUnits = 24;  // stage units that always stay on screen

std::string visible_payload(bool visible) {
    nlohmann::ordered_json payload;
    payload["visible"] = visible;
    return payload.dump();
}

}  // namespace

void show_pet_window(const PetApp& app, bool visible) {
    auto done = visible ? app.shell->show(kPetWindow) : app.shell->hide(kPetWindow);
    if (!done) {
        log_warn(kLog, "{} ketta: {}", visible ? "show" : "hide", done.error());
    } else {
        // After a refusal the flag keeps its former value, although the page is still told what
        // was asked for.
        app.state->with([visible](PetFields& f) { f.window_visible = visible; });
    }
    emit_pet_event(app, kVisibleEvent, visible_payload(visible));
}

void hide_pet_window(const PetApp& app) {
    show_pet_window(app, false);
    // The token is advanced and its new value passed on: timers holding the old one become stale,
    // while this call still matches and hides the bubble.
    const std::uint64_t token = app.state->with([](PetFields& f) { return ++f.bubble_token; });
    hide_bubble_if_current(app, token);
}

void seat_pet_at_start(const PetApp& app) {
    const auto screens = app.platform->list_screens();
    const auto size = window_size_pixels(app, kPetWindow);
    if (screens.empty() || !size) {
        log_warn(kLog, "area di lavoro non disponibile: la ketta resta dove l'ha messa il sistema");
        return;
    }
    const auto at_origin =
        std::find_if(screens.begin(), screens.end(), [](const auto& s) { return s.frame.x == 0 && s.frame.y == 0; });
    const desktop::Rect work = (at_origin != screens.end() ? *at_origin : screens.front()).work_area;

    const std::int64_t ax = work.x;
    const std::int64_t ww = size->width;
    // The window's centre goes to the three-quarter mark: a work area 1920 wide from 0 and a
    // window 200 wide give 1440 - 100 = 1340.
    std::int64_t x = ax + (3 * std::int64_t{work.width}) / 4 - ww / 2;
    const std::int64_t right = saturate_i32(ax + work.width - ww);
    // Keeps the window inside the work area; one wider than the area makes `right` smaller than
    // `ax` and starts at the left edge.
    x = (x < ax || right < ax) ? ax : std::min(x, right);
    const std::int32_t y = saturate_i32(std::int64_t{work.y} + work.height - size->height);

    log_info(kLog, "ketta in ({}, {}), {}x{} px, area di lavoro {}", x, y, size->width, size->height,
             desktop::debug_text(work));
    set_pet_window_pos(app, kPetWindow, saturate_i32(x), y);
}

bool set_pet_window_pos(const PetApp& app, std::string_view label, std::int32_t x, std::int32_t y) {
    if (auto moved = app.shell->move(label, x / 2.0, y / 2.0); !moved) {
        log_warn(kLog, "set_position di {}: {}", label, moved.error());
        return false;
    }
    return true;
}

std::pair<double, double> edge_clip(std::int32_t x, std::int32_t width, std::int32_t edge_x, bool side_is_left,
                                    double ppu) {
    const double s = std::max(ppu, 0.1);
    const double w = width;
    // With `ppu` 2, a window 200 wide at x = -60 and a left edge at 0, the overhang is 60 pixels,
    // or 30 units. At x = -180 it would be 90 units, cut to 76 so that 24 of the 100 remain.
    const double overhang = side_is_left ? static_cast<double>(edge_x) - x : static_cast<double>(x) + w - edge_x;
    const double hidden = std::clamp(overhang, 0.0, std::max(w, 0.0));
    const double clip = std::min(hidden / s, std::max(w / s - kVisibleUnits, 0.0));
    return side_is_left ? std::pair{clip, 0.0} : std::pair{0.0, clip};
}

bool apply_edge_clip(const PetApp& app, const ClipFrame& frame, double wanted_left, double wanted_right,
                     double ppu) {
    const double s = std::max(ppu, 0.1);
    const double limit = std::max(frame.width / s - kVisibleUnits, 0.0);
    const double left = std::min(std::max(wanted_left, 0.0), limit);
    // The right clip gets only what the left one leaves: with a limit of 76, wanted clips of 50
    // and 40 become 50 and 26.
    const double right = std::min(std::max(wanted_right, 0.0), limit - left);
    const std::int64_t c = desktop::round_to_i32(s * left);
    const std::int64_t d = desktop::round_to_i32(s * right);
    const std::int64_t new_width = std::max<std::int64_t>(frame.width - c - d, 1);
    // Cutting the left side moves the window right by the same amount, so the part still showing
    // stays where it was on screen.
    const std::int32_t moved_x = saturate_i32(frame.x + c);

    const bool unchanged =
        app.state->with([&](PetFields& f) { return f.clip_left == left && f.clip_right == right; });
    // The stored clip changes only after an accepted resize, so a refused one is tried again on
    // the next call instead of being taken for unchanged.
    if (unchanged) return set_pet_window_pos(app, kPetWindow, moved_x, frame.y);

    if (auto resized = app.shell->resize(kPetWindow, static_cast<double>(new_width) / 2.0, frame.height / 2.0);
        !resized) {
        log_warn(kLog, "ritaglio della ketta: {}", resized.error());
        return false;
    }
    const bool moved = set_pet_window_pos(app, kPetWindow, moved_x, frame.y);
    // Stored even when the move failed, because the window already has its new size.
    app.state->with([&](PetFields& f) {
        f.clip_left = left;
        f.clip_right = right;
        f.clipped_width = frame.width;
    });
    log_debug(kLog, "ritaglio {}/{}", left, right);
    emit_pet_event(app, kClipEvent, clip_payload(left, right));
    return moved;
}

std::string clip_payload(double left, double right) {
    nlohmann::ordered_json payload;
    payload["left"] = left;
    payload["right"] = right;
    return payload.dump();
}

}  // namespace brivo::pet
