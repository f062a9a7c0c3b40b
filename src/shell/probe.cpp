// The test probe (test builds only). Requests and answers are one JSON object per
// line on the Unix socket named by BRIVO_TEST_PROBE; every answer echoes the
// request's "id". Operations:
//
//   ping                                  -> "pong"
//   windows                               -> [{label, title, visible, uri, x, y, width, height, xid}]
//   eval      {window, script}            -> the awaited return value of the async function body
//   invoke    {window, cmd, args}         -> a page call made as that window (the window
//                                            need not exist for commands)
//   show|hide|focus|close {window}        -> null
//   move      {window, x, y}              -> null
//   resize    {window, width, height}     -> null
//   load      {window, page}              -> null; loads brivo://app/<page>
//   create    {window, page, width, height} -> null; a plain window under any label
//   open      {window}                    -> null; welcome, reminders, notes, settings or pdftools
//   emit      {event, payload}            -> null; broadcast like any event
//   granted   {path}                      -> whether the path is granted
//   drag_source {path|paths, x, y, size, end_page_at_drop}
//                                         -> {x, y}: the centre of a small window at (x, y)
//                                            from which a GTK drag offers the file(s); answered
//                                            once the window is on the screen. With
//                                            end_page_at_drop (a label), that window's page is
//                                            ended as the drop asks for the files
//   drag_state                            -> {dragging, accepted, target}: whether a drag from
//                                            that window is under way (a cancelled one lasts
//                                            until its icon is away), whether letting go now
//                                            would drop it (a target took its last place), and
//                                            the X id of the window under it (0: none)
//   end_page  {window}                    -> null; ends the window's web process through WebKit
//                                            (the window hears it as the page's death)
//   say       {text, ttl_ms}              -> null; the pet says the line (none: it stays)
//   context_menus {window}                -> {asked, shown}: how often WebKit's own context menu
//                                            was asked for in that window, and shown
//   calls     {window}                    -> [{cmd, args}]: the calls that window's pages made
//                                            through the bridge, oldest first (the last 500 of
//                                            all windows are kept)
//   release_pages                         -> the number of requests answered: the held page
//                                            (BRIVO_TEST_HOLD_PAGE) is served from now on
//   snapshot  {window}                    -> {width, height, argb}: the page's visible part drawn
//                                            afresh by WebKit (transparent where the page draws
//                                            nothing), whatever the window shows; argb is base64
//                                            of premultiplied 32-bit pixels, 0xAARRGGBB each in
//                                            the machine's byte order, row after row
// Failures answer {"ok": false, "error": text}.
#include "shell/probe.h"

#include "shell/native_menus.h"

#include "shell/app_windows.h"
#include "shell/granted_paths.h"
#include "shell/internal/facilities.h"
#include "shell/internal/shell_state.h"
#include "shell/internal/test_pages.h"
#include "shell/shell.h"

#include "common/log.h"
#include "common/runtime.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brivo::shell {
namespace {

using nlohmann::json;
constexpr const char* kLog = "brivo_lib::shell::probe";

// One client connection; answers are written on the main thread, whole lines.
struct Client {
    GSocketConnection* connection = nullptr;
    GDataInputStream* input = nullptr;
    ~Client() {
        if (input != nullptr) g_object_unref(input);
        if (connection != nullptr) g_object_unref(connection);
    }
    void send(const json& answer) {
        const std::string line = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
    }
};
using ClientPtr = std::shared_ptr<Client>;

// Sends the answer to one request, from any thread.
struct Reply {
    ClientPtr client;
    json id;
    void ok(json value) const { post({{"id", id}, {"ok", true}, {"value", std::move(value)}}); }
    void fail(const std::string& error) const { post({{"id", id}, {"ok", false}, {"error", error}}); }
    void post(json answer) const {
        on_main([client = client, answer = std::move(answer)] { client->send(answer); });
    }
};

std::string text_of(const json& request, const char* key) {
    const auto it = request.find(key);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number_of(const json& request, const char* key) {
    const auto it = request.find(key);
    return it != request.end() && it->is_number() ? it->get<double>() : 0.0;
}

void reply_result(const Reply& reply, const ShellResult<void>& result) {
    if (result) {
        reply.ok(nullptr);
    } else {
        reply.fail(result.error().text());
    }
}

json describe(const detail::ShellWindow& window) {
    gint x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window.window, &x, &y);
    gtk_window_get_size(window.window, &width, &height);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window));
    const char* uri = webkit_web_view_get_uri(window.view);
    const char* title = gtk_window_get_title(window.window);
    return {{"label", window.label},
            {"title", title != nullptr ? title : ""},
            {"visible", gtk_widget_get_visible(GTK_WIDGET(window.window)) != FALSE},
            {"uri", uri != nullptr ? uri : ""},
            {"x", x},
            {"y", y},
            {"width", width},
            {"height", height},
            {"gl", window.gl_compositing},
            {"xid", gdk_window != nullptr ? static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk_window)) : 0}};
}

