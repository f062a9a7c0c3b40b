// Window tops, screen edges and hiding behind the front window.
//
// Entries answer "impossible" (none) before anything moved, so the plan end can
// go on with the pounce and the brain in the same turn. Every missing frame,
// monitor or window makes an entry impossible or a check do nothing this time,
// except a window that vanishes under the pet: the pet falls.
#include "pet_state/visits.h"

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
using Visit = std::optional<std::optional<EngineMsg>>;

// How often the bounds of the window the pet is on or behind are looked up again. The visibility
// and front-window checks run on the slower period below.
constexpr auto kPlacePoll = 250ms;
constexpr auto kVisibilityPeriod = 1s;
constexpr auto kClimbCooldown = 60s;
constexpr std::int64_t kOnFloorSlack = 2;     // pixels
constexpr std::int64_t kWindowSlack = 2;      // pixels a watched window may move
constexpr double kHighestTop = 640;           // stage units above the floor
constexpr double kApproach = 48;              // stage units beside the landing point
constexpr double kClearOfWindow = 12;         // stage units
constexpr double kStickingOut = 44;           // stage units showing behind a window
constexpr double kPeekingOut = 58;
constexpr double kCreepSpeed = 38;            // stage units per second
constexpr std::uint64_t kAwaySeconds = 60;
constexpr std::uint64_t kShortestHoldMs = 100;

constexpr const char* kBusyReason = "riordino, chat, domanda, anteprima o concentrazione";

// Wraps a result so that the outer optional is set even when there is no message. Callers read an
// empty outer optional as nothing done, go on; a set one with an empty inside means the turn is
// used up.
Visit moved(std::optional<EngineMsg> message) { return Visit(std::move(message)); }
Visit moved(MoveOutcome outcome) { return Visit(std::move(outcome.message)); }

std::string_view visit_debug_text(std::optional<VisitKind> kind) {
    if (!kind) return "None";
    switch (*kind) {
        case VisitKind::WindowTop: return "Some(WindowTop)";
        case VisitKind::Edge: return "Some(Edge)";
        case VisitKind::Behind: return "Some(Behind)";
    }
    return "None";
}

// An instant that was never set counts as past, so a cooldown that has not started blocks nothing.
bool past(const std::optional<Clock::time_point>& instant, Clock::time_point now) { return !instant || now >= *instant; }

// A difference of exactly 2 pixels still counts as unmoved; 3 does not.
bool off(std::int64_t a, std::int64_t b) { return std::abs(a - b) > kWindowSlack; }

// At least 100 ms, so a deadline only 40 ms away gives a hold of 100 rather than a tiny one.
std::uint64_t ms_until(Clock::time_point until, Clock::time_point now) {
    return std::max(whole_ms_between(now, until), kShortestHoldMs);
}

// The front window, counted as a window API call.
std::optional<desktop::WindowBounds> front(EngineState& engine) {
    ++engine.window_api_calls;
    ++engine.window_api_calls_total;
    return engine.pet().platform->front_window();
}

// Counted like front(); choose_visit logs the running total.
std::optional<desktop::Rect> bounds_of(EngineState& engine, std::uint64_t id) {
    ++engine.window_api_calls;
    ++engine.window_api_calls_total;
    return engine.pet().platform->window_bounds_by_id(id);
}

// Positions are the pet's top-left corner in pixels. The sums are kept in 64 bits so that adding
// 32-bit coordinates and sizes cannot overflow; saturate_i32 brings them back when they are handed
// on.
struct Ground {
    PetFrame frame;
    desktop::Rect work;
    std::int64_t bottom = 0;  // work-area bottom
    std::int64_t floor = 0;   // the pet's y standing on it
    std::int64_t lo = 0;      // walkable range of the pet's x
    std::int64_t hi = 0;
};

