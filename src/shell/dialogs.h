// Native dialogs: a message, a yes/no question and the file and folder pickers
// (GtkFileChooserNative, so portals work where they exist). Texts are shown as data,
// never as markup or format strings.
//
// Every function waits for the user. Called from a worker thread it queues the
// dialog on the main thread and blocks until it is answered; called on the main
// thread it runs the dialog in a nested loop.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivo::shell {

enum class MessageKind { Info, Warning, Error };

struct MessageRequest {
    std::string title;
    std::string text;
    MessageKind kind = MessageKind::Info;
    std::string parent_label;  // a window of the program to stay above, or empty
};
void show_message(const MessageRequest& request);

struct ConfirmRequest {
    std::string title;
    std::string text;
    std::string ok_label;      // empty: the toolkit's "OK"
    std::string cancel_label;  // empty: the toolkit's "Cancel"
    std::string parent_label;
};
// True when the user chose the ok button.
bool ask_confirm(const ConfirmRequest& request);

struct FileFilter {
    std::string name;                   // "Documenti PDF"
    std::vector<std::string> patterns;  // "*.pdf", "*.PDF"
};

struct PickRequest {
    std::string title;
    bool multiple = false;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> start_folder;
    std::string parent_label;
};

// How a picker ended: the user chose, the user cancelled (or closed it), or the
// answer never came back (the dialog went away without one).
enum class PickOutcome { Chosen, Cancelled, AnswerLost };
// A chosen entry as a local path, or why it has none (a location that is not a
// local file).
using PickedEntry = std::expected<std::filesystem::path, std::string>;
struct PickResult {
    PickOutcome outcome = PickOutcome::AnswerLost;
    std::vector<PickedEntry> entries;  // Chosen only, in the dialog's order
};
PickResult pick_files(const PickRequest& request);
// At most one entry.
PickResult pick_folder(const PickRequest& request);

}  // namespace brivo::shell
