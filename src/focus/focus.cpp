/*
 * Runs a cycle of timed work and break phases for a desktop pet, with a question to the user
 * between phases. Operations that change the shared state do so under its mutex, describe the
 * result as FocusEvent values, then release the lock and let focus_tick turn those into animation,
 * speech or a question. focus_step ends a phase once the clock reaches its end, and the answer
 * comes back through a spawned task that starts the next phase or stops. A generation number,
 * raised at each transition, ties a question to the moment it was asked, so a late answer changes
 * nothing.
 */
#include "focus/focus.h"

#include "common/log.h"
#include "common/runtime.h"
#include "common/text.h"
#include "pet_state/bubble.h"
#include "pet_state/engine_channel.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/pet_services.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace brivo::focus {
namespace {

// Upper bounds applied by phase_length. A request for 500 focus minutes runs for 180, which is
// 10800 seconds.
constexpr std::uint32_t kMaxFocusMinutes = 180;
constexpr std::uint32_t kMaxBreakMinutes = 60;
// Only labels the "again" button when no state is registered; run lengths come from the caller or
// the settings.
constexpr std::uint32_t kDefaultFocusMinutes = 25;
constexpr std::uint64_t kWorkLineMs = 8000;
constexpr std::uint64_t kShortLineMs = 5000;
constexpr std::uint64_t kStretchMs = 2200;

constexpr TextPair kOneMinute{"1 minuto", "1 minute"};
constexpr TextPair kMinutes{"{} minuti", "{} minutes"};
constexpr TextPair kWorkLine{"Concentrazione: {}. Io leggo qui accanto.", "Focus: {}. I'll be reading right here."};
constexpr TextPair kBreakLine{"Pausa di {}.", "{} break."};
constexpr TextPair kAskBreak{"Fatto: {}. Pausa di {}?", "Done: {}. A {} break?"};
constexpr TextPair kAskResume{"Si riparte?", "Back to it?"};
constexpr TextPair kStoppedByUser{"Concentrazione interrotta.", "Focus stopped."};
constexpr TextPair kStoppedByAnswer{"Va bene, mi fermo qui.", "All right, I'll stop here."};
constexpr TextPair kBreakButton{"Pausa", "Break"};
// Takes a bare number, not the output of focus_minutes_text, so a 25 minute run gives "25 more".
constexpr TextPair kAgainButton{"Ancora {}", "{} more"};
constexpr TextPair kResumeButton{"Riparti", "Resume"};
constexpr TextPair kStopButton{"Basta", "Stop"};
constexpr TextPair kIdleLabel{"Concentrazione {} min", "Focus {} min"};
constexpr TextPair kStopLabel{"Interrompi concentrazione", "Stop focus"};
constexpr TextPair kRunningLabel{"Interrompi concentrazione ({} min)", "Stop focus ({} min)"};

// This mutex guards only the pointer. The fields of the FocusState are guarded by that object's
// own mutex.
struct Registered {
    std::mutex mutex;
    std::shared_ptr<FocusState> state;
};

Registered& registered() {
    static Registered* slot = new Registered;  // read by tasks that may outlive main
    return *slot;
}

// Clamps at the maximum instead of wrapping, because a wrapped phase end would lie in the past and
// finish the phase at once. The test subtracts b from the maximum, so the check itself cannot
// overflow.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void refresh_tray(const pet::PetApp& app) {
    if (app.refresh_tray_menu) app.refresh_tray_menu();
}

void dismiss_pending_question() {
    if (auto state = ask::ask_state()) ask::dismiss_focus_question(*state);
}

// Takes seconds and stores rounded-up minutes. Work and Break events carry a number that
// focus_tick puts into a sentence, while Stopped and the two questions carry finished text.
FocusEvent work(std::uint64_t length) { return {FocusEvent::Kind::Work, shown_minutes(length), {}}; }
FocusEvent stopped(const TextPair& text) { return {FocusEvent::Kind::Stopped, 0, text.str()}; }

