// The test probe, compiled only in test builds (BRIVO_TEST_PROBE=ON). When the
// environment variable BRIVO_TEST_PROBE names a socket path, the program answers
// JSON requests on that Unix socket, one JSON object per line each way:
//
//   {"id": 1, "op": "eval", "window": "kessa", "script": "return document.title"}
//   {"id": 1, "ok": true, "value": "..."}   or   {"id": 1, "ok": false, "error": "..."}
//
// "script" is the body of an async function run in the page; its (awaited) return
// value comes back as JSON. "invoke" {"window", "cmd", "args"} makes a page call as
// that window (permission check, facility or command router), the value being the
// command's result and "error" its rejection text. The other operations are listed
// in probe.cpp; among them "menus" (the tray's entries and the open context menu's,
// in order, and whether a host shows the tray icon), "menu_activate" {"menu":
// "tray" or "pet", "item": the item's id} (a click on that item). In other builds start_test_probe does nothing.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace brivo::shell {

// Main thread, after start_shell. True when a probe listens.
bool start_test_probe();

#ifdef BRIVO_TEST_PROBE
// Main thread: remembers a call that a window's page made through the bridge, before
// any permission check, for the probe's "calls" operation.
void note_page_call(const std::string& label, const std::string& name, const nlohmann::json& args);
#endif

// Test builds: an operation that another module answers ({"op": op}), run on the
// worker pool; `run` gives its answer as JSON text. Other builds keep nothing.
void register_probe_operation(std::string op, std::function<std::string()> run);
// The same with the request's fields ({"op": op, ...}) handed to `run`.
void register_probe_operation_with_args(std::string op, std::function<std::string(const nlohmann::json&)> run);

}  // namespace brivo::shell
