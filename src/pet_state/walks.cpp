// Walks, jumps and the climb wait, and keeping the bubble and the chat bar beside
// the pet while it moves.
//
// Each step takes the position from the time read after the frame wait, so a
// walk's last step stands on its target and a late frame moves the pet further.
// The display link runs for the duration of a walk or jump and is stopped on every
// way out.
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

constexpr auto kWindowCheckSpacing = 100ms;
// A clip changes mid-walk only when this spacing and kClipStep are both met. At 60 units per
// second 4 units take about 67 ms, so the step decides; at 150 they take 27 ms, so the spacing
// does.
constexpr auto kClipSpacing = 33ms;
constexpr double kClipStep = 4;       // stage units
constexpr double kTrotSpeed = 150;    // stage units per second
constexpr double kGravity = 2600;     // stage units per second²
constexpr double kApex = 8;           // stage units above the higher end
constexpr auto kBesideRefill = 500ms;

// The display link runs while the guard lives.
class LinkRunning {
public:
    explicit LinkRunning(const PetApp& app) : app_(app) { app_.platform->set_display_link_running(true); }
    ~LinkRunning() { app_.platform->set_display_link_running(false); }
    // A copy's destructor would stop the link while the first guard still needs it.
    LinkRunning(const LinkRunning&) = delete;
    LinkRunning& operator=(const LinkRunning&) = delete;

private:
    const PetApp& app_;
};

// A drag start ends walks, jumps and the climb wait at once, even where other messages are queued
// for later.
bool is_drag_start(const EngineMsg& msg) {
    return msg.kind == EngineMsg::Kind::Input && msg.input == PetInputKind::DragStart;
}

// The wanted clip of clip mode 2: the parts outside [clip_x, clip_x + clip_width).
std::pair<double, double> span_clip(const WalkTrack& track, std::int32_t position, std::int32_t width, double ppu) {
    const double p = std::max(ppu, 0.1);
    const double w = width;
    // At least 24 stage units of the pet stay visible; a pet narrower than that gets no clip at
    // all.
    const double cap = std::max(w / p - 24, 0.0);
    // With ppu 2, width 200, position 100 and a span of 150 to 250, 50 pixels stick out on either
    // side, which gives 25 units left and 25 right. The cap is 76, and the right side gets only
    // what the left has not used.
    const double left = std::min(std::clamp(static_cast<double>(track.clip_x) - position, 0.0, w) / p, cap);
    const double right_overhang = static_cast<double>(position) + w - (static_cast<double>(track.clip_x) + track.clip_width);
    const double right = std::min(std::clamp(right_overhang, 0.0, w) / p, cap - left);
    return {left, right};
}

}  // namespace

