/*
 * Builds both menus as plain lists of entries around one shared part, so the order from chat to
 * focus is set in a single place. The two menu functions add their own items before or after it.
 * The lists are fresh values: labels are read at the call, and a later language change does not
 * reach a list already returned.
 */
#include "menu/menu_layout.h"

#include "menu/menu_items.h"

namespace brivo::menu {
namespace {

MenuEntry item(MenuItemId id, std::string label, bool enabled = true) {
    return MenuEntry{std::string(menu_item_id(id)), std::move(label), enabled, std::nullopt, false};
}

// A check item is told apart by checked holding a value: false means unticked, while empty means a
// plain item with no mark.
MenuEntry check_item(MenuItemId id, bool checked) {
    MenuEntry entry = item(id, menu_item_label(id));
    entry.checked = checked;
    return entry;
}

MenuEntry separator() { return MenuEntry{"", "", true, std::nullopt, true}; }

MenuEntry quit_item() { return MenuEntry{std::string(kQuitItemId), quit_item_label(), true, std::nullopt, false}; }

// Chat to focus, the same in both menus but for the undo and focus texts.
std::vector<MenuEntry> common_entries(std::string undo_text, bool undo_enabled, std::string focus_label) {
    return {
        item(MenuItemId::Chat, menu_item_label(MenuItemId::Chat)),
        item(MenuItemId::Undo, std::move(undo_text), undo_enabled),
        item(MenuItemId::Reminders, menu_item_label(MenuItemId::Reminders)),
        item(MenuItemId::Notes, menu_item_label(MenuItemId::Notes)),
        item(MenuItemId::PdfTools, menu_item_label(MenuItemId::PdfTools)),
        item(MenuItemId::Settings, menu_item_label(MenuItemId::Settings)),
        item(MenuItemId::Focus, std::move(focus_label)),
        separator(),
    };
}

}  // namespace

std::vector<MenuEntry> tray_menu_entries(const std::string& focus_label, bool dnd) {
    std::vector<MenuEntry> entries = common_entries(menu_item_label(MenuItemId::Undo), false, focus_label);
    entries.push_back(check_item(MenuItemId::Dnd, dnd));
    entries.push_back(item(MenuItemId::Hide, tray_item_label(MenuItemId::Hide)));
    entries.push_back(separator());
    entries.push_back(quit_item());
    return entries;
}

MenuEntry stop_reading_entry() { return item(MenuItemId::StopReading, tray_item_label(MenuItemId::StopReading)); }

std::vector<MenuEntry> pet_menu_entries(const PetMenuFacts& facts) {
    std::vector<MenuEntry> entries;
    if (facts.busy) entries.push_back(item(MenuItemId::StopReading, menu_item_label(MenuItemId::StopReading)));
    // The range-for keeps the returned list alive for the whole loop, and the non-const reference
    // lets the entries be moved out of it.
    for (MenuEntry& entry : common_entries(facts.undo_text, facts.undo_enabled, facts.focus_label)) {
        entries.push_back(std::move(entry));
    }
    entries.push_back(check_item(MenuItemId::Dnd, facts.dnd));
    entries.push_back(item(MenuItemId::Hide, menu_item_label(MenuItemId::Hide)));
    // The separator comes together with quit, so a menu without quit does not end in one: an idle
    // pet gets 8 + 2 = 10 entries, a busy one with quit 1 + 8 + 2 + 2 = 13.
    if (facts.with_quit) {
        entries.push_back(separator());
        entries.push_back(quit_item());
    }
    return entries;
}

}  // namespace brivo::menu
