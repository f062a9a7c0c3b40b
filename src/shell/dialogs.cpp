/*
 * Shows modal GTK message boxes and file choosers and blocks the caller until the user has
 * answered. Each public function hands wait_for_user a closure that builds its dialog on the main
 * thread; the "response" signal then carries the answer back through a `done` callback. A worker
 * thread sleeps on a one-shot channel meanwhile, while the main thread runs a nested loop, so
 * other main-loop events can be handled before the call returns. Callbacks live on the heap and
 * are owned by their signal connection.
 */
#include "shell/dialogs.h"

#include "shell/internal/shell_state.h"

#include "common/runtime.h"

#include <functional>
#include <memory>

namespace brivo::shell {
namespace {

using detail::ShellWindow;

// An empty label, or one without a window, gives a dialog without a parent. Called from the
// closures that run on the main thread.
GtkWindow* parent_of(const std::string& label) {
    if (label.empty()) return nullptr;
    ShellWindow* window = detail::find_window(label);
    return window != nullptr ? window->window : nullptr;
}

// Runs `show` on the main thread, which must end by calling the given `done` with
// the answer; waits for it. On the main thread `show` runs a nested loop instead.
template <typename T>
T wait_for_user(std::function<void(std::function<void(T)> done)> show) {
    // Waiting on the channel here would block the very loop that has to deliver the dialog's
    // response, hence the nested one.
    if (on_main_thread()) {
        std::optional<T> answer;
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        // Capturing `answer` by reference works because this frame stays in place until the loop
        // has quit.
        show([&answer, loop](T value) {
            answer = std::move(value);
            g_main_loop_quit(loop);
        });
        // If `show` has already answered, the quit came before the run and would not stop it, so
        // the loop must not be started.
        if (!answer) g_main_loop_run(loop);
        g_main_loop_unref(loop);
        return std::move(*answer);
    }
    auto [sender, receiver] = oneshot<T>();
    // std::function needs a copyable closure, so the sender is held through a shared pointer.
    auto shared_sender = std::make_shared<OneShotSender<T>>(std::move(sender));
    on_main([show, shared_sender] { show([shared_sender](T value) { shared_sender->send(std::move(value)); }); });
    auto answer = receiver.wait();
    // Without an answer from the channel the caller gets a default value; for ask_confirm that is
    // false, the same as a refusal.
    return answer ? std::move(*answer) : T{};
}

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning: return GTK_MESSAGE_WARNING;
        case MessageKind::Error: return GTK_MESSAGE_ERROR;
        case MessageKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

// Runs for any response, including the one GTK sends when the dialog is closed from its title bar.
// The dialog is gone before the waiting caller is told.
void dialog_answered(GtkDialog* self, gint response, gpointer data) {
    // Copied: destroying the dialog may free the connection's data.
    auto finish = *static_cast<std::function<void(gint)>*>(data);
    gtk_widget_destroy(GTK_WIDGET(self));
    finish(response);
}

// GLib calls this when the connection goes away, which makes it the one place where the callback
// is deleted.
void free_dialog_callback(gpointer data, GClosure*) { delete static_cast<std::function<void(gint)>*>(data); }

// A modal message dialog whose response ends in `done(response id)`.
void show_dialog(GtkWidget* dialog, std::function<void(gint)> done) {
    auto* callback = new std::function<void(gint)>(std::move(done));
    g_signal_connect_data(dialog, "response", G_CALLBACK(dialog_answered), callback, free_dialog_callback,
                          GConnectFlags(0));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show_all(dialog);
}

// Builds the dialog without showing it, so that ask_confirm can still add its buttons. The text
// goes through "%s" because GTK expects a printf format there: a "%" in the message is shown as
// typed.
GtkWidget* message_dialog(const std::string& parent, GtkMessageType type, GtkButtonsType buttons,
                          const std::string& title, const std::string& text) {
    GtkWidget* dialog = gtk_message_dialog_new(parent_of(parent), GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    return dialog;
}

// Each chosen entry as a local path through GIO; an entry without one keeps its
// address for the caller's log line.
std::vector<PickedEntry> chosen_entries(GtkFileChooser* chooser) {
    std::vector<PickedEntry> entries;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
        GFile* file = G_FILE(item->data);
        // A null path means that GIO knows no local path for the file. The path string is ours to
        // free, after it has been copied into the entry.
        if (gchar* path = g_file_get_path(file)) {
            entries.emplace_back(std::filesystem::path(path));
            g_free(path);
        } else {
            gchar* uri = g_file_get_uri(file);
            entries.emplace_back(std::unexpected(std::string(uri != nullptr ? uri : "?") + " non è un percorso locale"));
            g_free(uri);
        }
    }
    // The chooser hands over both the list and a reference to each file, so both are released
    // here.
    g_slist_free_full(files, g_object_unref);
    return entries;
}

// Anything but ACCEPT, closing the chooser included, counts as cancelled with no entries. The
// files must be read before the unref at the end, which gives up the reference taken when the
// chooser was created.
void chooser_answered(GtkNativeDialog* self, gint response, gpointer data) {
    auto finish = *static_cast<std::function<void(PickResult)>*>(data);
    PickResult answer{PickOutcome::Cancelled, {}};
    if (response == GTK_RESPONSE_ACCEPT) answer = PickResult{PickOutcome::Chosen, chosen_entries(GTK_FILE_CHOOSER(self))};
    finish(std::move(answer));
    g_object_unref(self);
}

void free_chooser_callback(gpointer data, GClosure*) {
    delete static_cast<std::function<void(PickResult)>*>(data);
}

// The chooser is not destroyed by GTK as a window would be: the reference created here keeps it
// alive while it is shown, until chooser_answered drops it.
void show_chooser(const PickRequest& request, GtkFileChooserAction action, std::function<void(PickResult)> done) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(request.title.c_str(), parent_of(request.parent_label), action, nullptr, nullptr);
    auto* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(file_chooser, request.multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(file_chooser, TRUE);
    for (const auto& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        // Patterns are globs such as "*.pdf"; a file matching one of them passes the filter.
        for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        gtk_file_chooser_add_filter(file_chooser, gtk_filter);
    }
    if (request.start_folder) gtk_file_chooser_set_current_folder(file_chooser, request.start_folder->c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* callback = new std::function<void(PickResult)>(std::move(done));
    g_signal_connect_data(chooser, "response", G_CALLBACK(chooser_answered), callback, free_chooser_callback,
                          GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

// The value passed to `done` means nothing; it only ends the wait, whichever way the box was
// closed.
void show_message(const MessageRequest& request) {
    wait_for_user<bool>([request](std::function<void(bool)> done) {
        GtkWidget* dialog = message_dialog(request.parent_label, message_type(request.kind), GTK_BUTTONS_OK,
                                           request.title, request.text);
        show_dialog(dialog, [done](gint) { done(true); });
    });
}

// True only for the OK button or the Enter key that stands for it; Cancel, Escape and closing the
// window all give false.
bool ask_confirm(const ConfirmRequest& request) {
    return wait_for_user<bool>([request](std::function<void(bool)> done) {
        GtkWidget* dialog = message_dialog(request.parent_label, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, request.title,
                                           request.text);
        // The underscore in the fallback labels marks the keyboard mnemonic.
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.empty() ? "_Cancel" : request.cancel_label.c_str(),
                              GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.empty() ? "_OK" : request.ok_label.c_str(),
                              GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        show_dialog(dialog, [done](gint response) { done(response == GTK_RESPONSE_OK); });
    });
}

PickResult pick_files(const PickRequest& request) {
    return wait_for_user<PickResult>([request](std::function<void(PickResult)> done) {
        show_chooser(request, GTK_FILE_CHOOSER_ACTION_OPEN, std::move(done));
    });
}

// Works on a copy of the request with multiple selection off, and still cuts the answer to one
// entry, so callers can count on at most one folder. That entry may be an error text instead of a
// path.
PickResult pick_folder(const PickRequest& request) {
    PickRequest single = request;
    single.multiple = false;
    auto answer = wait_for_user<PickResult>([single](std::function<void(PickResult)> done) {
        show_chooser(single, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(done));
    });
    if (answer.entries.size() > 1) answer.entries.resize(1);
    return answer;
}

}  // namespace brivo::shell
