/*
 * Checks the channel that carries messages to the pet engine, at two levels. The fixture tests
 * take the process-wide path, where send_engine reaches the engine that start_engine set going;
 * that state outlives a test, so it is reset before and after each one. Their engines are small
 * lambdas whose work shows in a future, an atomic or the captured log. The later tests build a
 * sender and receiver pair of their own, once on a virtual clock, and the last one covers the
 * parsing of input kinds.
 */
#include "pet_state/engine_channel.h"

#include "common/log.h"
#include "pet_state/fake/fake_clock.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

// Lines may be logged on the engine's thread while the test reads, hence the mutex. The capture
// has to stay the last member: its callback uses the two above, so it must be built after them and
// destroyed before them.
struct CapturedLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    ScopedLogCapture capture{[this](LogLevel, std::string_view, std::string_view message) {
        std::lock_guard lock(mutex);
        lines.emplace_back(message);
    }};
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// An engine for the tests: takes `count` messages (or gives up after 5 s) and ends.
std::function<void(EngineReceiver)> collecting_engine(std::size_t count, std::promise<std::vector<EngineMsg>> done) {
    // std::function needs a copyable target and a promise can only be moved, so the lambda holds
    // it through a shared_ptr.
    auto shared = std::make_shared<std::promise<std::vector<EngineMsg>>>(std::move(done));
    return [count, shared](EngineReceiver receiver) {
        std::vector<EngineMsg> got;
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (got.size() < count) {
            auto msg = receiver.recv_until(give_up);
            if (!msg) break;
            got.push_back(std::move(*msg));
        }
        // A timeout or a closed channel still hands over what came in, so the test fails on the
        // contents and not on a future left unset.
        shared->set_value(std::move(got));
    };
}

class EngineChannel : public ::testing::Test {
protected:
    void SetUp() override { reset_engine_channel_for_tests(); }
    void TearDown() override { reset_engine_channel_for_tests(); }
};

TEST_F(EngineChannel, MessagesBeforeTheEngineStartsAreDroppedWithoutALogLine) {
    CapturedLines log;
    send_engine(EngineMsg::refresh());
    send_engine(EngineMsg::input_of(PetInputKind::Click, ""));
    EXPECT_TRUE(log.get().empty());

    // They are not waiting anywhere either: the engine started afterwards sees only what came later.
    std::promise<std::vector<EngineMsg>> done;
    auto got = done.get_future();
    // Room for one message: had either early one been queued, it would arrive first and the
    // comparison below would fail.
    ASSERT_EQ(start_engine(collecting_engine(1, std::move(done))), EngineStart::Started);
    send_engine(EngineMsg::come_out());
    ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(got.get(), std::vector<EngineMsg>{EngineMsg::come_out()});
}

TEST_F(EngineChannel, EachProducerIsReceivedInItsOrder) {
    constexpr int kProducers = 4;
    constexpr int kEach = 500;
    std::promise<std::vector<EngineMsg>> done;
    auto got = done.get_future();
    ASSERT_EQ(start_engine(collecting_engine(kProducers * kEach, std::move(done))), EngineStart::Started);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p] {
            for (int i = 0; i < kEach; ++i) {
                // The text carries the producer and its own counter, so "2:17" is the 18th message
                // of producer 2. No order is expected between producers.
                send_engine(EngineMsg::input_of(PetInputKind::AnimDone, std::to_string(p) + ":" + std::to_string(i)));
            }
        });
    }
    for (auto& t : producers) t.join();

    // Longer than the engine's own 5 s, so lost messages show up as a wrong size below instead of
    // a timeout here.
    ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
    const auto messages = got.get();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kProducers * kEach));
    std::map<int, int> next;
    for (const auto& msg : messages) {
        const auto colon = msg.data.find(':');
        const int producer = std::stoi(msg.data.substr(0, colon));
        const int index = std::stoi(msg.data.substr(colon + 1));
        // A producer's first lookup creates a 0, the index it starts with. After a gap the count
        // goes on from the index seen, so one lost message gives one failure.
        EXPECT_EQ(index, next[producer]) << msg.data;
        next[producer] = index + 1;
    }
}

