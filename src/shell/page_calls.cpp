// Page calls: the bridge's messages arrive through the "brivo" script message handler
// of the sending webview's own content manager, so the calling window is the window
// of that webview. Each call is checked against the window access table before any
// command code runs, then goes to a shell facility or to the command router.
#include "shell/app_config.h"
#include "shell/command_args.h"
#include "shell/internal/facilities.h"
#include "shell/internal/shell_state.h"
#include "shell/invocation.h"
#include "shell/probe.h"

#include "common/log.h"
#include "common/runtime.h"

#include <nlohmann/json.hpp>

namespace brivo::shell::detail {
namespace {

// Takes a page's JSON message through to its reply. on_page_message parses it, wraps the reply in
// an Answer and goes through handle_page_call, which adds the window's label; handle_call_as then
// picks the facility or the command path and either refuses or hands the Answer over.
// make_content_manager registers the channel whose signal connect_page_calls listens to, both
// under kChannelName.
constexpr const char* kLog = "brivo_lib::shell";

// The reply travels as the JSON text {ok, value} or {ok, error}; the bridge unpacks it.
std::string envelope(bool ok, const std::string& text) {
    // The value is spliced in as it is, so it must already be JSON text: null gives
    // {"ok":true,"value":null}. An error is plain text and gets quoted, with invalid UTF-8
    // replaced because dump would otherwise throw.
    if (ok) return "{\"ok\":true,\"value\":" + text + "}";
    nlohmann::json error = text;
    return "{\"ok\":false,\"error\":" + error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

// Answers on the main thread, where the reply and its JavaScript context live.
Answer::Deliver reply_sink(WebKitScriptMessageReply* reply, JSCContext* context) {
    // The answer may come after the signal handler has returned, so both objects are referenced
    // here and released once the reply is sent. The sink must therefore run only once.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    struct Held {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };
    auto held = std::make_shared<Held>(Held{reply, context});
    return [held](bool ok, std::string text) {
        on_main([held, message = envelope(ok, text)] {
            JSCValue* value = jsc_value_new_string(held->context, message.c_str());
            webkit_script_message_reply_return_value(held->reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(held->reply);
            g_object_unref(held->context);
        });
    };
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    Answer::Deliver deliver = reply_sink(reply, jsc_value_get_context(value));

    nlohmann::json message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        // With exceptions off, bad JSON gives a discarded value, which is not an object, so it
        // meets the same rejection below as a message that was no string.
        message = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        deliver(false, "invalid page call");
        return TRUE;
    }
    const std::string command = message["cmd"].get<std::string>();
    nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
    Answer answer(command, std::move(deliver));
#ifdef BRIVO_TEST_PROBE
    // Noted before the access check and before args is moved away, so refused calls are recorded
    // too.
    note_page_call(window->label, command, args);
#endif
    handle_page_call(*window, command, std::move(args), std::move(answer), shows_own_page(window->view));
    return TRUE;
}

}  // namespace

WebKitUserContentManager* make_content_manager() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannelName, nullptr);
    return content;
}

void connect_page_calls(ShellWindow& window) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.view);
    const std::string signal = std::string("script-message-with-reply-received::") + kChannelName;
    // The handler gets the window's bare address, so the window must not move or go while the
    // signal can still fire.
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_page_message), &window);
}

void handle_page_call(ShellWindow& window, const std::string& name, nlohmann::json args, Answer answer,
                      bool own_page) {
    handle_call_as(window.label, &window, name, std::move(args), std::move(answer), own_page);
}

void handle_call_as(const std::string& label, ShellWindow* window, const std::string& name, nlohmann::json args,
                    Answer answer, bool own_page) {
    ShellFacility facility{};
    // Facility names are matched first, so a command of the same name would not be reached.
    if (facility_from_name(name, facility)) {
        if (!window_may_use(label, facility, own_page)) {
            log_debug(kLog, "chiamata {} rifiutata per {}", name, label);
            answer.reject(refusal_text(name));
            return;
        }
        // A facility acts on a live window, while a command is given just the label, so a missing
        // window ends the call only on this path.
        if (window == nullptr) {
            answer.reject(ShellError{ShellErrorCode::WindowNotFound, label}.text());
            return;
        }
        run_facility(*window, facility, name, args, answer);
        return;
    }
    if (!window_may_call(label, name, own_page)) {
        log_debug(kLog, "chiamata {} rifiutata per {}", name, label);
        answer.reject(refusal_text(name));
        return;
    }
    dispatch_command(Invocation{name, std::move(args), label, std::move(answer)});
}

}  // namespace brivo::shell::detail
