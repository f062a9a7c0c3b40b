#include "pet_state/bubble_turns.h"

#include "common/utf8.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace brivo::pet {

namespace {

constexpr std::uint64_t kReadingPerCharMs = 55;
constexpr std::uint64_t kReadingBaseMs = 2500;
constexpr std::uint64_t kReadingMostMs = 20000;
// How long a waiting information line stays worth telling.
constexpr auto kStaleAfter = std::chrono::minutes(1);

bool repeats(const BubbleLine& line, const BubbleTurns& turns) {
    return turns.shown_seq != 0 && line.text == turns.shown_text;
}

// 0: before all; 1: answers and errors; 2: the lines merely waiting their turn.
int rank(const WaitingLine& line) {
    if (line.turn == LineTurn::AtOnce) return 0;
    if (line.turn == LineTurn::Answer || line.line.mood == BubbleMood::Error) return 1;
    return 2;
}

// An information line that has waited longer than a minute and than its own
// lifetime: what it told has moved on, and shown now it would already be gone.
// Lines said together (the reminders and the morning briefing) all come; a queue
// that keeps growing does not hold the bubble with old news. Only a line
// do-not-disturb may silence (said under the speaking rule) is let go so; what must
// not be lost (an error, an answer to the user, a success, a notice said past the
// rule) and a line that stays until replaced keep their place however long they
// wait.
bool expired(const WaitingLine& line, Clock::time_point now) {
    const bool informs = line.line.mood == BubbleMood::Info || line.line.mood == BubbleMood::Progress;
    if (!line.by_rule || rank(line) < 2 || !informs || !line.line.ttl_ms) return false;
    const auto waited = now - line.said_at;
    return waited > kStaleAfter && waited > std::chrono::milliseconds(*line.line.ttl_ms);
}

bool live_line_waits(const BubbleTurns& turns, Clock::time_point now) {
    return std::any_of(turns.waiting.begin(), turns.waiting.end(),
                       [now](const WaitingLine& w) { return !expired(w, now); });
}

}  // namespace

std::uint64_t reading_time_ms(const BubbleLine& line) {
    if (line.mood == BubbleMood::Progress) return 0;
    const std::uint64_t chars = utf8::count_chars(line.text);
    const std::uint64_t reading = std::min(kReadingMostMs, kReadingBaseMs + kReadingPerCharMs * chars);
    return line.ttl_ms ? std::min(reading, *line.ttl_ms) : reading;
}

void line_said(BubbleTurns& turns, WaitingLine line) {
    auto& waiting = turns.waiting;
    std::erase_if(waiting, [](const WaitingLine& w) { return w.line.mood == BubbleMood::Progress; });
    // After the lines of its rank, before those of a later one.
    const int its_rank = rank(line);
    const auto place =
        std::find_if(waiting.begin(), waiting.end(), [its_rank](const WaitingLine& w) { return rank(w) > its_rank; });
    // Said twice while it waits: once, with the newer lifetime.
    if (place != waiting.begin()) {
        WaitingLine& before = *std::prev(place);
        if (before.line.text == line.line.text && before.line.mood == line.line.mood && before.turn == line.turn) {
            before = std::move(line);
            return;
        }
    }
    waiting.insert(place, std::move(line));
}

NextTurn next_turn(BubbleTurns& turns, Clock::time_point now) {
    NextTurn turn;
    for (auto it = turns.waiting.begin(); it != turns.waiting.end();) {
        if (!expired(*it, now)) {
            ++it;
            continue;
        }
        turn.expired.push_back(std::move(*it));
        it = turns.waiting.erase(it);
    }
    if (turns.delivering || turns.waiting.empty()) return turn;
    const WaitingLine& head = turns.waiting.front();
    if (head.turn == LineTurn::AtOnce || now >= turns.read_until || repeats(head.line, turns)) {
        turns.delivering = true;
        turns.delivering_seq = head.seq;
        turns.delivering_withdrawn = false;
        turn.line = std::move(turns.waiting.front());
        turns.waiting.pop_front();
        return turn;
    }
    if (turns.wake_set) return turn;
    turns.wake_set = true;
    turn.look_again = turns.read_until;
    return turn;
}

bool gives_way(BubbleTurns& turns, const WaitingLine& line, Clock::time_point now) {
    const bool withdrawn = turns.delivering_withdrawn && turns.delivering_seq == line.seq;
    const bool stale_progress = line.line.mood == BubbleMood::Progress && live_line_waits(turns, now);
    if (!withdrawn && !stale_progress) return false;
    line_dropped(turns);
    return true;
}

void line_dropped(BubbleTurns& turns) {
    turns.delivering = false;
    turns.delivering_withdrawn = false;
}

void line_shown(BubbleTurns& turns, const WaitingLine& line, Clock::time_point now) {
    line_dropped(turns);
    // A repeat while the line is still being read keeps its reading time as it was.
    if (!(repeats(line.line, turns) && now < turns.read_until))
        turns.read_until = now + std::chrono::milliseconds(reading_time_ms(line.line));
    turns.shown_seq = line.seq;
    turns.shown_text = line.line.text;
}

bool line_withdrawn(BubbleTurns& turns, std::uint64_t seq, Clock::time_point now) {
    std::erase_if(turns.waiting, [seq](const WaitingLine& w) { return w.seq == seq; });
    if (turns.delivering && turns.delivering_seq == seq) turns.delivering_withdrawn = true;
    if (turns.shown_seq != seq) return false;
    turns.read_until = std::min(turns.read_until, now);
    return !live_line_waits(turns, now) && !turns.delivering;
}

}  // namespace brivo::pet
