// The program's tray: an indicator with the id "brivo" and the title "Brivo",
// its icon resources/icons/brivo-tray.png, and the menu of menu_layout.h, built
// through the shell (shell/native_menus.h).
#pragma once

#include "menu/tray_menu.h"
#include "pet_state/pet_app.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace brivo::menu {

// The icon: "icons/brivo-tray.png" in the resources folder.
std::filesystem::path tray_icon_path(const std::filesystem::path& resources);

// Builds the tray on the main thread; the error is the shell's reason.
std::expected<std::shared_ptr<TrayMenu>, std::string> build_program_tray(const pet::PetApp& app,
                                                                         const std::filesystem::path& resources,
                                                                         shell::MenuActivation on_activate);

}  // namespace brivo::menu
