// The bookkeeping of a change of place, the ways back to the floor (at once, by
// showing the whole pet where its unclipped stage stands, from a window top, from
// a screen edge, from behind a window), and the move that hides the pet at a
// screen edge.
//
// Hiding at an edge first tries to move the window beyond the screen; a window
// manager that keeps windows partly on screen is noticed once (the window is not
// where it was sent), and from then on edges are done by cutting the pet window
// (clip mode 2) alone.
#include "common/log.h"
#include "desktop/coordinates.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/moves.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/pet_window.h"
#include "pet_state/vitals.h"

#include <algorithm>
#include <cmath>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

constexpr auto kEdgeCooldown = 90s;
constexpr auto kWindowCooldown = 60s;
constexpr double kHurrySpeed = 190;        // stage units per second
constexpr double kPeekSpeed = 30;          // stage units per second
constexpr double kEdgePeekUnits = 58;      // stage units showing at an edge
constexpr double kClearOfWindow = 12;      // stage units
constexpr std::int64_t kOnFloorSlack = 3;  // pixels: 3 or more is off the floor
constexpr std::int64_t kKeptInside = 2;    // pixels the window may be off its target
constexpr auto kManagerSettle = 150ms;     // the window manager's time to answer a move

// A walk also counts as finished when it ended with `WindowMoved`; climb_down does not use this
// test, since there the window is what the pet stands on.
bool done(const MoveOutcome& outcome) {
    return outcome.kind == MoveOutcome::Kind::Arrived || outcome.kind == MoveOutcome::Kind::WindowMoved;
}

double way_back_speed(const EngineState& engine, bool hurry) {
    return hurry ? kHurrySpeed : travel_speed(engine.pet());
}

// The animation another part of the program set, to give back after a way home.
std::optional<Anim> foreign_anim(EngineState& engine) {
    // The generation moves with every animation set, so a value other than the engine's own means
    // someone else set the present one.
    if (anim_still_current(engine.pet(), engine.engine_generation)) return std::nullopt;
    return engine.pet().state->with([](PetFields& f) { return f.anim; });
}

// Back on the ground: the foreign animation again, else a short idle.
void rest_after_way_back(EngineState& engine, std::optional<Anim> foreign) {
    if (foreign) {
        set_pet_anim(engine.pet(), *foreign, Facing::Keep, std::nullopt);
    } else {
        start_hold(engine, Anim::Idle, rand_ms(engine, 2000, 4000));
    }
}

// The end of a way back on the floor: a walk that was cut short puts the pet down
// at once; otherwise the whole pet shows again where it stands, on the ground.
MoveOutcome back_on_floor(EngineState& engine, std::optional<MoveOutcome> walked, std::string_view reason,
                          std::optional<Anim> foreign) {
    // A message goes straight to the caller, with the clip and the place left as they are at that
    // moment.
    if (walked && walked->kind == MoveOutcome::Kind::Message) return std::move(*walked);
    if (walked && !done(*walked)) {
        stop_motion(engine, reason);
        return MoveOutcome::aborted();
    }
    // The clip is removed before the place becomes Ground. The `aborted` returned below also
    // stands for a way back that went well, so callers cannot read it as a failure.
    place_pet_window(engine.pet());
    set_place(engine, Place::ground(), reason);
    rest_after_way_back(engine, foreign);
    return MoveOutcome::aborted();
}

// The top of the frame when its bottom edge rests on the work area's bottom: y 30, height 1050 and
// a frame 240 high give 840.
std::int32_t floor_y(const desktop::Rect& work, const PetFrame& frame) {
    return saturate_i32(std::int64_t{work.y} + work.height - frame.height);
}

std::int32_t rightmost_x(const desktop::Rect& work, const PetFrame& frame) {
    return saturate_i32(std::int64_t{work.x} + work.width - frame.width);
}

// A track along the floor of `work` that lets the pet go beyond both screen edges.
WalkTrack edge_track(const EngineState& engine, const desktop::Rect& work, const PetFrame& frame, bool queue) {
    WalkTrack track;
    // Mode 0 is used as long as moving the window beyond the screen has not been seen to fail,
    // mode 2 afterwards.
    track.clip_mode = engine.first_edge_hide ? 0 : 2;
    track.clip_x = work.x;
    track.clip_width = work.width;
    track.floor_y = floor_y(work, frame);
    // The limits lie one whole frame outside on the left and at the work area's end on the right,
    // so the pet can go fully out of sight on either side.
    track.min_x = saturate_i32(std::int64_t{work.x} - frame.width);
    track.max_x = saturate_i32(std::int64_t{work.x} + work.width);
    track.queue_messages = queue;
    return track;
}

