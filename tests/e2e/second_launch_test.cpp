// A second launch while Brivo runs: the new process hands over and ends, and the
// running copy shows its pet, plays "happy" and says that it is already there;
// launches while the first copy is still starting are greeted once, when its pet is there.
// What the pages received is recorded inside them before each launch, so no
// check depends on catching a short-lived state in time (a launch during the
// start: from the moment the bubble's page can take the recorder).
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kLine = "I'm already here!";

// Records every "kessa://say" text and every line the bubble showed, with whether
// the bubble was shown at that moment.
constexpr const char* kWatchBubble = R"(
  window.__said = [];
  window.__shown = [];
  await window.__BRIVO_SHELL__.listen('kessa://say', (payload) => window.__said.push(payload.text));
  const bubble = document.querySelector('.bubble');
  const copy = bubble.querySelector('.sr-only');
  new MutationObserver(() => {
    if (copy.textContent) window.__shown.push({text: copy.textContent, shown: bubble.classList.contains('shown')});
  }).observe(copy, {childList: true, characterData: true, subtree: true});
  return true;
)";

// Records every animation the pet page was told to play.
constexpr const char* kWatchPet = R"(
  window.__anims = [];
  await window.__BRIVO_SHELL__.listen('kessa://anim', (payload) => window.__anims.push(payload.anim));
  return true;
)";

class SecondLaunchTest : public ::testing::Test {
protected:
    Process& launch_again() {
        Process& again = session.launch({.env = {"LANGUAGE=en"}});
        auto status = again.wait_exit(60s);
        EXPECT_TRUE(status) << "the new launch stayed";
        if (status) {
            EXPECT_TRUE(status->clean()) << status->describe() << "\n" << again.stderr_text();
        }
        return again;
    }

    // Ends the first copy as a logout does; it must end cleanly and report nothing.
    static void quit_cleanly(Process& first) {
        ASSERT_TRUE(wait_until_handles(first.pid(), SIGTERM, 30s));
        first.signal(SIGTERM);
        auto status = first.wait_exit(60s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->clean()) << status->describe();
        EXPECT_EQ(unexpected_reports(first.stderr_text()), "");
    }

    std::optional<bool> pet_visible() {
        const auto windows = probe->request({{"op", "windows"}});
        if (!windows.ok) return std::nullopt;
        for (const auto& window : windows.value) {
            if (window.value("label", "") == "kessa") return window.value("visible", false);
        }
        return std::nullopt;
    }

    bool wait_for_pet(bool visible) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (pet_visible() == visible) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    Session session;
    std::optional<ProbeClient> probe;
};

TEST_F(SecondLaunchTest, TheRunningCopyShowsItsPetAndSaysItIsHere) {
    Process& first = session.launch({.env = {"LANGUAGE=en"}, .probe = true});
    probe.emplace(session.probe_socket(), 90s);

    // Start-up puts the pet on the screen; the user then hides it.
    ASSERT_TRUE(wait_for_pet(true)) << "the pet never came on the screen";
    ASSERT_TRUE(probe->wait_until("bubble", "return !!document.querySelector('.bubble .sr-only')", 60s));
    ASSERT_TRUE(probe->wait_until("kessa", "return document.readyState === 'complete'", 60s));
    ASSERT_TRUE(probe->eval("bubble", kWatchBubble).ok);
    ASSERT_TRUE(probe->eval("kessa", kWatchPet).ok);
    ASSERT_TRUE(probe->request({{"op", "hide"}, {"window", "kessa"}}).ok);
    ASSERT_TRUE(wait_for_pet(false));

    launch_again();
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(wait_for_pet(true)) << "the hidden pet was not shown";
    EXPECT_TRUE(probe->wait_until(
        "bubble", "return window.__shown.some((line) => line.text === \"" + kLine + "\" && line.shown)", 30s))
        << probe->eval("bubble", "return window.__shown").value.dump();
    EXPECT_TRUE(probe->wait_until("kessa", "const at = window.__anims.indexOf('happy');"
                                           "return at >= 0 && window.__anims.indexOf('idle', at) > at", 30s))
        << probe->eval("kessa", "return window.__anims").value.dump();

    // Each launch greets again.
    launch_again();
    EXPECT_TRUE(probe->wait_until(
        "bubble", "return window.__said.filter((text) => text === \"" + kLine + "\").length === 2", 30s))
        << probe->eval("bubble", "return window.__said").value.dump();

    quit_cleanly(first);
}

// Whether `condition` holds within a minute, looked at every 2 ms.
bool until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    return condition();
}

// Connections made to the Unix socket at `path` and not yet closed: the kernel lists
// each one's accepting end under the listener's path, in state 02 until it is
// accepted and 03 after (the listener itself is in state 01).
int connections_to(const std::filesystem::path& path) {
    std::ifstream table("/proc/net/unix");
    int connected = 0;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, named;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> named;
        if (named == path.string() && (state == "02" || state == "03")) ++connected;
    }
    return connected;
}

