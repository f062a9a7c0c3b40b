// The chat bar's window shows what its page draws however often its input is filled
// and emptied. Under Xvfb the display has no graphics card, so the program draws as
// on any software renderer; each emptying repaints the whole bar, and a bar painted
// over its old picture darkens along its shadow and border. After each emptying the
// window's picture is compared with the page as WebKit draws it afresh
// (support/window_comparison.h).
//
// In one program start, the bar opened as a double click on the pet opens it: a
// letter typed and deleted ten times; a question sent ten times (sending empties
// the input, the answer comes from the program's own rules, no model needed).
#include "support/probe_client.h"
#include "support/session.h"
#include "support/wait.h"
#include "support/window_comparison.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Null while the page moves (the typing dots run while a question is answered),
// else what it shows.
constexpr const char* kStillScript = R"(
  if (document.getAnimations().some((a) => a.playState === 'running' || a.pending)) return null;
  const input = document.querySelector('.input');
  if (!input) return null;
  return `${input.value} ${document.activeElement === input} ${innerWidth}x${innerHeight} ` +
    document.getElementById('app').innerHTML;
)";

constexpr int kTimes = 10;

class ChatDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session({.openbox = true});
        session->launch({.env = {"LANGUAGE=it"}, .probe = true});
        probe = new ProbeClient(session->probe_socket(), 90s);
        x = XOpenDisplay(session->display().name().c_str());
        ASSERT_NE(x, nullptr);
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        looks = new WindowLooks(*probe, x, kStillScript);
        ASSERT_TRUE(eventually([] { return visible("kessa"); }, 90s)) << "the pet window never showed";
    }
    static void TearDownTestSuite() {
        delete looks;
        looks = nullptr;
        if (x != nullptr) XCloseDisplay(x);
        x = nullptr;
        delete probe;
        probe = nullptr;
        delete session;
        session = nullptr;
    }

    static bool visible(const std::string& label) {
        for (const auto& listed : probe->request({{"op", "windows"}}).value)
            if (listed.value("label", "") == label) return listed.value("visible", false);
        return false;
    }
    static void xdotool(std::vector<std::string> args) {
        const Finished run = session->run({.args = std::move(args), .program = "xdotool"});
        EXPECT_TRUE(run.clean()) << "xdotool: " << run.describe();
    }
    static bool input_holds(const std::string& text) {
        return probe->wait_until("chat", "return document.querySelector('.input').value === " + json(text).dump());
    }

    // The bar open, as a double click on the pet opens it, its input focused and its
    // answers recorded in `window.__done`.
    void open_bar() {
        if (!visible("chat")) {
            ASSERT_TRUE(probe->invoke("kessa", "kessa_input", {{"kind", "double_click"}}).ok);
            ASSERT_TRUE(eventually([] { return visible("chat"); }, 30s)) << "the bar never opened";
        }
        ASSERT_TRUE(probe->wait_until("chat",
                                      "if (!window.__BRIVO_SHELL__ || document.readyState !== 'complete') return false; "
                                      "if (!window.__done) { window.__done = []; await window.__BRIVO_SHELL__.listen("
                                      "'kessa://chat-done', (p) => window.__done.push(p)); } return true;"));
        ASSERT_TRUE(probe->wait_until("chat", "return document.activeElement === document.querySelector('.input')"))
            << "the bar's input does not have the focus";
    }

    // Fills and empties the input kTimes with `fill_and_empty`, comparing the bar with
    // its page before and after each time.
    void fill_and_empty_repeatedly(const std::string& how, const std::function<void()>& fill_and_empty) {
        open_bar();
        ASSERT_FALSE(HasFatalFailure());
        looks->expect_clean("chat", "the bar before " + how);
        for (int time = 1; time <= kTimes; ++time) {
            fill_and_empty();
            ASSERT_FALSE(HasFatalFailure()) << how << ", time " << time;
            looks->expect_clean("chat", how + ", " + std::to_string(time) + " times");
        }
    }

    static inline Session* session = nullptr;
    static inline ProbeClient* probe = nullptr;
    static inline ::Display* x = nullptr;
    static inline WindowLooks* looks = nullptr;
};

TEST_F(ChatDrawing, ALetterTypedAndDeletedOverAndOverLeavesNothingOfTheBarsOldPictures) {
    fill_and_empty_repeatedly("a letter typed and deleted", [] {
        xdotool({"type", "a"});
        ASSERT_TRUE(input_holds("a")) << "the letter never reached the input";
        xdotool({"key", "BackSpace"});
        ASSERT_TRUE(input_holds("")) << "the letter was never deleted";
    });
}

TEST_F(ChatDrawing, AQuestionSentOverAndOverLeavesNothingOfTheBarsOldPictures) {
    fill_and_empty_repeatedly("a question sent", [] {
        const std::size_t answered = probe->eval("chat", "return window.__done.length").value.get<std::size_t>();
        xdotool({"type", "--delay", "30", "aiuto"});
        ASSERT_TRUE(input_holds("aiuto")) << "the question never reached the input";
        xdotool({"key", "Return"});
        ASSERT_TRUE(probe->wait_until("chat", "return window.__done.length > " + std::to_string(answered)))
            << "the question was never answered";
        ASSERT_TRUE(input_holds("")) << "sending left the question in the input";
    });
}

}  // namespace
}  // namespace brivo::e2e