// Where the window system has the pet window now; none when it cannot be read.
std::optional<std::int32_t> reported_pet_x(const PetApp& app) {
    const auto at = app.shell->reported_position(kPetWindow);
    const auto scale = app.shell->scale_factor(kPetWindow);
    if (!at || !scale) return std::nullopt;
    const double clip_left = app.state->with([](PetFields& f) { return f.clip_left; });
    const auto frame = pet_frame(app);
    const double ppu = frame ? frame->ppu : 2.0;
    // Turns device pixels into pixels of two per point, then takes off the left clip, because a
    // clipped window stands that much to the right of its whole frame. At scale 1, a reported 100
    // with a clip of 30 units and `ppu` 2 gives 200 - 60 = 140.
    return desktop::round_to_i32(2 / std::max(*scale, 0.1) * at->x - clip_left * ppu);
}

// The clip mode of the peek leg: the first time, whether the window manager kept
// the window inside the screen decides.
std::uint8_t peek_clip_mode(EngineState& engine, std::int32_t target) {
    // Despite its name, `first_edge_hide` stays true after a hide that worked, so the check is
    // repeated at each hide until a window is found away from its target.
    if (!engine.first_edge_hide) return 2;
    const PetApp& app = engine.pet();
    auto kept_inside = [&] {
        const auto x = reported_pet_x(app);
        // A position that cannot be read counts as not kept inside, so a failed reading never
        // switches the edges to clipping.
        return x && std::abs(std::int64_t{*x} - target) > kKeptInside;
    };
    // The window is already where it was sent, so there is no need to wait for the manager.
    if (!kept_inside()) return 0;
    // A manager answers a move a moment later: look again before concluding.
    app.clock->sleep_until(engine.now() + kManagerSettle);
    if (!kept_inside()) return 0;
    log_warn(kMovesLog, "il sistema riporta la ketta dentro lo schermo: ai bordi si usa il ritaglio");
    engine.first_edge_hide = false;
    return 2;
}

}  // namespace

void set_place(EngineState& engine, Place place, std::string_view reason) {
    // The old place is swapped out under the lock and the log and timers follow after it, so the
    // lock covers only the exchange.
    const Place old = engine.pet().state->with([&](PetFields& f) { return std::exchange(f.place, place); });
    const Clock::time_point now = engine.now();
    if (old != place) {
        log_info(kMovesLog, "place {} ({}); chiamate alle API delle finestre nel posto precedente: {}",
                 debug_text(place), reason, engine.window_api_calls);
        engine.window_api_calls = 0;
        // Cooldowns start when a place is left, not when it is entered. `hidden()` covers both an
        // edge and the back of a window, so coming out from behind a window also starts the 90
        // seconds for edges.
        if (old.hidden()) engine.edge_cooldown_until = now + kEdgeCooldown;
        if (old.kind == Place::Kind::OnWindow) engine.window_cooldown_until = now + kWindowCooldown;
    }
    // Runs even when the pet was on the ground already, so records of a window never outlive a
    // return to the floor. Callers that still need `window_top` must copy it first.
    if (place.kind == Place::Kind::Ground) {
        engine.window_top.reset();
        engine.behind.side.reset();
        engine.peek_toggle = false;
    }
    // Both checks are put off from now on every call, also when the place did not change.
    engine.place_poll_at = now + 100ms;
    engine.visibility_check_at = now + 1s;
}

