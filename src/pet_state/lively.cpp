// The periodic checks of the engine turn, in the order the turn runs them.
//
// Each does nothing this time when what it needs (the pet window, the window
// list, the monitors, the frame) cannot be read, and runs again on its timer.
#include "pet_state/lively.h"

#include "common/log.h"
#include "desktop/coordinates.h"
#include "desktop/screens.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/moves.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/pet_window.h"
#include "pet_state/state_file.h"
#include "pet_state/vitals.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLivelyLog = "brivo_lib::pet_state::engine::lively";
constexpr auto kFullscreenPeriod = 2s;
constexpr auto kFullscreenAsleepPeriod = 5s;
constexpr auto kSleepPeriod = 5s;
constexpr auto kQuietPage = 600s;
// Longer than kSleepPeriod, so the lying pose that sleep_check starts is still held when its next
// run, about 5 s later, looks for it and turns it into sleep.
constexpr std::uint64_t kLieBeforeSleepMs = 10'000;
constexpr double kEdgePeekUnits = 58;
constexpr std::int64_t kFloorSlack = 3;  // pixels
constexpr auto kCursorPeriod = 1s;
constexpr auto kCursorFastPeriod = 125ms;
constexpr auto kFrameCacheAge = 5s;
constexpr double kNearPoints = 300;
constexpr double kFastPoints = 600;
constexpr auto kStillForFast = 3s;
constexpr auto kTurnSpacing = 4s;
constexpr auto kSavePeriod = 300s;
constexpr std::uint64_t kAwaySeconds = 60;
// One slow cursor period plus one fast one (1000 + 125 ms), so a sample taken on the one-second
// timer still counts when it is slightly late.
constexpr auto kPounceSampleAge = 1125ms;
constexpr auto kPounceStill = 1200ms;
constexpr auto kPounceCooldown = 40s;
constexpr double kPounceHeight = 260;  // stage units above the floor
constexpr double kPounceReach = 130;   // stage units

bool holds_a_pose(Anim anim) { return anim == Anim::Idle || anim == Anim::Sit || anim == Anim::Lie; }

// Minutes since local midnight, 0 to 1439: 22:30 gives 1350. A failed conversion gives 0, which
// is_night then reads as midnight. localtime_r fills the caller's own buffer, so other threads
// cannot overwrite it.
std::uint32_t local_minute_of_day(Clock& clock) {
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.wall_now());
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return static_cast<std::uint32_t>(local.tm_hour * 60 + local.tm_min);
}