MoveOutcome walk_step(EngineState& engine, const WalkTrack& track, std::int32_t target_x, double speed) {
    const PetApp& app = engine.pet();
    const auto frame = pet_frame(app);
    if (!frame || !work_area_of(app, *frame)) return MoveOutcome::aborted();
    std::int32_t target = target_x;
    // An empty range, as when the pet is wider than the work area, falls back to min_x. Without
    // this test the min below could send the pet left of min_x.
    if (track.max_x < track.min_x || target < track.min_x) {
        target = track.min_x;
    } else {
        target = std::min(target, track.max_x);
    }
    const std::int32_t start_x = frame->x;
    const bool rightward = target >= start_x;

    // Charged before the animation changes, so the time up to now counts at the rate of the old
    // animation.
    tick_vitals(app, engine.last_tick);
    // The generation kept here lets this loop and the code after the walk tell whether the walk's
    // own animation is still the one shown.
    engine.engine_generation = set_pet_anim(app, speed >= kTrotSpeed ? Anim::Trot : Anim::Walk,
                                            rightward ? Facing::Right : Facing::Left, speed);
    LinkRunning link(app);
    const Clock::time_point start = engine.now();
    Pacer pacer = new_pacer(engine);
    BesideCache beside;
    std::optional<Clock::time_point> last_clip_change;
    Clock::time_point next_window_check = start + kWindowCheckSpacing;
    // Signed pixels per second: 60 units per second at ppu 2 going left gives -120.
    const double u = speed * frame->ppu * (rightward ? 1 : -1);

    for (;;) {
        frame_pacer(engine, pacer);
        // One message is taken per frame. A refresh is dropped because the step below redraws the
        // position anyway.
        std::optional<EngineMsg> msg = engine.receiver.try_recv();
        if (msg && msg->kind == EngineMsg::Kind::Refresh) msg.reset();
        if (msg) {
            // A track that does not queue messages ends its walk on whatever arrives and gives the
            // message to the caller. One that queues them keeps walking and leaves them in
            // engine.queue.
            if (is_drag_start(*msg) || !track.queue_messages) return MoveOutcome::handed_back(std::move(*msg));
            engine.queue.push_back(std::move(*msg));
        } else if (!track.queue_messages &&
                   (pet_is_busy(app) || !anim_still_current(app, engine.engine_generation))) {
            return MoveOutcome::aborted();
        }

        const Clock::time_point now = engine.now();
        const double t = now > start ? seconds_of(now - start) : 0.0;
        // Measured from the start and not added up step by step, so rounding errors do not build
        // up: from 100 at 120 pixels per second, half a second gives 160.
        const double x = start_x + u * t;
        const bool arrived = rightward ? x >= target : x <= target;
        const std::int32_t position = arrived ? target : desktop::round_to_i32(x);

        const auto [clip_left, clip_right] =
            app.state->with([](PetFields& f) { return std::pair{f.clip_left, f.clip_right}; });
        // Starts as the clip now in the state, so a track with neither clip mode leaves it
        // unchanged.
        std::pair<double, double> wanted{clip_left, clip_right};
        if (track.clip_mode == 1) {
            wanted = edge_clip(position, frame->width, track.clip_x, track.clip_side_left, frame->ppu);
        } else if (track.clip_mode == 2) {
            wanted = span_clip(track, position, frame->width, frame->ppu);
        }
        std::pair<double, double> clip{clip_left, clip_right};
        if (wanted != clip) {
            const bool spaced = !last_clip_change || now - *last_clip_change >= kClipSpacing;
            // Small differences wait until they add up to 4 units. Removing the clip entirely
            // counts as big, since its last bit may be smaller than that and would otherwise stay.
            // Arrival skips both tests, so the pet ends with the exact clip.
            const bool big = std::abs(wanted.first - clip_left) >= kClipStep ||
                             std::abs(wanted.second - clip_right) >= kClipStep ||
                             (wanted.first == 0 && wanted.second == 0);
            if (arrived || (spaced && big)) {
                clip = wanted;
                last_clip_change = now;
            }
        }
        const ClipFrame rect{position, track.floor_y, frame->width, static_cast<std::int32_t>(frame->height)};
        if (!apply_edge_clip(app, rect, clip.first, clip.second, frame->ppu)) return MoveOutcome::aborted();
        keep_windows_beside_pet(beside, app, rect);

        if (track.watch != WatchKind::None && now >= next_window_check) {
            // Advances by a fixed step and not from now, so after one long frame the overdue
            // checks run on the frames that follow, one per frame.
            next_window_check += kWindowCheckSpacing;
            // Comes before the arrival test: a window that moved on the last step is reported as
            // moved, although the pet stands on its target.
            if (tracked_window_moved(engine, track, position, frame->width)) return MoveOutcome::window_moved();
        }
        if (arrived) return MoveOutcome::arrived();
    }
}

bool tracked_window_moved(EngineState& engine, const WalkTrack& track, std::int32_t pet_x, std::int32_t pet_width) {
    ++engine.window_api_calls;
    ++engine.window_api_calls_total;
    const auto bounds = engine.pet().platform->window_bounds_by_id(track.window_id);
    // A window whose bounds can't be read, for example because it was closed, counts as moved.
    if (!bounds) return true;
    const std::int64_t wx = bounds->x, wy = bounds->y, ww = bounds->width, wh = bounds->height;
    // Up to 2 pixels of difference are tolerated: 100 against 102 is still in place, 103 has
    // moved.
    auto off = [](std::int64_t a, std::int64_t b) { return std::abs(a - b) > 2; };
    switch (track.watch) {
        case WatchKind::Origin: return off(wx, track.reference.x) || off(wy, track.reference.y);
        case WatchKind::UnderPet: {
            // The pet's centre must also lie over the window. A pet at 100 that is 80 wide has its
            // centre at 140, so a window starting at 150 counts as moved even if its origin
            // matches the reference.
            const std::int64_t c = std::int64_t{pet_x} + pet_width / 2;
            const bool stays = !off(wx, track.reference.x) && !off(wy, track.reference.y) && wx <= c && c < wx + ww;
            return !stays;
        }
        case WatchKind::LeftEdge:
        case WatchKind::RightEdge: {
            // The edge is checked apart from the origin, because resizing a window can shift its
            // right edge while x and y stay the same.
            const std::int64_t e = track.watch == WatchKind::LeftEdge ? wx : wx + ww;
            if (off(wx, track.window.x) || off(wy, track.window.y) || off(e, track.edge_x)) return true;
            // The window must still reach down to the reference's bottom, less 2 pixels. With that
            // bottom at 800, a window ending at 798 passes and one ending at 797 does not;
            // reaching lower is fine.
            return wy + wh < std::int64_t{track.reference.y} + track.reference.height - 2;
        }
        case WatchKind::None: return false;
    }
    return false;
}

