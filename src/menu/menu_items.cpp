/*
 * Keeps ids, log names and two-language labels in one table and answers lookups in both
 * directions: from an enumerator by array index, from an id by linear search. The label functions
 * ask for their text on each call instead of storing it. The tray functions build on these and
 * make exceptions for the hide, undo, focus and quit items.
 */
#include "menu/menu_items.h"

#include "common/text.h"

#include <array>

namespace brivo::menu {
namespace {

struct ItemRow {
    MenuItemId item;
    std::string_view variant;
    std::string_view id;
    TextPair label;
};

// Rows must stand in the order of the MenuItemId enumerators, because row() uses the enumerator's
// value as the index: Focus is 7 and reads kItems[7]. A row out of place would give another item's
// id and label.
constexpr std::array<ItemRow, 10> kItems{{
    {MenuItemId::StopReading, "StopReading", "kessa-stop-reading", {"Interrompi la lettura", "Stop reading"}},
    {MenuItemId::Chat, "Chat", "kessa-chat", {"Chatta", "Chat"}},
    {MenuItemId::Undo, "Undo", "kessa-undo", {"Annulla ultimo riordino", "Undo last tidy-up"}},
    {MenuItemId::Reminders, "Reminders", "kessa-reminders", {"Scadenze", "Reminders"}},
    {MenuItemId::Notes, "Notes", "kessa-notes", {"Note", "Notes"}},
    {MenuItemId::PdfTools, "PdfTools", "kessa-pdf", {"Strumenti PDF…", "PDF tools…"}},
    {MenuItemId::Settings, "Settings", "kessa-settings", {"Impostazioni…", "Settings…"}},
    {MenuItemId::Focus, "Focus", "kessa-focus", {"Concentrazione", "Focus"}},
    {MenuItemId::Dnd, "Dnd", "kessa-dnd", {"Non disturbare", "Do not disturb"}},
    {MenuItemId::Hide, "Hide", "kessa-hide", {"Nascondi", "Hide"}},
}};

constexpr TextPair kQuit{"Esci", "Quit"};
constexpr TextPair kTrayHide{"Mostra/Nascondi ketta", "Show/Hide kessa"};

const ItemRow& row(MenuItemId item) { return kItems[static_cast<std::size_t>(item)]; }

}  // namespace

std::optional<MenuItemId> parse_menu_id(std::string_view id) {
    for (const auto& item : kItems) {
        if (item.id == id) return item.item;
    }
    return std::nullopt;
}

std::string_view menu_item_id(MenuItemId item) { return row(item).id; }
std::string_view menu_item_variant(MenuItemId item) { return row(item).variant; }
std::string menu_item_label(MenuItemId item) { return row(item).label.str(); }
std::string quit_item_label() { return kQuit.str(); }
std::string tray_hide_label() { return kTrayHide.str(); }

std::string tray_item_label(MenuItemId item) {
    switch (item) {
        case MenuItemId::Hide: return tray_hide_label();
        case MenuItemId::Undo:
        case MenuItemId::Focus: return {};
        default: return menu_item_label(item);
    }
}

std::optional<std::string> tray_relabel_text(std::string_view id) {
    const std::optional<MenuItemId> item = parse_menu_id(id);
    if (!item) {
        // Quit has no row in the table, so parse_menu_id finds nothing for it and it is matched
        // here.
        if (id == kQuitItemId) return quit_item_label();
        return std::nullopt;
    }
    // Without this test tray_item_label would return an empty text, and a language switch would
    // blank both items.
    if (*item == MenuItemId::Undo || *item == MenuItemId::Focus) return std::nullopt;
    return tray_item_label(*item);
}

}  // namespace brivo::menu