// The pet standing on the floor of its monitor; none otherwise.
std::optional<Ground> standing(const PetApp& app) {
    if (!app.shell->window_exists(kPetWindow)) return std::nullopt;
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work) return std::nullopt;
    Ground g{*frame, *work, std::int64_t{work->y} + work->height, 0, work->x, 0};
    // With a work area at y 25 and height 875 the bottom is 900, and a pet 120 high stands at y
    // 780. Values from 778 to 782 pass the check below. If the area spans x 0 to 1440 and the pet
    // is 120 wide, hi is 1320.
    g.floor = g.bottom - frame->height;
    g.hi = std::int64_t{work->x} + work->width - frame->width;
    if (std::abs(std::int64_t{frame->y} - g.floor) > kOnFloorSlack) return std::nullopt;
    return g;
}

// The walkable x range on top of `w`; none when it is narrower than the pet.
std::optional<std::pair<std::int64_t, std::int64_t>> top_range(const desktop::Rect& w, const desktop::Rect& work,
                                                               std::int64_t pet_width) {
    // Cuts the window's top to the part inside the work area. The pet needs a full width of play,
    // so that part must be at least two pet widths. For a pet 120 wide, a window at x 200 with
    // width 300 gives 200 to 380. One at x 1300 with width 400, in a work area ending at 1440,
    // leaves only 1300 to 1320 and is refused.
    const std::int64_t lo = std::max<std::int64_t>(work.x, w.x);
    const std::int64_t hi = std::min<std::int64_t>(std::int64_t{work.x} + work.width, std::int64_t{w.x} + w.width) - pet_width;
    if (hi - lo < pet_width) return std::nullopt;
    return std::pair{lo, hi};
}

// A window top the pet of `frame` can stand on, within `work`.
bool room_on_top(const desktop::Rect& w, const desktop::Rect& work, const PetFrame& frame) {
    // The pet's full height must fit between the top of the work area and the window: with the
    // area starting at 25 and a pet 120 high, the window's y must be at least 145. A true result
    // also guarantees that top_range has a value, and callers dereference it on that ground.
    const std::int64_t pw = frame.width;
    return std::int64_t{w.width} >= 2 * pw && w.y < std::int64_t{work.y} + work.height &&
           std::int64_t{w.y} - frame.height >= work.y && top_range(w, work, pw).has_value();
}

// The track for the walk on the floor. It carries the window's rectangle as it was at the start,
// and the floor range the pet may use; visit_window_top hands the same track on to the climb and
// the jump.
WalkTrack watching_origin(const desktop::WindowBounds& w, std::int64_t floor, std::int64_t lo, std::int64_t hi) {
    WalkTrack track;
    track.reference = w.rect();
    track.window_id = w.number;
    track.watch = WatchKind::Origin;
    track.floor_y = saturate_i32(floor);
    track.min_x = saturate_i32(lo);
    track.max_x = saturate_i32(hi);
    return track;
}

// What every visit starts from: the front window, and the pet standing on its floor.
std::optional<std::pair<desktop::WindowBounds, Ground>> front_and_floor(EngineState& engine) {
    const auto w = front(engine);
    log_debug(kEngineLog, "finestra in primo piano: {}", w ? desktop::debug_text(w->rect()) : std::string("None"));
    if (!w) return std::nullopt;
    const auto g = standing(engine.pet());
    if (!g) return std::nullopt;
    return std::pair{*w, *g};
}

