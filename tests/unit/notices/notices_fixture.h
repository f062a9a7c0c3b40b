// The notices tests' world: the command tests' fakes and archive, the pet window
// visible, a registered ask state, and reminders written straight into the archive.
#pragma once

#include "ask/ask.h"
#include "common/time.h"
#include "notices/notices.h"
#include "store/meta.h"
#include "store/reminders.h"
#include "support/eventually.h"
#include "unit/commands/commands_fixture.h"

#include <chrono>
#include <thread>

namespace brivo::notices::testing {

using namespace std::chrono_literals;

using brivo::testing::eventually;

// The members are public so that free functions, such as a table row's setup, can work on the
// fixture. They are built before the constructor's body runs, which registers ask_state and makes
// the pet visible to a user idle for 30 s, so notices are free to appear by default.
class NoticesFixture : public commands::testing::CommandsFixture {
public:
    NoticesFixture() {
        shell->add_window("kessa", pet::FakeWindow{true, {500, 300}, {120, 150}, 1});
        ask::register_ask_state(ask_state);
        set_idle(30);
    }
    ~NoticesFixture() override {
        // Questions still open end without an answer before the fakes go.
        eventually([&] { return !tasks_running(); });
        ask::clear_ask_state_for_tests();
    }

    // Judged by the open question alone: a task that has its answer but is still finishing is not
    // seen here.
    bool tasks_running() {
        std::lock_guard lock(ask_state->mutex);
        return ask_state->pending.has_value();
    }
    void set_idle(std::uint64_t seconds) {
        platform.update([seconds](desktop::FakeScript& s) { s.idle_seconds = seconds; });
    }
    // Sets the wall clock to a local date and time, in either direction; a test that depends on
    // elapsed time advances the clock instead.
    void at(const Date& date, int hour, int minute) {
        clock->set_wall(from_local(LocalDateTime{date, TimeOfDay{hour, minute, 0}}));
    }
    // The reminder goes in through the store, which takes no told level, so the level is written
    // afterwards with plain SQL. Anything that blocks updates of that column must therefore be set
    // up after this call.
    std::int64_t add(const Date& date, std::optional<std::string> time, const std::string& text, int told = 0) {
        auto id = store::insert_reminder(*store, format_date(date), time ? std::optional<std::string_view>(*time) : std::nullopt,
                                  text, store::ReminderOrigin::Manual);
        EXPECT_TRUE(id);
        db.exec(fmt::format("UPDATE reminders SET told = {} WHERE id = {}", told, *id));
        return *id;
    }
    int told(std::int64_t id) {
        return static_cast<int>(db.integer(fmt::format("SELECT told FROM reminders WHERE id = {}", id)));
    }
    // A failed read gives no value, just like a day that was never stored.
    std::optional<std::string> stored_brief() { return store::last_brief(*store).value_or(std::nullopt); }
    // The texts said in the bubble so far.
    std::vector<std::string> said() {
        std::vector<std::string> texts;
        for (const auto& payload : sent("kessa://say")) texts.push_back(payload["text"]);
        return texts;
    }
    void pass() { morning_brief_job(app, *state, notices); }

    std::shared_ptr<ask::AskState> ask_state = std::make_shared<ask::AskState>();
    // Built once per fixture, so later changes to the settings have to be made on this object.
    std::shared_ptr<core::AppState> state = make_state();
    Notices notices;
};

}  // namespace brivo::notices::testing