// A launch that comes while the first copy is still starting (before its pet can be
// shown) is greeted once the pet is there: the line is not lost, and said once. The
// first copy is held still (SIGSTOP) from the moment it listens until the launch has
// reached it, so the hand-over always meets the start.
TEST_F(SecondLaunchTest, ALaunchDuringTheFirstStartIsGreetedOnceThePetIsThere) {
    Process& first = session.launch({.env = {"LANGUAGE=en"}, .probe = true});
    const auto socket = session.runtime_dir() / "brivo" / "instance.sock";
    ASSERT_TRUE(until([&] { return std::filesystem::exists(socket); })) << "the first copy never listened";
    first.signal(SIGSTOP);
    Process& again = session.launch({.env = {"LANGUAGE=en"}});
    EXPECT_TRUE(until([&] { return connections_to(socket) > 0; })) << "the new launch never reached the first";
    first.signal(SIGCONT);
    const auto handed = again.wait_exit(60s);
    ASSERT_TRUE(handed) << "the new launch stayed";
    EXPECT_TRUE(handed->clean()) << handed->describe() << "\n" << again.stderr_text();

    // The recorder goes in as soon as the bubble's page can take it; a line already
    // on show then is noted too.
    probe.emplace(session.probe_socket(), 90s);
    ASSERT_TRUE(probe->wait_until("bubble", "return !!document.querySelector('.bubble .sr-only')", 60s));
    ASSERT_TRUE(probe->eval("bubble", kWatchBubble).ok);
    ASSERT_TRUE(probe->eval("bubble", R"(
      const bubble = document.querySelector('.bubble');
      const copy = bubble.querySelector('.sr-only');
      if (window.__shown.length === 0 && copy.textContent)
        window.__shown.push({text: copy.textContent, shown: bubble.classList.contains('shown')});
      return true;)").ok);
    EXPECT_TRUE(wait_for_pet(true));
    EXPECT_TRUE(probe->wait_until(
        "bubble", "return window.__shown.some((line) => line.text === \"" + kLine + "\" && line.shown)", 60s))
        << probe->eval("bubble", "return window.__shown").value.dump();
    // Once: nothing more comes after the line's 3 s.
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(probe->eval("bubble", "return window.__shown.filter((line) => line.text === \"" + kLine +
                                        "\").length").value,
              1)
        << probe->eval("bubble", "return window.__shown").value.dump();

    quit_cleanly(first);
}

// Launches that come while the first copy is still starting (before its pet can be
// shown) are greeted once the pet is there: the line is not lost, and said once
// however many came. The first copy is held still (SIGSTOP) from the moment it
// listens until every launch has reached it, so each hand-over meets the start.
// The bubble's page is held from loading, so each line said is logged as put off
// and every answer is counted, not only the newest that the page shows (the test
// above sees the line on the page).
TEST_F(SecondLaunchTest, LaunchesDuringTheFirstStartAreGreetedOnceThePetIsThere) {
    Process& first = session.launch({.env = {"LANGUAGE=en", "BRIVO_TEST_HOLD_PAGE=bubble.html"}, .probe = true});
    const auto socket = session.runtime_dir() / "brivo" / "instance.sock";
    ASSERT_TRUE(until([&] { return std::filesystem::exists(socket); })) << "the first copy never listened";
    first.signal(SIGSTOP);
    constexpr int kLaunches = 3;
    std::vector<Process*> launches;
    for (int i = 0; i < kLaunches; ++i) launches.push_back(&session.launch({.env = {"LANGUAGE=en"}}));
    EXPECT_TRUE(until([&] { return connections_to(socket) >= kLaunches; })) << "the new launches never reached the first";
    first.signal(SIGCONT);
    for (Process* again : launches) {
        const auto handed = again->wait_exit(60s);
        ASSERT_TRUE(handed) << "a new launch stayed";
        EXPECT_TRUE(handed->clean()) << handed->describe() << "\n" << again->stderr_text();
    }

    probe.emplace(session.probe_socket(), 90s);
    EXPECT_TRUE(wait_for_pet(true));
    const std::string put_off = "fumetto rimandato, la sua pagina non ascolta ancora: " + kLine;
    const auto times_put_off = [&] {
        std::ifstream log(session.brivo_data() / "logs" / "brivo.log");
        int times = 0;
        for (std::string line; std::getline(log, line);) times += line.ends_with(put_off) ? 1 : 0;
        return times;
    };
    ASSERT_TRUE(until([&] { return times_put_off() > 0; })) << "never greeted";
    std::this_thread::sleep_for(2s);  // the answers of one start come together
    EXPECT_EQ(times_put_off(), 1);

    quit_cleanly(first);
}

}  // namespace
}  // namespace brivo::e2e
