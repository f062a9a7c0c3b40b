// The behaviour choice and the walks of a plan.
//
// Two tables: one for the lively activities (normale, vivace) and a quieter one
// for calma. After lying or sleeping the pet most often stretches first; when the
// user is away any plan but sitting or lying becomes a minute of rest.
#include "pet_state/brain.h"

#include "common/log.h"
#include "desktop/coordinates.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/moves.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/vitals.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

// These two speeds sort walks into three groups. Below 150 the pet walks, from there it trots, and
// from 270 it still trots but leg_units gives it a dash's length. The speeds chosen in lively_plan
// are set to fall clearly inside one group each.
constexpr double kTrotFrom = 150;            // stage units per second
constexpr double kDashFrom = 270;
constexpr double kShortestLeg = 80;          // stage units
constexpr double kPauseFrom = 320;           // stage units of leg
constexpr double kHighestStep = 640;         // stage units a pet climbs to a neighbouring floor
// A difference of up to 2 pixels between two floors counts as level; 3 already makes a step.
constexpr std::int64_t kLevelSlack = 3;      // pixels
constexpr std::uint64_t kNoRoomHoldMs = 5000;
constexpr std::uint64_t kAwayHoldMs = 60'000;
constexpr std::uint64_t kAwaySeconds = 60;
constexpr double kTopWalkSpeed = 110;
constexpr std::uint64_t kNoRoomOnTopMs = 20'000;

Anim walk_anim(double speed) { return speed >= kTrotFrom ? Anim::Trot : Anim::Walk; }

std::uint64_t word(EngineState& engine) { return engine.rng->next_u64(); }
// The sign bit of a fresh word.
bool coin(EngineState& engine) { return (word(engine) >> 63) != 0; }

PetPlan hold(Anim anim, std::uint64_t ms) { return {PetPlan::Kind::Hold, anim, ms, 0}; }
PetPlan one_shot(Anim anim) { return {PetPlan::Kind::OneShot, anim, 0, 0}; }
PetPlan walk(double speed) { return {PetPlan::Kind::Walk, Anim::Walk, 0, speed}; }