// Brings the pet back when its centre lies on no monitor, and otherwise sets a grounded pet on the
// floor again when the work area under it changed. The cached frame is dropped first, so the next
// cursor_check measures from a fresh one.
void monitor_check(EngineState& engine) {
    const PetApp& app = engine.pet();
    engine.frame_cache.reset();
    const auto [visible, place, dragged, airborne] = app.state->with(
        [](PetFields& f) { return std::tuple{f.window_visible, f.place, f.dragged, f.airborne}; });
    if (!visible) return;
    const auto screens = app.platform->list_screens();
    const bool asleep = engine.mode == EngineMode::Sleeping;
    // While the pet sleeps, an unchanged monitor list ends the check before the frame is read.
    // Awake, the remembered list is cleared, so the first check of each sleep goes through in
    // full.
    const bool same_asleep = asleep && engine.screens_seen_asleep == screens;
    engine.screens_seen_asleep = asleep ? std::optional(screens) : std::nullopt;
    if (same_asleep) return;
    const auto frame = pet_frame(app);
    if (screens.empty() || !frame) return;
    std::int64_t x = frame->x;
    if (place.kind == Place::Kind::EdgeHidden) {
        // A pet hidden at an edge has most of its stage off the screen, and its centre would look
        // lost. It is tested as if moved inwards by the hidden width. With ppu 2 and a 320 pixel
        // frame, 116 pixels show and the shift is 204: hidden on the left at x = -204, it is
        // tested at x = 0.
        const std::int64_t shown = std::min<std::int64_t>(frame->width, desktop::round_to_i32(kEdgePeekUnits * frame->ppu));
        x += (place.side == Side::Left ? 1 : -1) * (frame->width - shown);
    }
    const std::int64_t cx = x + frame->width / 2;
    const std::int64_t cy = std::int64_t{frame->y} + frame->height / 2;
    const auto nearest = desktop::nearest_screen_index(screens, saturate_i32(cx), saturate_i32(cy));
    // The right and bottom borders are excluded, so a centre exactly on the line between two
    // adjoining monitors belongs to one of them.
    const bool inside = std::any_of(screens.begin(), screens.end(), [&](const desktop::Screen& s) {
        const desktop::Rect& f = s.frame;
        return cx >= f.x && cx < std::int64_t{f.x} + f.width && cy >= f.y && cy < std::int64_t{f.y} + f.height;
    });
    if (!inside) {
        log_warn(kEngineLog, "ketta fuori da ogni monitor (scollegato o risoluzione cambiata): torna sul principale");
        place_pet_window(app);
        set_place(engine, Place::ground(), "monitor scollegato");
        seat_pet_at_start(app);
        return;
    }
    // The floor height applies just to a pet on the ground. Window tops and edges have their own
    // positions, and a drag or a fall is still moving the window.
    if (place.kind != Place::Kind::Ground || !nearest || dragged || airborne) return;
    const desktop::Rect& work = screens[*nearest].work_area;
    const std::int64_t floor = std::int64_t{work.y} + work.height;
    if (std::abs(std::int64_t{frame->y} + frame->height - floor) < kFloorSlack) return;
    log_info(kEngineLog, "pavimento cambiato: la ketta si riappoggia");
    // The inner max keeps the upper bound from dropping below the lower one when the pet is wider
    // than the work area, a case std::clamp does not allow. With a work area from 0 to 1920 and a
    // 320 pixel pet, x = 1700 becomes 1600.
    const std::int64_t fitted = std::clamp<std::int64_t>(frame->x, work.x,
                                                         std::max<std::int64_t>(work.x, std::int64_t{work.x} + work.width - frame->width));
    set_pet_window_pos(app, kPetWindow, saturate_i32(fitted), saturate_i32(floor - frame->height));
}

// Stillness is forgotten along with the target, so try_pounce has to wait for new samples before
// it can act.
void forget_cursor(EngineState& engine) {
    clear_look_target(engine);
    engine.cursor = {};
    engine.frame_cache.reset();
}

}  // namespace

// The start minute is included and the end minute is not. A start later than the end wraps past
// midnight: with 1320 and 420 (22:00 to 07:00), minute 1380 is night, 100 is night and 420 is not.
bool is_night(std::uint32_t start, std::uint32_t end, std::uint32_t minute) {
    if (start == end) return false;
    if (start < end) return start <= minute && minute < end;
    return minute >= start || minute < end;
}

std::optional<std::uint64_t> sleep_idle_limit(std::uint64_t minutes) {
    // Checked by division before multiplying, because the unsigned product would otherwise wrap to
    // a small limit and send the pet to sleep early.
    if (minutes == 0 || minutes > std::numeric_limits<std::uint64_t>::max() / 60) return std::nullopt;
    return minutes * 60;
}

bool may_look_at_cursor(EngineState& engine) {
    const PetApp& app = engine.pet();
    if (engine.mode != EngineMode::Hold || engine.sleepy) return false;
    if (!anim_still_current(app, engine.engine_generation)) return false;
    const auto [visible, full, anim, place] = app.state->with(
        [](PetFields& f) { return std::tuple{f.window_visible, f.hidden_for_fullscreen, f.anim, f.place}; });
    if (!visible || full || !holds_a_pose(anim)) return false;
    if (place.kind != Place::Kind::Ground && place.kind != Place::Kind::OnWindow) return false;
    if (pet_is_busy(app)) return false;
    // Visibility is read again because the window may have been hidden since the first read, while
    // the busy check ran.
    if (!app.state->with([](PetFields& f) { return f.window_visible; })) return false;
    const auto idle = app.platform->user_idle_seconds();
    // An unknown idle time counts as the user being away.
    return idle && *idle < kAwaySeconds;
}

void clear_look_target(EngineState& engine) {
    // Without a sent target nothing is emitted, so the checks can call this on each run without
    // repeating the event.
    if (!engine.look_target) return;
    engine.look_target.reset();
    emit_look(engine.pet(), std::nullopt);
}