void stop_motion(EngineState& engine, std::string_view reason) {
    const PetApp& app = engine.pet();
    const auto [left, right, place] =
        app.state->with([](PetFields& f) { return std::tuple{f.clip_left, f.clip_right, f.place}; });
    // On the ground with nothing clipped there is nothing to undo, and the cooldowns and timers of
    // set_place stay untouched.
    if (place.kind == Place::Kind::Ground && left == 0 && right == 0) return;
    if (const auto frame = pet_frame(app)) {
        if (const auto work = work_area_of(app, *frame)) {
            // Puts the whole pet on the floor in one move, without a walk: x is brought back
            // within the work area and the clip goes to zero. If the frame or the work area is
            // unknown, the window stays where it is and only the place is corrected below.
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

// Unlike stop_motion, this keeps the frame's position and does not touch the place; it only
// removes the clip.
void place_pet_window(const PetApp& app) {
    const auto [left, right] = app.state->with([](PetFields& f) { return std::pair{f.clip_left, f.clip_right}; });
    if (left == 0 && right == 0) return;
    const auto frame = pet_frame(app);
    if (!frame || !work_area_of(app, *frame)) return;
    apply_edge_clip(app, ClipFrame{frame->x, frame->y, frame->width, static_cast<std::int32_t>(frame->height)}, 0, 0,
                    frame->ppu);
}

}  // namespace brivo::pet

namespace brivo::pet {

MoveOutcome climb_down(EngineState& engine, std::string_view reason, bool hurry) {
    const PetApp& app = engine.pet();
    // A copy, because set_place resets `engine.window_top` on the ground and the jump below still
    // needs the record's height.
    const std::optional<WindowTopRecord> record = engine.window_top;
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!record || !frame || !work) {
        stop_motion(engine, reason);
        return MoveOutcome::aborted();
    }
    log_info(kMovesLog, "ketta: scende dalla finestra ({})", reason);
    // Read before the walk, so that what is given back at the end is the animation found on entry.
    const std::optional<Anim> foreign = foreign_anim(engine);

    // Picks the nearer end of the window top: between 100 and 500, a pet at 350 is 250 from the
    // left end and 150 from the right, so it goes to 500. A tie goes left.
    const bool to_right = std::int64_t{frame->x} - record->min_x > std::int64_t{record->max_x} - frame->x;
    const std::int32_t target = to_right ? record->max_x : record->min_x;
    WalkTrack track;
    track.reference = record->bounds;
    track.window_id = record->id;
    track.watch = WatchKind::UnderPet;
    track.floor_y = record->y;
    // The range is widened to take in the pet's present position, which may lie outside the
    // recorded one.
    track.min_x = std::min(frame->x, record->min_x);
    track.max_x = std::max(frame->x, record->max_x);
    track.queue_messages = true;
    MoveOutcome walked = walk_step(engine, track, target, way_back_speed(engine, hurry));
    switch (walked.kind) {
        case MoveOutcome::Kind::Aborted:
        // Without a finished walk there is no end of the window to jump from, so the pet drops
        // from where it is.
        case MoveOutcome::Kind::Refused: return drop_from_place(engine, reason);
        case MoveOutcome::Kind::WindowMoved: return drop_from_place(engine, "finestra spostata mentre scendeva");
        case MoveOutcome::Kind::Message: return walked;
        case MoveOutcome::Kind::Arrived: break;
    }
    // The place becomes Ground before the jump, so a message that cuts the jump short finds the
    // pet already counted as off the window.
    set_place(engine, Place::ground(), reason);
    const std::int64_t d = 3 * std::int64_t{frame->width} / 4;
    // The pet lands three quarters of its width beyond the end it left, kept within the work area:
    // from 500 with a width of 200 it aims at 650.
    const std::int64_t landing = fit(std::int64_t{target} + (to_right ? d : -d), work->x, rightmost_x(*work, *frame));
    MoveOutcome jumped = jump_to(engine, {target, record->y}, {saturate_i32(landing), floor_y(*work, *frame)}, WalkTrack{});
    if (jumped.kind == MoveOutcome::Kind::Message) return jumped;
    if (foreign) {
        set_pet_anim(app, *foreign, Facing::Keep, std::nullopt);
    } else {
        engine.last_plan_anim = Anim::Land;
        start_one_shot(engine, Anim::Land);
    }
    return MoveOutcome::aborted();
}

MoveOutcome leave_edge(EngineState& engine, Side side, std::string_view reason, bool hurry) {
    const PetApp& app = engine.pet();
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work) {
        stop_motion(engine, reason);
        return MoveOutcome::aborted();
    }
    log_info(kMovesLog, "ketta: esce dal bordo ({})", reason);
    const std::optional<Anim> foreign = foreign_anim(engine);
    // A frame entirely within the work area needs no walk; removing the clip and correcting the
    // place is enough.
    const bool inside = frame->x >= work->x && std::int64_t{frame->x} + frame->width <= std::int64_t{work->x} + work->width;
    if (inside) return back_on_floor(engine, std::nullopt, reason, foreign);
    // One and a half widths bring a peeking pet well inside: at the left edge, a frame 200 wide at
    // -84 goes to 216.
    const std::int64_t step = 3 * std::int64_t{frame->width} / 2;
    const std::int64_t target = fit(side == Side::Right ? frame->x - step : frame->x + step, work->x,
                                    rightmost_x(*work, *frame));
    MoveOutcome walked = walk_step(engine, edge_track(engine, *work, *frame, true), saturate_i32(target),
                                   way_back_speed(engine, hurry));
    return back_on_floor(engine, std::move(walked), reason, foreign);
}

MoveOutcome peek_out(EngineState& engine, std::string_view reason, bool hurry) {
    const PetApp& app = engine.pet();
    const BehindWindowRecord record = engine.behind;
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!record.side || !frame || !work) {
        stop_motion(engine, reason);
        return MoveOutcome::aborted();
    }
    log_info(kMovesLog, "ketta: esce da dietro la finestra ({})", reason);
    const std::optional<Anim> foreign = foreign_anim(engine);
    engine.peek_toggle = false;
    const bool right = *record.side == Side::Right;
    const std::int64_t clear = desktop::round_to_i32(kClearOfWindow * frame->ppu);
    // The whole frame ends up 12 units clear of the edge at `record.x`. With that edge at 800, a
    // width of 200 and `ppu` 2, the target is 824 on the right or 576 on the left.
    const std::int64_t target = fit(right ? std::int64_t{record.x} + clear : std::int64_t{record.x} - frame->width - clear,
                                    work->x, rightmost_x(*work, *frame));
    WalkTrack track;
    track.clip_mode = 1;
    track.clip_x = record.x;
    // A pet coming out on the right has its left part behind the window, so that is the side to
    // cut.
    track.clip_side_left = right;
    // Keeps the present height, so the way out is purely sideways.
    track.floor_y = frame->y;
    track.min_x = saturate_i32(std::min<std::int64_t>(target, frame->x));
    track.max_x = saturate_i32(std::max<std::int64_t>(target, frame->x));
    track.queue_messages = true;
    MoveOutcome walked = walk_step(engine, track, saturate_i32(target), way_back_speed(engine, hurry));
    return back_on_floor(engine, std::move(walked), reason, foreign);
}

