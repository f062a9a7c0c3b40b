// The shell facilities a page may be granted (event listening, window dragging,
// click-through, page logging) and the one road every page call takes.
#pragma once

#include "shell/app_config.h"
#include "shell/internal/shell_state.h"
#include "shell/invocation.h"

#include <nlohmann/json.hpp>

#include <string>

namespace brivo::shell::detail {

// Checks the call against the window access table, then runs the facility or hands
// the command to the router. `own_page` says whether the caller is a brivo://app page.
void handle_page_call(ShellWindow& window, const std::string& name, nlohmann::json args, Answer answer,
                      bool own_page);

// The same for a caller known only by its label (the test probe); `window` may be
// null when no window has that label, and then no facility can run.
void handle_call_as(const std::string& label, ShellWindow* window, const std::string& name, nlohmann::json args,
                    Answer answer, bool own_page);

// Runs a granted facility and answers the call.
void run_facility(ShellWindow& window, ShellFacility facility, const std::string& name, const nlohmann::json& args,
                  const Answer& answer);

// Lets the mouse through the window or takes it again; kept across realize.
void apply_click_through(ShellWindow& window, bool ignore);

}  // namespace brivo::shell::detail