// Hides the pet while the front window is full screen and shows it again afterwards. The
// hidden_for_fullscreen flag separates this from a pet the user hid: just a pet hidden here is
// brought back here.
void fullscreen_check(EngineState& engine) {
    const PetApp& app = engine.pet();
    engine.window_check_at =
        engine.now() + (engine.mode == EngineMode::Sleeping ? kFullscreenAsleepPeriod : kFullscreenPeriod);
    if (!app.shell->window_exists(kPetWindow)) return;
    // The pet's own record of its window, not a question to the main thread that
    // would wake this one again.
    const auto [hidden, visible] =
        app.state->with([](PetFields& f) { return std::pair{f.hidden_for_fullscreen, f.window_visible}; });
    if (!hidden && !visible) return;  // the user hid the pet
    ++engine.window_api_calls;
    ++engine.window_api_calls_total;
    if (app.platform->front_window_is_fullscreen()) {
        if (hidden || !visible) return;
        log_info(kLivelyLog, "app a schermo intero: ketta nascosta");
        stop_motion(engine, "schermo intero");
        // Read after stop_motion has put the pet on the floor and before the window is hidden, so
        // the place restored later is a resting one and not a point in the middle of a move.
        engine.hidden_at = window_position_pixels(app, kPetWindow);
        hide_pet_window(app);
        app.state->with([](PetFields& f) { f.hidden_for_fullscreen = true; });
        return;
    }
    if (!hidden) return;
    app.state->with([](PetFields& f) { f.hidden_for_fullscreen = false; });
    show_pet_window(app, true);
    // A window manager may place a window mapped again anew: back where it stood.
    if (const auto at = std::exchange(engine.hidden_at, std::nullopt)) {
        set_pet_window_pos(app, kPetWindow, at->first, at->second);
    }
}

// Works out whether the pet should be sleepy, then moves it one stage at a time: awake to lying,
// lying to asleep on a later run, asleep to a stretch once the reason is gone. The monitor check
// ends each run.
void sleep_check(EngineState& engine) {
    const PetApp& app = engine.pet();
    const Clock::time_point now = engine.now();
    engine.sleep_check_at = now + kSleepPeriod;
    const settings::PetConfig config = read_pet_config(app);
    const auto start = parse_hh_mm(config.night_start);
    const auto end = parse_hh_mm(config.night_end);
    // If either time cannot be parsed there is no night, and just the idle limit can make the pet
    // sleepy.
    const bool night = start && end && is_night(*start, *end, local_minute_of_day(*app.clock));
    // No input since the start counts as quiet.
    const bool quiet_page = !engine.last_input_at || now - *engine.last_input_at >= kQuietPage;
    const auto limit = sleep_idle_limit(config.sleep_idle_minutes);
    // A quiet night decides alone: the idle time is not asked for.
    engine.sleepy = (night && quiet_page) || (limit && app.platform->idle_seconds_or_zero() >= *limit);

    if (engine.mode == EngineMode::Sleeping) {
        if (!engine.sleepy) {
            log_info(kLivelyLog, "ketta: si sveglia");
            engine.last_plan_anim = Anim::Stretch;
            start_one_shot(engine, Anim::Stretch);
        }
    } else if (engine.sleepy && anim_still_current(app, engine.engine_generation) && !pet_is_busy(app)) {
        const auto [visible, place, anim] =
            app.state->with([](PetFields& f) { return std::tuple{f.window_visible, f.place, f.anim}; });
        if (visible && place.kind == Place::Kind::Ground) {
            if (anim == Anim::Lie) {
                log_info(kLivelyLog, "ketta: si addormenta (notte {})", night);
                engine_set_anim(engine, Anim::Sleep, Facing::Keep);
                // engine_set_anim changes just the animation, so the mode is set by hand. It slows
                // fullscreen_check to its 5 s period and sends the next sleep_check into the
                // waking branch.
                engine.mode = EngineMode::Sleeping;
            } else {
                engine.last_plan_anim = Anim::Lie;
                start_hold(engine, Anim::Lie, kLieBeforeSleepMs);
            }
        }
    }
    monitor_check(engine);
}