std::string_view kind_name(FocusEvent::Kind kind) {
    switch (kind) {
        case FocusEvent::Kind::Work: return "Work";
        case FocusEvent::Kind::Break: return "Break";
        case FocusEvent::Kind::AskBreak: return "AskBreak";
        case FocusEvent::Kind::AskResume: return "AskResume";
        case FocusEvent::Kind::Stopped: return "Stopped";
    }
    return "?";
}

std::string_view answer_name(FocusAnswer answer) {
    switch (answer) {
        case FocusAnswer::TakeBreak: return "TakeBreak";
        case FocusAnswer::Again: return "Again";
        case FocusAnswer::Resume: return "Resume";
        case FocusAnswer::Stop: return "Stop";
    }
    return "?";
}

// The pet stops reading unless it reads documents.
void stop_reading_pose(const pet::PetApp& app) {
    // A busy pet is left alone even in the Read animation, so this never cuts off other work.
    const auto [anim, busy] = pet::pet_anim_and_busy(app);
    if (anim == pet::Anim::Read && !busy) pet::set_pet_anim(app, pet::Anim::Idle, pet::Facing::Keep, std::nullopt);
}

void focus_question_spawn(const pet::PetApp& app, std::string text, std::vector<ask::AskButton> buttons,
                          std::uint64_t generation) {
    // The task may run after the caller has returned, so it owns copies of everything. The lambda
    // is mutable because otherwise the captured text and buttons would be const and the moves
    // would copy them.
    spawn([app, text = std::move(text), buttons = std::move(buttons), generation]() mutable {
        focus_question_task(app, std::move(text), std::move(buttons), generation);
    });
}

// The ids compared here must match those given to ask_button in focus_tick. A failed question, or
// an id not listed here, counts as Stop, so the run ends instead of waiting for an answer that
// will not come.
FocusAnswer answer_of(const ask::AskOutcome& outcome) {
    if (!outcome) {
        log_warn(kFocusLog, "domanda della concentrazione non mostrata: {}", outcome.error());
        return FocusAnswer::Stop;
    }
    if (*outcome == "break") return FocusAnswer::TakeBreak;
    if (*outcome == "again") return FocusAnswer::Again;
    if (*outcome == "resume") return FocusAnswer::Resume;
    return FocusAnswer::Stop;
}

// Caller holds the state's mutex. The event the answer makes, none when it is stale
// or does not fit the phase that ended.
std::optional<FocusEvent> apply_answer(FocusState& state, FocusAnswer answer, std::uint64_t generation,
                                       std::uint64_t now) {
    // The generation differs once the run was restarted, stopped or already answered since the
    // question was asked.
    if (state.generation != generation || !state.awaiting) return std::nullopt;
    const FocusPhase ended = *state.awaiting;
    std::optional<FocusEvent> event;
    // Stop fits after either phase. The phase needs no change, since focus_step had already set it
    // to Idle when it recorded the awaited answer.
    if (answer == FocusAnswer::Stop) {
        event = stopped(kStoppedByAnswer);
    } else if (answer == FocusAnswer::TakeBreak && ended == FocusPhase::Focus) {
        state.phase = FocusPhase::Break;
        // The break counts from the answer, not from the end of the work phase. With now at 1600
        // and a 300 second break, it ends at 1900.
        state.phase_end = saturating_add(now, state.break_length);
        event = FocusEvent{FocusEvent::Kind::Break, shown_minutes(state.break_length), {}};
    } else if ((answer == FocusAnswer::Again && ended == FocusPhase::Focus) ||
               (answer == FocusAnswer::Resume && ended == FocusPhase::Break)) {
        state.phase = FocusPhase::Focus;
        state.phase_end = saturating_add(now, state.focus_length);
        event = work(state.focus_length);
    } else {
        // A mismatched answer, such as Resume after a work phase, leaves the state untouched and
        // the question still awaited.
        return std::nullopt;
    }
    // Clearing the wait and raising the generation together use up the question, so a second
    // answer to it is rejected above.
    state.awaiting.reset();
    ++state.generation;
    return event;
}

}  // namespace

