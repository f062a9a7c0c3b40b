// A stand-in user for the ask facility: every question shown is recorded (when,
// on the pet's clock, its text and its buttons) and, two seconds later on the
// pet's clock, answered with `answer`; with none the user lets the question's
// 60 s pass (ask::testing::leave_unanswered).
#pragma once

#include "ask/ask.h"
#include "pet_state/fake/fake_clock.h"
#include "unit/ask/unanswered.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brivo::commands::testing {

struct Asked {
    pet::Clock::duration at;  // since the clock's start
    std::uint64_t id = 0;
    std::string text;
    std::vector<std::pair<std::string, std::string>> buttons;
};

class AskUser {
public:
    // `shown(n)`, when given, tells that the n-th question (from 1) has finished
    // showing (its sound played); the user answers only then.
    explicit AskUser(std::shared_ptr<pet::FakeClock> clock, std::function<bool(std::size_t)> shown = {})
        : clock_(std::move(clock)), shown_(std::move(shown)) {
        ask::clear_ask_state_for_tests();
        ask::register_ask_state(asks_);
        user_ = std::jthread([this](std::stop_token stop) {
            std::uint64_t seen = 0;
            while (!stop.stop_requested()) {
                auto pending = ask::get_pending_ask(*asks_);
                if (pending && pending->id != seen && (!shown_ || shown_(asked().size() + 1))) {
                    seen = pending->id;
                    Asked question{clock_->now() - clock_->start(), pending->id, pending->text, {}};
                    for (const auto& button : pending->actions) question.buttons.emplace_back(button.id, button.label);
                    std::optional<std::string> reply;
                    {
                        std::lock_guard lock(mutex_);
                        asked_.push_back(std::move(question));
                        reply = answer_;
                    }
                    if (reply) {
                        clock_->advance(std::chrono::seconds(2));
                        (void)ask::answer_ask(*asks_, pending->id, *reply);
                    } else {
                        (void)ask::testing::leave_unanswered(*asks_, *clock_);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~AskUser() {
        user_.request_stop();
        user_.join();
        ask::clear_ask_state_for_tests();
    }
    AskUser(const AskUser&) = delete;
    AskUser& operator=(const AskUser&) = delete;

    void answer_with(std::optional<std::string> answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::optional<std::string> current_answer() {
        std::lock_guard lock(mutex_);
        return answer_;
    }
    std::vector<Asked> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::shared_ptr<pet::FakeClock> clock_;
    std::function<bool(std::size_t)> shown_;
    std::shared_ptr<ask::AskState> asks_ = std::make_shared<ask::AskState>();
    std::mutex mutex_;
    std::vector<Asked> asked_;
    std::optional<std::string> answer_;
    std::jthread user_;
};

}  // namespace brivo::commands::testing