// Samples the cursor, sends the eyes a target while it is near, turns the pet towards a cursor
// behind it, and leaves in engine.cursor the nearness and stillness that try_pounce relies on.
void cursor_check(EngineState& engine) {
    const PetApp& app = engine.pet();
    const Clock::time_point now = engine.now();
    // The slow period is set first so that each early return still leaves a next run scheduled.
    // The last line shortens it when the cursor deserves closer tracking.
    engine.cursor_look_at = now + kCursorPeriod;
    if (!may_look_at_cursor(engine)) {
        forget_cursor(engine);
        return;
    }
    const auto cursor = app.platform->cursor_position();
    if (!cursor) {
        clear_look_target(engine);
        return;
    }
    const std::int64_t px = cursor->x;
    const std::int64_t py = cursor->y;
    const std::uint64_t generation = engine.engine_generation;
    // The frame is reused for up to 5 s to spare a read per sample. A new animation generation
    // makes it stale at once.
    if (!engine.frame_cache || engine.frame_cache->generation != generation || now - engine.frame_cache->read_at >= kFrameCacheAge) {
        const auto frame = pet_frame(app);
        if (!frame) return;
        engine.frame_cache = FrameCache{*frame, generation, now};
    }
    const PetFrame frame = engine.frame_cache->frame;
    const auto [facing_right, anim] = app.state->with([](PetFields& f) { return std::pair{f.facing_right, f.anim}; });
    const double unit = std::max(frame.ppu, 0.1);
    const double rx = static_cast<double>(px - frame.x) / unit;
    const double ry = static_cast<double>(py - frame.y) / unit;
    // The distance is taken from a point towards the side the pet faces. The two x values mirror
    // each other on the 160 unit stage: 160 - 131 = 29.
    const double d = std::hypot(rx - (facing_right ? 131.0 : 29.0), ry - 110.0);
    // Stage units become pixels through ppu, then points through the backing scale, so the limits
    // feel the same on each display density. With ppu 3, backing 2 and d = 200 this gives 300
    // points, which is still near.
    const double points = frame.ppu * d / std::max(frame.backing, 0.1);

    CursorTracking& tracking = engine.cursor;
    const std::int64_t still_px = desktop::round_to_i32(frame.backing * 4);
    // The stored position is replaced just when the cursor leaves the 4 point tolerance, so a slow
    // drift adds up and in the end counts as movement. The first sample is never still, which
    // starts still_since.
    const bool still = tracking.sampled_at && std::abs(px - tracking.x) <= still_px && std::abs(py - tracking.y) <= still_px;
    if (!still) {
        tracking.still_since = now;
        tracking.x = px;
        tracking.y = py;
    }
    tracking.sampled_at = now;
    tracking.near = points <= kNearPoints;

    if (tracking.near) {
        // Compared with the last target sent, not the last sample, so small steps add up to a new
        // event once they pass 2 units on either axis.
        const bool sent_close = engine.look_target && std::abs(engine.look_target->first - rx) <= 2 &&
                                std::abs(engine.look_target->second - ry) <= 2;
        if (!sent_close) {
            engine.look_target = std::pair{rx, ry};
            emit_look(app, engine.look_target);
        }
        // The limits lie 10 units either side of the stage's middle, 80. After turning left at rx
        // below 70 the cursor must pass 90 to turn the pet back, so jitter around the middle does
        // not flip it.
        const bool behind = facing_right ? rx < 70 : rx > 90;
        if (behind && (anim == Anim::Idle || anim == Anim::Sit) && now - engine.last_turn_at >= kTurnSpacing) {
            engine.last_turn_at = now;
            engine_set_anim(engine, anim, facing_right ? Facing::Left : Facing::Right);
        }
    } else {
        clear_look_target(engine);
    }
    // Fast sampling reaches out to 600 points, twice the near distance, so an approaching cursor
    // is followed closely before it becomes a target. Three still seconds end it.
    const bool still_long = tracking.still_since && now - *tracking.still_since >= kStillForFast;
    if (points <= kFastPoints && !still_long) engine.cursor_look_at = now + kCursorFastPeriod;
}

void vitals_save(EngineState& engine) {
    const PetApp& app = engine.pet();
    engine.save_at = engine.now() + kSavePeriod;
    const auto [dnd, mood, energy] = app.state->with([](PetFields& f) { return std::tuple{f.dnd, f.mood, f.energy}; });
    // Mood and energy are compared with the values last saved, so slow changes add up: from 70.0,
    // 70.6 is not written but 71.0 is. The first run always saves, as nothing is remembered yet.
    const bool changed = engine.saved_dnd != dnd || !engine.saved_mood || !engine.saved_energy ||
                         std::abs(mood - *engine.saved_mood) >= 1.0 || std::abs(energy - *engine.saved_energy) >= 1.0;
    if (!changed) return;
    // Remembered even when the write fails: the next save waits for a further change.
    save_vitals(app);
    engine.saved_dnd = dnd;
    engine.saved_mood = mood;
    engine.saved_energy = energy;
}