// Walks to a spot beside the landing point, plays the climb, jumps, and then records the window as
// the pet's place. Only the checks before the walk return an empty result; from the walk on each
// exit goes through moved(), because the pet may no longer be where it started.
Visit visit_window_top(EngineState& engine) {
    const PetApp& app = engine.pet();
    const auto start = front_and_floor(engine);
    if (!start) return std::nullopt;
    const desktop::WindowBounds* w = &start->first;
    const Ground* g = &start->second;
    if (!room_on_top(w->rect(), g->work, g->frame)) {
        log_debug(kEngineLog, "finestra in primo piano: sopra non c'è posto");
        return std::nullopt;
    }
    // The pet's y when its feet rest on the window's top edge.
    const std::int64_t top_y = std::int64_t{w->y} - g->frame.height;
    // The climb is measured in stage units, so the limit follows the pet's scale: 600 pixels at
    // 1.5 pixels per unit are 400 and pass, while 700 pixels at 1.0 are too high. The floor of 0.1
    // prevents a division by zero.
    if (static_cast<double>(g->floor - top_y) / std::max(g->frame.ppu, 0.1) > kHighestTop) {
        log_debug(kEngineLog, "finestra in primo piano: bordo troppo alto");
        return std::nullopt;
    }
    const auto [lo, hi] = *top_range(w->rect(), g->work, g->frame.width);
    const std::int64_t landing = rand_index(engine, saturate_i32(lo), saturate_i32(hi));
    log_info(kEngineLog, "ketta: va a salire sulla finestra in primo piano");
    const std::int64_t beside = desktop::round_to_i32(kApproach * g->frame.ppu);
    const bool from_left = g->frame.x < landing;
    // At 1 pixel per unit and a landing at 500, a pet coming from the left stops at 452 and one
    // from the right at 548. std::max keeps the clamp limits in order when the pet is wider than
    // the work area, which std::clamp requires.
    const std::int64_t approach = std::clamp(from_left ? landing - beside : landing + beside, g->lo, std::max(g->lo, g->hi));
    const WalkTrack track = watching_origin(*w, g->floor, g->lo, g->hi);
    MoveOutcome walked = walk_step(engine, track, saturate_i32(approach), travel_speed(app));
    if (walked.kind == MoveOutcome::Kind::WindowMoved) return moved(give_up_place(engine));
    if (walked.kind != MoveOutcome::Kind::Arrived) return moved(after_walk_rest(engine, std::move(walked)));

    tire(app);
    // Faces the landing point. The clamp above can put the approach almost under it, and then the
    // pet keeps its present direction.
    const std::int64_t offset = landing - approach;
    engine_set_anim(engine, Anim::Climb, offset > 2 ? Facing::Right : offset < -2 ? Facing::Left : Facing::Keep);
    MoveOutcome climbed = wait_for_climb(engine, track, saturate_i32(approach), g->frame.width);
    if (climbed.kind == MoveOutcome::Kind::WindowMoved) return moved(give_up_place(engine));
    if (climbed.kind != MoveOutcome::Kind::Arrived) return moved(std::move(climbed));

    MoveOutcome jumped = jump_to(engine, {saturate_i32(approach), saturate_i32(g->floor)},
                                 {saturate_i32(landing), saturate_i32(top_y)}, track);
    // In the air there is no floor spot to give up from, so the pet is released with the speed it
    // had in the jump. The cooldown makes choose_visit leave window tops out for 60 seconds.
    if (jumped.kind == MoveOutcome::Kind::WindowMoved) {
        log_info(kEngineLog, "ketta: finestra persa durante il balzo, cade");
        engine.window_cooldown_until = engine.now() + kClimbCooldown;
        return moved(release_pet(engine, false, std::nullopt, jumped.vx, jumped.vy));
    }
    if (jumped.kind != MoveOutcome::Kind::Arrived) return moved(std::move(jumped));
    set_place(engine, Place::on_window(w->number), "salita sulla finestra");
    // The rectangle goes in twice: window_top_checks renews one copy as the window changes and
    // keeps the other, climbed_bounds, as the fixed measure of how far it has moved. Place and
    // record belong together, since those checks stop the pet when the record is missing.
    engine.window_top = WindowTopRecord{w->number, w->rect(), w->rect(), saturate_i32(lo), saturate_i32(hi),
                                        saturate_i32(top_y), std::nullopt};
    engine.stay_until = engine.now() + rand_duration(engine, 45s, 150s);
    engine.last_plan_anim = Anim::Land;
    start_one_shot(engine, Anim::Land);
    return moved(std::nullopt);
}

