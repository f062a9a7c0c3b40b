// `TrayMenuState`: the tray's menu as the rest of the program changes it. Set-up
// registers it only when the tray icon was built; without it every update below
// does nothing. The stop-reading item is built with the menu and kept aside; it is
// in the menu, at the top, only while the pet reads.
//
// The program's menu is a GTK menu exported with the indicator (tray_icon.h);
// fake/fake_tray_menu.h records the same operations for tests. Every operation may
// be called from any thread: the GTK one hands itself to the main thread.
#pragma once

#include "pet_state/pet_app.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::menu {

struct MenuEntry {
    std::string id;  // empty for a separator
    std::string label;
    bool enabled = true;
    std::optional<bool> checked;  // check items only
    bool separator = false;
    bool operator==(const MenuEntry&) const = default;
};

class TrayMenu {
public:
    virtual ~TrayMenu() = default;
    // The entries of the menu, top to bottom.
    virtual std::vector<MenuEntry> entries() = 0;
    // The stop-reading item while it is kept aside (not in the menu); none while shown.
    virtual std::optional<MenuEntry> kept_item() = 0;
    // Setters act on the item with that id in the menu or kept aside. Setting a
    // check mark or a label never runs the item's action.
    virtual std::expected<void, std::string> set_label(std::string_view id, const std::string& label) = 0;
    virtual std::expected<void, std::string> set_enabled(std::string_view id, bool enabled) = 0;
    virtual std::expected<void, std::string> set_checked(std::string_view id, bool checked) = 0;
    // Puts the kept stop-reading item at the top of the menu / takes it out again.
    virtual std::expected<void, std::string> insert_kept_item_at_top() = 0;
    virtual std::expected<void, std::string> remove_kept_item() = 0;
};

// Registered once by set-up when the tray was built; null otherwise.
void register_tray_menu(std::shared_ptr<TrayMenu> menu);
std::shared_ptr<TrayMenu> tray_menu();

// A language switch: every plain and check item of the menu, then the kept
// stop-reading item, gets its label in the language in force now; the undo and
// focus items are left to their own refreshes, separators and unknown ids alone.
// A failed label is logged ("tray, voce {}: {}") and the next item goes on.
void relabel_tray_items();

// The focus item's text from the focus timer (no tray: nothing).
void refresh_tray_menu(const pet::PetApp& app);

// The do-not-disturb check mark; none without a tray. Never toggles the flag back.
std::optional<std::expected<void, std::string>> set_dnd_check(bool on);

// Shows the stop-reading item at the top while the pet reads, or takes it away;
// twice in a row changes nothing more, and without a tray nothing happens.
void set_stop_reading_item(bool shown);

}  // namespace brivo::menu