// Weighs nineteen activities by mood `m` and energy `e` and draws one. A weight of 0 rules an
// activity out, which is how tricks and tiring moves wait for enough energy. At m 70 and e 50 with
// normal activity after no walk, walking weighs 5.5, trotting about 1.43, sitting about 3.17,
// lying 2 and dashing 0.
PetPlan lively_plan(EngineState& engine, double m, double e, const settings::PetConfig& config, Anim last) {
    const bool vivace = config.activity == settings::PetActivity::Lively;
    const bool tricks = config.tricks;
    const double f = vivace ? 1.4 : 1.0;
    const bool was_walking = last == Anim::Walk || last == Anim::Trot;
    // Drawn before the choice and whatever it turns out to be, so every plan from this table uses
    // up the same draw; moving it into the walk cases would shift the random sequence that
    // follows.
    const double u = rand_f64(engine, -8, 8);
    // The second value of each pair is the case number in the switch below, with 18 taken by the
    // default. Reordering rows is harmless to the mapping, but a changed number must be changed in
    // both places.
    const std::array<WeightedKind, 19> table{{
        {(e / 20 + 3) * (was_walking ? 0.7 : 1.0), 0},
        {e >= 35 ? (e / 60 + 0.6) * (vivace ? 1.8 : 1.0) * (was_walking ? 0.6 : 1.0) : 0, 1},
        {m >= 75 && e >= 60 ? (vivace ? 0.7 : 0.35) : 0, 2},
        {(100 - e) / 30 + 1.5, 3},
        {(100 - e) / 25 + (e < 25 ? 1.5 : 0), 4},
        {1.6, 5},
        {0.5, 6},
        {(100 - e) / 80 + 0.25, 7},
        {0.5, 8},
        {0.9, 9},
        {0.9, 10},
        {0.6, 11},
        {0.35, 12},
        {e >= 30 ? 0.45 * f : 0, 13},
        {e >= 45 && m >= 65 ? 0.7 * f * (m - 55) / 30 : 0, 14},
        {tricks && e >= 45 && m >= 65 ? 0.6 * f * (m - 55) / 30 : 0, 15},
        {tricks && e >= 50 && m >= 75 ? 0.4 * f * (m - 65) / 30 : 0, 16},
        {tricks && e >= 40 && m >= 70 ? (m - 60) / 20 : 0, 17},
        {tricks && m >= 80 && e >= 55 ? 0.25 : 0, 18},
    }};
    switch (pick_weighted(table, *engine.rng)) {
        // At m 80, e 80 and lively activity this is 70 + 20 + 4 + 8 = 102, plus or minus up to 8.
        // The cap of 110 keeps it under the trotting speed.
        case 0: return walk(std::clamp(70 + e / 4 + 0.2 * std::max(m - 60, 0.0) + (vivace ? 8 : 0) + u, 70.0, 110.0));
        // The same draw counts double here. At e 50 the speed is 210 plus or minus 16, and the
        // clamp keeps it above 150 and below 270, so it stays a trot.
        case 1: return walk(std::clamp(180 + 0.6 * e + 2 * u, 180.0, 260.0));
        case 2: return walk(rand_f64(engine, 280, 320));
        case 3:
            // Below 25 energy the pet rests much longer, whatever the activity setting; the same
            // holds for lying.
            return hold(Anim::Sit, e < 25 ? rand_ms(engine, 15000, 45000)
                                   : vivace ? rand_ms(engine, 5000, 14000)
                                            : rand_ms(engine, 6000, 20000));
        case 4:
            return hold(Anim::Lie, e < 25 ? rand_ms(engine, 40000, 150000)
                                   : vivace ? rand_ms(engine, 12000, 30000)
                                            : rand_ms(engine, 15000, 45000));
        case 5: return hold(Anim::Idle, vivace ? rand_ms(engine, 1500, 4000) : rand_ms(engine, 2000, 6000));
        case 6: return one_shot(Anim::Stretch);
        case 7: return one_shot(Anim::Yawn);
        case 8: return one_shot(Anim::Scratch);
        case 9: return one_shot(Anim::Sniff);
        case 10: return one_shot(Anim::Look);
        case 11: return one_shot(Anim::Groom);
        case 12: return one_shot(Anim::Shake);
        case 13: return one_shot(Anim::Dig);
        case 14: return one_shot(Anim::PlayBow);
        case 15: return one_shot(Anim::Pounce);
        case 16: return one_shot(Anim::Spin);
        case 17: return one_shot(Anim::Jump);
        default: return one_shot(Anim::Flip);
    }
}

// The quieter counterpart of lively_plan, with its own numbering: case 1 is sitting here but
// trotting there. It has no trot, dash, dig, play bow, pounce or spin, and only a previous Walk
// lowers the weight of walking again.
PetPlan calm_plan(EngineState& engine, double m, double e, const settings::PetConfig& config, Anim last) {
    const bool tricks = config.tricks;
    const std::array<WeightedKind, 13> table{{
        {(e / 25 + 2) * (last == Anim::Walk ? 0.5 : 1.0), 0},
        {(100 - e) / 30 + 2, 1},
        {(100 - e) / 25, 2},
        {2.0, 3},
        {0.6, 4},
        {(100 - e) / 80 + 0.3, 5},
        {0.6, 6},
        {0.8, 7},
        {1.0, 8},
        {tricks && e >= 40 && m >= 70 ? (m - 60) / 20 : 0, 9},
        {tricks && m >= 80 && e >= 55 ? 0.25 : 0, 10},
        {0.3, 11},
        {0.2, 12},
    }};
    switch (pick_weighted(table, *engine.rng)) {
        // At e 50 and m 80 this gives 42 + 7.5 + 1 = 50.5. The cap of 59 keeps a calm walk slower
        // than the slowest lively one, which starts at 70.
        case 0: return walk(std::min(42 + 0.15 * e + 0.05 * std::max(m - 60, 0.0), 59.0));
        case 1: return hold(Anim::Sit, rand_ms(engine, 20000, 75000));
        case 2: return hold(Anim::Lie, rand_ms(engine, 40000, 150000));
        case 3: return hold(Anim::Idle, rand_ms(engine, 4000, 12000));
        case 4: return one_shot(Anim::Stretch);
        case 5: return one_shot(Anim::Yawn);
        case 6: return one_shot(Anim::Scratch);
        case 7: return one_shot(Anim::Sniff);
        case 8: return one_shot(Anim::Look);
        case 9: return one_shot(Anim::Jump);
        case 10: return one_shot(Anim::Flip);
        case 11: return one_shot(Anim::Groom);
        default: return one_shot(Anim::Shake);
    }
}

