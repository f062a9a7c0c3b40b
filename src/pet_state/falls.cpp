// Letting go of the pet: set down near the floor, else a fall under gravity that
// bounces off the sides of the monitor (55 % of the horizontal speed kept) until
// the pet lands. A release of 1400 stage units per second or more is a throw: the
// pet lands, loses 20 of mood and sulks at the engine's next decision.
//
// The fall is integrated with the real time between frames, so its path does not
// depend on the refresh rate; the log line tells how well the display kept up.
#include "common/log.h"
#include "desktop/coordinates.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/moves.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/pet_window.h"
#include "pet_state/vitals.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

constexpr double kSpeedCap = 3000;        // stage units per second
constexpr double kThrowSpeed = 1400;      // stage units per second
constexpr double kSetDownDistance = 2;    // stage units
constexpr double kGravity = 2600;         // stage units per second²
constexpr double kFacingSpeed = 30;       // stage units per second
constexpr double kRestitution = 0.55;
constexpr auto kLongestFall = 10s;
// A frame step of this length or longer is counted as late in the statistics.
constexpr double kLateFrame = 0.025;      // seconds
constexpr std::uint64_t kSetDownHoldMs = 3000;
constexpr double kThrowMoodLoss = 20;

// What a fall leaves behind for release_pet: the last position in pixels, whether the floor was
// reached, a drag that cut it short, and the frame figures for the log.
struct Fall {
    double x = 0;
    double y = 0;
    bool landed = false;
    std::optional<EngineMsg> message;  // a new drag during the fall
    std::optional<Clock::time_point> first_frame_at;
    std::uint32_t link_frames = 0;
    FrameStats stats;
};

// The falling steps, until the pet lands, a drag begins, a move is refused or 10 s pass.
Fall run_fall(EngineState& engine, const PetFrame& frame, const desktop::Rect& work, double vx, double vy) {
    const PetApp& app = engine.pet();
    // The y of the window's top edge when its bottom rests on the work area. The sum is widened to
    // 64 bits first so that it cannot overflow. A work area at y 25, 875 high, with a frame 200
    // high gives 700.
    const double floor = static_cast<double>(std::int64_t{work.y} + work.height - frame.height);
    const double left = work.x;
    const double right = static_cast<double>(std::int64_t{work.x} + work.width - frame.width);
    // Positions and speeds are in pixels here, so the constant in stage units is scaled by the
    // pixels per unit.
    const double g = kGravity * frame.ppu;

    Fall fall;
    fall.x = frame.x;
    fall.y = frame.y;
    Pacer pacer = new_pacer(engine);
    const Clock::time_point start = engine.now();
    Clock::time_point previous = start;
    BesideCache beside;
    for (;;) {
        frame_pacer(engine, pacer);
        if (auto msg = engine.receiver.try_recv();
            msg && msg->kind == EngineMsg::Kind::Input && msg->input == PetInputKind::DragStart) {
            fall.message = std::move(*msg);
            break;
        }
        const Clock::time_point now = engine.now();
        // The first step is measured from the start of the fall. A clock that has not moved on
        // gives a step of zero, not a negative one.
        const double dt = now > previous ? seconds_of(now - previous) : 0.0;
        previous = now;
        if (!fall.first_frame_at) fall.first_frame_at = now;
        ++fall.stats.frames;
        fall.stats.total += dt;
        fall.stats.longest = std::max(fall.stats.longest, dt);
        if (dt >= kLateFrame) ++fall.stats.late;

        fall.x += vx * dt;
        if (fall.x < left) {
            fall.x = left;
            // The absolute value makes the pet leave the side inwards whatever the sign was: -1000
            // becomes 550 here, and 1000 becomes -550 at the right side.
            vx = kRestitution * std::abs(vx);
        } else if (fall.x > std::max(left, right)) {
            // When the frame is wider than the work area, right lies below left; the larger of the
            // two keeps the pet at the left edge.
            fall.x = std::max(left, right);
            vx = -kRestitution * std::abs(vx);
        }
        // The squared term makes the step exact under constant gravity, so step lengths do not
        // change the path. From rest at one pixel per unit, two steps of 0.1 s fall 13 and then 39
        // pixels, 52 in all, the same as one step of 0.2 s. It must use the speed from before the
        // next line raises it.
        fall.y += vy * dt + 0.5 * g * dt * dt;
        vy += g * dt;
        if (fall.y < work.y) {
            fall.y = work.y;
            // The top of the work area stops the rise without a bounce; gravity takes over from
            // there.
            vy = 0;
        } else if (fall.y >= floor) {
            fall.y = floor;
            vy = 0;
            fall.landed = true;
        }
        const std::int32_t px = desktop::round_to_i32(fall.x);
        const std::int32_t py = desktop::round_to_i32(fall.y);
        if (!set_pet_window_pos(app, kPetWindow, px, py)) {
            // The window did not go where the fall says, so even a touch of the floor does not
            // count and release_pet places the pet itself.
            fall.landed = false;
            break;
        }
        keep_windows_beside_pet(beside, app, ClipFrame{px, py, frame.width, static_cast<std::int32_t>(frame.height)});
        if (fall.landed || now - start > kLongestFall) break;
    }
    fall.link_frames = pacer.link_frames;
    return fall;
}

}  // namespace