// Walks to the floor beside the window, then creeps in behind its edge until only a strip shows.
// After the creep starts, the pet already has a place, so interruptions go through peek_out or
// hide_interrupted instead of give_up_place.
Visit visit_behind(EngineState& engine) {
    const PetApp& app = engine.pet();
    const auto start = front_and_floor(engine);
    if (!start) return std::nullopt;
    const desktop::WindowBounds* w = &start->first;
    const Ground* g = &start->second;
    const std::int64_t pw = g->frame.width;
    const std::int64_t left = w->x;
    const std::int64_t right = std::int64_t{w->x} + w->width;
    const std::int64_t work_right = std::int64_t{g->work.x} + g->work.width;
    const std::int64_t left_room = left - g->work.x;
    const std::int64_t right_room = work_right - right;
    std::optional<Side> side;
    // The window must reach the floor within the slack, start no lower than the top of the
    // standing pet, be at least as wide as the pet and overlap the work area sideways. Otherwise
    // parts of the pet would show where it should be covered.
    const bool fits = std::int64_t{w->y} + w->height >= g->bottom - kWindowSlack && w->y <= g->floor &&
                      std::int64_t{w->width} >= pw && left < work_right && right > g->work.x;
    // The side with more room wins, and a tie goes left. For a pet 120 wide, rooms of 200 left and
    // 300 right give the right side, while 50 and 130 give the right because the left is too
    // narrow.
    if (fits && left_room >= pw) {
        side = right_room > left_room ? Side::Right : Side::Left;
    } else if (fits && right_room >= pw) {
        side = Side::Right;
    }
    if (!side) {
        log_debug(kEngineLog,
                  "finestra in primo piano: non arriva a terra, è più bassa della ketta o non c'è spazio accanto");
        return std::nullopt;
    }
    const bool on_right = *side == Side::Right;
    const std::int64_t clear = desktop::round_to_i32(kClearOfWindow * g->frame.ppu);
    // The pet's x is its left edge, so its width counts only on the left side. For a window from
    // 400 to 1000, a pet 120 wide and 1 pixel per unit, the entry is 1012 on the right and 268 on
    // the left.
    const std::int64_t entry = std::clamp(on_right ? right + clear : left - pw - clear, g->lo, std::max(g->lo, g->hi));
    log_info(kEngineLog, "ketta: va a nascondersi dietro la finestra in primo piano ({})", side_debug_name(*side));
    MoveOutcome walked = walk_step(engine, watching_origin(*w, g->floor, g->lo, g->hi), saturate_i32(entry), travel_speed(app));
    if (walked.kind == MoveOutcome::Kind::WindowMoved) return moved(give_up_place(engine));
    if (walked.kind != MoveOutcome::Kind::Arrived) return moved(after_walk_rest(engine, std::move(walked)));

    // Place and record are set before the creep, because an interrupted creep is handled as
    // leaving a hiding place.
    set_place(engine, Place::behind_window(w->number, *side), "dietro una finestra");
    const std::int64_t edge = on_right ? right : left;
    engine.behind = BehindWindowRecord{w->number, saturate_i32(edge), side, w->rect(), g->work};
    const std::int64_t out = desktop::round_to_i32(kStickingOut * g->frame.ppu);
    // Leaves 44 stage units outside the edge. In the example above that is x 924 on the right,
    // where the pet ends at 1044, and x 356 on the left.
    const std::int64_t hidden_x = on_right ? edge + out - pw : edge - out;
    WalkTrack creep;
    creep.reference = g->work;
    creep.window_id = w->number;
    creep.window = w->rect();
    creep.edge_x = saturate_i32(edge);
    creep.watch = on_right ? WatchKind::RightEdge : WatchKind::LeftEdge;
    creep.clip_mode = 1;
    creep.clip_x = saturate_i32(edge);
    creep.clip_side_left = on_right;
    creep.floor_y = saturate_i32(g->floor);
    // The creep runs leftward on the right side and rightward on the left, so the limits are
    // sorted here rather than taken from the floor range.
    creep.min_x = saturate_i32(std::min(entry, hidden_x));
    creep.max_x = saturate_i32(std::max(entry, hidden_x));
    MoveOutcome crept = walk_step(engine, creep, saturate_i32(hidden_x), kCreepSpeed);
    if (crept.kind == MoveOutcome::Kind::WindowMoved) return moved(peek_out(engine, "finestra spostata mentre entrava", false));
    if (crept.kind != MoveOutcome::Kind::Arrived) return moved(hide_interrupted(engine, std::move(crept)));

    const Clock::time_point now = engine.now();
    engine.stay_until = now + rand_duration(engine, 25s, 75s);
    engine.next_peek_at = now + rand_duration(engine, 5s, 12s);
    // The top bit of a random word serves as a coin toss between the two poses.
    const Anim pose = (engine.rng->next_u64() >> 63) != 0 ? Anim::Idle : Anim::Sit;
    engine.last_plan_anim = pose;
    // stay_until needs no part in this hold: the first peek is due within 12 seconds and the stay
    // lasts at least 25.
    start_hold(engine, pose, ms_until(engine.next_peek_at, now));
    return moved(std::nullopt);
}