MoveOutcome jump_to(EngineState& engine, std::pair<std::int32_t, std::int32_t> from,
                    std::pair<std::int32_t, std::int32_t> to, const WalkTrack& track) {
    const PetApp& app = engine.pet();
    const auto frame = pet_frame(app);
    if (!frame || !work_area_of(app, *frame)) return MoveOutcome::arrived();
    const double g = kGravity * frame->ppu;
    // y grows downward, so the smaller y is the higher end. Putting the apex above both ends keeps
    // rise and fall positive, so the roots are valid and the flight time is not zero.
    const double top = std::min(from.second, to.second) - kApex * frame->ppu;
    const double rise = from.second - top;
    const double fall = to.second - top;
    // Time up plus time down. At ppu 1 from y 1000 to 800, top is 792, rise 208 and fall 8, so the
    // flight takes 0.4 + 0.078 seconds and vy starts at -1040.
    const double flight = std::sqrt(2 * rise / g) + std::sqrt(2 * fall / g);
    const double vy = -std::sqrt(2 * g * rise);
    const double vx = (to.first - from.first) / flight;
    const std::int64_t dx = std::int64_t{to.first} - from.first;
    // A nearly vertical jump, under 3 pixels sideways, keeps the way the pet faces.
    const Facing facing = dx >= 3 ? Facing::Right : dx <= -3 ? Facing::Left : Facing::Keep;
    tick_vitals(app, engine.last_tick);
    engine.engine_generation = set_pet_anim(app, Anim::Fall, facing, std::nullopt);
    // Must be cleared again below, so the loop leaves by break and not by return.
    app.state->with([](PetFields& f) { f.airborne = true; });

    MoveOutcome outcome = MoveOutcome::arrived();
    {
        LinkRunning link(app);
        const Clock::time_point start = engine.now();
        Pacer pacer = new_pacer(engine);
        BesideCache beside;
        Clock::time_point next_window_check = start + kWindowCheckSpacing;
        // The last move is the landing point itself, made on the first frame at or past
        // the flight's end. (Ending on the time read after a move left the pet a frame
        // short, in the air, whenever that move outlasted the flight.)
        for (bool landed = false; !landed;) {
            frame_pacer(engine, pacer);
            // A jump can't stop in mid-air for ordinary messages, so they are queued whatever
            // track.queue_messages says.
            if (auto msg = engine.receiver.try_recv(); msg && msg->kind != EngineMsg::Kind::Refresh) {
                if (is_drag_start(*msg)) {
                    outcome = MoveOutcome::handed_back(std::move(*msg));
                    break;
                }
                engine.queue.push_back(std::move(*msg));
            }
            const Clock::time_point now = engine.now();
            const double elapsed = seconds_of(now - start);
            landed = elapsed >= flight;
            const std::int32_t x = landed ? to.first : desktop::round_to_i32(from.first + vx * elapsed);
            const std::int32_t y =
                landed ? to.second : desktop::round_to_i32(from.second + vy * elapsed + 0.5 * g * elapsed * elapsed);
            if (!set_pet_window_pos(app, kPetWindow, x, y)) break;
            keep_windows_beside_pet(beside, app, ClipFrame{x, y, frame->width, static_cast<std::int32_t>(frame->height)});
            if (track.watch != WatchKind::None && now >= next_window_check) {
                next_window_check += kWindowCheckSpacing;
                // Checked against the landing x and not the current one, since what matters is
                // whether the window will be under the pet when it comes down.
                if (tracked_window_moved(engine, track, to.first, frame->width)) {
                    // Hands over the speed at this instant so the caller can carry the motion on.
                    // In the example above, after 0.1 seconds vy is -1040 + 260 = -780, still
                    // rising.
                    outcome = MoveOutcome::window_moved(vx, vy + g * elapsed);
                    break;
                }
            }
        }
    }
    app.state->with([](PetFields& f) { f.airborne = false; });
    return outcome;
}