struct EvalCall {
    Reply reply;
};

void eval_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvalCall> call(static_cast<EvalCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        call->reply.fail(error != nullptr ? error->message : "evaluation failed");
        if (error != nullptr) g_error_free(error);
        return;
    }
    json answer = nullptr;
    if (!jsc_value_is_undefined(value)) {
        char* text = jsc_value_to_json(value, 0);
        if (text != nullptr) {
            answer = json::parse(text, nullptr, false);
            g_free(text);
        }
    }
    g_object_unref(value);
    call->reply.ok(std::move(answer));
}

void eval_in(const Reply& reply, const std::string& label, const std::string& script) {
    detail::ShellWindow* window = detail::find_window(label);
    if (window == nullptr) return reply.fail(ShellError{ShellErrorCode::WindowNotFound, label}.text());
    webkit_web_view_call_async_javascript_function(window->view, script.c_str(), static_cast<gssize>(script.size()),
                                                   nullptr, nullptr, nullptr, nullptr, eval_done,
                                                   new EvalCall{reply});
}

void snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvalCall> call(static_cast<EvalCall*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (surface == nullptr) {
        call->reply.fail(error != nullptr ? error->message : "snapshot failed");
        if (error != nullptr) g_error_free(error);
        return;
    }
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* rows = cairo_image_surface_get_data(surface);
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 || rows == nullptr) {
        cairo_surface_destroy(surface);
        return call->reply.fail("snapshot is not a 32-bit picture");
    }
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        pixels.append(reinterpret_cast<const char*>(rows + static_cast<std::ptrdiff_t>(y) * stride),
                      static_cast<std::size_t>(width) * 4);
    cairo_surface_destroy(surface);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pixels.data()), pixels.size());
    json answer{{"width", width}, {"height", height}, {"argb", encoded}};
    g_free(encoded);
    call->reply.ok(std::move(answer));
}

void snapshot_of(const Reply& reply, const std::string& label) {
    detail::ShellWindow* window = detail::find_window(label);
    if (window == nullptr) return reply.fail(ShellError{ShellErrorCode::WindowNotFound, label}.text());
    webkit_web_view_get_snapshot(window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr, snapshot_done,
                                 new EvalCall{reply});
}

void invoke_as(const Reply& reply, const std::string& label, const json& request) {
    const std::string command = text_of(request, "cmd");
    json args = request.contains("args") ? request["args"] : json::object();
    Answer answer(command, [reply](bool ok, std::string text) {
        if (ok) {
            reply.ok(json::parse(text, nullptr, false));
        } else {
            reply.fail(text);
        }
    });
    detail::handle_call_as(label, detail::find_window(label), command, std::move(args), std::move(answer), true);
}

void open_named(const Reply& reply, const std::string& which) {
    spawn([reply, which] {
        ShellResult<void> opened = std::unexpected(ShellError{ShellErrorCode::WindowNotFound, which});
        if (which == "welcome") opened = open_welcome_window();
        if (which == "reminders") opened = open_tool_window(ToolWindow::Reminders);
        if (which == "notes") opened = open_tool_window(ToolWindow::Notes);
        if (which == "settings") opened = open_tool_window(ToolWindow::Settings);
        if (which == "pdftools") opened = open_tool_window(ToolWindow::PdfTools);
        reply_result(reply, opened);
    });
}

// The page calls the probe remembers, main thread only.
struct NotedCall {
    std::string label;
    std::string name;
    json args;
};
constexpr std::size_t kNotedCallLimit = 500;
std::deque<NotedCall>& noted_calls() {
    static std::deque<NotedCall> calls;
    return calls;
}

json calls_of(const std::string& label) {
    json list = json::array();
    for (const auto& call : noted_calls()) {
        if (call.label == label) list.push_back({{"cmd", call.name}, {"args", call.args}});
    }
    return list;
}

