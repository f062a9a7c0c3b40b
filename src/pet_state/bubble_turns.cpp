#include "pet_state/bubble_turns.h"

#include "common/utf8.h"

#include <algorithm>
#include <chrono>

namespace brivo::pet {

namespace {

constexpr std::uint64_t kReadingPerCharMs = 55;
constexpr std::uint64_t kReadingBaseMs = 2500;
constexpr std::uint64_t kReadingMostMs = 20000;

bool repeats(const BubbleLine& line, const BubbleTurns& turns) {
    return turns.shown_seq != 0 && line.text == turns.shown_text;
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
    // Said twice while it waits: once, with the newer lifetime.
    if (!waiting.empty() && waiting.back().line.text == line.line.text && waiting.back().line.mood == line.line.mood &&
        waiting.back().at_once == line.at_once) {
        waiting.back() = std::move(line);
        return;
    }
    if (line.at_once) {
        const auto first_in_turn =
            std::find_if(waiting.begin(), waiting.end(), [](const WaitingLine& w) { return !w.at_once; });
        waiting.insert(first_in_turn, std::move(line));
        return;
    }
    waiting.push_back(std::move(line));
}

NextTurn next_turn(BubbleTurns& turns, Clock::time_point now) {
    if (turns.delivering || turns.waiting.empty()) return {};
    const WaitingLine& head = turns.waiting.front();
    if (head.at_once || now >= turns.read_until || repeats(head.line, turns)) {
        turns.delivering = true;
        NextTurn turn{std::move(turns.waiting.front()), std::nullopt};
        turns.waiting.pop_front();
        return turn;
    }
    if (turns.wake_set) return {};
    turns.wake_set = true;
    return {std::nullopt, turns.read_until};
}

bool gives_way(BubbleTurns& turns, const WaitingLine& line) {
    if (line.line.mood != BubbleMood::Progress || turns.waiting.empty()) return false;
    line_dropped(turns);
    return true;
}

void line_dropped(BubbleTurns& turns) { turns.delivering = false; }

void line_shown(BubbleTurns& turns, const WaitingLine& line, Clock::time_point now) {
    turns.delivering = false;
    // A repeat while the line is still being read keeps its reading time as it was.
    if (!(repeats(line.line, turns) && now < turns.read_until))
        turns.read_until = now + std::chrono::milliseconds(reading_time_ms(line.line));
    turns.shown_seq = line.seq;
    turns.shown_text = line.line.text;
}

bool line_withdrawn(BubbleTurns& turns, std::uint64_t seq, Clock::time_point now) {
    std::erase_if(turns.waiting, [seq](const WaitingLine& w) { return w.seq == seq; });
    if (turns.shown_seq != seq) return false;
    turns.read_until = std::min(turns.read_until, now);
    return turns.waiting.empty() && !turns.delivering;
}

}  // namespace brivo::pet
