/*
 * Keeps one shared tray menu and applies the program's updates to it. Each update first takes its
 * own reference through tray_menu() and stops if that is null. Failures are logged here, except in
 * set_dnd_check, which hands the result back to its caller.
 */
#include "menu/tray_menu.h"

#include "common/log.h"
#include "focus/focus.h"
#include "menu/menu_items.h"

#include <mutex>

namespace brivo::menu {
namespace {

std::mutex registry_mutex;
std::shared_ptr<TrayMenu> registered;

bool in_menu(TrayMenu& menu, std::string_view id) {
    for (const MenuEntry& entry : menu.entries()) {
        if (entry.id == id) return true;
    }
    return false;
}

void relabel(TrayMenu& menu, const MenuEntry& entry) {
    if (entry.separator) return;
    const std::optional<std::string> label = tray_relabel_text(entry.id);
    if (!label) return;
    if (auto set = menu.set_label(entry.id, *label); !set) {
        log_warn(kLogTarget, "tray, voce {}: {}", entry.id, set.error());
    }
}

}  // namespace

void register_tray_menu(std::shared_ptr<TrayMenu> menu) {
    std::lock_guard lock(registry_mutex);
    registered = std::move(menu);
}

// Returns a copy of the pointer, so the menu stays alive for a caller even if another is
// registered meanwhile, and the registry lock is not held during the menu calls.
std::shared_ptr<TrayMenu> tray_menu() {
    std::lock_guard lock(registry_mutex);
    return registered;
}

void relabel_tray_items() {
    const std::shared_ptr<TrayMenu> menu = tray_menu();
    if (!menu) return;
    // The loop runs over a list returned by value, so setting labels does not disturb it.
    for (const MenuEntry& entry : menu->entries()) relabel(*menu, entry);
    if (auto kept = menu->kept_item()) relabel(*menu, *kept);
}

void refresh_tray_menu(const pet::PetApp& app) {
    const std::shared_ptr<TrayMenu> menu = tray_menu();
    if (!menu) return;
    if (auto set = menu->set_label(menu_item_id(MenuItemId::Focus), focus::focus_item_label(app)); !set) {
        log_warn(kLogTarget, "voce Concentrazione del tray: {}", set.error());
    }
}

// The answer has two levels: an empty optional means no tray, an error inside it means the menu
// turned the change down.
std::optional<std::expected<void, std::string>> set_dnd_check(bool on) {
    const std::shared_ptr<TrayMenu> menu = tray_menu();
    if (!menu) return std::nullopt;
    return menu->set_checked(menu_item_id(MenuItemId::Dnd), on);
}

void set_stop_reading_item(bool shown) {
    const std::shared_ptr<TrayMenu> menu = tray_menu();
    if (!menu) return;
    const bool present = in_menu(*menu, menu_item_id(MenuItemId::StopReading));
    // Starts as success, so when the menu is already as asked neither branch runs and nothing is
    // logged.
    std::expected<void, std::string> done;
    if (shown && !present) {
        done = menu->insert_kept_item_at_top();
    } else if (!shown && present) {
        done = menu->remove_kept_item();
    }
    if (!done) log_warn(kLogTarget, "voce Interrompi la lettura del tray: {}", done.error());
}

}  // namespace brivo::menu