// A small undecorated window at (x, y) that starts a GTK drag offering one file.
GtkWidget* g_drag_source = nullptr;
// The last drag, held from the source's drag-begin until its icon is away. GTK ends a
// cancelled drag (drag-end) at once while GDK slides the icon back to where the drag
// began for half a second, and can leave it there: mapped though clear, over the
// source, where the next press then lands and no window gets it. So a drag counts as
// under way until its icon is hidden, and a second after drag-end the probe hides a
// left-over icon itself.
GdkDragContext* g_drag = nullptr;
bool g_drag_ended = false;

// The label of the window whose page the drag source ends when that window asks
// for a drop's data (drag_source's "end_page_at_drop"): a page that dies as a drop
// lands on it. Once.
std::string g_end_page_at_drop;

void offer_uri(GtkWidget* self, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
    if (!g_end_page_at_drop.empty()) {
        detail::ShellWindow* target = detail::find_window(g_end_page_at_drop);
        if (target != nullptr && target->drop.dropping) {
            g_end_page_at_drop.clear();
            webkit_web_view_terminate_web_process(target->view);
        }
    }
    gtk_selection_data_set_uris(selection, static_cast<gchar**>(g_object_get_data(G_OBJECT(self), "uris")));
}

// The timer holds the ended drag weakly: GTK lends the picture of the screen it made
// for a drag (each window's place, stacking and shape, the shape taken as the window's
// size when first met) to every drag that starts while that one is still alive, and
// no resize ever refreshes a shape there. A drag kept alive for this timer would pass
// its picture on to the next drag, whose drop on the part of a window that grew
// meanwhile (the chat bar after a drop) would go to the window below.
gboolean put_icon_away(gpointer data) {
    auto* context = static_cast<GdkDragContext*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    if (context == nullptr) return G_SOURCE_REMOVE;
    GdkWindow* icon = gdk_drag_context_get_drag_window(context);
    if (icon != nullptr && !gdk_window_is_destroyed(icon)) gdk_window_hide(icon);
    g_object_unref(context);
    return G_SOURCE_REMOVE;
}

void free_weak_ref(gpointer data) {
    auto* ref = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(ref);
    delete ref;
}

void drag_ended(GtkWidget*, GdkDragContext* context, gpointer) {
    g_drag_ended = true;
    auto* ended = new GWeakRef;
    g_weak_ref_init(ended, context);
    g_timeout_add_full(G_PRIORITY_DEFAULT, 1000, put_icon_away, ended, free_weak_ref);
}

void drag_began(GtkWidget*, GdkDragContext* context, gpointer) {
    g_clear_object(&g_drag);
    g_drag = GDK_DRAG_CONTEXT(g_object_ref(context));
    g_drag_ended = false;
}

void forget_drag_source(GtkWidget*, gpointer) {
    g_drag_source = nullptr;
    g_clear_object(&g_drag);
}

bool drag_icon_shown() {
    GdkWindow* icon = g_drag == nullptr ? nullptr : gdk_drag_context_get_drag_window(g_drag);
    return icon != nullptr && !gdk_window_is_destroyed(icon) && gdk_window_is_visible(icon);
}

// GTK drops on release only when the target has answered the drag's last place with
// an action; otherwise the drag is cancelled.
json drag_state() {
    const bool under_way = g_drag != nullptr && !g_drag_ended;
    GdkWindow* target = under_way ? gdk_drag_context_get_dest_window(g_drag) : nullptr;
    const bool accepted = target != nullptr && gdk_drag_context_get_selected_action(g_drag) != 0;
    const std::uint64_t target_xid = target != nullptr && GDK_IS_X11_WINDOW(target) ? gdk_x11_window_get_xid(target) : 0;
    return {{"dragging", under_way || drag_icon_shown()}, {"accepted", accepted}, {"target", target_xid}};
}

// The answer to drag_source, given when the window is first mapped: a press made
// before would land on whatever lies below.
struct MappedReply {
    Reply reply;
    json centre;
    bool sent = false;
};

gboolean source_mapped(GtkWidget*, GdkEvent*, gpointer data) {
    auto* pending = static_cast<MappedReply*>(data);
    if (!pending->sent) {
        pending->sent = true;
        pending->reply.ok(pending->centre);
    }
    return FALSE;
}

