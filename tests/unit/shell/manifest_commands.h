// The 56 page commands the program declares, typed by hand from its permission
// manifest: the access table and the router are both checked against this list.
#pragma once

#include <string>
#include <vector>

namespace brivo::testing {

inline const std::vector<std::string> kManifestCommands{
    "add_note", "add_reminder", "answer_ask", "bubble_hold", "cancel_batch", "chat_attach", "chat_cancel",
    "chat_close", "chat_detach", "chat_open", "chat_open_hit", "chat_resize", "chat_reveal_hit", "chat_send",
    "chat_undo_hit", "clear_history", "confirm_batch", "delete_model", "delete_note", "delete_reminder",
    "drop_files", "export_reminders_ics", "finish_welcome", "kessa_input", "get_kessa_state", "get_hardware",
    "get_history_state", "get_pending_ask", "get_pending_batch", "get_settings", "get_ui_language", "list_amounts", "list_notes",
    "list_operations", "list_reminders", "load_skin", "open_document", "open_licenses", "open_project_page",
    "open_welcome", "pdf_can_pick", "pdf_combine", "pdf_extract", "pdf_inspect", "pdf_pick", "pdf_show",
    "pdf_undo", "pick_folder", "preview_destination", "reclassify_item", "reveal_document", "save_settings",
    "set_autostart", "set_model", "test_destination", "undo_last"};

}  // namespace brivo::testing