std::shared_ptr<FocusState> make_focus_state(pet::Clock& clock) {
    auto state = std::make_shared<FocusState>();
    // Phase ends are stored as seconds since this base, so they may only be compared with
    // seconds_since values taken from the same base.
    state->base = pet::clock_base_now(clock);
    return state;
}

void register_focus_state(std::shared_ptr<FocusState> state) {
    std::lock_guard lock(registered().mutex);
    // The first registration wins; a later one is ignored until the slot is cleared.
    if (!registered().state) registered().state = std::move(state);
}

// Returns a shared owner, so a caller can keep using the state after the slot is cleared. The
// result is null before registration, and callers check for that.
std::shared_ptr<FocusState> focus_state() {
    std::lock_guard lock(registered().mutex);
    return registered().state;
}

void clear_focus_state_for_tests() {
    std::lock_guard lock(registered().mutex);
    registered().state.reset();
}

// False during a break and also while a question waits, because the phase is Idle then.
bool focus_is_working() {
    auto state = focus_state();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->phase == FocusPhase::Focus;
}

// Doubled braces print as single ones, giving for example: Work { minutes: 25 }.
std::string focus_event_debug(const FocusEvent& event) {
    switch (event.kind) {
        case FocusEvent::Kind::Work:
        case FocusEvent::Kind::Break: return fmt::format("{} {{ minutes: {} }}", kind_name(event.kind), event.minutes);
        default: return fmt::format("{} {{ text: \"{}\" }}", kind_name(event.kind), event.text);
    }
}

std::string focus_minutes_text(std::uint32_t n) { return n == 1 ? kOneMinute.str() : fill(kMinutes, n); }

std::uint32_t shown_minutes(std::uint64_t seconds) {
    // Rounds up and never shows zero: 0 and 60 seconds give 1, 61 gives 2. Adding the remainder
    // test after the division avoids the overflow that adding 59 first could cause.
    const std::uint64_t minutes = std::max<std::uint64_t>(1, seconds / 60 + (seconds % 60 != 0));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(minutes, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t phase_length(std::uint32_t minutes, std::uint32_t limit) {
    // Zero minutes becomes one minute, so a phase cannot end the moment it starts.
    return minutes == 0 ? 60 : std::uint64_t{std::min(minutes, limit)} * 60;
}

// Also restarts a run in progress, replacing its lengths and phase. Without an explicit length the
// configured one is used, and unreadable settings fall back to the defaults; the break length
// always comes from the settings.
void start_focus(const pet::PetApp& app, std::optional<std::uint32_t> minutes) {
    auto state = focus_state();
    if (!state) return;
    const settings::FocusConfig settings = pet::settings_copy(app).value_or(settings::Config{}).focus;
    const std::uint64_t focus_length = phase_length(minutes.value_or(settings.minutes), kMaxFocusMinutes);
    const std::uint64_t break_length = phase_length(settings.break_minutes, kMaxBreakMinutes);
    const std::uint64_t now = pet::seconds_since(*app.clock, state->base);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state->mutex);
        state->focus_length = focus_length;
        state->break_length = break_length;
        state->phase = FocusPhase::Focus;
        state->phase_end = saturating_add(now, focus_length);
        state->awaiting.reset();
        // Raised even when nothing was running, so a question from before this call can no longer
        // be applied.
        generation = ++state->generation;
    }
    // An older run's question is stale now: close it.
    dismiss_pending_question();
    focus_tick(app, {work(focus_length)}, generation);
    refresh_tray(app);
}

// Returns whether there was something to stop. When there was not, the event list stays empty and
// nothing is spoken, but the question is still dismissed and the tray refreshed.
bool stop_focus(const pet::PetApp& app) {
    auto state = focus_state();
    if (!state) return false;
    std::vector<FocusEvent> events;
    bool was_active = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state->mutex);
        was_active = state->active();
        if (was_active) {
            state->phase = FocusPhase::Idle;
            state->phase_end = 0;
            state->awaiting.reset();
            ++state->generation;
            events.push_back(stopped(kStoppedByUser));
        }
        generation = state->generation;
    }
    dismiss_pending_question();
    focus_tick(app, events, generation);
    refresh_tray(app);
    return was_active;
}