// The conditions go from the tracked sample to settings, chance and geometry. Up to the geometry
// checks a refusal leaves the cooldown untouched, so a later plan end may try again.
std::optional<std::optional<EngineMsg>> try_pounce(EngineState& engine) {
    const PetApp& app = engine.pet();
    const Clock::time_point now = engine.now();
    const CursorTracking tracking = engine.cursor;
    if (!tracking.sampled_at || now - *tracking.sampled_at > kPounceSampleAge || !tracking.near) return std::nullopt;
    if (!tracking.still_since || now - *tracking.still_since < kPounceStill) return std::nullopt;
    if (engine.pounce_cooldown_until && now < *engine.pounce_cooldown_until) return std::nullopt;
    const settings::PetConfig config = read_pet_config(app);
    const auto [m, e, place] = app.state->with([](PetFields& f) { return std::tuple{f.mood, f.energy, f.place}; });
    if (e < 45 || m < 70 || !config.tricks || place.kind != Place::Kind::Ground) return std::nullopt;
    const double p = config.activity == settings::PetActivity::Calm ? 0.27 : config.activity == settings::PetActivity::Lively ? 0.63 : 0.45;
    if (!rand_bool(engine, p)) return std::nullopt;
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work) return std::nullopt;
    const std::int64_t floor = std::int64_t{work->y} + work->height;
    if (tracking.x < work->x || tracking.x >= std::int64_t{work->x} + work->width) return std::nullopt;
    // With ppu 2 the cursor may be up to 520 pixels above the floor.
    if (static_cast<double>(floor - tracking.y) > kPounceHeight * frame->ppu) return std::nullopt;

    const std::int64_t reach = desktop::round_to_i32(kPounceReach * frame->ppu);
    const bool leftward = tracking.x < std::int64_t{frame->x} + frame->width / 2;
    // Puts the cursor 130 stage units in from the side the pet turns its back to. With ppu 2, a
    // 320 pixel frame and the cursor at 500, the window goes to 440 when facing left and to 240
    // when facing right.
    const std::int64_t wanted = leftward ? tracking.x + reach - frame->width : tracking.x - reach;
    const std::int64_t target =
        std::clamp(wanted, std::int64_t{work->x}, std::max<std::int64_t>(work->x, std::int64_t{work->x} + work->width - frame->width));
    // Started before the walk, so an interrupted approach uses up the cooldown too.
    engine.pounce_cooldown_until = now + kPounceCooldown;
    engine.pending_walk.reset();
    clear_look_target(engine);
    log_info(kLivelyLog, "ketta: balzo sul cursore fermo");
    if (std::abs(target - frame->x) >= 3) {
        WalkTrack track;
        track.floor_y = saturate_i32(floor - frame->height);
        track.min_x = work->x;
        track.max_x = saturate_i32(std::int64_t{work->x} + work->width - frame->width);
        MoveOutcome walked = walk_step(engine, track, saturate_i32(target), travel_speed(app));
        if (walked.kind != MoveOutcome::Kind::Arrived) {
            MoveOutcome rest = after_walk_rest(engine, std::move(walked));
            // The outer optional is filled even when there is no message: the attempt has taken
            // over the plan end, though the pounce itself is not played.
            return std::optional<std::optional<EngineMsg>>(std::move(rest.message));
        }
    }
    play_cost(app);
    engine.last_plan_anim = Anim::Pounce;
    engine_set_anim(engine, Anim::Pounce, leftward ? Facing::Left : Facing::Right);
    engine.mode = EngineMode::OneShot;
    engine.one_shot_anim = Anim::Pounce;
    // The clock is read again because the walk may have taken seconds since `now`.
    engine.plan_deadline = engine.now() + std::chrono::milliseconds(anim_duration_ms(app, Anim::Pounce)) + 400ms;
    // Filled outside, empty inside: the pounce happened and no message was handed back. A bare
    // nullopt would tell the caller that nothing happened.
    return std::optional<std::optional<EngineMsg>>(std::in_place);
}

}  // namespace brivo::pet
