#include "app/second_launch.h"

#include "unit/pet_state/pet_fixture.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace brivo::app {
namespace {

using namespace std::chrono_literals;
using pet::FakeWindow;

class SecondLaunch : public pet::testing::PetFixture {
protected:
    ~SecondLaunch() override { set_ui_language(UiLanguage::Italian); }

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

TEST_F(SecondLaunch, TheHandOverStartsTheAnswerAsATaskOfItsOwn) {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::thread::id> ran_on;
    set_second_launch_handler([&] {
        std::lock_guard lock(mutex);
        ran_on = std::this_thread::get_id();
        answered.notify_all();
    });
    deliver_second_launch();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(answered.wait_for(lock, 10s, [&] { return ran_on.has_value(); }));
    EXPECT_NE(*ran_on, std::this_thread::get_id());
    set_second_launch_handler(nullptr);
}

}  // namespace
}  // namespace brivo::app
