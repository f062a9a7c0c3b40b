// A tray menu in memory for tests: the twelve entries of the program's tray (or
// any list a test gives), the kept stop-reading item, and refusals a test scripts
// per item id.
#pragma once

#include "menu/tray_menu.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace brivo::menu {

class FakeTrayMenu final : public TrayMenu {
public:
    // The tray's entries as set-up builds them, in the language in force now, with
    // the given focus label and do-not-disturb mark.
    static std::vector<MenuEntry> program_entries(const std::string& focus_label, bool dnd);
    static MenuEntry stop_reading_entry();

    FakeTrayMenu();
    FakeTrayMenu(std::vector<MenuEntry> entries, std::optional<MenuEntry> kept);

    std::vector<MenuEntry> entries() override;
    std::optional<MenuEntry> kept_item() override;
    std::expected<void, std::string> set_label(std::string_view id, const std::string& label) override;
    std::expected<void, std::string> set_enabled(std::string_view id, bool enabled) override;
    std::expected<void, std::string> set_checked(std::string_view id, bool checked) override;
    std::expected<void, std::string> insert_kept_item_at_top() override;
    std::expected<void, std::string> remove_kept_item() override;

    // Every later change of the item `id` fails with "refused".
    void refuse(std::string id);
    // The ids whose label was set, in order.
    std::vector<std::string> labelled() const;

private:
    MenuEntry* find(std::string_view id);
    std::expected<void, std::string> change(std::string_view id, bool is_label);

    mutable std::mutex mutex_;
    std::vector<MenuEntry> entries_;
    std::optional<MenuEntry> kept_;  // the stop-reading item; kept here while not shown
    bool kept_shown_ = false;
    std::set<std::string, std::less<>> refused_;
    std::vector<std::string> labelled_;
};

}  // namespace brivo::menu
