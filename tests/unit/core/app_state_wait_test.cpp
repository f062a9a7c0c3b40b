/*
 * Checks the wait for an application state that may not be there yet. wait_for_app_state repeats
 * the installed lookup in steps of 25 ms on the clock it is given, until the state appears or 20 s
 * have passed; the fake clock lets the tests measure these times without spending them. A log
 * capture gathers the messages about the wait.
 */
#include "core/app_state_wait.h"

#include "common/log.h"
#include "pet_state/fake/fake_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace brivo::core {
namespace {

using namespace std::chrono_literals;

class WaitForAppState : public ::testing::Test {
protected:
    // The lookup is process-wide and its lambda captures this, so left in place it would point to
    // a destroyed fixture.
    void TearDown() override { install_app_state_lookup({}); }

    // The state appears once the clock reaches `after`.
    void state_appears(pet::FakeClock::duration after) {
        install_app_state_lookup([this, after]() -> std::optional<AppStateView> {
            ++lookups;
            // At exactly `after` the state is already there, so with 3s the lookup at 3000 ms
            // succeeds.
            if (clock.now() - clock.start() < after) return std::nullopt;
            return AppStateView{"/data", "/resources", {}};
        });
    }

    pet::FakeClock clock;
    int lookups = 0;
    std::vector<std::string> info;
    // Declared after info and so destroyed before it: the callback cannot write to a vector that
    // is gone.
    ScopedLogCapture capture{[this](LogLevel level, std::string_view target, std::string_view message) {
        if (level == LogLevel::Info && target == "brivo_lib::commands") info.emplace_back(message);
    }};
};

TEST_F(WaitForAppState, AnswersAtOnceWhenTheStateIsThere) {
    state_appears(0ms);
    const auto view = wait_for_app_state(clock);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->data_dir, "/data");
    EXPECT_EQ(clock.now(), clock.start());
    EXPECT_TRUE(info.empty());
}

TEST_F(WaitForAppState, AnEarlyPageWaitsFor25MillisecondStepsAndLogsTheWait) {
    state_appears(3s);
    const auto view = wait_for_app_state(clock);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(clock.now() - clock.start(), 3s);
    // 3000 / 25 = 120 steps, plus the first lookup before any waiting.
    EXPECT_EQ(lookups, 121);  // at 0, 25, ..., 3000 ms
    EXPECT_EQ(info, std::vector<std::string>{"pagina della ketta in anticipo sull'avvio: attesi 3000 ms"});
}

TEST_F(WaitForAppState, AWaitUnder50MillisecondsIsNotLogged) {
    state_appears(25ms);
    ASSERT_TRUE(wait_for_app_state(clock).has_value());
    EXPECT_TRUE(info.empty());
}

TEST_F(WaitForAppState, GivesUpAfterTwentySeconds) {
    state_appears(1h);
    const auto view = wait_for_app_state(clock);
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(view.error(), "Brivo non ha finito di avviarsi.");
    EXPECT_EQ(clock.now() - clock.start(), 20s);
    // 20000 / 25 = 800 steps plus the lookup at 0, so the state is still looked up once when the
    // limit is reached.
    EXPECT_EQ(lookups, 801);
}

TEST_F(WaitForAppState, WithoutALookupTheStateNeverArrives) {
    // An empty function takes the lookup away; the call then ends with an error like that of a
    // timeout, here in English because of the override.
    install_app_state_lookup({});
    ScopedUiLanguage english(UiLanguage::English);
    const auto view = wait_for_app_state(clock);
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(view.error(), "Brivo hasn't finished starting up.");
}

}  // namespace
}  // namespace brivo::core