// The 1 s check of a pet on or behind a window: false (and the pet is put down)
// when the pet window is no longer shown.
struct Visibility {
    // `ran` tells that the check was due this time; callers hang their other once-a-second tests
    // on it.
    bool ran = false;
    bool hidden = false;
};
// When the pet is hidden, the motion has already been stopped here, so the caller only has to end
// the turn.
Visibility visibility_check(EngineState& engine) {
    const Clock::time_point now = engine.now();
    if (now < engine.visibility_check_at) return {};
    engine.visibility_check_at = now + kVisibilityPeriod;
    if (engine.pet().state->with([](PetFields& f) { return f.window_visible; })) return {true, false};
    stop_motion(engine, "ketta nascosta");
    return {true, true};
}

// The reason of the first leave rule that holds among do-not-disturb, sleep and a
// setting switched off.
std::optional<std::string_view> calm_leave_reason(EngineState& engine, bool setting_on) {
    // The order decides which reason is passed on when several hold.
    if (is_dnd(engine.pet())) return "non disturbare";
    if (engine.sleepy) return "sonno";
    if (!setting_on) return "impostazione spenta";
    return std::nullopt;
}

// Decides whether the pet stays on its window; an empty result means it stays. Window bounds are
// looked up every 250 ms at most, the front window, settings and idle time once a second, and the
// grace deadline and the busy state on each call.
Visit window_top_checks(EngineState& engine) {
    const PetApp& app = engine.pet();
    if (!engine.window_top) {
        stop_motion(engine, "nascondiglio sconosciuto");
        return moved(std::nullopt);
    }
    const Visibility visibility = visibility_check(engine);
    if (visibility.hidden) return moved(std::nullopt);
    const Clock::time_point now = engine.now();
    WindowTopRecord& record = *engine.window_top;

    if (now >= engine.place_poll_at) {
        engine.place_poll_at = now + kPlacePoll;
        const auto bounds = bounds_of(engine, record.id);
        if (!bounds || *bounds != record.bounds) {
            const auto frame = pet_frame(app);
            const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
            // Movement is measured from where the window stood when it was climbed, not from the
            // last poll, so small shifts cannot add up: a window sliding 1 pixel per poll is
            // refused once it is 3 pixels away.
            bool carries = bounds && frame && work && !off(bounds->x, record.climbed_bounds.x) &&
                           !off(bounds->y, record.climbed_bounds.y);
            if (carries) {
                // A resized window may keep the pet if the pet's centre is still above it. A pet
                // at x 500 and 120 wide has its centre at 560, which must lie within the new
                // width.
                const std::int64_t cx = std::int64_t{frame->x} + frame->width / 2;
                carries = bounds->x <= cx && cx < std::int64_t{bounds->x} + bounds->width &&
                          room_on_top(*bounds, *work, *frame);
            }
            if (!carries) {
                return moved(drop_from_place(engine, "finestra spostata, chiusa, minimizzata o ridimensionata"));
            }
            // `carries` has established that the bounds, frame and work area exist and that there
            // is room, so these dereferences hold.
            const auto [lo, hi] = *top_range(*bounds, *work, frame->width);
            record.min_x = saturate_i32(lo);
            record.max_x = saturate_i32(hi);
            record.bounds = *bounds;
        }
    }
    if (visibility.ran) {
        const auto w = front(engine);
        // Coming back to the front cancels the grace time. A grace already running is not drawn
        // again, so repeated checks cannot push the departure back.
        if (w && w->number == record.id) {
            record.leave_grace.reset();
        } else if (!record.leave_grace) {
            record.leave_grace = now + rand_duration(engine, 3s, 10s);
        }
    }
    if (record.leave_grace && now >= *record.leave_grace) {
        return moved(climb_down(engine, "la finestra non è più in primo piano", false));
    }
    if (pet_is_busy(app)) return moved(climb_down(engine, kBusyReason, true));
    // Past this point the tests read settings and ask the platform for idle time, so they wait for
    // the once-a-second check.
    if (!visibility.ran) return std::nullopt;
    std::optional<std::string_view> reason = calm_leave_reason(engine, pet::read_pet_config(app).climb_windows);
    if (!reason && now >= engine.stay_until) reason = "tempo scaduto";
    if (!reason && app.platform->idle_seconds_or_zero() >= kAwaySeconds) reason = "nessuno al computer";
    if (reason) return moved(climb_down(engine, *reason, false));
    return std::nullopt;
}