// The stored place alone decides the way home, so it must be set before anything that may end
// here. On the ground there is nothing to do.
MoveOutcome come_out(EngineState& engine, std::string_view reason, bool hurry) {
    const Place place = place_state(engine.pet());
    switch (place.kind) {
        case Place::Kind::Ground: return MoveOutcome::aborted();
        case Place::Kind::OnWindow: return climb_down(engine, reason, hurry);
        case Place::Kind::EdgeHidden: return leave_edge(engine, place.side, reason, hurry);
        case Place::Kind::BehindWindow: return peek_out(engine, reason, hurry);
    }
    return MoveOutcome::aborted();
}

MoveOutcome walk_to_edge_and_hide(EngineState& engine, std::optional<Side> wanted) {
    const PetApp& app = engine.pet();
    if (!pet::read_pet_config(app).hide_edges) return MoveOutcome::refused();
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work) return MoveOutcome::refused();
    // Hiding starts only from the floor; a pet 3 pixels or more above or below it is refused
    // before anything changes.
    if (std::abs(std::int64_t{frame->y} - floor_y(*work, *frame)) >= kOnFloorSlack) return MoveOutcome::refused();

    const auto screens = app.platform->list_screens();
    // The screen is found again by its work area, because neighbours are judged by the full frame;
    // without a match the work area stands in for it.
    const auto monitor = std::find_if(screens.begin(), screens.end(),
                                      [&](const desktop::Screen& s) { return s.work_area == *work; });
    const desktop::Rect monitor_frame = monitor != screens.end() ? monitor->frame : *work;
    auto blocked = [&](Side side) { return neighbour_screen(monitor_frame, side == Side::Right, screens).has_value(); };
    auto other = [](Side side) { return side == Side::Left ? Side::Right : Side::Left; };
    Side side = Side::Left;
    if (wanted) {
        // A wanted side with a screen next to it is refused, not swapped for the other one.
        if (blocked(*wanted)) return MoveOutcome::refused();
        side = *wanted;
    } else {
        const std::int64_t cx = std::int64_t{frame->x} + frame->width / 2;
        const Side nearer = cx - work->x > std::int64_t{work->x} + work->width - cx ? Side::Right : Side::Left;
        const bool left_blocked = blocked(Side::Left);
        const bool right_blocked = blocked(Side::Right);
        if (left_blocked && right_blocked) return MoveOutcome::refused();
        // With one side blocked the free one is taken whatever the distance; the draw between the
        // nearer and the farther edge happens only when both are free.
        if (left_blocked || right_blocked) {
            side = left_blocked ? Side::Right : Side::Left;
        } else {
            side = rand_bool(engine, 0.7) ? nearer : other(nearer);
        }
    }
    log_info(kMovesLog, "ketta: va a nascondersi al bordo {}", side_debug_name(side));
    // Set before the first step, so that an interrupted walk finds `EdgeHidden` in come_out and
    // takes the way back from this edge.
    set_place(engine, Place::edge_hidden(side), "verso il bordo");

    const bool right = side == Side::Right;
    WalkTrack track = edge_track(engine, *work, *frame, false);
    // The first leg goes fully out of sight, the second comes back slowly to peek. On a work area
    // from 0 to 1920 with a frame 200 wide and `ppu` 2, the right edge gives 1920, then 1920 - 116
    // = 1804.
    const std::int64_t out_of_sight = right ? std::int64_t{work->x} + work->width : std::int64_t{work->x} - frame->width;
    MoveOutcome first = walk_step(engine, track, saturate_i32(out_of_sight), travel_speed(app));
    if (!done(first)) return hide_interrupted(engine, std::move(first));

    // Must run between the two legs: it compares the reported position with the target of the
    // first one, which the second leg leaves.
    track.clip_mode = peek_clip_mode(engine, saturate_i32(out_of_sight));
    const std::int64_t v = std::min<std::int64_t>(frame->width, desktop::round_to_i32(kEdgePeekUnits * frame->ppu));
    const std::int64_t peek_x = right ? std::int64_t{work->x} + work->width - v : std::int64_t{work->x} - frame->width + v;
    MoveOutcome second = walk_step(engine, track, saturate_i32(peek_x), kPeekSpeed);
    if (!done(second)) return hide_interrupted(engine, std::move(second));

    log_info(kMovesLog, "ketta: nascosta al bordo {}, sbircia", side_debug_name(side));
    const Clock::time_point now = engine.now();
    engine.stay_until = now + rand_duration(engine, 25s, 75s);
    engine.next_peek_at = now + rand_duration(engine, 5s, 12s);
    engine.last_plan_anim = Anim::Peek;
    engine_set_anim(engine, Anim::Peek, right ? Facing::Left : Facing::Right);
    engine.mode = EngineMode::Hold;
    // The hold ends at whichever comes first. The next peek is drawn from 5 to 12 seconds and the
    // stay from 25 to 75, so the first deadline is a peek.
    engine.plan_deadline = std::min(engine.stay_until, engine.next_peek_at);
    return MoveOutcome::aborted();
}