// Leg length in stage units for a walk at `speed`.
double leg_units(EngineState& engine, double speed) {
    // Faster does not always mean farther: a trot may cover 1800 units, while a dash ends after
    // 900 at most.
    if (speed < kTrotFrom) return rand_f64(engine, 160, 700);
    if (speed < kDashFrom) return rand_f64(engine, 600, 1800);
    return rand_f64(engine, 420, 900);
}

// A target `leg` pixels from x in the wanted direction; the other direction when
// that leaves [lo, hi]; clamped when both do.
std::int64_t leg_target(std::int64_t x, std::int64_t leg, bool right, std::int64_t lo, std::int64_t hi) {
    // From x 100 with a leg of 300 to the left in [0, 1000], -200 is outside, so the pet goes
    // right to 400. With a leg of 1200 both ends are outside and the first wish is clamped, giving
    // 0.
    const std::int64_t first = right ? x + leg : x - leg;
    if (first >= lo && first <= hi) return first;
    const std::int64_t second = right ? x - leg : x + leg;
    if (second >= lo && second <= hi) return second;
    // When the window is wider than the area, hi lies below lo, and std::clamp needs its bounds in
    // order; the target is then lo.
    return std::clamp(first, lo, std::max(lo, hi));
}

// Positions are those of the window's top left corner, not of the pet's feet. On a work area from
// 0 to 1920 with a window 200 wide, lo is 0 and hi is 1720; hi can be below lo when the window
// does not fit.
struct FloorContext {
    PetFrame frame;
    desktop::Rect work;
    std::int64_t lo = 0;  // walkable range of the window x
    std::int64_t hi = 0;
    std::int64_t floor = 0;
};

std::optional<FloorContext> floor_context(const PetApp& app) {
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work) return std::nullopt;
    // Widened to 64 bits before adding, so a far-off monitor cannot overflow the sums; floor_track
    // saturates them back to 32 bits.
    return FloorContext{*frame, *work, work->x, std::int64_t{work->x} + work->width - frame->width,
                        std::int64_t{work->y} + work->height - frame->height};
}

// Leaves the window fields of the track at their defaults: a floor track has no window to watch,
// unlike the one built in walk_on_window_top.
WalkTrack floor_track(std::int64_t floor, std::int64_t lo, std::int64_t hi) {
    WalkTrack track;
    track.floor_y = saturate_i32(floor);
    track.min_x = saturate_i32(lo);
    track.max_x = saturate_i32(hi);
    return track;
}

// Settles the pet on the monitor it reached with a landing.
void land_on_new_monitor(EngineState& engine) {
    entered_new_monitor(engine.pet());
    engine.last_plan_anim = Anim::Land;
    start_one_shot(engine, Anim::Land);
}

