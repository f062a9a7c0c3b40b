// The bookkeeping of a change of place, and the two ways back to the floor that
// need no walk: at once (stop_motion) and by showing the whole pet where its
// unclipped stage stands (place_pet_window).
#include "common/log.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/moves.h"
#include "pet_state/pet_window.h"

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

constexpr auto kEdgeCooldown = 90s;
constexpr auto kWindowCooldown = 60s;

}  // namespace

void set_place(EngineState& engine, Place place, std::string_view reason) {
    const Place old = engine.pet().state->with([&](PetFields& f) { return std::exchange(f.place, place); });
    const Clock::time_point now = engine.now();
    if (old != place) {
        log_info(kMovesLog, "place {} ({}); chiamate alle API delle finestre nel posto precedente: {}",
                 debug_text(place), reason, engine.window_api_calls);
        engine.window_api_calls = 0;
        if (old.hidden()) engine.edge_cooldown_until = now + kEdgeCooldown;
        if (old.kind == Place::Kind::OnWindow) engine.window_cooldown_until = now + kWindowCooldown;
    }
    if (place.kind == Place::Kind::Ground) {
        engine.window_top.reset();
        engine.behind.side.reset();
        engine.peek_toggle = false;
    }
    engine.place_poll_at = now + 100ms;
    engine.visibility_check_at = now + 1s;
}

void stop_motion(EngineState& engine, std::string_view reason) {
    const PetApp& app = engine.pet();
    const auto [left, right, place] =
        app.state->with([](PetFields& f) { return std::tuple{f.clip_left, f.clip_right, f.place}; });
    if (place.kind == Place::Kind::Ground && left == 0 && right == 0) return;
    if (const auto frame = pet_frame(app)) {
        if (const auto work = work_area_of(app, *frame)) {
            const std::int64_t x = fit(frame->x, work->x, std::int64_t{work->x} + work->width - frame->width);
            const std::int64_t y = std::int64_t{work->y} + work->height - frame->height;
            apply_edge_clip(app,
                            ClipFrame{saturate_i32(x), saturate_i32(y), frame->width,
                                      static_cast<std::int32_t>(frame->height)},
                            0, 0, frame->ppu);
        }
    }
    set_place(engine, Place::ground(), reason);
}

void place_pet_window(const PetApp& app) {
    const auto [left, right] = app.state->with([](PetFields& f) { return std::pair{f.clip_left, f.clip_right}; });
    if (left == 0 && right == 0) return;
    const auto frame = pet_frame(app);
    if (!frame || !work_area_of(app, *frame)) return;
    apply_edge_clip(app, ClipFrame{frame->x, frame->y, frame->width, static_cast<std::int32_t>(frame->height)}, 0, 0,
                    frame->ppu);
}

}  // namespace brivo::pet
