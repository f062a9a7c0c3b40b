// The engine thread and its main loop: the turn, message handling and the plan end.
//
// A turn waits on the channel until its deadline (the earliest timer), handles the
// messages that came, ticks the vitals, runs the checks whose timers passed, and
// at the end of a plan decides the next one. A move started by the decision may
// hand back a message it does not handle; that message and any queued ones are
// handled at once and the turn's steps run again without waiting.
//
// The periodic checks (lively.h) and the place checks (visits.h) run in the turn
// after their timers passed; the decision on the ground or a window top is the
// brain's (brain.h), after a pending hiding, a pending walk, a place visit and a
// pounce have had their turn.
#include "pet_state/engine.h"

#include "common/log.h"
#include "pet_state/brain.h"
#include "pet_state/bubble.h"
#include "pet_state/fake/scripted_rng.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/lively.h"
#include "pet_state/moves.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/visits.h"
#include "pet_state/vitals.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;
using time_point = Clock::time_point;

constexpr auto kFirstDecision = 3s;
constexpr auto kWindowCheckPeriod = 2s;
constexpr auto kSleepCheckPeriod = 5s;
constexpr auto kSavePeriod = 300s;
constexpr auto kForeignAnimPatience = 6s;
constexpr auto kPettingLimit = 60s;
constexpr std::uint64_t kAwaySeconds = 60;
constexpr double kDndSpeed = 80;
constexpr std::uint64_t kDndSitMs = 600'000;
constexpr std::uint64_t kDndSitUnknownMs = 60'000;

bool plan_deadline_counts(EngineMode mode) {
    return mode == EngineMode::Hold || mode == EngineMode::OneShot || mode == EngineMode::Sulking;
}

bool on_or_behind_window(const Place& place) {
    return place.kind == Place::Kind::OnWindow || place.kind == Place::Kind::BehindWindow;
}

std::optional<EngineMsg> pop_queue(EngineState& engine) {
    if (engine.queue.empty()) return std::nullopt;
    EngineMsg msg = std::move(engine.queue.front());
    engine.queue.pop_front();
    return msg;
}

time_point turn_deadline(EngineState& engine) {
    time_point deadline = plan_deadline_counts(engine.mode) ? engine.plan_deadline : engine.window_check_at;
    deadline = std::min({deadline, engine.window_check_at, engine.sleep_check_at, engine.save_at});
    if (on_or_behind_window(place_state(engine.pet()))) deadline = std::min(deadline, engine.place_poll_at);
    if (may_look_at_cursor(engine)) {
        deadline = std::min(deadline, engine.cursor_look_at);
    } else {
        clear_look_target(engine);
    }
    return deadline;
}

void on_settings_changed(EngineState& engine) {
    const settings::PetConfig config = read_pet_config(engine.pet());
    const double scale = pet_scale(config.size);
    clear_look_target(engine);
    engine.frame_cache.reset();
    stop_motion(engine, "dimensione cambiata");
    if (!size_pet_window(engine.pet(), scale)) log_warn(kEngineLog, "ketta: dimensione {} non applicata", scale);
    if (engine.mode == EngineMode::Hold || engine.mode == EngineMode::OneShot) engine.plan_deadline = engine.now();
}

// Handles one message; answers a message a move handed back.
std::optional<EngineMsg> handle_message(EngineState& engine, const EngineMsg& msg) {
    const bool keeps_walk = msg.kind == EngineMsg::Kind::Refresh ||
                            (msg.kind == EngineMsg::Kind::Input && msg.input == PetInputKind::AnimDone);
    if (!keeps_walk) engine.pending_walk.reset();
    switch (msg.kind) {
        case EngineMsg::Kind::Refresh: return std::nullopt;
        case EngineMsg::Kind::DndChanged:
            if (engine.mode == EngineMode::Petting) return std::nullopt;
            if (engine.mode == EngineMode::Sleeping && !is_dnd(engine.pet())) return std::nullopt;
            engine.mode = EngineMode::Hold;
            engine.plan_deadline = engine.now();
            return std::nullopt;
        case EngineMsg::Kind::ComeOut: return come_out(engine, "uscita richiesta", true).message;
        case EngineMsg::Kind::SettingsChanged: on_settings_changed(engine); return std::nullopt;
        case EngineMsg::Kind::Input: return handle_pet_input(engine, msg.input, msg.data);
    }
    return std::nullopt;
}

// Do-not-disturb: to the right end of the floor, then sit there. A pet away from
// the floor comes back first: walking along the floor from a window top would
// leave it at the floor's height while its place still says it stands on the window.
std::optional<EngineMsg> decide_dnd(EngineState& engine) {
    if (place_state(engine.pet()).kind != Place::Kind::Ground) return come_out(engine, "non disturbare", false).message;
    const auto frame = pet_frame(engine.pet());
    const auto work = frame ? work_area_of(engine.pet(), *frame) : std::nullopt;
    if (!frame || !work) {
        start_hold(engine, Anim::Sit, kDndSitUnknownMs);
        return std::nullopt;
    }
    const std::int64_t right_end = std::int64_t{work->x} + work->width - frame->width;
    const std::int64_t floor_bottom = std::int64_t{work->y} + work->height;
    const bool at_right_end = std::abs(frame->x - right_end) <= 2 && std::int64_t{frame->y} + frame->height == floor_bottom;
    if (at_right_end) {
        start_hold(engine, Anim::Sit, kDndSitMs);
        return std::nullopt;
    }
    MoveOutcome walked = walk_on_floor(engine, saturate_i32(right_end), kDndSpeed);
    return std::move(walked.message);
}

