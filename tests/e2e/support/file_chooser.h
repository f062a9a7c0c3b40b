// The toolkit's file and folder choosers answered as a user would, through xdotool,
// while the page call that opened one waits on a probe connection of its own.
#pragma once

#include "support/probe_client.h"
#include "support/session.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <string>

namespace brivo::e2e {

// GTK reveals a chooser's location entry (Ctrl+L, or a typed path) with an animation
// and gives it the focus at once, but realises it only on the animation's first frame:
// on a busy machine the keys typed meanwhile are lost, each with a critical. The toolkit
// of a program whose configuration folder is `config_home` runs without animations.
void turn_off_toolkit_animations(const std::filesystem::path& config_home);

// Makes the page call `command` as `window` from a second probe connection, so
// that the test can work the chooser it opens meanwhile.
std::future<ProbeAnswer> invoke_aside(const Session& session, const std::string& window, const std::string& command,
                                      nlohmann::json args = nlohmann::json::object());

// Waits for a visible window titled `title` and has the window manager give it the
// focus. xdotool's scan of the window tree ends on an X error when a window goes away
// meanwhile (the last chooser closing): such a scan is tried again.
void activate_window(Session& session, const std::string& title);

// Waits for the chooser titled `title`, then types `path` as its location and
// accepts it.
void answer_chooser(Session& session, const std::string& title, const std::string& path);
// When a file is typed, the first Return may only take the location's completion:
// presses Return again (a few times at most) while `pending` has no answer.
void confirm_until_answered(Session& session, std::future<ProbeAnswer>& pending);
// Waits for the chooser titled `title`, then closes it with Escape.
void cancel_chooser(Session& session, const std::string& title);

}  // namespace brivo::e2e
