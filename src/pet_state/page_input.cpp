// The pet page's pointer input, handled in the engine turn it arrives in: waking a
// sleeping pet, petting, teasing, a click's glance, and the drag.
//
// The drag is the window manager's: the page starts a native move, and the engine
// follows the window each frame, reading its position through the window system
// and the left button through the pointer query (which still answers during the
// manager's pointer grab, when the page sees no release). The release velocity
// comes from the positions actually seen, so a manager that snaps the window at a
// screen edge gives the speed of the snapped window.
#include "common/log.h"
#include "desktop/coordinates.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/moves.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/vitals.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

// Reaches further back than kVelocityWindow, so the last tenth of a second is still in the list
// when the drag ends.
constexpr double kSampleWindow = 0.30000000000000004;  // seconds of samples kept
constexpr double kVelocityWindow = 0.1;                // seconds before the end
constexpr double kShortestSpan = 0.02;                 // seconds
constexpr double kStillAfterMove = 0.25;               // seconds
constexpr double kStillNeverMoved = 1.2;               // seconds
constexpr double kLongestDrag = 600;                   // seconds
constexpr double kEdgeReach = 12;                      // stage units

// One successful reading of the window: seconds since the drag began, and the window's corner in
// pixels.
struct Sample {
    double t = 0;
    double x = 0;
    double y = 0;
};

// A drop near a free screen edge asks the pet to hide there at the next decision.
std::optional<Side> edge_to_hide_at(const PetApp& app) {
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work) return std::nullopt;
    const auto screens = app.platform->list_screens();
    // The neighbour test needs the screen's whole frame, which is found through its matching work
    // area; without a match the work area stands in for it.
    const auto monitor = std::find_if(screens.begin(), screens.end(),
                                      [&](const desktop::Screen& s) { return s.work_area == *work; });
    const desktop::Rect monitor_frame = monitor != screens.end() ? monitor->frame : *work;
    // The reach grows with the pet: at 1.5 pixels per stage unit it is 12 x 1.5 = 18 pixels.
    const std::int64_t h = desktop::round_to_i32(kEdgeReach * frame->ppu);
    // Left is tested first, so it wins if the frame touches both edges. An edge with another
    // screen beyond it does not count.
    if (frame->x <= work->x + h && !neighbour_screen(monitor_frame, false, screens)) return Side::Left;
    // Added in 64 bits so that large coordinates cannot overflow. With a work area 2880 wide from
    // 0, a frame 240 wide and a reach of 18, the right edge counts from x = 2622.
    if (std::int64_t{frame->x} + frame->width >= std::int64_t{work->x} + work->width - h &&
        !neighbour_screen(monitor_frame, true, screens)) {
        return Side::Right;
    }
    return std::nullopt;
}