#ifdef BRIVO_TEST_PROBE
// Test builds: BRIVO_TEST_PET_WALK=1 holds a pet on the ground to walking, from one
// end of the floor to the other and back without a rest, so that the cost of a
// walking pet can be measured.
bool walk_held() {
    static const bool held = [] {
        const char* value = std::getenv("BRIVO_TEST_PET_WALK");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return held;
}

std::optional<EngineMsg> walk_across_floor(EngineState& engine) {
    const PetApp& app = engine.pet();
    const auto frame = pet_frame(app);
    const auto work = frame ? work_area_of(app, *frame) : std::nullopt;
    if (!frame || !work) {
        start_hold(engine, Anim::Idle, 1000);
        return std::nullopt;
    }
    const std::int64_t left = work->x;
    const std::int64_t right = std::int64_t{work->x} + work->width - frame->width;
    const std::int64_t target = frame->x - left > right - frame->x ? left : right;
    log_info(kEngineLog, "ketta: cammina da un capo all'altro del pavimento (prova)");
    engine.last_plan_anim = Anim::Walk;
    MoveOutcome walked = walk_on_floor(engine, saturate_i32(target), travel_speed(app));
    if (engine.mode == EngineMode::Hold) engine.plan_deadline = engine.now();
    return std::move(walked.message);
}
#else
bool walk_held() { return false; }
std::optional<EngineMsg> walk_across_floor(EngineState&) { return std::nullopt; }
#endif

// Plan end by place: a pending hiding, a pending walk, then on a window top the
// brain; on the ground a visit, a pounce or the brain.
std::optional<EngineMsg> decide_by_place(EngineState& engine) {
    const PetApp& app = engine.pet();
    const Place place = place_state(app);
    if (place.hidden()) return hidden_plan_end(engine);
    if (walk_held() && place.kind == Place::Kind::Ground) return walk_across_floor(engine);
    if (const auto side = std::exchange(engine.pending_edge_side, std::nullopt)) {
        MoveOutcome hid = walk_to_edge_and_hide(engine, *side);
        if (hid.kind != MoveOutcome::Kind::Refused) return std::move(hid.message);
    }
    const std::optional<PendingWalk> pending = std::exchange(engine.pending_walk, std::nullopt);
    if (pending && place.kind == Place::Kind::Ground) return resume_pending_walk(engine, *pending);
    const std::uint64_t idle = app.platform->idle_seconds_or_zero();
    if (place.kind == Place::Kind::Ground && idle < kAwaySeconds) {
        if (!engine.sleepy) {
            if (auto visited = try_visit(engine)) return std::move(*visited);
        }
        if (auto pounced = try_pounce(engine)) return std::move(*pounced);
    }
    return start_plan(engine, choose_plan(engine, idle));
}

// Step 10 of the turn; answers a message a move handed back.
std::optional<EngineMsg> plan_end(EngineState& engine) {
    const PetApp& app = engine.pet();
    const time_point now = engine.now();
    if (!anim_still_current(app, engine.engine_generation)) {
        engine.pending_walk.reset();
        engine.engine_generation = app.state->with([](PetFields& f) { return f.anim_generation; });
        engine.mode = EngineMode::Hold;
        engine.plan_deadline = now + kForeignAnimPatience;
        return std::nullopt;
    }
    const bool visible = app.state->with([](PetFields& f) { return f.window_visible; });
    if (pet_is_busy(app) || !visible) {
        if (engine.mode != EngineMode::Sleeping) engine.mode = EngineMode::Busy;
        return std::nullopt;
    }
    switch (engine.mode) {
        case EngineMode::Sleeping: return std::nullopt;
        case EngineMode::Petting:
            if (now - engine.petting_since < kPettingLimit) return std::nullopt;
            break;
        case EngineMode::Hold:
        case EngineMode::OneShot:
        case EngineMode::Sulking:
            if (now < engine.plan_deadline) return std::nullopt;
            break;
        case EngineMode::Busy: break;
    }
    if (engine.sulk_pending) {
        engine.sulk_pending = false;
        sulk_pose(engine, sulk_lines_after_throw());
        return std::nullopt;
    }
    if (is_dnd(app)) return decide_dnd(engine);
    return decide_by_place(engine);
}

// Steps 4 to 10 of a turn.
std::optional<EngineMsg> turn_steps(EngineState& engine) {
    tick_vitals(engine.pet(), engine.last_tick);
    const auto due = [&engine](time_point at) { return engine.now() >= at; };
    const bool sleep_due = due(engine.sleep_check_at);
    if (due(engine.window_check_at) || (engine.mode == EngineMode::Sleeping && sleep_due)) fullscreen_check(engine);
    if (sleep_due) sleep_check(engine);
    // Asleep, the full-screen check comes with the sleep check, both every 5 s, so
    // that the engine wakes once for both.
    if (engine.mode == EngineMode::Sleeping) engine.window_check_at = engine.sleep_check_at;
    if (due(engine.cursor_look_at)) cursor_check(engine);
    if (due(engine.save_at)) vitals_save(engine);
    if (auto moved = place_checks(engine)) return std::move(*moved);
    return plan_end(engine);
}

}  // namespace

