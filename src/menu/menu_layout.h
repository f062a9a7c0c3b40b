// What the two menus hold, top to bottom, in the interface language now.
#pragma once

#include "menu/tray_menu.h"

#include <string>
#include <vector>

namespace brivo::menu {

// The tray: chat, undo (its plain label, disabled until its first refresh),
// reminders, notes, PDF tools, settings, focus, a separator, do not disturb,
// show/hide, a separator, quit.
std::vector<MenuEntry> tray_menu_entries(const std::string& focus_label, bool dnd);
// The tray's stop-reading item, kept out of the menu until a reading starts.
MenuEntry stop_reading_entry();

struct PetMenuFacts {
    std::string undo_text;
    bool undo_enabled = false;
    std::string focus_label;
    bool dnd = false;
    bool busy = false;       // the pet reads: "Interrompi la lettura" comes first
    bool with_quit = false;  // no host shows the tray icon: quitting stays reachable here
};
// The pet's context menu: the tray's items with the hide item's short label and no
// quit, unless `with_quit`.
std::vector<MenuEntry> pet_menu_entries(const PetMenuFacts& facts);

}  // namespace brivo::menu