// Runs the whole drag inside one engine turn: the loop returns here once per frame until the
// release, the stillness limit or the longest drag, and whatever message release_pet produces goes
// back to the caller.
std::optional<EngineMsg> drag(EngineState& engine) {
    const PetApp& app = engine.pet();
    if (!app.shell->window_exists(kPetWindow)) return std::nullopt;
    // Read before anything below changes the state. The end of the drag uses this same value, so a
    // pet that was busy when picked up keeps its mode and animation and is not asked to hide.
    const bool busy_at_start = pet_is_busy(app);
    place_pet_window(app);
    if (place_state(app).kind != Place::Kind::Ground) set_place(engine, Place::ground(), "trascinata");
    // Forgets a side left by an earlier drop; the end of this drag may set a new one.
    engine.pending_edge_side.reset();
    app.state->with([](PetFields& f) { f.dragged = true; });
    if (!busy_at_start) {
        engine.mode = EngineMode::Hold;
        engine_set_anim(engine, Anim::Dangle, Facing::Keep);
    }
    // Stays on for the whole loop, which has `break` as its one way out. A return added inside it
    // would skip the matching stop.
    app.platform->set_display_link_running(true);

    const Clock::time_point began = engine.now();
    Pacer pacer = new_pacer(engine);
    BesideCache beside;
    std::deque<Sample> samples;
    bool moved = false;
    double last_move_t = 0;
    bool drag_end_seen = false;
    // The previous frame's reading; down then and up now means a release was seen.
    bool button_was_down = false;
    bool up_seen = false;
    std::optional<double> first_up_t;
    std::optional<Clock::time_point> last_down;
    double t = 0;
    bool down = false;
    for (;;) {
        t = seconds_of(engine.now() - began);
        // The window as the window system has it now (a failed read skips this sample).
        if (const auto at = window_position_pixels(app, kPetWindow)) {
            const Sample sample{t, static_cast<double>(at->first), static_cast<double>(at->second)};
            // Exact comparison works here because a double holds these 32-bit pixel values without
            // loss. The first sample has nothing to differ from, so it does not count as a move.
            if (!samples.empty() && (samples.back().x != sample.x || samples.back().y != sample.y)) {
                moved = true;
                last_move_t = t;
            }
            // Pushed before the trimming below, so the list cannot run empty there: the newest
            // sample has age zero.
            samples.push_back(sample);
            while (t - samples.front().t > kSampleWindow) samples.pop_front();
            if (const auto size = window_size_pixels(app, kPetWindow)) {
                keep_windows_beside_pet(beside, app,
                                        ClipFrame{at->first, at->second, saturate_i32(size->width),
                                                  saturate_i32(size->height)});
            }
        }
        // Messages sent during a drag are lost; a drag_end only hurries the end.
        while (auto msg = engine.receiver.try_recv()) {
            // Remembered for the rest of the drag, but it takes effect in a frame where the button
            // reads up.
            if (msg->kind == EngineMsg::Kind::Input && msg->input == PetInputKind::DragEnd) drag_end_seen = true;
        }
        down = app.platform->left_button_down();
        bool ends = false;
        if (down) {
            up_seen = false;
            last_down = engine.now();
        } else {
            // Kept from the first reading of an unbroken run of up readings; a down reading clears
            // `up_seen` and lets it be set again.
            if (!up_seen) first_up_t = t;
            if (drag_end_seen || button_was_down) {
                // The button has not been seen down, so its up reading alone proves no release and
                // stillness decides. A window last moved at 1.00 s ends the drag from 1.25 s on;
                // one that has not moved ends it from 1.2 s on.
                ends = true;
            } else if (t - (moved ? last_move_t : 0) >= (moved ? kStillAfterMove : kStillNeverMoved)) {
                ends = true;
            } else {
                up_seen = true;
            }
        }
        // The time limit holds even while the button still reads down.
        if (ends || t >= kLongestDrag) break;
        button_was_down = down;
        frame_pacer(engine, pacer);
    }
    app.platform->set_display_link_running(false);

    // After a release seen by the button this is the last frame. If the button read up from the
    // first frame on, it is that first frame, so at most one sample qualifies below and the
    // velocity stays zero.
    const double end = first_up_t && !down ? *first_up_t : t;
    double vx = 0;
    double vy = 0;
    const Sample* earliest = nullptr;
    const Sample* latest = nullptr;
    for (const Sample& s : samples) {
        if (s.t < end - kVelocityWindow || s.t > end) continue;
        if (!earliest) earliest = &s;
        latest = &s;
    }
    // Too short a span would blow up pixel rounding, and a single sample would divide by zero;
    // both leave the speed at zero. Moving from x = 100 to 160 in 0.1 s gives 600 pixels per
    // second.
    if (earliest && latest && latest->t - earliest->t >= kShortestSpan) {
        vx = (latest->x - earliest->x) / (latest->t - earliest->t);
        vy = (latest->y - earliest->y) / (latest->t - earliest->t);
    }
    // Cleared before release_pet runs, so the release no longer sees the pet as dragged.
    app.state->with([](PetFields& f) { f.dragged = false; });

    // Judged from the frame where the pet was let go, before release_pet can move it.
    if (!busy_at_start && !is_dnd(app) && pet::read_pet_config(app).hide_edges) {
        engine.pending_edge_side = edge_to_hide_at(app);
    }
    const double still = t - (moved ? last_move_t : 0);
    MoveOutcome outcome = release_pet(engine, busy_at_start, ReleaseRecord{still, last_down}, vx, vy);
    return std::move(outcome.message);
}

}  // namespace