MoveOutcome hide_interrupted(EngineState& engine, MoveOutcome outcome) {
    // The start of a drag is returned untouched, with no walk home, since the user now has hold of
    // the pet.
    if (outcome.kind == MoveOutcome::Kind::Message && outcome.message &&
        outcome.message->kind == EngineMsg::Kind::Input && outcome.message->input == PetInputKind::DragStart) {
        return outcome;
    }
    log_info(kMovesLog, "ketta: ingresso nel nascondiglio interrotto");
    // The message goes to the front of the queue, ahead of those already waiting, before the
    // hurried way home begins.
    if (outcome.message) engine.queue.push_front(std::move(*outcome.message));
    return come_out(engine, "ingresso interrotto", true);
}

void edge_peek_pose(EngineState& engine, std::int32_t edge_x, bool hidden_left, Facing facing, Anim anim,
                    double visible_units) {
    const PetApp& app = engine.pet();
    const auto frame = pet_frame(app);
    if (frame && work_area_of(app, *frame)) {
        const std::int64_t shown = desktop::round_to_i32(visible_units * frame->ppu);
        // `edge_x` is where the pet disappears and `hidden_left` tells which part of it is gone.
        // With 58 units shown, `ppu` 2, a width of 200 and the edge at 0, x is -84 and the clip 42
        // units, leaving 58 of 100.
        const std::int64_t x = hidden_left ? std::int64_t{edge_x} - frame->width + shown : std::int64_t{edge_x} - shown;
        const auto [left, right] = edge_clip(saturate_i32(x), frame->width, edge_x, hidden_left, frame->ppu);
        apply_edge_clip(app, ClipFrame{saturate_i32(x), frame->y, frame->width, static_cast<std::int32_t>(frame->height)},
                        left, right, frame->ppu);
    }
    tick_vitals(app, engine.last_tick);
    // Keeping the new generation marks this pose as the engine's own; otherwise foreign_anim would
    // take it for one set elsewhere and give it back after the way home.
    engine.engine_generation = set_pet_anim(app, anim, facing, std::nullopt);
}

MoveOutcome give_up_place(EngineState& engine) {
    log_info(kMovesLog, "ketta: rinuncia al posto ({})", "la finestra si è mossa");
    // Only holds idle for three seconds; the stored place is not changed here.
    start_hold(engine, Anim::Idle, 3000);
    return MoveOutcome::aborted();
}

}  // namespace brivo::pet
