// The break reminder: after a stretch of continuous use of the computer the pet
// stretches and proposes a two-minute break, and again every 15 minutes while the
// user keeps working.
//
// A stretch is measured on the tracker clock (pet_state/clock_base.h), so a sleep
// of the computer shows up as a jump. Three minutes without input, or a jump of
// three minutes or more, end the stretch; the next input starts a new one. The
// break check runs once per tick of the after-setup loop; the question goes
// through the ask facility in a task of its own.
//
// Lock: the tracker's mutex is held for a few field updates only, never together
// with the pet's lock and never across the question.
#pragma once

#include "pet_state/clock_base.h"
#include "pet_state/pet_app.h"
#include "settings/config.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace brivo::pause {

inline constexpr const char* kPauseLog = "brivo_lib::pause";

// An idle time or a clock jump this long ends a stretch (seconds).
inline constexpr std::uint64_t kStretchBreak = 180;
// A question that got no "yes" comes back after this long (seconds).
inline constexpr std::uint64_t kRepeatAfter = 900;

enum class StretchPhase { NotStarted, NoStretch, Running };

struct PauseTracker {
    std::mutex mutex;  // guards everything below
    StretchPhase phase = StretchPhase::NotStarted;
    std::uint64_t stretch_start = 0;  // tracker seconds
    bool have_last = false;
    std::uint64_t last_reading = 0;   // tracker seconds at the previous check
    std::uint64_t next_prompt = 0;    // tracker seconds; no question before this, 0: any time
    pet::ClockBase base;              // set when the tracker starts
};

// The one tracker of the run, created on first use.
PauseTracker& pause_tracker();

// Drops the running stretch and any wait for the next question (the last reading
// stays): the next check with the user active starts a new stretch.
void pause_reset(PauseTracker& tracker, pet::Clock& clock);

// `minutes` clamped to 15..180.
std::uint32_t effective_minutes(std::uint32_t minutes);

// One break check: the minutes to ask about when a question is due now, else none.
// `idle` is the user's idle time in whole seconds, none when unreadable;
// `available` whether the pet may talk now.
std::optional<std::uint32_t> break_check(PauseTracker& tracker, pet::Clock& clock, const settings::PauseConfig& settings,
                                         std::optional<std::uint64_t> idle, bool available);

// The tick loop's break step: reads the settings, the idle time and the pet's
// availability, runs the check and, when due, lets the pet stretch and spawns
// break_question.
void break_step(const pet::PetApp& app, PauseTracker& tracker);
void break_step(const pet::PetApp& app);

// "15 minuti", "un'ora", "2 ore" ... in the interface language.
std::string duration_phrase(std::uint32_t minutes);
std::string break_question_text(std::uint32_t minutes);

// Asks the question and acts on the answer; waits up to the ask's 60 s (longer
// while another question holds the ask window).
void break_question(const pet::PetApp& app, PauseTracker& tracker, std::uint32_t minutes);

}  // namespace brivo::pause
