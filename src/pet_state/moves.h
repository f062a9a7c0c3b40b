// The moves of the pet engine: walks along a floor, ballistic jumps, the wait for
// the climb animation, falls and throws, the drag, and the bookkeeping of a change
// of place. They run on the engine thread and own it until they end: each paces
// itself on display frames (one step per refresh, positions from the elapsed time,
// so a late frame puts the pet further ahead), keeps the bubble and the chat bar
// beside the pet, deals with the messages that arrive meanwhile, and says how it
// ended with a `MoveOutcome`.
//
// Units: pixels are doubled points; speeds and distances handed in are stage units
// (the 160 by 200 stage of the pet page) and `ppu` converts them.
#pragma once

#include "pet_state/engine.h"
#include "pet_state/pet_window.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::pet {

// How a move ended. `Message` hands back a message the move does not handle;
// `WindowMoved` from a jump carries the pet's velocity then (pixels per second).
struct MoveOutcome {
    enum class Kind : std::uint8_t { Aborted, Arrived, WindowMoved, Message, Refused };
    Kind kind = Kind::Aborted;
    std::optional<EngineMsg> message;  // Message
    double vx = 0;                     // WindowMoved of a jump
    double vy = 0;

    static MoveOutcome aborted() { return {}; }
    static MoveOutcome arrived() { return {Kind::Arrived, {}, 0, 0}; }
    static MoveOutcome window_moved(double vx = 0, double vy = 0) { return {Kind::WindowMoved, {}, vx, vy}; }
    static MoveOutcome handed_back(EngineMsg msg) { return {Kind::Message, std::move(msg), 0, 0}; }
    static MoveOutcome refused() { return {Kind::Refused, {}, 0, 0}; }
};

// How a walk watches the window it depends on.
enum class WatchKind : std::uint8_t { LeftEdge = 0, RightEdge = 1, Origin = 2, UnderPet = 3, None = 255 };

// One walk leg.
struct WalkTrack {
    desktop::Rect reference;     // Origin, UnderPet: the window's bounds at the start; edge kinds: the rectangle kept covered
    std::uint64_t window_id = 0;
    desktop::Rect window;        // edge kinds: the window's bounds at the start
    std::int32_t edge_x = 0;     // edge kinds: the watched edge
    WatchKind watch = WatchKind::None;
    std::uint8_t clip_mode = 0;  // 0 keep, 1 edge, 2 span
    bool clip_side_left = false; // mode 1: the cut part lies left of clip_x
    std::int32_t clip_x = 0;
    std::int32_t clip_y = 0;
    std::uint32_t clip_width = 0;
    std::uint32_t clip_height = 0;
    std::int32_t floor_y = 0;    // the window y during the whole leg
    std::int32_t min_x = 0;      // allowed range of the window x
    std::int32_t max_x = 0;
    bool queue_messages = false; // messages wait in the queue; busy and foreign animations do not stop the leg
};

// ---- random helpers ---------------------------------------------------------
// Each draws one 64-bit word w from the engine's generator. A range of n values
// maps w to lo + floor(w × n / 2⁶⁴) (the high half of the 128-bit product), so a
// word of 0 gives the low end and 2⁶⁴ − 1 the high end. A probability p is true
// when w < p × 2⁶⁴ (p = 1 always, p = 0 never; w = 0 whenever p > 0). A real in
// [lo, hi) is lo + (w >> 11) × 2⁻⁵³ × (hi − lo). An empty range is a programming
// error; it gives its low end.
std::uint64_t rand_ms(EngineState& engine, std::uint64_t lo, std::uint64_t hi);
Clock::duration rand_duration(EngineState& engine, Clock::duration lo, Clock::duration hi);
std::int32_t rand_index(EngineState& engine, std::int32_t first, std::int32_t last);
bool rand_bool(EngineState& engine, double p);
double rand_f64(EngineState& engine, double lo, double hi);

// ---- the engine's own animations ---------------------------------------------
// tick_vitals, then set_pet_anim without a speed; the generation becomes the engine's.
void engine_set_anim(EngineState& engine, Anim anim, Facing facing);
// Energy −cost, the animation, mode OneShot until its length + 400 ms; answers the length.
std::uint64_t start_one_shot(EngineState& engine, Anim anim);
// Mode Hold for `ms`; the page keeps an animation the engine set itself and still shows.
void start_hold(EngineState& engine, Anim anim, std::uint64_t ms);
// `sulk` for 15 s and one of the lines in the bubble (info, 3500 ms).
template <std::size_t N>
void sulk_pose(EngineState& engine, const std::array<TextPair, N>& lines);
void sulk_pose_from(EngineState& engine, const TextPair* lines, std::size_t count);
template <std::size_t N>
void sulk_pose(EngineState& engine, const std::array<TextPair, N>& lines) {
    sulk_pose_from(engine, lines.data(), N);
}

// ---- frames -----------------------------------------------------------------
inline constexpr auto kFallbackFrame = std::chrono::nanoseconds(16'667'000);

// The pacer of one move.
struct Pacer {
    Clock::time_point last;
    std::uint32_t link_frames = 0;  // steps that came from the display link
};
Pacer new_pacer(EngineState& engine);
// True when a display-link tick arrived (the platform's wait).
bool wait_display_frame(EngineState& engine);
// Returns when the next step may be taken: at the next tick, else on the 16.667 ms
// timer (a late step is not made up; the schedule restarts from now).
void frame_pacer(EngineState& engine, Pacer& pacer);

