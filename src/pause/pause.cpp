/*
 * Decides at each step whether the user has worked long enough to be offered a break, and asks.
 * break_step gathers the settings, idle time and availability; break_check weighs them against the
 * tracker's state and returns the minutes to ask about, or nothing. The question then runs in a
 * spawned task, so that waiting for an answer does not hold up the next step. A "yes" resets the
 * tracker from that task, while other outcomes leave the repeat time set by break_check in force.
 */
#include "pause/pause.h"

#include "ask/ask.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/text.h"
#include "pet_state/bubble.h"
#include "pet_state/engine_channel.h"
#include "pet_state/pet_services.h"

#include <algorithm>
#include <vector>

namespace brivo::pause {
namespace {

constexpr std::uint64_t kStretchAnimMs = 2200;
constexpr std::uint64_t kWaitingLineMs = 4000;

constexpr TextPair kYes{"Faccio la pausa", "Take a break"};
constexpr TextPair kLater{"Più tardi", "Later"};
constexpr TextPair kMinutes{"{} minuti", "{} minutes"};
constexpr TextPair kAnHour{"un'ora", "an hour"};
constexpr TextPair kHours{"{} ore", "{} hours"};
constexpr TextPair kQuestion{
    "Sei al computer da {}. Due minuti di pausa? Alzati, sgranchisciti, guarda lontano.",
    "You've been at the computer for {}. A two-minute break? Get up, stretch, look into the distance."};
constexpr TextPair kWaiting{"Bene. Ti aspetto qui.", "Good. I'll wait for you here."};

// Caller holds the tracker's mutex.
void start_if_needed(PauseTracker& tracker, pet::Clock& clock) {
    // Only the first call sets the base, so all later readings count from one origin and can be
    // compared.
    if (tracker.phase != StretchPhase::NotStarted) return;
    tracker.phase = StretchPhase::NoStretch;
    tracker.have_last = false;
    tracker.next_prompt = 0;
    tracker.base = pet::clock_base_now(clock);
}

std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

void pause_reset(PauseTracker& tracker, pet::Clock& clock) {
    std::lock_guard lock(tracker.mutex);
    // Has to come before the phase is set: NoStretch on a tracker never started would keep its
    // base from ever being set.
    start_if_needed(tracker, clock);
    tracker.phase = StretchPhase::NoStretch;
    tracker.next_prompt = 0;
}

PauseTracker& pause_tracker() {
    static PauseTracker* tracker = new PauseTracker;  // read by tasks that may outlive main
    return *tracker;
}

std::uint32_t effective_minutes(std::uint32_t minutes) { return std::clamp<std::uint32_t>(minutes, 15, 180); }

std::optional<std::uint32_t> break_check(PauseTracker& tracker, pet::Clock& clock, const settings::PauseConfig& settings,
                                         std::optional<std::uint64_t> idle, bool available) {
    // An unreadable idle time is treated like a disabled reminder. This is settled before the lock
    // below, because pause_reset locks the same mutex, which cannot be taken twice by one thread.
    if (!settings.enabled || !idle) {
        pause_reset(tracker, clock);
        return std::nullopt;
    }
    const std::uint32_t minutes = effective_minutes(settings.minutes);
    // In seconds, like the clock: 45 minutes give 2700, and a setting of 5 is raised to 15 and
    // gives 900.
    const std::uint64_t threshold = std::uint64_t{minutes} * 60;

    std::lock_guard lock(tracker.mutex);
    start_if_needed(tracker, clock);
    const std::uint64_t t = pet::seconds_since(clock, tracker.base);
    // The first check has no earlier reading and so no jump. Later, a reading of 1200 after one of
    // 1000 is a jump of 200 and ends the stretch, even if the idle time is short.
    const std::uint64_t jump = tracker.have_last ? minus_or_zero(t, tracker.last_reading) : 0;
    tracker.have_last = true;
    tracker.last_reading = t;
    if (*idle >= kStretchBreak || jump >= kStretchBreak) {
        tracker.phase = StretchPhase::NoStretch;
        tracker.next_prompt = 0;
        return std::nullopt;
    }
    if (tracker.phase == StretchPhase::NoStretch) {
        // The stretch counts from the user's most recent input.
        tracker.phase = StretchPhase::Running;
        // At reading 1000 with 20 seconds idle the stretch starts at 980. An idle time longer than
        // the tracker has run gives 0.
        tracker.stretch_start = minus_or_zero(t, *idle);
    }
    if (minus_or_zero(t, tracker.stretch_start) < threshold) return std::nullopt;
    // A busy pet leaves `next_prompt` alone, so an overdue question comes at the first check that
    // finds it available.
    if (!available || t < tracker.next_prompt) return std::nullopt;
    // Set when the question falls due, not when it is answered: asked at 2700, it cannot return
    // before 3600, even if ignored or not shown.
    tracker.next_prompt = t + kRepeatAfter;
    return minutes;
}

void break_step(const pet::PetApp& app, PauseTracker& tracker) {
    const settings::PauseConfig settings = pet::settings_copy(app).value_or(settings::Config{}).pause;
    std::optional<std::uint64_t> idle;
    bool available = false;
    // When the reminder is off, idle time and availability are not read. break_check still runs,
    // as it then clears the running stretch.
    if (settings.enabled) {
        idle = app.platform ? app.platform->user_idle_seconds() : std::nullopt;
        available = ask::pet_available_for_notice(app);
    }
    const auto minutes = break_check(tracker, *app.clock, settings, idle, available);
    if (!minutes) return;
    log_info(kPauseLog, "pausa attiva: proposta dopo {} minuti", *minutes);
    pet::play_anim_for(app, pet::Anim::Stretch, kStretchAnimMs);
    pet::send_engine(pet::EngineMsg::refresh());
    // The task copies `app` but only refers to the tracker, which must therefore outlive it.
    spawn([app, &tracker, m = *minutes] { break_question(app, tracker, m); });
}

void break_step(const pet::PetApp& app) { break_step(app, pause_tracker()); }

std::string duration_phrase(std::uint32_t minutes) {
    // Zero is tested apart because it divides evenly by 60 and would read as "0 hours". So 90
    // stays "90 minutes", while 120 becomes "2 hours".
    if (minutes == 0 || minutes % 60 != 0) return fill(kMinutes, minutes);
    if (minutes == 60) return kAnHour.str();
    return fill(kHours, minutes / 60);
}

std::string break_question_text(std::uint32_t minutes) { return fill(kQuestion, duration_phrase(minutes)); }

void break_question(const pet::PetApp& app, PauseTracker& tracker, std::uint32_t minutes) {
    std::vector<ask::AskButton> buttons{ask::ask_button("yes", kYes.str()), ask::ask_button("later", kLater.str())};
    const auto outcome = ask::ask(app, break_question_text(minutes), std::move(buttons));
    if (!outcome) {
        log_warn(kPauseLog, "pausa attiva: domanda non mostrata: {}", outcome.error());
        return;
    }
    if (*outcome == "yes") {
        // The next check starts a new stretch from the user's activity then.
        pause_reset(tracker, *app.clock);
        pet::say_answer(app, kWaiting.str(), pet::BubbleMood::Info, kWaitingLineMs);
        return;
    }
    log_info(kPauseLog, "pausa attiva: rimandata di 15 minuti");
}

}  // namespace brivo::pause