std::string_view engine_mode_debug_name(EngineMode mode) {
    switch (mode) {
        case EngineMode::Hold: return "Hold";
        case EngineMode::OneShot: return "OneShot";
        case EngineMode::Sleeping: return "Sleeping";
        case EngineMode::Petting: return "Petting";
        case EngineMode::Sulking: return "Sulking";
        case EngineMode::Busy: return "Busy";
    }
    return "Hold";
}

settings::PetConfig read_pet_config(const PetApp& app) {
    if (auto settings = settings_copy(app)) return settings->pet;
    return settings::PetConfig{};
}

std::optional<std::uint32_t> parse_hh_mm(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view part) -> std::optional<std::uint64_t> {
        if (part.starts_with('+')) part.remove_prefix(1);
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        return value;
    };
    const auto hour = number(text.substr(0, colon));
    const auto minute = number(text.substr(colon + 1));
    if (!hour || !minute || *hour >= 24 || *minute >= 60) return std::nullopt;
    return static_cast<std::uint32_t>(*hour * 60 + *minute);
}

EngineState make_engine_state(EngineStartContext context) {
    EngineState engine(std::move(context.app), std::move(context.receiver), std::move(context.rng));
    const time_point start = engine.now();
    engine.plan_deadline = start + kFirstDecision;
    engine.petting_since = start;
    engine.window_check_at = start + kWindowCheckPeriod;
    engine.sleep_check_at = start + kSleepCheckPeriod;
    engine.save_at = start + kSavePeriod;
    engine.place_poll_at = start;
    engine.visibility_check_at = start;
    engine.stay_until = start;
    engine.next_peek_at = start;
    engine.cursor_look_at = start;
    engine.last_turn_at = start;
    engine.last_tick = start;
    engine.engine_generation = engine.app->state->with([](PetFields& f) { return f.anim_generation; });
    return engine;
}

void pet_engine_main(EngineStartContext context) {
    // The link exists from now on; moves start and stop it when they need frames.
    context.app->platform->set_display_link_running(true);
    context.app->platform->set_display_link_running(false);
    EngineState engine = make_engine_state(std::move(context));
    const settings::PetConfig config = read_pet_config(engine.pet());
    if (!parse_hh_mm(config.night_start) || !parse_hh_mm(config.night_end)) {
        log_warn(kEngineLog, "fascia notturna non valida ({} - {}): nessun sonno notturno", config.night_start,
                 config.night_end);
    }
    pet_engine_loop(engine);
}

void pet_engine_loop(EngineState& engine) {
    for (;;) {
        const time_point deadline = turn_deadline(engine);
        std::optional<EngineMsg> msg = pop_queue(engine);
        if (!msg) {
            auto received = engine.receiver.recv_until(*engine.app->clock, deadline);
            if (received) {
                msg = std::move(*received);
            } else if (received.error() == RecvError::Closed) {
                drop_pet_engine(engine);
                return;
            }
        }
        ++engine.turns;
        for (;;) {
            while (msg) {
                msg = handle_message(engine, *msg);
                if (!msg) msg = pop_queue(engine);
            }
            msg = turn_steps(engine);
            if (!msg) msg = pop_queue(engine);
            if (!msg) break;
        }
    }
}

void drop_pet_engine(EngineState& engine) {
    engine.queue.clear();
    engine.rng.reset();
    engine.receiver = EngineReceiver(nullptr);
    engine.app.reset();
}

namespace {

#ifdef BRIVO_TEST_PROBE
// Test builds: BRIVO_TEST_PET_RANDOM names a file of 64-bit words (decimal or
// 0x-hexadecimal, separated by white space) that the generator hands out in
// order, cycling, so an end-to-end test can script the pet's choices.
std::unique_ptr<Rng> engine_rng() {
    const char* path = std::getenv("BRIVO_TEST_PET_RANDOM");
    if (!path || !*path) return make_system_rng();
    std::ifstream in(path);
    std::vector<std::uint64_t> words;
    std::string token;
    while (in >> token) words.push_back(std::strtoull(token.c_str(), nullptr, 0));
    log_info(kEngineLog, "ketta: {} parole casuali da {}", words.size(), path);
    return std::make_unique<ScriptedRng>(std::move(words));
}
#else
std::unique_ptr<Rng> engine_rng() { return make_system_rng(); }
#endif

}  // namespace

EngineStart start_pet_engine(std::shared_ptr<const PetApp> app) {
    return start_engine([app = std::move(app)](EngineReceiver receiver) mutable {
        pet_engine_main(EngineStartContext{std::move(app), std::move(receiver), engine_rng()});
    });
}

}  // namespace brivo::pet
