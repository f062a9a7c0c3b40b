// Events to pages: broadcast to every window whose access row holds event listening.
// Delivery evaluates a dispatch call in each such view on the main thread; the page
// hands the payload to the handlers it registered for that name.
#include "shell/app_config.h"
#include "shell/internal/shell_state.h"
#include "shell/shell.h"

#include "common/log.h"
#include "common/runtime.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace brivo::shell {
namespace detail {
namespace {

constexpr const char* kLog = "brivo_lib::shell";

struct ScriptCall {
    std::function<void(std::string)> on_failure;
};

void script_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) {
        if (call->on_failure) call->on_failure(error->message);
        g_error_free(error);
    }
}

}  // namespace

void run_script(ShellWindow& window, const std::string& script, std::function<void(std::string)> on_failure) {
    auto* call = new ScriptCall{std::move(on_failure)};
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, script_done, call);
}

void deliver_event(ShellWindow& window, std::string_view name, const std::string& payload_json) {
    const std::string quoted_name = nlohmann::json(std::string(name)).dump();
    const std::string script = "window.__BRIVO_EVENT__ && window.__BRIVO_EVENT__(" + quoted_name + ", " +
                               payload_json + ")";
    run_script(window, script, [event = std::string(name)](std::string reason) {
        log_warn(kLog, "evento {} non inviato: {}", event, reason);
    });
}

}  // namespace detail

void emit_event(std::string_view name, std::string payload_json) {
    // The payload goes into a script: only a well-formed JSON value may.
    if (!nlohmann::json::accept(payload_json)) {
        log_warn(detail::kLog, "evento {} non inviato: contenuto non JSON", name);
        return;
    }
    // Queued even from the main thread, so that events reach the pages in the order
    // they were sent: run inline, one would overtake those other threads queued before.
    queue_on_main([name = std::string(name), payload = std::move(payload_json)] {
        for (auto& [label, window] : detail::state().windows) {
            if (!window_may_use(label, ShellFacility::EventListen, detail::shows_own_page(window->view))) continue;
            detail::deliver_event(*window, name, payload);
        }
    });
}

}  // namespace brivo::shell
