/*
 * Connects the TrayMenu interface to the tray functions of the shell. build_program_tray gathers
 * the entries, the icon and the activation callback, has the shell build the tray, and on success
 * returns an adapter whose methods pass straight through to the shell. Shell errors leave here as
 * plain text.
 */
#include "menu/shell_tray.h"

#include "focus/focus.h"
#include "menu/menu_layout.h"
#include "pet_state/pet_readers.h"

namespace brivo::menu {
namespace {

// Reduces the shell's error to its text, the form the TrayMenu methods return.
std::expected<void, std::string> answer(const shell::ShellResult<void>& done) {
    if (!done) return std::unexpected(done.error().text());
    return {};
}

// Has no fields: the menu's state is on the shell's side, so two instances would act on the same
// tray.
class ShellTrayMenu final : public TrayMenu {
public:
    std::vector<MenuEntry> entries() override { return shell::tray_entries(); }
    std::optional<MenuEntry> kept_item() override { return shell::tray_kept_item(); }
    std::expected<void, std::string> set_label(std::string_view id, const std::string& label) override {
        return answer(shell::set_tray_item_label(id, label));
    }
    std::expected<void, std::string> set_enabled(std::string_view id, bool enabled) override {
        return answer(shell::set_tray_item_enabled(id, enabled));
    }
    std::expected<void, std::string> set_checked(std::string_view id, bool checked) override {
        return answer(shell::set_tray_item_checked(id, checked));
    }
    std::expected<void, std::string> insert_kept_item_at_top() override {
        return answer(shell::insert_tray_kept_item_at_top());
    }
    std::expected<void, std::string> remove_kept_item() override { return answer(shell::remove_tray_kept_item()); }
};

}  // namespace

std::filesystem::path tray_icon_path(const std::filesystem::path& resources) {
    return resources / "icons" / "brivo-tray.png";
}

std::expected<std::shared_ptr<TrayMenu>, std::string> build_program_tray(const pet::PetApp& app,
                                                                         const std::filesystem::path& resources,
                                                                         shell::MenuActivation on_activate) {
    // The focus label and the do-not-disturb mark are read once here; later changes have to go
    // through the TrayMenu setters.
    shell::TrayBuild build{
        .id = "brivo",
        .title = "Brivo",
        .icon = tray_icon_path(resources),
        .entries = tray_menu_entries(focus::focus_item_label(app), pet::is_dnd(app)),
        .kept = stop_reading_entry(),
        .on_activate = std::move(on_activate),
    };
    // The adapter is made after the build has succeeded, so a failed build leaves the caller with
    // no menu to register.
    if (auto built = shell::build_tray(build); !built) return std::unexpected(built.error().text());
    return std::make_shared<ShellTrayMenu>();
}

}  // namespace brivo::menu
