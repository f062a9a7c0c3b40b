// The items of the tray menu and of the pet's context menu: their ids, the names
// the log shows, and their labels in the interface language. Labels are plain
// text: no markup, no mnemonics.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivo::menu {

inline constexpr const char* kLogTarget = "brivo_lib::menu";

enum class MenuItemId { StopReading, Chat, Undo, Reminders, Notes, PdfTools, Settings, Focus, Dnd, Hide };

// The tray's quit item; not a MenuItemId.
inline constexpr std::string_view kQuitItemId = "quit";

// Exact, case-sensitive: "kessa-chat" is Chat, "Quit" and "quit" are none.
std::optional<MenuItemId> parse_menu_id(std::string_view id);
std::string_view menu_item_id(MenuItemId item);       // "kessa-chat"
std::string_view menu_item_variant(MenuItemId item);  // "Chat", as the log shows it

std::string menu_item_label(MenuItemId item);  // "Chatta" / "Chat"
std::string quit_item_label();                 // "Esci" / "Quit"
// The tray's hide item: "Mostra/Nascondi ketta" / "Show/Hide kessa".
std::string tray_hide_label();
// The label an item of the tray gets: the hide item its tray text, undo and focus
// an empty text (they receive theirs from their refreshes), every other its label.
std::string tray_item_label(MenuItemId item);
// The label a language switch gives the tray item `id`: none for the undo and the
// focus items (refreshed on their own) and for ids nobody knows.
std::optional<std::string> tray_relabel_text(std::string_view id);

}  // namespace brivo::menu
