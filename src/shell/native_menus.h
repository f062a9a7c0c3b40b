// Native menus: the tray icon with its menu (an application indicator exported
// over D-Bus to the desktop's status-notifier host, or an XEmbed icon where there
// is none), and a context menu popped up over a window at the pointer.
//
// Items are plain text (no markup, no mnemonics). Setting a label, an enabled
// state or a check mark from code never runs the item's action: only a click (or
// a host's click event) reaches `on_activate`, on the main thread.
//
// Any thread may call these; the work runs on the main thread.
#pragma once

#include "shell/shell.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::shell {

struct MenuEntry {
    std::string id;  // empty for a separator
    std::string label;
    bool enabled = true;
    std::optional<bool> checked;  // check items only
    bool separator = false;
    bool operator==(const MenuEntry&) const = default;
};

using MenuActivation = std::function<void(const std::string& id)>;

struct TrayBuild {
    std::string id;                // the indicator's id
    std::string title;             // what hosts show for it
    std::filesystem::path icon;    // a 36 × 36 PNG, given to the host by its whole path
    std::vector<MenuEntry> entries;
    MenuEntry kept;                // built with the others, kept out of the menu until inserted
    MenuActivation on_activate;
};

// Builds the tray once; the error says why (an icon that is not a 36 × 36 PNG).
ShellResult<void> build_tray(const TrayBuild& build);
bool tray_built();
std::vector<MenuEntry> tray_entries();
// The kept item while it is out of the menu.
std::optional<MenuEntry> tray_kept_item();
ShellResult<void> set_tray_item_label(std::string_view id, const std::string& label);
ShellResult<void> set_tray_item_enabled(std::string_view id, bool enabled);
ShellResult<void> set_tray_item_checked(std::string_view id, bool checked);
ShellResult<void> insert_tray_kept_item_at_top();
ShellResult<void> remove_tray_kept_item();
// Some host shows the icon: the indicator is connected to a status-notifier
// watcher, or an XEmbed system tray owns the screen's tray selection.
bool tray_icon_shown();

// Builds a context menu and pops it up over the window `label` at the pointer,
// grabbing input like a click would: a click elsewhere or Escape closes it.
// The menu goes once closed; a new popup replaces one still open.
ShellResult<void> popup_menu(std::string_view label, const std::vector<MenuEntry>& entries,
                             MenuActivation on_activate);
// The open context menu's entries (empty when none is open).
std::vector<MenuEntry> open_popup_entries();

// A click on an item, as the user or a host makes one ("tray" or "popup").
ShellResult<void> activate_menu_item(std::string_view menu, std::string_view id);

}  // namespace brivo::shell