// The frame timing of one fall.
struct FrameStats {
    double total = 0;    // seconds between the first and the last step
    double longest = 0;  // seconds
    std::uint32_t frames = 0;
    std::uint32_t late = 0;  // intervals of 25 ms or more
};
// "{} fotogrammi in {:.0} ms, intervallo medio {:.1} ms, massimo {:.1} ms, {} in ritardo".
std::string frame_stats_text(const FrameStats& stats);

// The pet re-seated on the floor of the monitor it reached: (frame with its new y, work area).
std::optional<std::pair<PetFrame, desktop::Rect>> entered_new_monitor(const PetApp& app);
// The monitor beside the `right` (else left) side of `frame`, within 2 pixels and
// overlapping it vertically; the largest overlap wins, a tie the later one.
std::optional<desktop::Screen> neighbour_screen(const desktop::Rect& frame, bool right,
                                                const std::vector<desktop::Screen>& screens);

// ---- moves ------------------------------------------------------------------
// The work area of the monitor nearest to the frame's centre.
std::optional<desktop::Rect> work_area_of(const PetApp& app, const PetFrame& frame);

MoveOutcome walk_step(EngineState& engine, const WalkTrack& track, std::int32_t target_x, double speed);
bool tracked_window_moved(EngineState& engine, const WalkTrack& track, std::int32_t pet_x, std::int32_t pet_width);
MoveOutcome jump_to(EngineState& engine, std::pair<std::int32_t, std::int32_t> from,
                    std::pair<std::int32_t, std::int32_t> to, const WalkTrack& track);
MoveOutcome wait_for_climb(EngineState& engine, const WalkTrack& track, std::int32_t pet_x, std::int32_t pet_width);
MoveOutcome walk_on_floor(EngineState& engine, std::int32_t target_x, double speed);
MoveOutcome after_walk_rest(EngineState& engine, MoveOutcome outcome);
// Stage units per second of purposeful moves, by energy and the activity setting.
double travel_speed(const PetApp& app);

// What keep_windows_beside_pet remembers within one move.
struct BesideCache {
    std::optional<desktop::Rect> work;
    std::optional<Clock::time_point> filled_at;
    double backing = 1.0;
    std::optional<PixelSize> bubble;
    std::optional<PixelSize> chat;
};
// The chat bar above the pet's head with the bubble on it, or the bubble over the pet.
void keep_windows_beside_pet(BesideCache& cache, const PetApp& app, const ClipFrame& pet);

// ---- places -----------------------------------------------------------------
void set_place(EngineState& engine, Place place, std::string_view reason);
// Back on the floor at once, unclipped.
void stop_motion(EngineState& engine, std::string_view reason);
// Shows the whole pet again where its unclipped stage stands.
void place_pet_window(const PetApp& app);

// The ways back to the floor. `hurry` walks at 190 stage units per second instead
// of travel_speed. Each answers `Aborted` when it is over (also on success) or
// hands back a message; an animation another part of the program set meanwhile is
// put back at the end instead of the engine's own.
// From a window top: to its nearer end, then a jump down 3/4 of the pet's width beyond it.
MoveOutcome climb_down(EngineState& engine, std::string_view reason, bool hurry);
// From a screen edge: back into the work area.
MoveOutcome leave_edge(EngineState& engine, Side side, std::string_view reason, bool hurry);
// From behind the front window: out until 12 stage units clear of its edge.
MoveOutcome peek_out(EngineState& engine, std::string_view reason, bool hurry);
// The way back from the place the pet is in; nothing on the ground.
MoveOutcome come_out(EngineState& engine, std::string_view reason, bool hurry);

// Walks out of sight beyond a screen edge (none: either free edge), then back
// until 58 stage units show. `Refused` (nothing changed) when hiding is off, the
// pet is not on the floor or the edge has a monitor beyond it.
MoveOutcome walk_to_edge_and_hide(EngineState& engine, std::optional<Side> wanted);
// A hiding leg that did not arrive: a drag is handed back as it is; otherwise the
// message goes back to the front of the queue and the pet comes back in a hurry.
MoveOutcome hide_interrupted(EngineState& engine, MoveOutcome outcome);
// A pet beyond `edge_x` showing `visible_units` stage units; `hidden_left` tells
// that the hidden part lies left of the edge.
void edge_peek_pose(EngineState& engine, std::int32_t edge_x, bool hidden_left, Facing facing, Anim anim,
                    double visible_units);
// The window of a visit moved before the pet got there: idle for 3 s.
MoveOutcome give_up_place(EngineState& engine);

// ---- falls and the drag -----------------------------------------------------
struct ReleaseRecord {
    double still_seconds = 0;  // the window had not moved for this long before the release
    std::optional<Clock::time_point> released_at;
};
// Sets the pet down near the floor, else lets it fall (bouncing off the monitor's
// sides) until it lands; a release of 1400 stage units per second or more is a throw.
MoveOutcome release_pet(EngineState& engine, bool quiet, std::optional<ReleaseRecord> record, double vx, double vy);
MoveOutcome drop_from_place(EngineState& engine, std::string_view reason);

// The page's pointer input; a message a move handed back, if any.
std::optional<EngineMsg> handle_pet_input(EngineState& engine, PetInputKind kind, const std::string& data);

}  // namespace brivo::pet
