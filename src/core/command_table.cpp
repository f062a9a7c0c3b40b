/*
 * Holds the command vocabulary as compile-time arrays and answers look-ups into it. Each command
 * entry refers to a shared argument list through a span, and the argument types for categories,
 * cards and inputs refer to the key lists handed out at the end. The router finds an entry by
 * name, checks the arguments in list order, then uses the start mode to choose between running at
 * once and spawning a task. Nothing here changes at run time, so no lock is needed.
 */
#include "core/command_table.h"

#include <array>

namespace brivo::core {
namespace {

using enum ArgType;
// An Inline command runs on the thread that calls the router, so a slow body there holds up that
// caller; a Task command runs inside spawn.
constexpr auto kTask = StartedAs::Task;
constexpr auto kInline = StartedAs::Inline;

// The written size must match the number of keys: a larger size would compile and leave empty
// strings at the end of the list.
constexpr std::array<std::string_view, 6> kCategories{"lavoro", "viaggio", "scuola", "fatture", "personale", "altro"};
constexpr std::array<std::string_view, 4> kCardKinds{"document", "file", "note", "reminder"};
constexpr std::array<std::string_view, 10> kInputKinds{"pointer_down", "drag_start",  "drag_end",    "click",
                                                       "double_click", "petting_start", "petting_end", "tease",
                                                       "anim_done",    "context_menu"};

// The element type and size are spelled out because an empty initialiser gives the compiler
// nothing to deduce them from; the lists below deduce both.
constexpr std::array<ArgSpec, 0> kNone{};
constexpr std::array kText{ArgSpec{"text", Text}};
// List order decides which error is reported: a call with both a bad date and a bad text is
// answered with the date's error. A missing time is accepted, a missing text is not.
constexpr std::array kReminder{ArgSpec{"date", Text}, ArgSpec{"time", OptionalText}, ArgSpec{"text", Text}};
constexpr std::array kAnswerAsk{ArgSpec{"id", U64}, ArgSpec{"action", Text}};
constexpr std::array kHold{ArgSpec{"hold", Bool}};
constexpr std::array kPath{ArgSpec{"path", Text}};
// Shared by the three chat commands that act on a hit, so a change here changes the arguments of
// all of them.
constexpr std::array kCard{ArgSpec{"kind", CardKind}, ArgSpec{"id", I64}};
constexpr std::array kHeight{ArgSpec{"height", F64}};
constexpr std::array kEdit{ArgSpec{"edit", Record}};
constexpr std::array kTextId{ArgSpec{"id", Text}};
constexpr std::array kSignedId{ArgSpec{"id", I64}};
constexpr std::array kPaths{ArgSpec{"paths", PathList}};
constexpr std::array kClose{ArgSpec{"close", Bool}};
constexpr std::array kInput{ArgSpec{"kind", InputKind}, ArgSpec{"data", OptionalText}};
constexpr std::array kLimit{ArgSpec{"limit", U32}};
constexpr std::array kPage{ArgSpec{"page", Text}};
constexpr std::array kExtract{ArgSpec{"path", Text}, ArgSpec{"pages", Text}};
constexpr std::array kWhat{ArgSpec{"what", Text}};
constexpr std::array kShow{ArgSpec{"path", Text}, ArgSpec{"reveal", Bool}};
constexpr std::array kDestination{ArgSpec{"batchId", U64}, ArgSpec{"category", Category},
                                  ArgSpec{"folderName", Text}};
constexpr std::array kReclassify{ArgSpec{"batchId", U64}, ArgSpec{"itemId", U32}};
// The third member is the record name that the router passes to the reader for its error text; the
// other lists leave it empty.
constexpr std::array kSave{ArgSpec{"values", RecordOrArray, "struct EditableSettings"},
                           ArgSpec{"moveConfirmed", Bool}};
constexpr std::array kEnabled{ArgSpec{"enabled", Bool}};
constexpr std::array kTemplate{ArgSpec{"template", Text}, ArgSpec{"category", Category}};
constexpr std::array kOperation{ArgSpec{"operationId", I64}};

// Each entry keeps a span, not a copy, of its argument list, so those lists must have static
// storage, as the namespace-scope arrays above do. The entries are in alphabetical order for
// reading only: the search scans from the start and does not depend on it. A command added here
// without a registered body is answered as not yet available.
constexpr std::array kCommands{
    CommandSpec{"add_note", kText, kTask},
    CommandSpec{"add_reminder", kReminder, kTask},
    CommandSpec{"answer_ask", kAnswerAsk, kTask},
    CommandSpec{"bubble_hold", kHold, kInline},
    CommandSpec{"cancel_batch", kNone, kTask},
    CommandSpec{"chat_attach", kPath, kTask},
    CommandSpec{"chat_cancel", kNone, kTask},
    CommandSpec{"chat_close", kNone, kTask},
    CommandSpec{"chat_detach", kNone, kTask},
    CommandSpec{"chat_open", kNone, kTask},
    CommandSpec{"chat_open_hit", kCard, kTask},
    CommandSpec{"chat_resize", kHeight, kTask},
    CommandSpec{"chat_reveal_hit", kCard, kTask},
    CommandSpec{"chat_send", kText, kTask},
    CommandSpec{"chat_undo_hit", kCard, kTask},
    CommandSpec{"clear_history", kNone, kTask},
    CommandSpec{"confirm_batch", kEdit, kTask},
    CommandSpec{"delete_model", kTextId, kTask},
    CommandSpec{"delete_note", kSignedId, kTask},
    CommandSpec{"delete_reminder", kSignedId, kTask},
    CommandSpec{"drop_files", kPaths, kTask},
    CommandSpec{"export_reminders_ics", kNone, kTask},
    CommandSpec{"finish_welcome", kClose, kTask},
    CommandSpec{"get_hardware", kNone, kTask},
    CommandSpec{"get_history_state", kNone, kInline},
    CommandSpec{"get_kessa_state", kNone, kTask},
    CommandSpec{"get_pending_ask", kNone, kTask},
    CommandSpec{"get_pending_batch", kNone, kTask},
    CommandSpec{"get_settings", kNone, kTask},
    CommandSpec{"get_ui_language", kNone, kInline},
    CommandSpec{"kessa_input", kInput, kTask},
    CommandSpec{"list_amounts", kLimit, kTask},
    CommandSpec{"list_notes", kLimit, kTask},
    CommandSpec{"list_operations", kLimit, kTask},
    CommandSpec{"list_reminders", kNone, kTask},
    CommandSpec{"load_skin", kNone, kTask},
    CommandSpec{"open_document", kSignedId, kTask},
    CommandSpec{"open_licenses", kNone, kTask},
    CommandSpec{"open_project_page", kPage, kTask},
    CommandSpec{"open_welcome", kNone, kTask},
    CommandSpec{"pdf_can_pick", kNone, kInline},
    CommandSpec{"pdf_combine", kPaths, kTask},
    CommandSpec{"pdf_extract", kExtract, kTask},
    CommandSpec{"pdf_inspect", kPaths, kTask},
    CommandSpec{"pdf_pick", kWhat, kTask},
    CommandSpec{"pdf_show", kShow, kTask},
    CommandSpec{"pdf_undo", kPath, kTask},
    CommandSpec{"pick_folder", kNone, kTask},
    CommandSpec{"preview_destination", kDestination, kTask},
    CommandSpec{"reclassify_item", kReclassify, kTask},
    CommandSpec{"reveal_document", kSignedId, kTask},
    CommandSpec{"save_settings", kSave, kTask},
    CommandSpec{"set_autostart", kEnabled, kTask},
    CommandSpec{"set_model", kTextId, kTask},
    CommandSpec{"test_destination", kTemplate, kTask},
    CommandSpec{"undo_last", kOperation, kTask},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

// The pointer refers to a static table entry, so it stays valid for the whole run and a spawned
// task may keep it. For example, "chat_open" (9 characters) passes over "chat_open_hit" (13) on
// length alone. An unknown or empty name gives null.
const CommandSpec* find_command(std::string_view name) {
    for (const auto& spec : kCommands) {
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    }
    return nullptr;
}

std::span<const std::string_view> category_keys() { return kCategories; }
std::span<const std::string_view> card_kinds() { return kCardKinds; }
std::span<const std::string_view> input_kinds() { return kInputKinds; }

}  // namespace brivo::core