void toggle_focus(const pet::PetApp& app) {
    auto state = focus_state();
    if (!state) return;
    // The flag is copied out so the lock is released before the calls below, which lock the same
    // non-recursive mutex and would otherwise deadlock.
    bool active = false;
    {
        std::lock_guard lock(state->mutex);
        active = state->active();
    }
    if (active) {
        stop_focus(app);
    } else {
        start_focus(app, std::nullopt);
    }
}

// Must be called repeatedly, since phases have no timer of their own: one ends at the first call
// at or after its end time.
void focus_step(const pet::PetApp& app) {
    auto state = focus_state();
    if (!state) return;
    const std::uint64_t now = pet::seconds_since(*app.clock, state->base);
    std::optional<FocusEvent> ended;
    std::uint64_t generation = 0;
    bool active = false;
    bool working = false;
    {
        std::lock_guard lock(state->mutex);
        if (state->phase != FocusPhase::Idle && now >= state->phase_end) {
            const FocusPhase phase = state->phase;
            state->phase = FocusPhase::Idle;
            state->phase_end = 0;
            // Remembers which phase ended, because apply_answer accepts "again" only after work
            // and "resume" only after a break.
            state->awaiting = phase;
            ++state->generation;
            if (phase == FocusPhase::Focus) {
                ended = FocusEvent{FocusEvent::Kind::AskBreak, 0,
                                   fill(kAskBreak, focus_minutes_text(shown_minutes(state->focus_length)),
                                        focus_minutes_text(shown_minutes(state->break_length)))};
            } else {
                ended = FocusEvent{FocusEvent::Kind::AskResume, 0, kAskResume.str()};
            }
        }
        // Read after the possible increment, so the question carries the generation that its
        // answer will be checked against.
        generation = state->generation;
        active = state->active();
        working = state->phase == FocusPhase::Focus;
    }
    if (ended) {
        focus_tick(app, {*ended}, generation);
        refresh_tray(app);
    } else if (active) {
        refresh_tray(app);  // the remaining minutes follow the clock
    }
    // A work phase that ended just above has already cleared this flag, so the reading pose is not
    // put back while the question is open.
    if (!working) return;
    // Back to reading after anything that interrupted it.
    const auto [anim, busy] = pet::pet_anim_and_busy(app);
    // Only an idle pet returns to reading, and not while the chat window exists, so other
    // animations keep running.
    if (anim == pet::Anim::Idle && !busy && !app.shell->window_exists(pet::kChatWindow)) {
        pet::set_pet_anim(app, pet::Anim::Read, pet::Facing::Keep, std::nullopt);
    }
}

