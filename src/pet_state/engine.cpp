// The engine thread and its main loop: the turn, message handling and the plan end.
//
// A turn waits on the channel until its deadline (the earliest timer), handles the
// messages that came, ticks the vitals, runs the checks whose timers passed, and
// at the end of a plan decides the next one. A move started by the decision may
// hand back a message it does not handle; that message and any queued ones are
// handled at once and the turn's steps run again without waiting.
//
// The periodic checks (full screen, sleep and monitors, cursor, saving, places)
// are not here yet: their timers are re-armed on their periods, so the deadline
// always lies ahead and the thread sleeps between turns. Likewise the decision of
// a pet on the ground with nothing else to do holds `idle` for 5 s.
#include "pet_state/engine.h"

#include "common/log.h"
#include "pet_state/bubble.h"
#include "pet_state/internal/numbers.h"
#include "pet_state/moves.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/vitals.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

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
constexpr std::uint64_t kIdleStandInMs = 5000;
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

// The cursor is not watched yet: no look target stays.
void clear_look_target(EngineState& engine) {
    if (!engine.look_target) return;
    engine.look_target.reset();
    emit_look(engine.pet(), std::nullopt);
}

time_point turn_deadline(EngineState& engine) {
    time_point deadline = plan_deadline_counts(engine.mode) ? engine.plan_deadline : engine.window_check_at;
    deadline = std::min({deadline, engine.window_check_at, engine.sleep_check_at, engine.save_at});
    if (on_or_behind_window(place_state(engine.pet()))) deadline = std::min(deadline, engine.place_poll_at);
    clear_look_target(engine);
    return deadline;
}

// Stand-ins of the periodic checks: each timer that passed is set one period on.
void rearm_checks(EngineState& engine) {
    const time_point now = engine.now();
    if (now >= engine.window_check_at) engine.window_check_at = now + kWindowCheckPeriod;
    if (now >= engine.sleep_check_at) engine.sleep_check_at = now + kSleepCheckPeriod;
    if (now >= engine.save_at) engine.save_at = now + kSavePeriod;
    if (now >= engine.place_poll_at && on_or_behind_window(place_state(engine.pet()))) {
        engine.place_poll_at = now + 250ms;
    }
}

void on_settings_changed(EngineState& engine) {
    const PetConfig config = read_pet_config(engine.pet());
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
        case EngineMsg::Kind::ComeOut:
            // A pet on the ground is out already; the ways back from the other
            // places come with the place visits.
            return std::nullopt;
        case EngineMsg::Kind::SettingsChanged: on_settings_changed(engine); return std::nullopt;
        case EngineMsg::Kind::Input: return handle_pet_input(engine, msg.input, msg.data);
    }
    return std::nullopt;
}

// Do-not-disturb: to the right end of the floor, then sit there.
std::optional<EngineMsg> decide_dnd(EngineState& engine) {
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
    // The behaviour choice comes with the place visits; until then the pet rests.
    log_debug(kEngineLog, "piano {}", debug_text(PetPlan{PetPlan::Kind::Hold, Anim::Idle, kIdleStandInMs, 0}));
    engine.last_plan_anim = Anim::Idle;
    start_hold(engine, Anim::Idle, kIdleStandInMs);
    return std::nullopt;
}

// Steps 4 to 10 of a turn.
std::optional<EngineMsg> turn_steps(EngineState& engine) {
    tick_vitals(engine.pet(), engine.last_tick);
    rearm_checks(engine);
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

PetConfig read_pet_config(const PetApp& app) {
    if (auto settings = settings_copy(app)) return settings->pet;
    return PetConfig{};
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
    const PetConfig config = read_pet_config(engine.pet());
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

EngineStart start_pet_engine(std::shared_ptr<const PetApp> app) {
    return start_engine([app = std::move(app)](EngineReceiver receiver) mutable {
        pet_engine_main(EngineStartContext{std::move(app), std::move(receiver), make_system_rng()});
    });
}

}  // namespace brivo::pet