// The leg goes over to the monitor beside `right`; none when there is none (the
// leg then stays on this monitor).
std::optional<std::optional<EngineMsg>> walk_to_neighbour(EngineState& engine, const FloorContext& here, bool right,
                                                          std::int64_t leg, double speed) {
    const PetApp& app = engine.pet();
    const auto screens = app.platform->list_screens();
    // The neighbour is searched from the full frame of the monitor, while the context knows just
    // its work area, so the screen is found again by that. If no screen matches any more, the work
    // area stands in for the frame.
    const auto monitor = std::find_if(screens.begin(), screens.end(),
                                      [&](const desktop::Screen& s) { return s.work_area == here.work; });
    const desktop::Rect monitor_frame = monitor != screens.end() ? monitor->frame : here.work;
    const auto next = neighbour_screen(monitor_frame, right, screens);
    if (!next) return std::nullopt;
    const PetFrame& frame = here.frame;
    const desktop::Rect& there = next->work_area;
    const std::int64_t there_lo = there.x;
    const std::int64_t there_hi = std::int64_t{there.x} + there.width - frame.width;
    const std::int64_t there_floor = std::int64_t{there.y} + there.height - frame.height;
    // y grows downwards, so a floor at 860 here and 700 there gives a rise of 160. The limit for
    // climbing is in stage units and is scaled by ppu to compare with these pixels.
    const std::int64_t rise = here.floor - there_floor;  // positive: the neighbour's floor is higher
    ClimbStep step = ClimbStep::Level;
    if (std::abs(rise) < kLevelSlack) {
        step = ClimbStep::Level;
    } else if (rise < 0) {
        step = ClimbStep::Down;
    } else if (static_cast<double>(rise) <= kHighestStep * frame.ppu) {
        step = ClimbStep::Up;
    } else {
        step = ClimbStep::TooHigh;
    }
    log_info(kEngineLog, "ketta: va verso il monitor accanto ({}, pavimento {})", side_debug_name(right ? Side::Right : Side::Left),
             climb_step_debug_name(step));

    // Going right, the pet leaves from the last x that fits here and enters at the first x that
    // fits there; going left it is the reverse.
    const std::int64_t edge = right ? here.hi : here.lo;
    const std::int64_t entry = right ? there_lo : there_hi;
    // The outer optional says that the neighbour was tried, so the caller must not start another
    // leg; the inner one holds the message that came up, if there was one. after_walk_rest runs
    // first on every walk that ends through here.
    auto ended = [&](MoveOutcome outcome) -> std::optional<std::optional<EngineMsg>> {
        MoveOutcome rest = after_walk_rest(engine, std::move(outcome));
        return std::optional<std::optional<EngineMsg>>(std::move(rest.message));
    };
    if (step == ClimbStep::Level) {
        // The range is stretched to include the entry point. With 0 to 1720 here and an entry at
        // 1920, it becomes 0 to 1920; without that the target would lie outside its own track.
        const WalkTrack across = floor_track(here.floor, std::min(here.lo, entry), std::max(here.hi, entry));
        MoveOutcome crossed = walk_step(engine, across, saturate_i32(entry), speed);
        if (crossed.kind != MoveOutcome::Kind::Arrived) return ended(std::move(crossed));
        const auto seated = entered_new_monitor(app);
        if (!seated) return ended(MoveOutcome::aborted());
        // Measured from where the leg began, so the crossing is part of it: from x 1500 with a leg
        // of 700 the end is 2200, only 280 past an entry at 1920. A leg too short to get there
        // ends at the entry.
        const std::int64_t end = std::clamp(std::int64_t{frame.x} + (right ? leg : -leg), there_lo, std::max(there_lo, there_hi));
        MoveOutcome inside = walk_step(engine, floor_track(there_floor, there_lo, there_hi), saturate_i32(end), speed);
        return ended(std::move(inside));
    }
    MoveOutcome to_edge = walk_step(engine, floor_track(here.floor, here.lo, here.hi), saturate_i32(edge), speed);
    // A floor too high to climb still gets the walk up to the edge, and the plan ends there. An
    // interrupted walk ends here as well, before any climb or jump.
    if (to_edge.kind != MoveOutcome::Kind::Arrived || step == ClimbStep::TooHigh) return ended(std::move(to_edge));
    if (step == ClimbStep::Up) {
        // The climb comes before the jump and only on the way up; going down starts directly with
        // the jump.
        tire(app);
        engine_set_anim(engine, Anim::Climb, right ? Facing::Right : Facing::Left);
        MoveOutcome climbed = wait_for_climb(engine, WalkTrack{}, saturate_i32(edge), frame.width);
        if (climbed.kind != MoveOutcome::Kind::Arrived) return ended(std::move(climbed));
    }
    MoveOutcome jumped = jump_to(engine, {saturate_i32(edge), saturate_i32(here.floor)},
                                 {saturate_i32(entry), saturate_i32(there_floor)}, WalkTrack{});
    if (jumped.kind == MoveOutcome::Kind::Message) return std::optional<std::optional<EngineMsg>>(std::move(jumped.message));
    land_on_new_monitor(engine);
    // Constructs the outer optional with an empty inner one: the move is done and there is nothing
    // to handle. Returning nullopt instead would tell the caller that no neighbour exists and set
    // off a second leg.
    return std::optional<std::optional<EngineMsg>>(std::in_place);
}

