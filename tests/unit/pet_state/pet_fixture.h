// A PetApp on fakes: a scripted shell with the pet and bubble windows, a clock the
// test moves by hand, a scripted platform with one screen, settings the test edits,
// and the log lines captured.
#pragma once

#include "common/log.h"
#include "common/text.h"
#include "desktop/fake/fake_platform.h"
#include "pet_state/fake/fake_clock.h"
#include "pet_state/fake/fake_pet_shell.h"
#include "pet_state/pet_app.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brivo::pet::testing {

struct LogLine {
    LogLevel level;
    std::string target;
    std::string message;
};

class PetFixture : public ::testing::Test {
public:
    PetFixture()
        : capture_([this](LogLevel level, std::string_view target, std::string_view message) {
              std::lock_guard lock(log_mutex_);
              lines_.push_back(LogLine{level, std::string(target), std::string(message)});
          }) {
        config.sound.enabled = true;
        config.sound.volume = 0.5f;
        platform.update([](desktop::FakeScript& s) {
            s.screens = {desktop::Screen{{0, 0, 2880, 1800}, {0, 50, 2880, 1700}}};
        });
        // The pet at (1000, 600) pixels, 240 by 300 (the normal size); the bubble 300 by 150 points.
        shell->add_window("kessa", FakeWindow{false, {500, 300}, {120, 150}, 1});
        shell->add_window("bubble", FakeWindow{false, {0, 0}, {300, 150}, 1});
        app.shell = shell;
        app.clock = clock;
        app.platform = &platform;
        app.settings = [this]() -> std::optional<settings::Config> {
            if (!settings_registered) return std::nullopt;
            return config;
        };
        app.focus_is_working = [this] { return focus_working_now; };
    }

    // The interface language is the process's: a test that changes it leaves the
    // next one Italian, as every start begins.
    ~PetFixture() override {
        clock->drop_timers();
        set_ui_language(UiLanguage::Italian);
    }

    std::vector<LogLine> logs(LogLevel level) {
        std::lock_guard lock(log_mutex_);
        std::vector<LogLine> found;
        for (const auto& line : lines_) {
            if (line.level == level) found.push_back(line);
        }
        return found;
    }
    std::vector<std::string> messages(LogLevel level) {
        std::vector<std::string> texts;
        for (const auto& line : logs(level)) texts.push_back(line.message);
        return texts;
    }
    bool logged(LogLevel level, std::string_view message) {
        for (const auto& text : messages(level)) {
            if (text == message) return true;
        }
        return false;
    }
    std::size_t log_count() {
        std::lock_guard lock(log_mutex_);
        return lines_.size();
    }

    PetFields fields() { return app.state->snapshot(); }
    // Moves the clock on until every line said has shown and has been read, as the
    // user reads them: the bubble would take a new line at once. Ten minutes at most.
    void read_lines() {
        for (int step = 0; step < 12000; ++step) {
            const BubbleTurns turns = fields().bubble_turns;
            if (turns.waiting.empty() && !turns.delivering && clock->now() >= turns.read_until) return;
            clock->advance(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "lines still waiting their turn after ten minutes";
    }
    template <typename F>
    void change(F f) {
        app.state->with(f);
    }

    // The payloads sent under `event`, parsed.
    std::vector<nlohmann::json> sent(std::string_view event) {
        std::vector<nlohmann::json> found;
        for (const auto& text : shell->payloads_of(event)) found.push_back(nlohmann::json::parse(text));
        return found;
    }

    settings::Config config;
    bool settings_registered = true;
    bool focus_working_now = false;
    std::shared_ptr<FakePetShell> shell = std::make_shared<FakePetShell>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    desktop::FakePlatform platform;
    PetApp app;

private:
    std::mutex log_mutex_;
    std::vector<LogLine> lines_;
    ScopedLogCapture capture_;
};

}  // namespace brivo::pet::testing
