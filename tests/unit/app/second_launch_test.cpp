#include "app/second_launch.h"

#include "unit/pet_state/pet_fixture.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace brivo::app {
namespace {

using namespace std::chrono_literals;
using pet::FakeWindow;

class SecondLaunch : public pet::testing::PetFixture {
protected:
    // Each test is a start of its own: no pet on the screen yet, nothing held.
    SecondLaunch() { reset_second_launches_for_tests(); }
    ~SecondLaunch() override {
        reset_second_launches_for_tests();
        set_ui_language(UiLanguage::Italian);
    }

    std::vector<std::string> anims() {
        std::vector<std::string> names;
        for (const auto& payload : sent("kessa://anim")) names.push_back(payload["anim"].get<std::string>());
        return names;
    }
    bool bubble_visible() { return shell->window("bubble")->visible; }
};

TEST_F(SecondLaunch, ShowsTheHiddenPetHappyAndSayingItIsHere) {
    set_ui_language(UiLanguage::English);
    show_already_here(app);
    EXPECT_TRUE(shell->window("kessa")->visible);
    EXPECT_TRUE(fields().window_visible);
    EXPECT_EQ(anims(), std::vector<std::string>{"happy"});
    const auto said = sent("kessa://say");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0]["text"], "I'm already here!");
    EXPECT_EQ(said[0]["mood"], "info");
    EXPECT_EQ(said[0]["ttl_ms"], 3000);
    EXPECT_TRUE(bubble_visible());

    clock->advance(1499ms);
    EXPECT_EQ(anims(), std::vector<std::string>{"happy"});
    clock->advance(1ms);
    EXPECT_EQ(anims(), (std::vector<std::string>{"happy", "idle"}));
    clock->advance(3220ms - 1500ms);
    EXPECT_FALSE(bubble_visible());
}

TEST_F(SecondLaunch, SpeaksTheInterfaceLanguage) {
    set_ui_language(UiLanguage::Italian);
    show_already_here(app);
    EXPECT_EQ(sent("kessa://say").at(0)["text"], "Sono già qui!");
}

TEST_F(SecondLaunch, WithoutAPetWindowThePetStillReacts) {
    shell->remove_window("kessa");
    show_already_here(app);
    for (const auto& call : shell->calls_of("show")) EXPECT_EQ(call.label, "bubble");
    EXPECT_EQ(anims(), std::vector<std::string>{"happy"});
    EXPECT_EQ(sent("kessa://say").size(), 1u);
}

TEST_F(SecondLaunch, DoNotDisturbDropsTheLineButNotThePet) {
    change([](pet::PetFields& f) { f.dnd = true; });
    show_already_here(app);
    EXPECT_TRUE(shell->window("kessa")->visible);
    EXPECT_EQ(anims(), std::vector<std::string>{"happy"});
    EXPECT_TRUE(sent("kessa://say").empty());
}

TEST_F(SecondLaunch, EachLaunchGreetsAgainAndTheNewestLineStays) {
    show_already_here(app);
    clock->advance(2s);
    show_already_here(app);
    clock->advance(2s);
    show_already_here(app);
    EXPECT_EQ(sent("kessa://say").size(), 3u);
    clock->advance(2s);  // the first two lines' timers are stale
    EXPECT_TRUE(bubble_visible());
    clock->advance(1220ms);
    EXPECT_FALSE(bubble_visible());
}

// Hand-overs that come while the program starts wait for its pet to be on the
// screen; then, however many came, one answer greets them all, as a task of its
// own, and later ones are each answered at once.
TEST_F(SecondLaunch, HandOversDuringTheStartAreAnsweredOnceThePetIsThere) {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::thread::id> ran_on;
    set_second_launch_handler([&] {
        std::lock_guard lock(mutex);
        ran_on.push_back(std::this_thread::get_id());
        answered.notify_all();
    });
    // Whether `count` answers came within `limit` (a short one where none may come).
    const auto answers = [&](std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        return answered.wait_for(lock, limit, [&] { return ran_on.size() >= count; });
    };
    deliver_second_launch();
    deliver_second_launch();
    deliver_second_launch();
    EXPECT_FALSE(answers(1, 300ms)) << "answered before the pet was on the screen";

    answer_held_second_launches();
    ASSERT_TRUE(answers(1));
    EXPECT_FALSE(answers(2, 300ms)) << "three launches during the start, greeted once";
    deliver_second_launch();
    ASSERT_TRUE(answers(2));
    deliver_second_launch();
    ASSERT_TRUE(answers(3));
    answer_held_second_launches();  // nothing is held any more
    EXPECT_FALSE(answers(4, 300ms));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran_on.size(), 3u);
    for (const auto& id : ran_on) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace brivo::app