// The one-shot of a pause half-way.
Anim pause_anim(EngineState& engine) {
    const double e = engine.pet().state->with([](PetFields& f) { return f.energy; });
    // With 30 energy or more the weights add up to 9.3, so sniffing comes up about 54% of the
    // time. Below 30 digging drops out and sniffing rises to about 62%.
    const std::array<WeightedKind, 4> table{{{5.0, 0}, {2.5, 1}, {e < 30 ? 0 : 1.2, 2}, {0.6, 3}}};
    switch (pick_weighted(table, *engine.rng)) {
        case 0: return Anim::Sniff;
        case 1: return Anim::Look;
        case 2: return Anim::Dig;
        default: return Anim::Shake;
    }
}

// Asked after a walk returns and before a new animation is started, because something else may
// have taken over the pet meanwhile; starting a hold then would replace that animation.
bool owns_and_free(EngineState& engine) {
    return anim_still_current(engine.pet(), engine.engine_generation) && !pet_is_busy(engine.pet());
}

}  // namespace

// Draws a point between 0 and the sum of the weights and walks along the items until it falls
// inside one. With weights 5, 2.5, 1.2 and 0.6 and a fraction of 0.6, the point is 5.58; past the
// first item 0.58 is left, which is under 2.5, so the second is chosen. An empty list gives 0, and
// neither that nor an all-zero list uses up a random number.
std::uint8_t pick_weighted(std::span<const WeightedKind> items, Rng& rng) {
    if (items.empty()) return 0;
    auto usable = [](double w) { return std::isnan(w) ? 0.0 : std::max(w, 0.0); };
    double total = 0;
    for (const auto& [weight, kind] : items) total += usable(weight);
    // Written as a negation so that a total that is not above zero in any way leads to the first
    // item.
    if (!(total > 0)) return items.front().second;
    // The top 52 bits times 2^-52 give a fraction from 0 up to but not including 1, so the point
    // stays below the total apart from rounding.
    double r = total * (static_cast<double>(rng.next_u64() >> 12) * 0x1.0p-52);
    for (const auto& [weight, kind] : items) {
        const double w = usable(weight);
        // The strict comparison keeps items of weight 0 from being chosen, even when the point is
        // exactly 0.
        if (r < w) return kind;
        r -= w;
    }
    // Rounding in the subtractions can leave a tiny remainder after the last item; the first one
    // is the fallback.
    return items.front().second;
}

PetPlan choose_plan(EngineState& engine, std::uint64_t idle_seconds) {
    const auto [m, e] = engine.pet().state->with([](PetFields& f) { return std::pair{f.mood, f.energy}; });
    const settings::PetConfig config = read_pet_config(engine.pet());
    const bool calm = config.activity == settings::PetActivity::Calm;
    const Anim last = engine.last_plan_anim;
    PetPlan plan;
    // After a rest there is a 60% chance of waking up with a one-shot. Calm pets then always
    // stretch; the others stretch in 48% of all cases and shake in 12%, and the remaining 40% go
    // on to the normal tables.
    if ((last == Anim::Lie || last == Anim::Sleep) && rand_bool(engine, 0.6)) {
        plan = one_shot(calm || rand_bool(engine, 0.8) ? Anim::Stretch : Anim::Shake);
    } else if (!calm) {
        plan = lively_plan(engine, m, e, config, last);
    } else {
        plan = calm_plan(engine, m, e, config, last);
    }
    const bool resting = plan.kind == PetPlan::Kind::Hold && (plan.anim == Anim::Sit || plan.anim == Anim::Lie);
    // Applied last, so it overrides every source of a plan, the waking stretch included. A sit or
    // lie already chosen keeps its own duration; anything else becomes 60 seconds of lying below
    // 60 energy, or of sitting from 60 up.
    if (idle_seconds >= kAwaySeconds && !resting) plan = hold(e < 60 ? Anim::Lie : Anim::Sit, kAwayHoldMs);
    log_debug(kEngineLog, "ketta: {} (umore {:.0f}, energia {:.0f})", debug_text(plan), m, e);
    return plan;
}

// Holds and one-shots are just started, and the call returns with nothing. A walk is carried
// through inside the call and may hand back a message that arrived on the way, which the caller
// still has to handle.
std::optional<EngineMsg> start_plan(EngineState& engine, const PetPlan& plan) {
    switch (plan.kind) {
        case PetPlan::Kind::Hold:
            engine.last_plan_anim = plan.anim;
            start_hold(engine, plan.anim, plan.ms);
            return std::nullopt;
        case PetPlan::Kind::OneShot:
            engine.last_plan_anim = plan.anim;
            start_one_shot(engine, plan.anim);
            return std::nullopt;
        case PetPlan::Kind::Walk:
            // A pet standing on a window must keep to that window's top edge; the ground walk
            // would use the floor of the work area.
            if (place_state(engine.pet()).kind == Place::Kind::OnWindow) return walk_on_window_top(engine, plan.speed_px_s);
            return walk_on_ground(engine, plan.speed_px_s);
    }
    return std::nullopt;
}

