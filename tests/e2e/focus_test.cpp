// The focus timer in the real program under Xvfb: started from the focus item (as
// the probe's "toggle_focus" chooses it), the bubble announces it and the pet page
// plays "read"; a minute later the real ask window asks what comes next, the answer
// given there starts the break, and the item again stops the run.
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The bones the shipped skin moves in `animation` (keyframes that change).
json moving_bones(const fs::path& manifest_path, const std::string& animation) {
    std::ifstream in(manifest_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const json manifest = json::parse(text.str());
    // The set sorts the names and drops duplicates, so the JSON array it becomes on return can be
    // compared directly with the sorted list from the page.
    std::set<std::string> moving;
    // The manifest is const, so operator[] can't add a missing key: the animation has to exist in
    // it.
    for (const auto& [bone, track] : manifest["animations"][animation]["bones"].items()) {
        // A track is either a bare array of keyframes or an object holding them under "frames".
        const json& frames = track.is_array() ? track : track["frames"];
        for (const auto& frame : frames) {
            // A key that a frame lacks reads as null, so a track without opacity doesn't count as
            // changing it. With opacities 1, 1, 0.5 the third frame makes the bone a moving one.
            if (frame.value("transform", json()) != frames[0].value("transform", json()) ||
                frame.value("opacity", json()) != frames[0].value("opacity", json())) {
                moving.insert(bone);
                break;
            }
        }
    }
    return moving;
}

// The bones the pet page's looping tracks move now.
constexpr const char* kRunningBones = R"(
  const tracks = document.getAnimations().filter((a) => a.id === 'track' && a.playState === 'running' &&
                                                        a.effect.getTiming().iterations === Infinity);
  return [...new Set(tracks.map((a) => a.effect.target.dataset.bone))].sort();
)";

// dump() quotes and escapes the line into a JavaScript string literal. The whole text must match
// while the bubble is shown; a hidden bubble still holding the line doesn't count.
std::string bubble_says(const std::string& line) {
    return "const b = document.querySelector('.bubble'); return b.classList.contains('shown') && "
           "b.querySelector('.sr-only').textContent === " +
           json(line).dump();
}

class FocusRun : public ::testing::Test {
protected:
    // Declared first, so destroyed last: the probe client goes before the session whose program it
    // talks to, and `brivo` only points at the process launched there.
    Session session;
    Process* brivo = nullptr;
    std::optional<ProbeClient> probe;

    void start() {
        // The folder must already exist, as a stream creates none. The temporary stream closes at
        // the end of the statement, so the file is complete before the launch. The texts expected
        // below depend on these values: Italian, and 1 minute.
        std::ofstream(session.brivo_data() / "config.json", std::ios::binary)
            << R"({"focus": {"minutes": 1}, "ui": {"language": "it", "welcome_done": true}})";
        brivo = &session.launch({.probe = true});
        probe.emplace(session.probe_socket(), 90s);
    }
    void stop() {
        // Sent before its handler is in place, SIGTERM would end the program by the default
        // action, and the exit would not be clean.
        ASSERT_TRUE(wait_until_handles(brivo->pid(), SIGTERM, 30s));
        brivo->signal(SIGTERM);
        auto status = brivo->wait_exit(60s);
        ASSERT_TRUE(status) << "still running after SIGTERM";
        EXPECT_TRUE(status->clean()) << status->describe();
        // Read after the exit, so that reports printed during shutdown count too.
        EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
    }
    // Whether the window's page asked to hear `event` (a line said before is lost).
    bool listens(const std::string& window, const std::string& event) {
        for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(100ms)) {
            const auto calls = probe->request({{"op", "calls"}, {"window", window}});
            // The pause sits in the loop's own step, so a failed request also waits 100 ms before
            // the next try.
            if (!calls.ok) continue;
            for (const auto& call : calls.value) {
                if (call.value("cmd", "") == "plugin:event|listen" && call["args"].value("event", "") == event) {
                    return true;
                }
            }
        }
        return false;
    }
    // Used in failure messages, which gtest evaluates only when the check fails.
    std::string bubble_html() { return probe->eval("bubble", "return document.querySelector('.bubble').outerHTML").value.dump(); }
};

TEST_F(FocusRun, AMinuteOfFocusThenTheQuestionTheBreakAndAStop) {
    fs::create_directories(session.brivo_data());
    start();
    // Both pages must be listening before the toggle, which sets off the bubble's line and the
    // pet's animation.
    ASSERT_TRUE(listens("bubble", "kessa://say"));
    ASSERT_TRUE(listens("kessa", "kessa://anim"));

    ASSERT_TRUE(probe->request({{"op", "toggle_focus"}}).ok);
    EXPECT_TRUE(probe->wait_until("bubble", bubble_says("Concentrazione: 1 minuto. Io leggo qui accanto."), 30s))
        << bubble_html();
    const json reading = moving_bones(fs::path(program_under_test()).parent_path() / "resources" / "skin" /
                                          "manifest.json",
                                      "read");
    // An empty list would let a pet page that moves nothing pass the comparison below.
    ASSERT_FALSE(reading.empty());
    json running;
    // `running` starts as null, so at least one query is made, and a failed one keeps the last
    // answer for the message. Equality also rejects extra bones, such as those of another
    // animation still looping.
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         running != reading && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
        if (auto answer = probe->eval("kessa", kRunningBones); answer.ok) running = answer.value;
    }
    EXPECT_EQ(running, reading);

    // The phase ends on the first tick at or after 60 s.
    const std::string asked =
        "const card = document.querySelector('#app .card'); if (!card) return null;"
        "return {text: card.querySelector('p').textContent,"
        "        buttons: [...card.querySelectorAll('.actions button')].map((b) => [b.dataset.action, b.textContent])};";
    const std::string text = "Fatto: 1 minuto. Pausa di 5 minuti?";
    json question = json::object();
    // The limit covers the 60 s of the phase and as much again for a slow machine.
    for (const auto until = std::chrono::steady_clock::now() + 120s;
         question.value("text", "") != text && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(250ms)) {
        const auto answer = probe->eval("ask", asked);
        // Without a card the script gives null. An empty object stands in for it, because value()
        // throws on anything but an object.
        question = answer.ok && answer.value.is_object() ? answer.value : json::object();
    }
    EXPECT_EQ(question, json::parse(R"({"text": "Fatto: 1 minuto. Pausa di 5 minuti?",
        "buttons": [["break", "Pausa"], ["again", "Ancora 1"], ["stop", "Basta"]]})"));

    const auto pending = probe->invoke("ask", "get_pending_ask");
    ASSERT_TRUE(pending.ok && pending.value.is_object()) << pending.error;
    // The id used below comes from this pending question, so its text is checked first.
    ASSERT_EQ(pending.value.value("text", ""), text) << "the pending question is another one";
    const auto answered =
        probe->invoke("ask", "answer_ask", {{"id", pending.value["id"]}, {"action", "break"}});
    EXPECT_TRUE(answered.ok) << answered.error;
    EXPECT_TRUE(probe->wait_until("bubble", bubble_says("Pausa di 5 minuti."), 30s)) << bubble_html();

    // The same operation that started the run stops it here, as the break is still under way.
    ASSERT_TRUE(probe->request({{"op", "toggle_focus"}}).ok);
    EXPECT_TRUE(probe->wait_until("bubble", bubble_says("Concentrazione interrotta."), 30s)) << bubble_html();
    stop();
}

}  // namespace
}  // namespace brivo::e2e
