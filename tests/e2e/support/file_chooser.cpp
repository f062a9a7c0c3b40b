/*
 * Works the toolkit's choosers from outside with keys sent by xdotool. The page call that opens a
 * chooser has no answer while the dialog is open, so invoke_aside makes it on another thread and
 * hands back a future. The test meanwhile answers or cancels the chooser; both activate its window
 * first, because the keys go to whichever window has the focus.
 */
#include "support/file_chooser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <utility>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;

void xdotool(Session& session, std::vector<std::string> args) {
    const Finished run = session.run({.args = std::move(args), .program = "xdotool"}, 40s);
    EXPECT_TRUE(run.clean()) << "xdotool: " << run.describe();
}

}  // namespace

// GTK reads settings.ini as it starts, so this must run before the program is launched. An
// existing file is overwritten.
void turn_off_toolkit_animations(const std::filesystem::path& config_home) {
    std::filesystem::create_directories(config_home / "gtk-3.0");
    std::ofstream(config_home / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
}

void activate_window(Session& session, const std::string& title) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    Finished run;
    do {
        // Only a BadWindow error leads to another try; any other failure is reported at once. The
        // 60 s are checked between tries, so a last try may run beyond them.
        run = session.run({.args = {"search", "--sync", "--onlyvisible", "--name", title, "windowactivate", "--sync"},
                           .program = "xdotool"},
                          40s);
    } while (!run.clean() && run.err.find("BadWindow") != std::string::npos && std::chrono::steady_clock::now() < end);
    EXPECT_TRUE(run.clean()) << "xdotool: " << run.describe();
}

std::future<ProbeAnswer> invoke_aside(const Session& session, const std::string& window, const std::string& command,
                                      nlohmann::json args) {
    // The task holds its own copies and does not touch the session. A future from std::async waits
    // in its destructor, so dropping it blocks until the call has ended.
    return std::async(std::launch::async, [socket = session.probe_socket(), window, command, args = std::move(args)] {
        ProbeClient second(socket, 30s);
        return second.request({{"op", "invoke"}, {"window", window}, {"cmd", command}, {"args", args}}, 120s);
    });
}

void answer_chooser(Session& session, const std::string& title, const std::string& path) {
    activate_window(session, title);
    // Out of the recent files first: there a typed location is never accepted.
    xdotool(session, {"key", "--clearmodifiers", "alt+Home"});
    xdotool(session, {"key", "--clearmodifiers", "ctrl+l"});
    xdotool(session, {"type", "--delay", "30", path});
    xdotool(session, {"key", "Return"});
}

void confirm_until_answered(Session& session, std::future<ProbeAnswer>& pending) {
    // Waits up to 3 s before each Return and sends three at most. It returns without a test
    // failure even if there is still no answer, so the caller has to look at the future.
    for (int tries = 0; tries < 3 && pending.wait_for(3s) != std::future_status::ready; ++tries)
        xdotool(session, {"key", "Return"});
}

void cancel_chooser(Session& session, const std::string& title) {
    activate_window(session, title);
    xdotool(session, {"key", "Escape"});
}

}  // namespace brivo::e2e