std::optional<EngineMsg> walk_on_ground(EngineState& engine, double speed) {
    // Recorded before the room is checked, so even a walk that turns into an idle hold lowers the
    // weight of walking in the next choice.
    engine.last_plan_anim = walk_anim(speed);
    const auto here = floor_context(engine.pet());
    if (!here) {
        start_hold(engine, Anim::Idle, kNoRoomHoldMs);
        return std::nullopt;
    }
    const PetFrame& frame = here->frame;
    const std::int64_t leg = desktop::round_to_i32(leg_units(engine, speed) * frame.ppu);
    const std::int64_t free_left = std::max<std::int64_t>(frame.x - std::int64_t{here->work.x}, 0);
    const std::int64_t free_right =
        std::max<std::int64_t>(std::int64_t{here->work.x} + here->work.width - (std::int64_t{frame.x} + frame.width), 0);
    // The side with more room is more likely, but never certain: with 300 pixels free on the left
    // and 1400 on the right, 0.82 is cut to 0.8. No room on either side would divide zero by zero,
    // so it counts as an even chance.
    const double p = free_left + free_right == 0
                         ? 0.5
                         : std::clamp(static_cast<double>(free_right) / static_cast<double>(free_left + free_right), 0.2, 0.8);
    const bool right = rand_bool(engine, p);

    const std::int64_t end = right ? std::int64_t{frame.x} + leg : std::int64_t{frame.x} - leg;
    // The neighbouring monitor is considered only when the leg would overrun this one, and then
    // half of the time. Without a neighbour the code below turns or shortens the leg.
    if ((right ? end > here->hi : end < here->lo) && coin(engine)) {
        if (auto went = walk_to_neighbour(engine, *here, right, leg, speed)) return std::move(*went);
    }

    const double min_px = kShortestLeg * frame.ppu;
    const std::int64_t target = leg_target(frame.x, leg, right, here->lo, here->hi);
    // Tested on the final target, since clamping may have cut a long leg down to a few pixels; a
    // pet shuffling that little would look wrong, so it idles for 5 seconds.
    if (static_cast<double>(here->hi - here->lo) < min_px || static_cast<double>(std::abs(target - frame.x)) < min_px) {
        start_hold(engine, Anim::Idle, kNoRoomHoldMs);
        return std::nullopt;
    }
    // Long legs are split 40% of the time. The length tested is the one drawn, before any clamping
    // to the monitor.
    if (static_cast<double>(leg) >= kPauseFrom * frame.ppu && rand_bool(engine, 0.4)) {
        const double f = rand_f64(engine, 0.35, 0.65);
        // The stop lies 35 to 65% of the way: from 200 to 1200 with 0.5 it is at 700. The
        // difference is signed, so legs to the left work alike.
        const std::int64_t mid = frame.x + desktop::round_to_i32(f * static_cast<double>(target - frame.x));
        // The rest of the leg is stored before the first half begins and looked at again on
        // arrival, so if it has been cleared in the meantime the pause is dropped.
        engine.pending_walk = PendingWalk{speed, saturate_i32(target)};
        MoveOutcome half = walk_step(engine, floor_track(here->floor, here->lo, here->hi), saturate_i32(mid), speed);
        if (half.kind == MoveOutcome::Kind::Arrived && owns_and_free(engine) && engine.pending_walk) {
            const Anim anim = pause_anim(engine);
            log_debug(kEngineLog, "ketta: sosta a metà strada ({})", anim_debug_name(anim));
            engine.last_plan_anim = anim;
            start_one_shot(engine, anim);
            return std::nullopt;
        }
        // The first half did not end as planned, so the stored rest is dropped; otherwise a later
        // resume would head for a target that no longer fits.
        engine.pending_walk.reset();
        if (owns_and_free(engine)) start_hold(engine, Anim::Idle, rand_ms(engine, 2000, 6000));
        return std::move(half.message);
    }
    MoveOutcome walked = walk_on_floor(engine, saturate_i32(target), speed);
    return std::move(walked.message);
}

