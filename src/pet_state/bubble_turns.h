// Whose turn it is in the speech bubble. One line shows at a time, and a line that
// tells something is not replaced before it can be read: for its reading time the
// lines said after it wait, then show in their turn, each holding the bubble for
// its own reading time while others wait.
//
// Not every line waits alike. An answer to what the user just did (a refusal, a
// reply to a drop or a menu choice) and an error go before the lines merely
// waiting, in the order they were said, so they wait at most for the line on the
// page to be read, never behind the queue; the line on the page is still read
// whole. An answer in the chat, whose stream takes the bubble anyway, goes before
// all and waits for nothing. A waiting information line that has waited longer
// than a minute and than its own lifetime is stale and gives way: what it told has
// moved on, and a queue of such lines must not hold the bubble for minutes. Only
// lines that do-not-disturb may silence give way so: never an error, an answer, a
// success, a notice said past the speaking rule, or a line without a lifetime.
//
// A progress line ("Leggo a.pdf (2/5)…") tells nothing that lasts: it never holds
// the bubble, and one still waiting gives way to any newer line. A line repeating
// the one on the page goes at once (the page only restarts its timer).
//
// Plain state and rules, kept in `PetFields` under the pet lock; bubble.cpp acts
// on what they decide.
#pragma once

#include "pet_state/anim.h"
#include "pet_state/clock.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace brivo::pet {

enum class BubbleMood : std::uint8_t { Info, Progress, Error, Success };

struct BubbleLine {
    std::string text;
    BubbleMood mood = BubbleMood::Info;
    std::optional<std::uint64_t> ttl_ms;  // none: stays until something else closes it
    std::optional<float> progress;        // shown by the page as a progress value
};

// Where a line said goes among those waiting.
enum class LineTurn : std::uint8_t {
    InTurn,  // after the lines said before it (an error goes as an answer does)
    Answer,  // an answer to what the user just did: before the lines merely waiting
    AtOnce,  // an answer in the chat: before all, without waiting for the line on the page
};

struct WaitingLine {
    BubbleLine line;
    std::optional<Sound> sound;  // played when the line shows
    std::uint64_t seq = 0;       // the line's `bubble_seq`
    LineTurn turn = LineTurn::InTurn;
    bool by_rule = false;        // said under the speaking rule, which it must still meet when it shows
    Clock::time_point said_at{};
};

struct BubbleTurns {
    std::deque<WaitingLine> waiting;  // in the order they will show
    Clock::time_point read_until{};   // the line on the page holds the bubble until then
    std::uint64_t shown_seq = 0;      // the line on the page (0: none yet)
    std::string shown_text;
    bool delivering = false;          // a line is on its way to the page
    std::uint64_t delivering_seq = 0;
    bool delivering_withdrawn = false;  // the line on its way is no longer to be said
    bool wake_set = false;            // a timer looks again once `read_until` has passed
};

// How long `line` keeps the lines after it waiting, in milliseconds: 55 ms a
// character and 2.5 s, at most 20 s, and never longer than the line stays; 0 for
// a progress line.
std::uint64_t reading_time_ms(const BubbleLine& line);

// Puts a line just said in its place among those waiting.
void line_said(BubbleTurns& turns, WaitingLine line);

// The line whose turn it is now (it is then on its way: `line_shown` must follow),
// or when to look again (the caller sets a timer, and clears `wake_set` when it
// fires), or neither; and the waiting lines that gave way, having waited longer
// than their lifetime.
struct NextTurn {
    std::optional<WaitingLine> line;
    std::optional<Clock::time_point> look_again;
    std::vector<WaitingLine> expired;
};
NextTurn next_turn(BubbleTurns& turns, Clock::time_point now);

// Whether the line on its way is no longer to be shown: withdrawn meanwhile, or a
// progress line that something said after it waits for. It is then no longer on
// its way.
bool gives_way(BubbleTurns& turns, const WaitingLine& line, Clock::time_point now);

// The line on its way will not be shown after all.
void line_dropped(BubbleTurns& turns);

// The line on its way reached the page at `now`.
void line_shown(BubbleTurns& turns, const WaitingLine& line, Clock::time_point now);

// Line `seq` is no longer to be said: dropped while it waits or on its way, or,
// on the page, it holds the bubble no longer. True when it is the line on the page
// and nothing else is waiting or on its way (the bubble may then be hidden).
bool line_withdrawn(BubbleTurns& turns, std::uint64_t seq, Clock::time_point now);

}  // namespace brivo::pet
