// The focus timer: focus phases and breaks in turn (25 and 5 minutes by default)
// for as long as the user wants. During a focus phase the pet reads beside the
// user, counts as busy, plays no sound and holds notices back; at the end of each
// phase it asks through the ask facility what comes next, and a question left
// unanswered ends the run.
//
// One `FocusState` per run, registered by set-up; without it every operation does
// nothing. Phase ends are readings of the focus clock (pet_state/clock_base.h),
// so a phase that ends while the computer sleeps ends at the first tick after.
// Every change of the run advances the generation: a question or an answer that
// carries an older one is stale and changes nothing.
//
// Locks: the state's mutex is held for a few field updates only; the clock is read
// before it is taken, and events, questions and the tray refresh come after it is
// released. It is never held together with the ask facility's mutex.
#pragma once

#include "ask/ask.h"
#include "pet_state/clock_base.h"
#include "pet_state/pet_app.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brivo::focus {

inline constexpr const char* kFocusLog = "brivo_lib::focus::run";

enum class FocusPhase { Idle, Focus, Break };

struct FocusState {
    std::mutex mutex;  // guards everything below but the base
    FocusPhase phase = FocusPhase::Idle;
    std::uint64_t phase_end = 0;     // focus-clock seconds; 0 while idle
    std::uint64_t focus_length = 0;  // seconds, fixed when a run starts
    std::uint64_t break_length = 0;  // seconds
    std::uint64_t generation = 0;
    std::optional<FocusPhase> awaiting;  // the phase whose end waits for an answer
    pet::ClockBase base;                 // taken when the state is made, never changed

    bool active() const { return phase != FocusPhase::Idle || awaiting.has_value(); }
};

// The idle state stamped with both clocks now.
std::shared_ptr<FocusState> make_focus_state(pet::Clock& clock);
// Set-up registers the run's state; the first registration wins.
void register_focus_state(std::shared_ptr<FocusState> state);
std::shared_ptr<FocusState> focus_state();  // null before registration
void clear_focus_state_for_tests();

// The timer is in a focus phase (not its break): the pet's focus_is_working hook.
bool focus_is_working();

struct FocusEvent {
    enum class Kind { Work, Break, AskBreak, AskResume, Stopped };
    Kind kind;
    std::uint32_t minutes = 0;  // Work and Break
    std::string text;           // AskBreak, AskResume and Stopped
    bool operator==(const FocusEvent&) const = default;
};
// For the log: "Work { minutes: 25 }", "Stopped { text: \"...\" }".
std::string focus_event_debug(const FocusEvent& event);

enum class FocusAnswer { TakeBreak, Again, Resume, Stop };

// "1 minuto" / "1 minute", otherwise "{} minuti" / "{} minutes".
std::string focus_minutes_text(std::uint32_t n);
// Minutes shown for a length of `seconds`: max(1, ceil(seconds / 60)).
std::uint32_t shown_minutes(std::uint64_t seconds);
// The length a run really gets for configured minutes: 0 counts as 1, at most `limit`.
std::uint64_t phase_length(std::uint32_t minutes, std::uint32_t limit);

void start_focus(const pet::PetApp& app, std::optional<std::uint32_t> minutes);
// Whether a run was active.
bool stop_focus(const pet::PetApp& app);
// The menu item "kessa-focus": stops an active run, else starts one.
void toggle_focus(const pet::PetApp& app);

// The tick loop's focus step: ends a phase that is over, keeps the tray's minutes
// current and puts the pet back to reading during a focus phase.
void focus_step(const pet::PetApp& app);

// Acts on the events in order (log line, pet, bubble, question).
void focus_tick(const pet::PetApp& app, const std::vector<FocusEvent>& events, std::uint64_t generation);

// The question at a phase's end and what its answer does to the run.
void focus_question_task(const pet::PetApp& app, std::string text, std::vector<ask::AskButton> buttons,
                         std::uint64_t generation);

// What the focus menu item shows.
struct FocusView {
    FocusPhase phase = FocusPhase::Idle;
    std::uint64_t phase_end = 0;
    bool awaiting = false;
};
// `now` is the focus clock; `configured_minutes` the `focus.minutes` setting.
std::string focus_label_text(const FocusView& view, std::uint64_t now, std::uint32_t configured_minutes);
std::string focus_item_label(const pet::PetApp& app);

}  // namespace brivo::focus
