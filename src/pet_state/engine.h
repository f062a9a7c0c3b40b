// The pet engine: the one thread ("brivo-pet") that decides and moves the pet.
//
// Other threads never call into it: they change `PetState` and send an `EngineMsg`
// (engine_channel.h). The thread owns `EngineState`, which nobody else sees, and
// runs turns: wait on the channel until the earliest of its timers, handle what
// arrived, run the checks, and at the end of a plan decide the next one. Every
// instant, wait and sleep goes through the pet's `Clock`, so with a virtual clock a
// test runs the loop on a thread of its own and time passes only in its waits.
//
// Modes: `Hold`, `OneShot` and `Sulking` end at plan_deadline; `Sleeping` ends by
// a check, do-not-disturb or a touch; `Petting` when petting ends (or after 60 s);
// `Busy` as soon as the pet is neither busy nor hidden.
#pragma once

#include "desktop/records.h"
#include "pet_state/engine_channel.h"
#include "pet_state/pet_app.h"
#include "pet_state/pet_frame.h"
#include "pet_state/rng.h"
#include "settings/config.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace brivo::pet {

inline constexpr const char* kEngineLog = "brivo_lib::pet_state::engine";
inline constexpr const char* kMovesLog = "brivo_lib::pet_state::engine::moves";

enum class EngineMode : std::uint8_t { Hold, OneShot, Sleeping, Petting, Sulking, Busy };
std::string_view engine_mode_debug_name(EngineMode mode);

// A walk cut in two by a pause: the second half, still to go.
struct PendingWalk {
    double speed = 0;        // stage units per second
    std::int32_t target_x = 0;  // pixels
};

// The window the pet stands on.
struct WindowTopRecord {
    std::uint64_t id = 0;
    desktop::Rect bounds;         // last seen
    desktop::Rect climbed_bounds; // when the pet climbed on: x and y must stay within 2 pixels
    std::int32_t min_x = 0;       // walkable range of the window x, pixels
    std::int32_t max_x = 0;
    std::int32_t y = 0;           // the pet's window y on it
    // While the window is not in front: when the pet leaves (none: no grace runs).
    std::optional<Clock::time_point> leave_grace;
};

// The window the pet hides behind.
struct BehindWindowRecord {
    std::uint64_t id = 0;
    std::int32_t x = 0;      // the window edge the pet hides behind
    std::optional<Side> side;
    desktop::Rect bounds;
    desktop::Rect work;      // the work area of the pet's monitor at entry
};

// The cursor as the cursor check last saw it (pixels).
struct CursorTracking {
    std::optional<Clock::time_point> sampled_at;
    std::int64_t x = 0;  // where it came to rest (the anchor while it counts as still)
    std::int64_t y = 0;
    std::optional<Clock::time_point> still_since;
    bool near = false;   // within 300 points of the head
};

// The last frame read, reused by the cursor check for a while.
struct FrameCache {
    PetFrame frame;
    std::uint64_t generation = 0;
    Clock::time_point read_at;
};

struct EngineState {
    using time_point = Clock::time_point;

    EngineState(std::shared_ptr<const PetApp> handle, EngineReceiver messages, std::unique_ptr<Rng> generator)
        : app(std::move(handle)), receiver(std::move(messages)), rng(std::move(generator)) {}

    std::shared_ptr<const PetApp> app;
    EngineReceiver receiver;
    std::unique_ptr<Rng> rng;
    // Messages a move received and did not consume; handled before the channel is read again.
    std::deque<EngineMsg> queue;

    EngineMode mode = EngineMode::Hold;
    time_point plan_deadline;     // Hold, OneShot, Sulking
    time_point petting_since;     // Petting
    Anim one_shot_anim = Anim::Idle;
    time_point window_check_at;   // full-screen check
    time_point sleep_check_at;    // sleep and monitor check
    time_point save_at;           // vitals save
    time_point place_poll_at;
    time_point visibility_check_at;
    time_point stay_until;
    time_point next_peek_at;
    time_point cursor_look_at;
    time_point last_turn_at;
    std::optional<time_point> last_input_at;
    std::optional<time_point> edge_cooldown_until;
    std::optional<time_point> window_cooldown_until;
    std::optional<time_point> pounce_cooldown_until;
    std::optional<std::pair<double, double>> look_target;  // stage units, last sent
    CursorTracking cursor;
    std::optional<FrameCache> frame_cache;
    // The monitors the last check saw while the pet slept: a sleeping pet does not
    // move, so while they stay the same its place needs no new look.
    std::optional<std::vector<desktop::Screen>> screens_seen_asleep;
    // Where the pet window stood when a full-screen program hid it (pixels).
    std::optional<std::pair<std::int32_t, std::int32_t>> hidden_at;
    std::optional<double> saved_mood;
    std::optional<double> saved_energy;
    std::optional<bool> saved_dnd;
    std::uint64_t engine_generation = 0;  // anim_generation after the engine's own last change
    Anim last_plan_anim = Anim::Idle;
    std::optional<Side> pending_edge_side;
    std::optional<PendingWalk> pending_walk;
    bool sulk_pending = false;
    bool peek_toggle = false;
    bool sleepy = false;
    std::optional<WindowTopRecord> window_top;
    BehindWindowRecord behind;
    std::uint64_t window_api_calls = 0;        // since the last change of place
    std::uint64_t window_api_calls_total = 0;  // never reset
    bool first_edge_hide = true;
    time_point last_tick;  // the last tick_vitals
    std::uint64_t turns = 0;  // turns run so far (a turn is one wake-up of the loop)

    const PetApp& pet() const { return *app; }
    time_point now() const { return app->clock->now(); }
};

// What the thread starts with.
struct EngineStartContext {
    std::shared_ptr<const PetApp> app;
    EngineReceiver receiver;
    std::unique_ptr<Rng> rng;  // make_system_rng() in the program
};

// Fills the state as the thread starts: every timer counted from now (first
// decision 3 s, full-screen check 2 s, sleep check 5 s, save 300 s) and the
// animation generation of `PetState`.
EngineState make_engine_state(EngineStartContext context);

// The thread's entry: readies the display link, builds the state, warns about
// unparsable quiet hours ("fascia notturna non valida ({} - {}): nessun sonno
// notturno"), then runs the loop until the channel closes.
void pet_engine_main(EngineStartContext context);

// Turns until every sender is gone; then drop_pet_engine. Touches no window on the way out.
void pet_engine_loop(EngineState& engine);
// Lets go of the handle, the receiver, the generator and the queue.
void drop_pet_engine(EngineState& engine);

// Starts the thread "brivo-pet" once per process (engine_channel.h's start_engine)
// with the program's random generator.
EngineStart start_pet_engine(std::shared_ptr<const PetApp> app);

// The `pet` settings section; its defaults while there are no settings.
settings::PetConfig read_pet_config(const PetApp& app);

// "HH:MM" as minutes of the day: both parts unsigned decimal (one leading "+"
// allowed), hour < 24, minute < 60; none otherwise.
std::optional<std::uint32_t> parse_hh_mm(std::string_view text);

}  // namespace brivo::pet