// Sorts the input by what it may interrupt: the end of an animation is no user input, a drag works
// even on a busy pet, and the rest is dropped while the pet is busy.
std::optional<EngineMsg> handle_pet_input(EngineState& engine, PetInputKind kind, const std::string& data) {
    const PetApp& app = engine.pet();
    const Clock::time_point now = engine.now();
    if (kind == PetInputKind::AnimDone) {
        if (engine.mode != EngineMode::OneShot) return std::nullopt;
        const auto anim = parse_anim_name(data);
        // A late report must not end a newer pose: the name has to match the one-shot being waited
        // for, and nobody may have changed the animation since. Then the plan falls due at once.
        if (anim && *anim == engine.one_shot_anim && anim_still_current(app, engine.engine_generation)) {
            engine.plan_deadline = now;
        }
        return std::nullopt;
    }
    // From here on every kind counts as user input and cancels a pending walk, even one that has
    // no further effect.
    engine.last_input_at = now;
    engine.pending_walk.reset();
    if (kind == PetInputKind::DragStart) return drag(engine);
    if (kind == PetInputKind::DragEnd || kind == PetInputKind::ContextMenu) return std::nullopt;
    if (pet_is_busy(app)) return std::nullopt;

    const bool touch = kind == PetInputKind::Click || kind == PetInputKind::DoubleClick ||
                       kind == PetInputKind::PettingStart || kind == PetInputKind::Tease;
    // Coming out is the whole answer to this touch; the return skips the mood changes and poses
    // below.
    if (touch && place_state(app).hidden()) return come_out(engine, "toccata", true).message;

    // Taken before the mode is overwritten, because the cases below answer a waking touch
    // differently.
    const bool was_asleep = engine.mode == EngineMode::Sleeping;
    if (was_asleep) {
        log_info(kEngineLog, "ketta: svegliata da {}", input_kind_debug_name(kind));
        engine.mode = EngineMode::Hold;
        engine.plan_deadline = now;
    }
    switch (kind) {
        case PetInputKind::PettingStart:
            engine.mode = EngineMode::Petting;
            engine.petting_since = now;
            engine_set_anim(engine, Anim::Petted, Facing::Keep);
            play_sound(app, Sound::Petted);
            break;
        case PetInputKind::PettingEnd:
            // Without a running petting `petting_since` would be stale and earn a false reward.
            if (engine.mode != EngineMode::Petting) break;
            // Four seconds of petting give 1.5 x 4 + 2 = 8; the cap on the timed part limits the
            // gain to 22.
            change_mood(app, std::min(1.5 * seconds_of(now - engine.petting_since), 20.0) + 2);
            start_hold(engine, Anim::Sit, rand_ms(engine, 8000, 20000));
            break;
        case PetInputKind::Tease:
            log_info(kEngineLog, "ketta: dispetto, tiene il broncio");
            change_mood(app, -15);
            sulk_pose(engine, sulk_lines_after_tease());
            break;
        case PetInputKind::Click: {
            change_mood(app, 1);
            if (was_asleep) {
                start_one_shot(engine, Anim::Stretch);
            } else if (engine.mode == EngineMode::Hold && anim_still_current(app, engine.engine_generation)) {
                // The glance replaces just the two resting poses, and only while the engine's own
                // animation is still showing.
                const Anim shown = app.state->with([](PetFields& f) { return f.anim; });
                if (shown == Anim::Idle || shown == Anim::Sit) start_one_shot(engine, Anim::Look);
            }
            break;
        }
        case PetInputKind::DoubleClick:
            if (was_asleep) start_hold(engine, Anim::Idle, 3000);
            break;
        case PetInputKind::PointerDown:
            if (was_asleep) {
                start_hold(engine, Anim::Idle, 3000);
            } else if (engine.mode == EngineMode::Hold || engine.mode == EngineMode::OneShot) {
                // Postpones the plan but does not bring it forward: one due in 0.5 s moves to 2 s,
                // one due in 5 s stays.
                engine.plan_deadline = std::max(engine.plan_deadline, now + 2s);
            }
            break;
        default: break;
    }
    return std::nullopt;
}

}  // namespace brivo::pet
