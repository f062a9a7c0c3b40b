// The ask facility: the pet's short questions with one to three answer buttons,
// shown one at a time in the small window `ask` beside the pet.
//
// A caller hands over a text and its buttons and waits (in a task of its own) for
// the chosen action id, or none when the user did not answer within 60 seconds or
// closed the window, or an error text when the question could not be shown. The
// facility registers the question as the one pending question, opens the window,
// tells the page ("kessa://ask"), plays the sound "ask" and waits; afterwards it
// always clears the question, tells the page it is over ("kessa://ask-close"),
// closes the window and asks the pet engine to re-evaluate the pet.
//
// Locks: the ask lock is held by one `ask` for the whole of its question, so
// questions are put strictly one after the other (a waiting question's 60 s start
// when it is shown); the state mutex is held for a few field operations only,
// never across a wait, a window operation, an event or an engine message.
#pragma once

#include "common/runtime.h"
#include "desktop/records.h"
#include "pet_state/pet_app.h"
#include "pet_state/pet_frame.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivo::ask {

inline constexpr const char* kAskLog = "brivo_lib::ask";
inline constexpr TextPair kQuestionNotOpen{"Questa domanda non è più aperta.", "This question is no longer open."};

struct AskButton {
    std::string id;     // the action id the caller receives; compared byte for byte
    std::string label;  // already in the interface language
    bool operator==(const AskButton&) const = default;
};

AskButton ask_button(std::string id, std::string label);

struct Question {
    std::uint64_t id = 0;  // 1 for the first question of the run, never reused
    std::string text;      // at most 160 characters
    std::vector<AskButton> actions;  // 1 to 3, in the caller's order
};

// {"id": n, "text": "...", "actions": [{"id": "...", "label": "..."}]}
std::string question_json(const Question& question);

struct AskState {
    std::mutex mutex;  // guards the three members below
    std::optional<OneShotSender<std::string>> answer;
    std::optional<Question> pending;
    std::uint64_t last_id = 0;
    // Held by one ask from before it registers its question until the question is over.
    std::mutex ask_lock;
};

// Start-up registers the run's state; the first registration wins.
void register_ask_state(std::shared_ptr<AskState> state);
std::shared_ptr<AskState> ask_state();  // null before registration
void clear_ask_state_for_tests();

struct AskOptions {
    bool focus = false;  // the window takes the keyboard focus once built
    // Evaluated once the ask lock is held: false drops the question unseen.
    std::function<bool()> still_current;
    // Hears the question's id once it is the pending question, before its window
    // opens: the caller may withdraw it from then on (withdraw_question).
    std::function<void(std::uint64_t id)> registered;
};

// The chosen action id, none (no answer, window closed, dropped as no longer
// current), or an error text: "domanda senza pulsanti", "stato delle domande
// assente", "finestra della domanda non aperta: {reason}".
using AskOutcome = std::expected<std::optional<std::string>, std::string>;
AskOutcome ask(const pet::PetApp& app, std::string_view text, std::vector<AskButton> buttons,
               AskOptions options = {});

// At most 160 characters (Unicode scalar values): a longer text keeps 159 and "…".
std::string ask_text(std::string_view text);
// The window's height in points for the text and buttons (at least 132).
std::uint32_t ask_window_size(std::string_view text, const std::vector<AskButton>& buttons);
// Where the window's top-left corner goes, in points: beside the pet (right, else
// left), its bottom on the pet's bottom, inside the work area of the pet's screen;
// while the preview is open, the nearest spot clear of it (and of the pet and its
// bubble). None when the pet's frame or screen cannot be read (the window is then
// centred).
std::optional<std::pair<double, double>> ask_window_position(const pet::PetApp& app, std::uint32_t height);
// The card's place beside the pet, in pixels, for a pet frame and its screen's work area.
desktop::Rect ask_card_beside(const pet::PetFrame& frame, const desktop::Rect& area, std::uint32_t height_points);
// `card` moved to the nearest spot clear of the preview's room (and of the pet and
// its bubble's spot) when it meets that room; otherwise `card` itself.
desktop::Rect ask_card_clear_of(const desktop::Rect& card, const pet::PetFrame& frame, const desktop::Rect& area,
                                const desktop::Rect& preview_room, const std::optional<desktop::Rect>& bubble);
// An open card that meets the room of a preview just opened moves aside, so the
// question stays readable while the preview is open.
void keep_ask_card_clear_of(const pet::PetApp& app, const desktop::Rect& preview_room);

// The page commands. get_pending_ask: a copy of the pending question. answer_ask:
// delivers `action` when it answers the pending question with that id; otherwise
// kQuestionNotOpen in the interface language of the call.
std::optional<Question> get_pending_ask(AskState& state);
std::expected<void, std::string> answer_ask(AskState& state, std::uint64_t id, std::string_view action);

// A pending question of the focus timer (one with a "resume" or "again" button)
// loses its answer channel: its ask ends at once without an answer.
void dismiss_focus_question(AskState& state);

// The pending question `id`, when it is still open, loses its answer channel: its
// ask ends at once without an answer and its window closes. A question withdrawn
// before its window opened is never shown. False when it was no longer open.
bool withdraw_question(AskState& state, std::uint64_t id);

// Whether the pet may interrupt the user now: not under do-not-disturb, not hidden
// for a full-screen application, not busy reading, not asleep, no preview window,
// and the focus timer not in its working phase.
bool pet_available_for_notice(const pet::PetApp& app);

}  // namespace brivo::ask
