// The chat page in the real WebKitGTK, in a window the test makes itself: a window
// labelled "chat" shows chat.html, the page builds with the focus in its input and
// asks for the bar's height, and a file dragged onto it through GTK reaches
// chat_attach with its absolute path, whose refusal shows in the alert line.
#include "support/drag.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Where the chat window is put (its top-left corner), and its size.
constexpr int kChatX = 400;
constexpr int kChatY = 300;
constexpr int kChatWidth = 360;
constexpr int kChatHeight = 56;

class ChatPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        brivo_ = &session_.launch({.probe = true});
        probe_.emplace(session_.probe_socket(), 90s);  // a busy machine makes the start slow
        // The start-up ends by placing and showing the pet: let it finish first.
        const bool shown = eventually(
            [&] {
                for (const auto& w : probe().request({{"op", "windows"}}).value) {
                    if (w["label"] == "kessa" && w["visible"] == true) return true;
                }
                return false;
            },
            60s, 100ms);
        ASSERT_TRUE(shown) << "the pet was never shown";
    }

    void TearDown() override { EXPECT_EQ(unexpected_reports(brivo_->stderr_text()), ""); }

    ProbeClient& probe() { return *probe_; }

    // The chat page's calls of one command, as {cmd, args} objects.
    std::vector<json> calls_of(const std::string& command) {
        std::vector<json> found;
        for (const auto& call : probe().request({{"op", "calls"}, {"window", "chat"}}).value) {
            if (call["cmd"] == command) found.push_back(call);
        }
        return found;
    }

    // True once the drag-and-drop observer in the chat page saw such an event.
    bool chat_heard(const std::string& condition) {
        return probe().wait_until("chat", "return window.__drops.some((d) => " + condition + ")");
    }
    // The expression's value as JSON, or why the page gave none.
    std::string page(const std::string& expression) {
        const auto answer = probe().eval("chat", "return " + expression);
        return answer.ok ? answer.value.dump() : "no answer: " + answer.error;
    }

    std::string log_text() {
        std::ifstream in(session_.brivo_data() / "logs" / "brivo.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Session session_;
    Process* brivo_ = nullptr;
    std::optional<ProbeClient> probe_;
};

TEST_F(ChatPageTest, TheBarBuildsFocusedAsksForItsHeightAndTakesADroppedFile) {
    const fs::path file = session_.tmp_dir() / "contratto d'affitto è.pdf";
    std::ofstream(file) << "%PDF-1.4\n";

    ASSERT_TRUE(probe()
                    .request({{"op", "create"}, {"window", "chat"}, {"page", "chat.html"}, {"width", kChatWidth},
                              {"height", kChatHeight}})
                    .ok);
    ASSERT_TRUE(probe().request({{"op", "move"}, {"window", "chat"}, {"x", kChatX}, {"y", kChatY}}).ok);
    ASSERT_TRUE(probe().request({{"op", "show"}, {"window", "chat"}}).ok);
    ASSERT_TRUE(eventually([&] {
        for (const auto& w : probe().request({{"op", "windows"}}).value) {
            if (w["label"] == "chat" && w["x"] == kChatX && w["y"] == kChatY) return true;
        }
        return false;
    })) << "the chat window never reached its place";

    // Built: the input holds the focus and the bar asked for its height alone, once
    // it listens for the language (the last thing it listens for) and maybe before,
    // when its panel's observer first reports.
    ASSERT_TRUE(probe().wait_until("chat", "const input = document.querySelector('.input'); "
                                           "return !!input && document.activeElement === input"))
        << page("document.body.innerHTML");
    ASSERT_TRUE(eventually([&] {
        for (const auto& call : calls_of("plugin:event|listen"))
            if (call["args"].value("event", "") == "kessa://language") return true;
        return false;
    }, 60s)) << "the page never listened for the language";
    // Each resize places the bar above the pet: they must be over before the window
    // goes back to its place, or a late one takes it from under the drag below.
    std::size_t asked = 0;
    ASSERT_TRUE(eventually([&] {
        const std::size_t now = calls_of("chat_resize").size();
        const bool settled = now > 0 && now == asked;
        asked = now;
        return settled;
    }, 60s, 500ms)) << "chat_resize was never asked";
    for (const auto& call : calls_of("chat_resize")) EXPECT_EQ(call["args"], json({{"height", 56}}));
    ASSERT_TRUE(probe().request({{"op", "move"}, {"window", "chat"}, {"x", kChatX}, {"y", kChatY}}).ok);
    ASSERT_TRUE(eventually([&] {
        for (const auto& w : probe().request({{"op", "windows"}}).value) {
            if (w["label"] == "chat" && w["x"] == kChatX && w["y"] == kChatY) return true;
        }
        return false;
    })) << "the chat window never came back to its place";
    EXPECT_EQ(page("document.title"), "\"Brivo – chat\"");
    const auto listens = calls_of("plugin:event|listen");
    std::vector<std::string> events;
    for (const auto& call : listens) events.push_back(call["args"].value("event", ""));
    EXPECT_EQ(events, (std::vector<std::string>{"kessa://chat-results", "kessa://chat-done", "brivo://drag-drop",
                                                "kessa://language"}))
        << json(listens).dump();

    // A drag watcher of the test's own beside the page's, to know where GTK is.
    ASSERT_TRUE(probe().eval("chat", "window.__drops = []; await window.__BRIVO_SHELL__.webview.onDragDropEvent("
                                     "(d) => window.__drops.push(d)); return true")
                    .ok);
    ProbeDrag drag(session_, probe());
    const auto source = drag.source(json::array({file.string()}), 100, 100);
    ASSERT_TRUE(source);
    ASSERT_TRUE(drag.begin(*source)) << "the drag never began";
    drag.move_through({{200, 200}, {300, 260}, {450, 300}, {560, 318}, {575, 322}});
    ASSERT_TRUE(chat_heard("d.type === 'enter'")) << page("window.__drops");
    EXPECT_TRUE(probe().wait_until("chat", "return document.querySelector('.bar').classList.contains('dropping')"));
    // GTK drops only on a target that has answered the drag's last place.
    drag.move_through({{580, 325}});
    ASSERT_TRUE(chat_heard("d.type === 'over' && d.position.x === 180 && d.position.y === 25")) << page("window.__drops");
    drag.release();

    ASSERT_TRUE(eventually([&] { return !calls_of("chat_attach").empty(); })) << page("window.__drops");
    EXPECT_EQ(calls_of("chat_attach").front()["args"], json({{"path", file.string()}}));
    const std::string language = probe().eval("chat", "return document.documentElement.lang").value;
    // The file is only a PDF header: the attach refuses it, and the page shows why.
    const std::string refusal =
        language == "en" ? "I can't read it: it looks damaged" : "Non riesco a leggerlo: sembra danneggiato";
    EXPECT_TRUE(probe().wait_until("chat", "const alert = document.querySelector('.alert'); "
                                           "return !alert.hidden && alert.textContent === " + json(refusal).dump()))
        << page("document.querySelector('.alert').textContent");
    EXPECT_EQ(page("document.querySelector('.bar').classList.contains('dropping')"), "false");
    // The alert opened the panel: the page asked for more than the bar.
    EXPECT_TRUE(eventually([&] { return calls_of("chat_resize").back()["args"]["height"].get<double>() > 56; }));
    EXPECT_EQ(log_text().find("[ERROR]"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace brivo::e2e