// Like window_top_checks, but stricter: the pet leaves as soon as another window is in front, with
// no grace time. The end of the stay is not tested here; hidden_plan_end does that between poses.
Visit behind_checks(EngineState& engine) {
    const PetApp& app = engine.pet();
    const Visibility visibility = visibility_check(engine);
    if (visibility.hidden) return moved(std::nullopt);
    const Clock::time_point now = engine.now();
    const BehindWindowRecord record = engine.behind;
    if (now >= engine.place_poll_at && record.side) {
        engine.place_poll_at = now + kPlacePoll;
        const auto b = bounds_of(engine, record.id);
        // Besides the origin, the edge the pet hides behind must stay put, and the window must
        // still reach the floor. A pet on the left of a window from 400 to 1000 stays when it
        // widens to 1100; on the right it leaves, because that edge moved by 100.
        const bool holds = b && !off(b->x, record.bounds.x) && !off(b->y, record.bounds.y) &&
                           !off(*record.side == Side::Left ? b->x : std::int64_t{b->x} + b->width, record.x) &&
                           std::int64_t{b->y} + b->height >= std::int64_t{record.work.y} + record.work.height - kWindowSlack;
        if (!holds) return moved(peek_out(engine, "finestra spostata, chiusa o ridimensionata", false));
    }
    if (visibility.ran) {
        const auto w = front(engine);
        if (!w || w->number != record.id) return moved(peek_out(engine, "la finestra non è più in primo piano", false));
    }
    if (pet_is_busy(app)) return moved(peek_out(engine, kBusyReason, true));
    if (!visibility.ran) return std::nullopt;
    if (const auto reason = calm_leave_reason(engine, pet::read_pet_config(app).hide_edges)) {
        return moved(peek_out(engine, *reason, false));
    }
    return std::nullopt;
}