// Speeds come in as pixels per second. With quiet set the pet still moves to the floor, but no
// hold, fall or landing animation starts and a throw costs no mood.
MoveOutcome release_pet(EngineState& engine, bool quiet, std::optional<ReleaseRecord> record, double vx, double vy) {
    const PetApp& app = engine.pet();
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work) return MoveOutcome::aborted();
    const std::int64_t floor = std::int64_t{work->y} + work->height - frame->height;
    const std::int64_t left = work->x;
    const std::int64_t right = std::int64_t{work->x} + work->width - frame->width;
    const double ppu = frame->ppu;

    const double cap = kSpeedCap * ppu;
    if (const double speed = std::hypot(vx, vy); speed > cap && speed > 0) {
        // Both parts shrink by the same factor, which keeps the direction. At 2 pixels per unit
        // the cap is 6000, so (6000, 8000) with speed 10000 becomes (3600, 4800).
        vx *= cap / speed;
        vy *= cap / speed;
    }
    const double s = std::hypot(vx, vy) / ppu;
    const bool thrown = s >= kThrowSpeed;
    log_debug(kEngineLog, "rilascio a {:.0f} px della skin/s{}", s, thrown ? " (lancio)" : "");

    // The distance counts both above and below the floor: at 1.5 pixels per unit it is 3 pixels.
    // An upward speed or a throw goes on to the fall even from here.
    if (std::abs(static_cast<double>(floor - frame->y)) <= kSetDownDistance * ppu && vy >= 0 && !thrown) {
        set_pet_window_pos(app, kPetWindow, saturate_i32(fit(frame->x, left, right)), saturate_i32(floor));
        if (!quiet) start_hold(engine, Anim::Idle, kSetDownHoldMs);
        return MoveOutcome::aborted();
    }

    app.state->with([](PetFields& f) { f.airborne = true; });
    if (!quiet) {
        const Facing facing = vx > kFacingSpeed * ppu ? Facing::Right : vx < -kFacingSpeed * ppu ? Facing::Left : Facing::Keep;
        tick_vitals(app, engine.last_tick);
        engine.engine_generation = set_pet_anim(app, Anim::Fall, facing, std::nullopt);
    }
    // Runs for the length of the fall and is stopped below before any of the later returns.
    app.platform->set_display_link_running(true);
    const Fall fall = run_fall(engine, *frame, *work, vx, vy);

    std::string release_text;
    if (record && record->released_at) {
        // A drag can end the fall before its first frame; the present instant then stands in.
        const Clock::time_point until = fall.first_frame_at.value_or(engine.now());
        release_text = fmt::format("; rilascio con la finestra ferma da {:.0f} ms, primo fotogramma entro {:.0f} ms",
                                   1000 * record->still_seconds,
                                   1000 * std::chrono::duration<double>(until - *record->released_at).count());
    }
    log_info(kEngineLog, "caduta: {}, {} scanditi dallo schermo{}", frame_stats_text(fall.stats), fall.link_frames,
             release_text);
    app.platform->set_display_link_running(false);
    app.state->with([](PetFields& f) { f.airborne = false; });
    // Handed back after the display link and the airborne flag are reset, but before any landing
    // effects: the pet is held again and has not landed.
    if (fall.message) return MoveOutcome::handed_back(*fall.message);
    // The fall ran out of time or a move was refused, so the pet is put on the floor at its last
    // x, kept within the work area.
    if (!fall.landed) {
        set_pet_window_pos(app, kPetWindow, saturate_i32(fit(desktop::round_to_i32(fall.x), left, right)),
                           saturate_i32(floor));
    }
    if (quiet) return MoveOutcome::aborted();
    if (thrown) {
        log_info(kEngineLog, "ketta: lanciata, tiene il broncio dopo l'atterraggio");
        engine.pending_edge_side.reset();
        change_mood(app, -kThrowMoodLoss);
        engine.sulk_pending = true;
    }
    engine.last_plan_anim = Anim::Land;
    start_one_shot(engine, Anim::Land);
    return MoveOutcome::aborted();
}

MoveOutcome drop_from_place(EngineState& engine, std::string_view reason) {
    // The place changes first, so it is the ground even when there is no window to drop.
    set_place(engine, Place::ground(), reason);
    if (!engine.pet().shell->window_exists(kPetWindow)) return MoveOutcome::aborted();
    // With no speed this can never be a throw: the pet is set down if near the floor and falls
    // straight otherwise.
    return release_pet(engine, pet_is_busy(engine.pet()), std::nullopt, 0, 0);
}

}  // namespace brivo::pet