void make_drag_source(const Reply& reply, const json& request) {
    if (g_drag_source != nullptr) gtk_widget_destroy(g_drag_source);
    const int size = request.contains("size") ? static_cast<int>(number_of(request, "size")) : 64;
    const int x = static_cast<int>(number_of(request, "x"));
    const int y = static_cast<int>(number_of(request, "y"));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // Like a window of another program the test plays, but one that leaves the focus
    // where it is: a window that loses it reacts (the chat bar closes 20 s later), and
    // a drag on a busy machine can take longer than that.
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), size, size);
    gtk_window_move(GTK_WINDOW(window), x, y);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    static const GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
    // One "path", or several "paths" offered together as one drag; a path given as
    // {"hex": "..."} is taken byte for byte (JSON text cannot hold a name that is
    // not UTF-8).
    std::vector<std::string> paths;
    if (request.contains("paths") && request["paths"].is_array()) {
        for (const auto& path : request["paths"]) {
            if (path.is_string()) {
                paths.push_back(path.get<std::string>());
            } else if (path.is_object() && path.contains("hex") && path["hex"].is_string()) {
                const std::string hex = path["hex"].get<std::string>();
                std::string bytes;
                for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
                paths.push_back(std::move(bytes));
            }
        }
    } else {
        paths.push_back(text_of(request, "path"));
    }
    g_end_page_at_drop = text_of(request, "end_page_at_drop");
    gchar** uris = g_new0(gchar*, paths.size() + 1);
    for (std::size_t i = 0; i < paths.size(); ++i) uris[i] = g_filename_to_uri(paths[i].c_str(), nullptr, nullptr);
    g_object_set_data_full(G_OBJECT(box), "uris", uris, reinterpret_cast<GDestroyNotify>(g_strfreev));
    g_signal_connect(box, "drag-data-get", G_CALLBACK(offer_uri), nullptr);
    g_signal_connect(box, "drag-begin", G_CALLBACK(drag_began), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(drag_ended), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(forget_drag_source), nullptr);
    auto* pending = new MappedReply{reply, {{"x", x + size / 2}, {"y", y + size / 2}}};
    g_signal_connect_data(window, "map-event", G_CALLBACK(source_mapped), pending,
                          [](gpointer data, GClosure*) { delete static_cast<MappedReply*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(window);
    g_drag_source = window;
}

struct ModuleOperations {
    std::mutex mutex;
    std::map<std::string, std::function<std::string(const json&)>, std::less<>> operations;
};

ModuleOperations& module_operations() {
    static ModuleOperations* operations = new ModuleOperations;
    return *operations;
}

std::function<std::string(const json&)> module_operation(std::string_view op) {
    auto& registry = module_operations();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.operations.find(op);
    return it == registry.operations.end() ? nullptr : it->second;
}

// Menu entries in order: id, label, enabled, checked (null for plain items), separators as such.
json menu_entries_json(const std::vector<MenuEntry>& entries) {
    json list = json::array();
    for (const MenuEntry& entry : entries) {
        if (entry.separator) {
            list.push_back({{"separator", true}});
            continue;
        }
        list.push_back({{"id", entry.id},
                        {"label", entry.label},
                        {"enabled", entry.enabled},
                        {"checked", entry.checked ? json(*entry.checked) : json(nullptr)}});
    }
    return list;
}

void handle(const ClientPtr& client, const std::string& line) {
    json request = json::parse(line, nullptr, false);
    Reply reply{client, request.is_object() && request.contains("id") ? request["id"] : json()};
    if (!request.is_object()) return reply.fail("request is not a JSON object");
    const std::string op = text_of(request, "op");
    const std::string label = text_of(request, "window");
    if (op == "ping") return reply.ok("pong");
    if (op == "windows") {
        json list = json::array();
        for (const auto& [name, window] : detail::state().windows) list.push_back(describe(*window));
        return reply.ok(std::move(list));
    }
    if (op == "eval") return eval_in(reply, label, text_of(request, "script"));
    if (op == "invoke") return invoke_as(reply, label, request);
    if (op == "show") return reply_result(reply, show_window(label));
    if (op == "hide") return reply_result(reply, hide_window(label));
    if (op == "focus") return reply_result(reply, focus_window(label));
    if (op == "close") return reply_result(reply, close_window(label));
    if (op == "move") return reply_result(reply, move_window(label, number_of(request, "x"), number_of(request, "y")));
    if (op == "resize") {
        return reply_result(reply, set_window_size(label, number_of(request, "width"), number_of(request, "height")));
    }
    if (op == "load") {
        detail::ShellWindow* window = detail::find_window(label);
        if (window == nullptr) return reply.fail(ShellError{ShellErrorCode::WindowNotFound, label}.text());
        const std::string uri = std::string(detail::kPageRoot) + text_of(request, "page");
        webkit_web_view_load_uri(window->view, uri.c_str());
        return reply.ok(nullptr);
    }
    if (op == "create") {
        detail::WindowSpec spec;
        spec.label = label;
        spec.page = text_of(request, "page");
        spec.title = label;
        spec.width = request.contains("width") ? number_of(request, "width") : 400;
        spec.height = request.contains("height") ? number_of(request, "height") : 300;
        auto created = detail::create_window(spec);
        if (!created) return reply.fail(created.error().text());
        return reply.ok(nullptr);
    }
    if (op == "open") return open_named(reply, label);
    if (op == "emit") {
        const json payload = request.contains("payload") ? request["payload"] : json();
        emit_event(text_of(request, "event"), payload.dump());
        return reply.ok(nullptr);
    }
    if (op == "granted") return reply.ok(is_path_granted(text_of(request, "path")));
    if (op == "drag_source") return make_drag_source(reply, request);
    if (op == "drag_state") return reply.ok(drag_state());
    if (op == "calls") return reply.ok(calls_of(label));
    if (op == "snapshot") return snapshot_of(reply, label);
    if (op == "release_pages") return reply.ok(detail::release_held_pages());
    if (op == "end_page" || op == "context_menus") {
        detail::ShellWindow* window = detail::find_window(label);
        if (window == nullptr) return reply.fail(ShellError{ShellErrorCode::WindowNotFound, label}.text());
        if (op == "context_menus") {
            return reply.ok({{"asked", window->context_menus.asked}, {"shown", window->context_menus.shown}});
        }
        webkit_web_view_terminate_web_process(window->view);
        return reply.ok(nullptr);
    }
    if (op == "menus") {
        json menus;
        menus["tray"] = menu_entries_json(tray_entries());
        menus["pet"] = menu_entries_json(open_popup_entries());
        menus["tray_shown"] = tray_icon_shown();
        return reply.ok(std::move(menus));
    }
    if (op == "menu_activate") {
        const std::string menu = text_of(request, "menu");
        return reply_result(reply, activate_menu_item(menu == "pet" ? "popup" : menu, text_of(request, "item")));
    }
    if (auto run = module_operation(op)) {
        spawn([reply, run, request] { reply.ok(json::parse(run(request), nullptr, false)); });
        return;
    }
    reply.fail("unknown op: " + op);
}

void read_next(const ClientPtr& client);

void line_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ClientPtr> holder(static_cast<ClientPtr*>(data));
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    if (line == nullptr) return;  // closed or failed: the client is dropped
    const std::string text(line, length);
    g_free(line);
    if (!text.empty()) handle(*holder, text);
    read_next(*holder);
}