// The second part of a leg split in walk_on_ground. In 70% of cases the pet goes on to the stored
// target, otherwise it tries to turn back.
std::optional<EngineMsg> resume_pending_walk(EngineState& engine, PendingWalk pending) {
    engine.last_plan_anim = walk_anim(pending.speed);
    auto walk_on = [&] {
        MoveOutcome walked = walk_on_floor(engine, pending.target_x, pending.speed);
        return std::move(walked.message);
    };
    if (!rand_bool(engine, 0.3)) return walk_on();
    log_debug(kEngineLog, "ketta: cambia direzione a metà strada");
    const auto here = floor_context(engine.pet());
    if (!here) {
        start_hold(engine, Anim::Idle, 3000);
        return std::nullopt;
    }
    const PetFrame& frame = here->frame;
    // The way back is 60% of a newly drawn leg, not of what was left of the old one.
    const std::int64_t back = desktop::round_to_i32(0.6 * leg_units(engine, pending.speed) * frame.ppu);
    // A target to the left means the pet was heading left, so turning back means going right.
    // leg_target may still flip this when there is no room.
    const bool right = pending.target_x < frame.x;
    const std::int64_t target = leg_target(frame.x, back, right, here->lo, here->hi);
    const double min_px = kShortestLeg * frame.ppu;
    // Too little room to turn back is no reason to stop: the original target is still used.
    if (static_cast<double>(here->hi - here->lo) < min_px || static_cast<double>(std::abs(target - frame.x)) < min_px) {
        return walk_on();
    }
    MoveOutcome walked = walk_on_floor(engine, saturate_i32(target), pending.speed);
    return std::move(walked.message);
}

std::optional<EngineMsg> walk_on_window_top(EngineState& engine, double speed) {
    const PetApp& app = engine.pet();
    engine.last_plan_anim = Anim::Walk;
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work || !engine.window_top) {
        start_hold(engine, Anim::Idle, kNoRoomHoldMs);
        return std::nullopt;
    }
    // A copy, so the range, the watched bounds and the window id all come from one reading, even
    // if the engine's record changes during the walk.
    const WindowTopRecord record = *engine.window_top;
    const std::int64_t leg = desktop::round_to_i32(rand_f64(engine, 80, 420) * frame->ppu);
    const bool right = coin(engine);
    const std::int64_t target =
        std::clamp(std::int64_t{frame->x} + (right ? leg : -leg), std::int64_t{record.min_x},
                   std::max<std::int64_t>(record.min_x, record.max_x));
    // Half the minimum of the ground, 40 stage units, as window tops are often short. When even
    // that is missing, the pet sits for 20 seconds instead of idling.
    const double min_px = kShortestLeg * 0.5 * frame->ppu;
    if (static_cast<double>(std::int64_t{record.max_x} - record.min_x) < min_px ||
        static_cast<double>(std::abs(target - frame->x)) < min_px) {
        start_hold(engine, Anim::Sit, kNoRoomOnTopMs);
        return std::nullopt;
    }
    WalkTrack track;
    // The bounds and the id let the walk notice that the window under the pet has changed, which
    // comes back as WindowMoved.
    track.reference = record.bounds;
    track.window_id = record.id;
    track.watch = WatchKind::UnderPet;
    track.floor_y = record.y;
    track.min_x = record.min_x;
    track.max_x = record.max_x;
    // A trot or dash planned for the ground is slowed to 110 here, which fits the Walk recorded
    // above.
    MoveOutcome walked = walk_step(engine, track, saturate_i32(target), std::min(speed, kTopWalkSpeed));
    // The surface is gone from under the pet, so it falls from where it is; the idle hold below
    // must not start in that case.
    if (walked.kind == MoveOutcome::Kind::WindowMoved) {
        MoveOutcome fell = drop_from_place(engine, "finestra spostata, chiusa o ridimensionata");
        return std::move(fell.message);
    }
    // Only when the pet is still this engine's and not busy; the message is passed on either way.
    if (owns_and_free(engine)) start_hold(engine, Anim::Idle, rand_ms(engine, 2000, 6000));
    return std::move(walked.message);
}

}  // namespace brivo::pet
