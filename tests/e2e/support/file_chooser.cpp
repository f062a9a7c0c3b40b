#include "support/file_chooser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;

void xdotool(Session& session, std::vector<std::string> args) {
    const Finished run = session.run({.args = std::move(args), .program = "xdotool"}, 40s);
    EXPECT_TRUE(run.clean()) << "xdotool: " << run.describe();
}

// The window manager gives the chooser the focus once it is mapped.
void focus_chooser(Session& session, const std::string& title) {
    xdotool(session, {"search", "--sync", "--onlyvisible", "--name", title, "windowactivate", "--sync"});
}

}  // namespace

std::future<ProbeAnswer> invoke_aside(const Session& session, const std::string& window, const std::string& command,
                                      nlohmann::json args) {
    return std::async(std::launch::async, [socket = session.probe_socket(), window, command, args = std::move(args)] {
        ProbeClient second(socket, 30s);
        return second.request({{"op", "invoke"}, {"window", window}, {"cmd", command}, {"args", args}}, 120s);
    });
}

void answer_chooser(Session& session, const std::string& title, const std::string& path) {
    focus_chooser(session, title);
    // Out of the recent files first: there a typed location is never accepted.
    xdotool(session, {"key", "--clearmodifiers", "alt+Home"});
    xdotool(session, {"key", "--clearmodifiers", "ctrl+l"});
    xdotool(session, {"type", "--delay", "30", path});
    xdotool(session, {"key", "Return"});
}

void confirm_until_answered(Session& session, std::future<ProbeAnswer>& pending) {
    for (int tries = 0; tries < 3 && pending.wait_for(3s) != std::future_status::ready; ++tries)
        xdotool(session, {"key", "Return"});
}

void cancel_chooser(Session& session, const std::string& title) {
    focus_chooser(session, title);
    xdotool(session, {"key", "Escape"});
}

}  // namespace brivo::e2e
