// The engine's random helpers, its three ways of starting an animation, and frame
// pacing.
//
// Every animation the engine sets itself goes through these (or engine_set_anim),
// so `engine_generation` follows it: a plan end that finds the generation moved
// knows that another part of the program changed the animation.
#include "common/log.h"
#include "pet_state/bubble.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/moves.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_window.h"
#include "pet_state/vitals.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

// Added to the animation's own length, so a one-shot of 1000 ms has its plan_deadline 1400 ms
// after it starts.
constexpr auto kOneShotGrace = 400ms;
constexpr auto kSulkLength = 15s;
constexpr std::uint64_t kSulkLineMs = 3500;

std::uint64_t word(EngineState& engine) { return engine.rng->next_u64(); }

// lo + floor(w × span / 2⁶⁴); span 0 stands for 2⁶⁴ (the full range).
std::uint64_t scaled(std::uint64_t w, std::uint64_t span) {
    // The callers compute hi - lo + 1, which wraps to 0 only when the range covers every 64-bit
    // value; the word itself is then the answer.
    if (span == 0) return w;
    // The product needs 128 bits, since w × span can exceed 64. With span 10, w = 2⁶³ gives 5 and
    // the largest w gives 9, so the result stays below span.
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(w) * span) >> 64);
}

}  // namespace

std::uint64_t rand_ms(EngineState& engine, std::uint64_t lo, std::uint64_t hi) {
    // A reversed range gives lo without drawing a word, while rand_bool and rand_f64 draw one
    // whatever their arguments. With a scripted generator this decides which word the next call
    // gets.
    if (hi < lo) return lo;
    return lo + scaled(word(engine), hi - lo + 1);
}

Clock::duration rand_duration(EngineState& engine, Clock::duration lo, Clock::duration hi) {
    const auto lo_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(lo).count();
    const auto hi_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(hi).count();
    if (hi_ns < lo_ns) return lo;
    const auto span = static_cast<std::uint64_t>(hi_ns - lo_ns) + 1;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(lo_ns + static_cast<std::int64_t>(scaled(word(engine), span))));
}

std::int32_t rand_index(EngineState& engine, std::int32_t first, std::int32_t last) {
    if (last < first) return first;
    // The subtraction is done in 64 bits because last - first can overflow 32. Both ends can come
    // out: 0 to 3 gives span 4.
    const auto span = static_cast<std::uint64_t>(std::int64_t{last} - first) + 1;
    return static_cast<std::int32_t>(first + static_cast<std::int64_t>(scaled(word(engine), span)));
}

bool rand_bool(EngineState& engine, double p) {
    // Drawn before p is looked at, so every call uses up exactly one word, even for p = 0 or p =
    // 1.
    const std::uint64_t w = word(engine);
    // Written as a negation so that a NaN p also gives false.
    if (!(p > 0)) return false;
    if (p >= 1) return true;
    // Compares w with p × 2⁶⁴: for p = 0.25 the answer is true when w is below 2⁶².
    return static_cast<long double>(w) < static_cast<long double>(p) * 18446744073709551616.0L;
}

double rand_f64(EngineState& engine, double lo, double hi) {
    const std::uint64_t w = word(engine);
    if (!(hi > lo)) return lo;
    // The top 53 bits fill a double's mantissa exactly, giving a multiple of 2⁻⁵³ from 0 up to but
    // excluding 1.
    const double unit = static_cast<double>(w >> 11) * 0x1.0p-53;
    // Rounding in the sum can land on hi itself; the cap is the nearest double below it, which
    // keeps hi excluded.
    return std::min(lo + unit * (hi - lo), std::nextafter(hi, lo));
}

void engine_set_anim(EngineState& engine, Anim anim, Facing facing) {
    // Runs before the switch, so the vitals tick still finds the old animation in place.
    tick_vitals(engine.pet(), engine.last_tick);
    engine.engine_generation = set_pet_anim(engine.pet(), anim, facing, std::nullopt);
}

// Returns the bare animation length; the grace goes only into plan_deadline.
std::uint64_t start_one_shot(EngineState& engine, Anim anim) {
    take_one_shot_cost(engine.pet(), anim);
    engine_set_anim(engine, anim, Facing::Keep);
    const std::uint64_t length = anim_duration_ms(engine.pet(), anim);
    engine.mode = EngineMode::OneShot;
    engine.one_shot_anim = anim;
    engine.plan_deadline = engine.now() + std::chrono::milliseconds(length) + kOneShotGrace;
    return length;
}

void start_hold(EngineState& engine, Anim anim, std::uint64_t ms) {
    // A pose already on show is not set again, only its deadline moves. If the generation has
    // moved on, the animation is set even when it is the same one, which makes the current
    // generation the engine's own again.
    const bool shown = anim_still_current(engine.pet(), engine.engine_generation) &&
                       engine.pet().state->with([anim](PetFields& f) { return f.anim == anim; });
    if (!shown) engine_set_anim(engine, anim, Facing::Keep);
    engine.mode = EngineMode::Hold;
    engine.plan_deadline = engine.now() + std::chrono::milliseconds(ms);
}