MoveOutcome wait_for_climb(EngineState& engine, const WalkTrack& track, std::int32_t pet_x, std::int32_t pet_width) {
    const PetApp& app = engine.pet();
    // The wait normally ends with the message that the climb animation is done. The deadline, 400
    // ms past its length, ends it the same way if that message does not come.
    const Clock::time_point deadline =
        engine.now() + std::chrono::milliseconds(anim_duration_ms(app, Anim::Climb)) + 400ms;
    Clock::time_point next_window_check = engine.now() + kWindowCheckSpacing;
    for (;;) {
        const Clock::time_point now = engine.now();
        if (now >= deadline) return MoveOutcome::arrived();
        // Wakes after at most 100 ms, so the window is still checked while no messages arrive.
        const auto received = engine.receiver.recv_until(*app.clock, std::min(deadline, now + kWindowCheckSpacing));
        if (received) {
            const EngineMsg& msg = *received;
            if (msg.kind == EngineMsg::Kind::Input && msg.input == PetInputKind::AnimDone) {
                const auto anim = parse_anim_name(msg.data);
                if (anim && *anim == Anim::Climb) return MoveOutcome::arrived();
                // The end of another animation does not finish the climb; it is kept for the
                // engine to handle later.
                engine.queue.push_back(msg);
            } else if (is_drag_start(msg)) {
                return MoveOutcome::handed_back(msg);
            } else if (msg.kind != EngineMsg::Kind::Refresh) {
                engine.queue.push_back(msg);
            }
        } else if (received.error() == RecvError::Closed) {
            return MoveOutcome::aborted();
        }
        if (track.watch != WatchKind::None && engine.now() >= next_window_check) {
            next_window_check += kWindowCheckSpacing;
            if (tracked_window_moved(engine, track, pet_x, pet_width)) return MoveOutcome::window_moved();
        }
    }
}

MoveOutcome walk_on_floor(EngineState& engine, std::int32_t target_x, double speed) {
    const PetApp& app = engine.pet();
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work) {
        // Without a frame or work area no walk is possible, so an idle hold is started before
        // giving up.
        start_hold(engine, Anim::Idle, 5000);
        return MoveOutcome::aborted();
    }
    WalkTrack track;
    // The pet's top when its bottom rests on the work area's bottom: 25 + 875 - 200 = 700. The sum
    // is done in 64 bits so it can't overflow before it is brought back to 32.
    track.floor_y = saturate_i32(std::int64_t{work->y} + work->height - frame->height);
    track.min_x = work->x;
    track.max_x = saturate_i32(std::int64_t{work->x} + work->width - frame->width);
    MoveOutcome outcome = walk_step(engine, track, target_x, speed);
    // Rests only if the walk's animation is still current and the pet is not busy; otherwise the
    // hold would replace what something else has started.
    if (anim_still_current(app, engine.engine_generation) && !pet_is_busy(app)) {
        start_hold(engine, Anim::Idle, rand_ms(engine, 2000, 6000));
    }
    if (outcome.kind == MoveOutcome::Kind::Message) return outcome;
    // The rest is already arranged above, so callers see only two results: a message to handle, or
    // Aborted for everything else.
    return MoveOutcome::aborted();
}

MoveOutcome after_walk_rest(EngineState& engine, MoveOutcome outcome) {
    if (anim_still_current(engine.pet(), engine.engine_generation) && !pet_is_busy(engine.pet())) {
        start_hold(engine, Anim::Idle, rand_ms(engine, 2000, 6000));
    }
    // Arrival and a moved window both become Aborted, while a handed-back message passes through
    // untouched.
    if (outcome.kind == MoveOutcome::Kind::Arrived || outcome.kind == MoveOutcome::Kind::WindowMoved) {
        return MoveOutcome::aborted();
    }
    return outcome;
}