// No window is involved, so nothing is polled and visibility is read from the pet state on each
// call. The end of the stay is left to hidden_plan_end.
Visit edge_checks(EngineState& engine, Side side) {
    const PetApp& app = engine.pet();
    if (!app.state->with([](PetFields& f) { return f.window_visible; })) {
        stop_motion(engine, "ketta nascosta");
        return moved(std::nullopt);
    }
    if (pet_is_busy(app)) return moved(leave_edge(engine, side, kBusyReason, true));
    if (const auto reason = calm_leave_reason(engine, pet::read_pet_config(app).hide_edges)) {
        return moved(leave_edge(engine, side, *reason, false));
    }
    return std::nullopt;
}

}  // namespace

// Draws at most one kind of visit by weighted chance. Good mood favours window tops and poor mood
// favours hiding.
std::optional<VisitKind> choose_visit(EngineState& engine) {
    const PetApp& app = engine.pet();
    const Clock::time_point now = engine.now();
    const settings::PetConfig config = read_pet_config(app);
    const bool climbing = config.climb_windows && past(engine.window_cooldown_until, now);
    const bool hiding = config.hide_edges && past(engine.edge_cooldown_until, now);
    const auto [mood, energy] = app.state->with([](PetFields& f) { return std::pair{f.mood, f.energy}; });
    std::optional<VisitKind> chosen;
    // Below 30 energy no place is chosen; from 30 up to 40 only the two hiding places have a
    // weight.
    if (energy >= 30) {
        const double m = std::clamp(mood / 100, 0.0, 1.0);
        // With mood 80 and energy 50, m is 0.8 and the weights are 0.312, 0.063 and 0.049. At an
        // activity factor of 1.0 that leaves a chance of 0.576 for no visit.
        double top = energy >= 40 ? (m + 0.5) * 0.24 : 0;
        double edge = (1.5 - m) * 0.09;
        double behind = (1.5 - m) * 0.07;
        const double f = config.activity == settings::PetActivity::Calm ? 0.6 : config.activity == settings::PetActivity::Lively ? 1.4 : 1.0;
        // Applies the activity factor and keeps the sum from passing 1. With the present weights
        // the sum is at most 0.44 times 1.4, or 0.616, so the divisor stays 1 and matters only if
        // the weights are raised.
        const double scale = f / std::max((top + edge + behind) * f, 1.0);
        top *= scale;
        edge *= scale;
        behind *= scale;
        // The upper 53 bits fill a double exactly and give a value from 0 up to, but not
        // including, 1.
        const double u = static_cast<double>(engine.rng->next_u64() >> 11) * 0x1.0p-53;
        double sum = 0;
        // Each kind owns a stretch of the range from 0 to 1: in the example above 0 to 0.312, then
        // to 0.375, then to 0.424. A kind that is switched off or cooling down adds nothing to the
        // sum, so the later stretches move down and its share goes to no visit. The strict
        // comparison keeps a weight of 0 from being drawn.
        if (climbing && (sum += top) > u) {
            chosen = VisitKind::WindowTop;
        } else if (hiding && (sum += edge) > u) {
            chosen = VisitKind::Edge;
        } else if (hiding && (sum += behind) > u) {
            chosen = VisitKind::Behind;
        }
    }
    log_debug(kEngineLog, "posto da provare: {} (chiamate alle API delle finestre finora: {})", visit_debug_text(chosen),
              engine.window_api_calls_total);
    return chosen;
}

std::optional<std::optional<EngineMsg>> try_visit(EngineState& engine) {
    const auto kind = choose_visit(engine);
    if (!kind) return std::nullopt;
    switch (*kind) {
        case VisitKind::WindowTop: return visit_window_top(engine);
        case VisitKind::Behind: return visit_behind(engine);
        case VisitKind::Edge: {
            MoveOutcome hid = walk_to_edge_and_hide(engine, std::nullopt);
            // A refusal counts as impossible, so the plan end can go on to its other choices.
            if (hid.kind == MoveOutcome::Kind::Refused) return std::nullopt;
            return moved(std::move(hid));
        }
    }
    return std::nullopt;
}