void read_next(const ClientPtr& client) {
    g_data_input_stream_read_line_async(client->input, G_PRIORITY_DEFAULT, nullptr, line_read, new ClientPtr(client));
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    auto client = std::make_shared<Client>();
    client->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
    client->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
    read_next(client);
    return TRUE;
}

}  // namespace

void note_page_call(const std::string& label, const std::string& name, const json& args) {
    auto& calls = noted_calls();
    if (calls.size() == kNotedCallLimit) calls.pop_front();
    calls.push_back({label, name, args});
}

void register_probe_operation(std::string op, std::function<std::string()> run) {
    register_probe_operation_with_args(std::move(op), [run = std::move(run)](const json&) { return run(); });
}

void register_probe_operation_with_args(std::string op, std::function<std::string(const nlohmann::json&)> run) {
    auto& registry = module_operations();
    std::lock_guard lock(registry.mutex);
    registry.operations.insert_or_assign(std::move(op), std::move(run));
}

bool start_test_probe() {
    const char* path = std::getenv("BRIVO_TEST_PROBE");
    if (path == nullptr || *path == '\0') return false;
    ::unlink(path);
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path);
    GError* error = nullptr;
    const gboolean bound = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                         G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (!bound) {
        log_error(kLog, "sonda di test non avviata su {}: {}", path, error->message);
        g_error_free(error);
        g_object_unref(service);
        return false;
    }
    ::chmod(path, 0600);  // only this user may drive the program
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), nullptr);
    g_socket_service_start(service);
    log_info(kLog, "sonda di test in ascolto su {}", path);
    return true;  // the service lives as long as the program
}

}  // namespace brivo::shell