double travel_speed(const PetApp& app) {
    const double energy = app.state->with([](PetFields& f) { return f.energy; });
    // Energy 50 gives 49.5 when calm and 82.5 otherwise. Both caps lie below kTrotSpeed, so
    // walk_step shows Walk at these speeds.
    if (pet::read_pet_config(app).activity == settings::PetActivity::Calm) return std::min(42 + 0.15 * energy, 59.0);
    return std::min(70 + 0.25 * energy, 95.0);
}

void keep_windows_beside_pet(BesideCache& cache, const PetApp& app, const ClipFrame& pet) {
    const bool chat = app.shell->window_exists(kChatWindow);
    if (!chat && !app.state->with([](PetFields& f) { return f.bubble_shown; })) return;
    const bool bubble = app.shell->window_exists(kBubbleWindow);

    const Clock::time_point now = app.clock->now();
    // Screen and window sizes are read again after 500 ms, or at once when the chat window has
    // appeared or gone, so most frames reuse the cached values.
    const bool stale = !cache.filled_at || now - *cache.filled_at >= kBesideRefill ||
                       cache.chat.has_value() != chat;
    if (stale) {
        const auto work = app.platform->nearest_screen(saturate_i32(std::int64_t{pet.x} + pet.width / 2),
                                                       saturate_i32(std::int64_t{pet.y} + pet.height / 2));
        // Returns before filled_at is set, so the next call tries again.
        if (!work) return;
        cache.work = *work;
        cache.filled_at = now;
        cache.backing = app.shell->window_exists(kPetWindow) ? 2.0 : 1.0;
        cache.bubble = bubble ? window_size_pixels(app, kBubbleWindow) : std::nullopt;
        cache.chat = chat ? window_size_pixels(app, kChatWindow) : std::nullopt;
    }
    if (!cache.work) return;
    const desktop::Rect& work = *cache.work;

    // The pet's scale from its height: 300 pixels at backing 2 is 300 / 400 = 0.75, so k becomes
    // 1.5. Rounding to hundredths keeps the offsets below from changing with tiny height
    // differences.
    double s = pet.height / (std::max(cache.backing, 0.1) * 200);
    double k = cache.backing;
    if (std::isfinite(s)) {
        s = std::clamp(std::round(100 * s) / 100, 0.3, 1.5);
        k = cache.backing * s;
    }
    const std::int64_t work_right = std::int64_t{work.x} + work.width;
    const std::int64_t work_bottom = std::int64_t{work.y} + work.height;
    const std::int64_t bw = cache.bubble ? cache.bubble->width : 0;
    const std::int64_t bh = cache.bubble ? cache.bubble->height : 0;
    // Centred on the pet: x 100, width 200 and a bubble 240 wide give 80. The limits are the
    // positions where the bubble touches either side of the work area.
    const std::int64_t bx = fit(std::int64_t{pet.x} + pet.width / 2 - bw / 2, work.x, work_right - bw);

    if (chat && cache.chat) {
        const std::int64_t cw = cache.chat->width, ch = cache.chat->height;
        // Puts the chat's bottom edge 126 * k above the pet's bottom, 189 pixels at k 1.5, unless
        // the work area's limits shift it.
        const std::int64_t cy = fit(std::int64_t{pet.y} + pet.height + desktop::round_to_i32(34 * k) - ch -
                                        desktop::round_to_i32(160 * k),
                                    work.y, work_bottom - ch);
        const std::int64_t cx = fit(std::int64_t{pet.x} + pet.width / 2 - cw / 2, work.x, work_right - cw);
        // Based on the chat's final y, so the bubble follows when the chat is shifted. It overlaps
        // the chat's top by 6 * backing, which does not scale with the pet.
        const std::int64_t by = fit(cy + desktop::round_to_i32(6 * cache.backing) - bh, work.y, work_bottom - bh);
        set_pet_window_pos(app, kChatWindow, saturate_i32(cx), saturate_i32(cy));
        if (bubble) set_pet_window_pos(app, kBubbleWindow, saturate_i32(bx), saturate_i32(by));
        return;
    }
    if (bubble && cache.bubble) {
        // Without a chat the bubble hangs on the pet itself, its bottom 64 * k below the pet's
        // top: 96 pixels at k 1.5.
        const std::int64_t by = fit(std::int64_t{pet.y} - bh + desktop::round_to_i32(64 * k), work.y, work_bottom - bh);
        set_pet_window_pos(app, kBubbleWindow, saturate_i32(bx), saturate_i32(by));
    }
}

}  // namespace brivo::pet