std::optional<std::optional<EngineMsg>> place_checks(EngineState& engine) {
    const Place place = place_state(engine.pet());
    switch (place.kind) {
        case Place::Kind::Ground: return std::nullopt;
        case Place::Kind::OnWindow: return window_top_checks(engine);
        case Place::Kind::BehindWindow: return behind_checks(engine);
        case Place::Kind::EdgeHidden: return edge_checks(engine, place.side);
    }
    return std::nullopt;
}

// Picks the next pose for a pet at a screen edge or behind a window: wait for the next peek, peek,
// or leave when the stay is over.
std::optional<EngineMsg> hidden_plan_end(EngineState& engine) {
    const PetApp& app = engine.pet();
    const Clock::time_point now = engine.now();
    const Place place = place_state(app);
    if (place.kind == Place::Kind::EdgeHidden) {
        if (now >= engine.stay_until) return leave_edge(engine, place.side, "tempo scaduto", false).message;
        if (engine.next_peek_at > now) {
            start_hold(engine, Anim::Peek, ms_until(std::min(engine.next_peek_at, engine.stay_until), now));
        } else {
            // Set before the peek plays; otherwise the old time would still be past at the next
            // plan end and the pet would peek again at once.
            engine.next_peek_at = now + rand_duration(engine, 5s, 12s);
            start_one_shot(engine, Anim::PeekOut);
        }
        return std::nullopt;
    }
    const BehindWindowRecord record = engine.behind;
    if (!record.side) {
        stop_motion(engine, "nascondiglio sconosciuto");
        return std::nullopt;
    }
    const bool on_right = *record.side == Side::Right;
    // Set while the pet leans out. Drawing back comes before the test of the stay, so a stay that
    // ends during a peek is first followed by the return to the hidden pose.
    if (engine.peek_toggle) {
        engine.peek_toggle = false;
        const Anim pose = (engine.rng->next_u64() >> 63) != 0 ? Anim::Idle : Anim::Sit;
        edge_peek_pose(engine, record.x, on_right, on_right ? Facing::Left : Facing::Right, pose, kStickingOut);
        engine.last_plan_anim = pose;
        // edge_peek_pose is given no duration, so the hold and its deadline are set by hand, here
        // and for the peek below.
        engine.mode = EngineMode::Hold;
        engine.plan_deadline = std::min(engine.next_peek_at, engine.stay_until);
        return std::nullopt;
    }
    if (now >= engine.stay_until) return peek_out(engine, "tempo scaduto", false).message;
    if (engine.next_peek_at > now) {
        const Anim shown = app.state->with([](PetFields& f) { return f.anim; });
        // Keeps a sitting pet seated; any other pose becomes Idle.
        start_hold(engine, shown == Anim::Sit ? Anim::Sit : Anim::Idle,
                   ms_until(std::min(engine.next_peek_at, engine.stay_until), now));
        return std::nullopt;
    }
    // Counted from the start of this peek, so the time leaning out is included: a draw of 12
    // seconds with 4 spent outside leaves 8 in hiding.
    engine.next_peek_at = now + rand_duration(engine, 5s, 12s);
    engine.peek_toggle = true;
    // Leans out to 58 stage units instead of 44, facing away from the window; the return above
    // faces towards it.
    edge_peek_pose(engine, record.x, on_right, on_right ? Facing::Right : Facing::Left, Anim::Peek, kPeekingOut);
    engine.last_plan_anim = Anim::Peek;
    engine.mode = EngineMode::Hold;
    engine.plan_deadline = now + rand_duration(engine, 3s, 5s);
    return std::nullopt;
}

}  // namespace brivo::pet