void sulk_pose_from(EngineState& engine, const TextPair* lines, std::size_t count) {
    engine_set_anim(engine, Anim::Sulk, Facing::Keep);
    engine.mode = EngineMode::Sulking;
    engine.plan_deadline = engine.now() + kSulkLength;
    // With no lines the sulk is silent. Without this return rand_index would get the range 0 to
    // -1, answer 0 and read past an empty list.
    if (count == 0) return;
    const TextPair& line = lines[rand_index(engine, 0, static_cast<std::int32_t>(count) - 1)];
    say(engine.pet(), line.str(), BubbleMood::Info, kSulkLineMs);
}

Pacer new_pacer(EngineState& engine) { return Pacer{engine.now(), 0}; }

bool wait_display_frame(EngineState& engine) { return engine.pet().platform->wait_display_frame(); }

void frame_pacer(EngineState& engine, Pacer& pacer) {
    // While the display link delivers frames the pacer follows the real instants; the timed path
    // below only serves when it does not.
    if (wait_display_frame(engine)) {
        pacer.last = engine.now();
        ++pacer.link_frames;
        return;
    }
    const Clock::time_point now = engine.now();
    const Clock::time_point next = pacer.last + std::chrono::duration_cast<Clock::duration>(kFallbackFrame);
    // A step that is already late restarts the rhythm from now, so missed frames are not made up
    // in a burst.
    if (now >= next) {
        pacer.last = now;
        return;
    }
    // Records the planned instant, not the one at which the sleep ends, so a late wake-up does not
    // push back the frames after it.
    pacer.last = next;
    engine.pet().clock->sleep_until(next);
}

std::string frame_stats_text(const FrameStats& stats) {
    return fmt::format("{} fotogrammi in {:.0f} ms, intervallo medio {:.1f} ms, massimo {:.1f} ms, {} in ritardo",
                       stats.frames, 1000 * stats.total, 1000 * stats.total / std::max<std::uint32_t>(stats.frames, 1),
                       1000 * stats.longest, stats.late);
}

std::optional<std::pair<PetFrame, desktop::Rect>> entered_new_monitor(const PetApp& app) {
    auto frame = pet_frame(app);
    if (!frame) return std::nullopt;
    const auto work = work_area_of(app, *frame);
    if (!work) return std::nullopt;
    // The y that puts the window's bottom on the bottom of the work area: y 25, height 1000 and a
    // window 200 high give 825.
    const std::int32_t floor = saturate_i32(std::int64_t{work->y} + work->height - frame->height);
    if (frame->y != floor) {
        log_debug(kMovesLog, "monitor nuovo: la ketta si riappoggia ({} → {})", frame->y, floor);
        set_pet_window_pos(app, kPetWindow, frame->x, floor);
    }
    // The frame was read before the move, so the copy is corrected by hand and callers get the new
    // y without reading it again.
    frame->y = floor;
    return std::pair{*frame, *work};
}

// Finds the monitor touching r on the given side: it must share at least one pixel of height with
// r, and its facing edge may lie at most 2 pixels off, as a gap or an overlap. If r spans x 0 to
// 1920, a right neighbour may start at 1918 to 1922. The largest shared height wins, and on a tie
// the later entry in the list.
std::optional<desktop::Screen> neighbour_screen(const desktop::Rect& r, bool right,
                                                const std::vector<desktop::Screen>& screens) {
    std::optional<desktop::Screen> best;
    std::int64_t best_overlap = 0;
    for (const auto& s : screens) {
        const desktop::Rect& f = s.frame;
        if (f == r) continue;
        const std::int64_t overlap = std::min(std::int64_t{r.y} + r.height, std::int64_t{f.y} + f.height) -
                                     std::max(std::int64_t{r.y}, std::int64_t{f.y});
        if (overlap < 1) continue;
        const std::int64_t gap = right ? std::int64_t{f.x} - (std::int64_t{r.x} + r.width)
                                       : (std::int64_t{f.x} + f.width) - r.x;
        if (std::abs(gap) > 2) continue;
        if (!best || overlap >= best_overlap) {
            best = s;
            best_overlap = overlap;
        }
    }
    return best;
}

std::optional<desktop::Rect> work_area_of(const PetApp& app, const PetFrame& frame) {
    // The window's centre selects the monitor, so a pet straddling two belongs to the one holding
    // its middle.
    return app.platform->nearest_screen(saturate_i32(std::int64_t{frame.x} + frame.width / 2),
                                        saturate_i32(std::int64_t{frame.y} + frame.height / 2));
}

}  // namespace brivo::pet