// Call without holding the state's mutex, because the AskBreak case locks it again. The generation
// matters only to the two questions; the other events ignore it.
void focus_tick(const pet::PetApp& app, const std::vector<FocusEvent>& events, std::uint64_t generation) {
    for (const FocusEvent& event : events) {
        log_info(kFocusLog, "concentrazione: {}", focus_event_debug(event));
        switch (event.kind) {
            case FocusEvent::Kind::Work:
                // A busy pet keeps its current animation, but the engine refresh and the spoken
                // line still go ahead.
                if (!pet::is_busy(app)) pet::set_pet_anim(app, pet::Anim::Read, pet::Facing::Keep, std::nullopt);
                pet::send_engine(pet::EngineMsg::refresh());
                pet::speak_unless_chat(app, fill(kWorkLine, focus_minutes_text(event.minutes)), pet::BubbleMood::Info,
                                       kWorkLineMs, std::nullopt);
                break;
            case FocusEvent::Kind::Break:
                if (!pet::is_busy(app)) pet::play_anim_for(app, pet::Anim::Stretch, kStretchMs);
                pet::send_engine(pet::EngineMsg::refresh());
                pet::speak_unless_chat(app, fill(kBreakLine, focus_minutes_text(event.minutes)), pet::BubbleMood::Info,
                                       kShortLineMs, std::nullopt);
                break;
            case FocusEvent::Kind::AskBreak: {
                stop_reading_pose(app);
                pet::send_engine(pet::EngineMsg::refresh());
                std::uint32_t again = kDefaultFocusMinutes;
                if (auto state = focus_state()) {
                    std::lock_guard lock(state->mutex);
                    // The button shows the length apply_answer will use for another round, which
                    // may differ from the configured one if the run was started with its own
                    // length.
                    again = shown_minutes(state->focus_length);
                }
                focus_question_spawn(app, event.text,
                                     {ask::ask_button("break", kBreakButton.str()),
                                      ask::ask_button("again", fill(kAgainButton, again)),
                                      ask::ask_button("stop", kStopButton.str())},
                                     generation);
                break;
            }
            case FocusEvent::Kind::AskResume:
                focus_question_spawn(app, event.text,
                                     {ask::ask_button("resume", kResumeButton.str()),
                                      ask::ask_button("stop", kStopButton.str())},
                                     generation);
                break;
            case FocusEvent::Kind::Stopped:
                stop_reading_pose(app);
                pet::send_engine(pet::EngineMsg::refresh());
                pet::speak_unless_chat(app, event.text, pet::BubbleMood::Info, kShortLineMs, std::nullopt);
                break;
        }
    }
}

void focus_question_task(const pet::PetApp& app, std::string text, std::vector<ask::AskButton> buttons,
                         std::uint64_t generation) {
    auto state = focus_state();
    if (!state) return;
    ask::AskOptions options;
    // Lets the question check whether it is still wanted. The callback shares ownership of the
    // state, so it stays valid for as long as the options are kept.
    options.still_current = [state, generation] {
        std::lock_guard lock(state->mutex);
        return state->generation == generation;
    };
    const FocusAnswer answer = answer_of(ask::ask(app, text, std::move(buttons), std::move(options)));
    // Read after the answer arrives, so time spent on the open question is not taken from the next
    // phase.
    const std::uint64_t now = pet::seconds_since(*app.clock, state->base);
    std::optional<FocusEvent> event;
    std::uint64_t current = 0;
    {
        std::lock_guard lock(state->mutex);
        event = apply_answer(*state, answer, generation, now);
        // Taken after apply_answer, which raises the generation when it accepts, so the follow-up
        // event carries the new number.
        current = state->generation;
    }
    if (!event) {
        log_debug(kFocusLog, "concentrazione: risposta {} non più attuale", answer_name(answer));
        return;
    }
    focus_tick(app, {*event}, current);
    refresh_tray(app);
}

std::string focus_label_text(const FocusView& view, std::uint64_t now, std::uint32_t configured_minutes) {
    if (view.phase == FocusPhase::Idle) {
        // Idle with an open question still counts as a run that can be stopped, but has no
        // remaining time to show.
        if (view.awaiting) return kStopLabel.str();
        // The length a run started now will really have.
        return fill(kIdleLabel, shown_minutes(phase_length(configured_minutes, kMaxFocusMinutes)));
    }
    // The guard prevents unsigned wraparound when the end has passed before focus_step noticed.
    // With an end at 1500, now at 1439 leaves 61 seconds and shows 2; now at 1510 leaves 0 and
    // shows 1.
    const std::uint64_t left = view.phase_end > now ? view.phase_end - now : 0;
    return fill(kRunningLabel, shown_minutes(left));
}

std::string focus_item_label(const pet::PetApp& app) {
    const std::uint32_t configured = pet::settings_copy(app).value_or(settings::Config{}).focus.minutes;
    FocusView view;
    std::uint64_t now = 0;
    if (auto state = focus_state()) {
        now = pet::seconds_since(*app.clock, state->base);
        std::lock_guard lock(state->mutex);
        // Copies the needed fields under the lock so the label is built from one consistent
        // moment, after the lock is released.
        view = FocusView{state->phase, state->phase_end, state->awaiting.has_value()};
    }
    return focus_label_text(view, now, configured);
}

}  // namespace brivo::focus
