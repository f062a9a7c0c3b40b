/*
 * Holds a whole tray menu in memory behind one mutex. The kept item stays in its own field, and a
 * flag decides whether entries() copies it to the front of the list or kept_item() hands it out.
 * The setters take the lock, let change() accept or turn down the id, and then write to the entry
 * that find() points at. Ids given to refuse() make later changes fail before an entry is written.
 */
#include "menu/fake/fake_tray_menu.h"

#include "menu/menu_items.h"

#include <algorithm>

namespace brivo::menu {
namespace {

MenuEntry item(MenuItemId id, std::string label, bool enabled = true) {
    return MenuEntry{std::string(menu_item_id(id)), std::move(label), enabled, std::nullopt, false};
}

MenuEntry separator() { return MenuEntry{"", "", true, std::nullopt, true}; }

}  // namespace

std::vector<MenuEntry> FakeTrayMenu::program_entries(const std::string& focus_label, bool dnd) {
    // Giving checked a value, even false, is what makes this a check item: set_checked turns down
    // an entry whose checked is empty.
    MenuEntry dnd_item = item(MenuItemId::Dnd, menu_item_label(MenuItemId::Dnd));
    dnd_item.checked = dnd;
    // Undo takes menu_item_label because tray_item_label gives it an empty text.
    return {
        item(MenuItemId::Chat, menu_item_label(MenuItemId::Chat)),
        item(MenuItemId::Undo, menu_item_label(MenuItemId::Undo), false),
        item(MenuItemId::Reminders, menu_item_label(MenuItemId::Reminders)),
        item(MenuItemId::Notes, menu_item_label(MenuItemId::Notes)),
        item(MenuItemId::PdfTools, tray_item_label(MenuItemId::PdfTools)),
        item(MenuItemId::Settings, tray_item_label(MenuItemId::Settings)),
        item(MenuItemId::Focus, focus_label),
        separator(),
        dnd_item,
        item(MenuItemId::Hide, tray_item_label(MenuItemId::Hide)),
        separator(),
        MenuEntry{std::string(kQuitItemId), quit_item_label(), true, std::nullopt, false},
    };
}

MenuEntry FakeTrayMenu::stop_reading_entry() {
    return item(MenuItemId::StopReading, tray_item_label(MenuItemId::StopReading));
}

FakeTrayMenu::FakeTrayMenu() : FakeTrayMenu(program_entries("Focus 25 min", false), stop_reading_entry()) {}

FakeTrayMenu::FakeTrayMenu(std::vector<MenuEntry> entries, std::optional<MenuEntry> kept)
    : entries_(std::move(entries)), kept_(std::move(kept)) {}

std::vector<MenuEntry> FakeTrayMenu::entries() {
    std::lock_guard lock(mutex_);
    std::vector<MenuEntry> shown = entries_;
    // The item goes into the copy, so entries_ itself does not grow: with twelve entries and the
    // flag set, the caller gets thirteen, the kept one at index 0.
    if (kept_ && kept_shown_) shown.insert(shown.begin(), *kept_);
    return shown;
}

std::optional<MenuEntry> FakeTrayMenu::kept_item() {
    std::lock_guard lock(mutex_);
    if (!kept_ || kept_shown_) return std::nullopt;
    return kept_;
}

// The caller must hold mutex_ for as long as it uses the pointer. The kept item is looked at
// first, shown or not, so it can be changed while out of the menu. Separators are skipped because
// their empty id would match an empty search.
MenuEntry* FakeTrayMenu::find(std::string_view id) {
    if (kept_ && kept_->id == id) return &*kept_;
    auto found = std::ranges::find_if(entries_, [id](const MenuEntry& e) { return !e.separator && e.id == id; });
    return found == entries_.end() ? nullptr : &*found;
}

// Runs under the caller's lock and must not take it again, as std::mutex is not recursive. The
// refusal is tested before the lookup, so a refused id that is not in the menu answers "refused"
// and not "no item".
std::expected<void, std::string> FakeTrayMenu::change(std::string_view id, bool is_label) {
    if (refused_.contains(id)) return std::unexpected(std::string("refused"));
    if (!find(id)) return std::unexpected("no item " + std::string(id));
    if (is_label) labelled_.emplace_back(id);
    return {};
}

std::expected<void, std::string> FakeTrayMenu::set_label(std::string_view id, const std::string& label) {
    std::lock_guard lock(mutex_);
    auto allowed = change(id, true);
    if (allowed) find(id)->label = label;
    return allowed;
}

std::expected<void, std::string> FakeTrayMenu::set_enabled(std::string_view id, bool enabled) {
    std::lock_guard lock(mutex_);
    auto allowed = change(id, false);
    if (allowed) find(id)->enabled = enabled;
    return allowed;
}

std::expected<void, std::string> FakeTrayMenu::set_checked(std::string_view id, bool checked) {
    std::lock_guard lock(mutex_);
    auto allowed = change(id, false);
    if (!allowed) return allowed;
    MenuEntry* entry = find(id);
    if (!entry->checked) return std::unexpected("not a check item: " + std::string(id));
    entry->checked = checked;
    return {};
}

std::expected<void, std::string> FakeTrayMenu::insert_kept_item_at_top() {
    std::lock_guard lock(mutex_);
    if (!kept_) return std::unexpected(std::string("no kept item"));
    if (refused_.contains(kept_->id)) return std::unexpected(std::string("refused"));
    // This is a flag and not an insertion, so a second call succeeds and adds no second copy.
    kept_shown_ = true;
    return {};
}

std::expected<void, std::string> FakeTrayMenu::remove_kept_item() {
    std::lock_guard lock(mutex_);
    if (!kept_) return std::unexpected(std::string("no kept item"));
    if (refused_.contains(kept_->id)) return std::unexpected(std::string("refused"));
    kept_shown_ = false;
    return {};
}

void FakeTrayMenu::refuse(std::string id) {
    std::lock_guard lock(mutex_);
    refused_.insert(std::move(id));
}

std::vector<std::string> FakeTrayMenu::labelled() const {
    std::lock_guard lock(mutex_);
    return labelled_;
}

}  // namespace brivo::menu