TEST_F(EngineChannel, ASecondStartIsRefusedAndLeavesOneEngine) {
    CapturedLines log;
    std::atomic<int> engines{0};
    auto engine = [&engines](EngineReceiver receiver) {
        ++engines;
        (void)receiver.recv_until(std::chrono::steady_clock::now() + 2s);
    };
    EXPECT_EQ(start_engine(engine), EngineStart::Started);
    EXPECT_EQ(start_engine(engine), EngineStart::AlreadyStarted);
    send_engine(EngineMsg::refresh());  // lets the one engine end
    // start_engine may return before the body has run, so the count is polled. The wait also keeps
    // `engines` alive until the engine has used its reference to it.
    EXPECT_TRUE(brivo::testing::eventually([&] { return engines.load() != 0; }));
    EXPECT_EQ(engines.load(), 1);
    EXPECT_EQ(log.get(), std::vector<std::string>{"motore della ketta già avviato"});
}

TEST_F(EngineChannel, AfterTheEngineEndedEverySendLogsOnceAndReturns) {
    ASSERT_EQ(start_engine([](EngineReceiver) {}), EngineStart::Started);
    // The receiver goes with the engine's body; wait until sends see it gone.
    CapturedLines log;
    // Sends that still find the receiver log nothing; the first line shows that it is gone. How
    // many sends that takes varies, so later lines are counted from there.
    ASSERT_TRUE(brivo::testing::eventually([&] {
        send_engine(EngineMsg::refresh());
        return !log.get().empty();
    }));
    const auto before = log.get().size();
    send_engine(EngineMsg::dnd_changed());
    send_engine(EngineMsg::settings_changed());
    const auto lines = log.get();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines.back(), "motore della ketta fermo: messaggio perso");
}

TEST(EngineReceiverTest, TakesWhatIsThereWithoutWaitingAndTimesOutWhenEmpty) {
    auto [sender, receiver] = engine_channel();
    EXPECT_FALSE(receiver.try_recv().has_value());
    EXPECT_TRUE(sender.send(EngineMsg::refresh()));
    EXPECT_EQ(receiver.try_recv(), EngineMsg::refresh());
    const auto waited = receiver.recv_until(std::chrono::steady_clock::now() + 10ms);
    ASSERT_FALSE(waited.has_value());
    EXPECT_EQ(waited.error(), RecvError::Timeout);
}

TEST(EngineReceiverTest, DroppingTheReceiverClosesTheChannel) {
    auto channel = engine_channel();
    // A copy, with channel.first still alive too: the failed send below can come from the missing
    // receiver alone.
    EngineSender sender = channel.first;
    { EngineReceiver gone = std::move(channel.second); }
    EXPECT_FALSE(sender.send(EngineMsg::refresh()));
}

TEST(EngineReceiverTest, AWaitOnAVirtualClockEndsAtTheInstantOfTheSendAndClosesWhenEverySenderIsGone) {
    FakeClock clock;
    auto [sender, receiver] = engine_channel();
    std::optional<EngineSender> copy = sender;
    // Two live senders remain, since the moved-from one does not hold the channel open. They go at
    // 900 ms and 1200 ms, and the channel closes with the second.
    std::optional<EngineSender> original = std::move(sender);
    clock.after(700ms, [&] { copy->send(EngineMsg::refresh()); });
    clock.after(900ms, [&] { copy.reset(); });
    clock.after(1200ms, [&] { original.reset(); });

    EXPECT_EQ(receiver.recv_until(clock, clock.start() + 5s), EngineMsg::refresh());
    EXPECT_EQ(clock.now() - clock.start(), 700ms);
    EXPECT_EQ(receiver.recv_until(clock, clock.start() + 1s).error(), RecvError::Timeout);
    EXPECT_EQ(clock.now() - clock.start(), 1s) << "one copy gone leaves the channel open";
    EXPECT_FALSE(receiver.closed());
    EXPECT_EQ(receiver.recv_until(clock, clock.start() + 5s).error(), RecvError::Closed);
    EXPECT_EQ(clock.now() - clock.start(), 1200ms);
}

TEST(PetInput, KindsAreReadByTheirExactNames) {
    EXPECT_EQ(parse_input_kind("double_click"), PetInputKind::DoubleClick);
    EXPECT_EQ(parse_input_kind("anim_done"), PetInputKind::AnimDone);
    // Pins the numeric value as well, so moving the enumerator fails here.
    EXPECT_EQ(static_cast<int>(*parse_input_kind("double_click")), 4);
    EXPECT_EQ(input_kind_debug_name(PetInputKind::PettingStart), "PettingStart");
    const auto wave = parse_input_kind("wave");
    ASSERT_FALSE(wave.has_value());
    EXPECT_TRUE(wave.error().starts_with("unknown variant `wave`, expected one of `pointer_down`, `drag_start`"))
        << wave.error();
    EXPECT_FALSE(parse_input_kind("Click").has_value());
}

}  // namespace
}  // namespace brivo::pet
