/*
 * Carries out menu choices and assembles the pet's context menu. show_pet_menu collects the
 * current facts, pops the menu up and gives it a callback that leads back to on_menu_event, which
 * turns the id into an item and passes it to run_item. Tasks started with spawn capture their own
 * shared pointer to the pet, so it stays alive until they end.
 */
#include "commands/menu/menu_events.h"

#include "common/log.h"
#include "common/runtime.h"
#include "core/app_state.h"
#include "focus/focus.h"
#include "menu/menu_items.h"
#include "menu/menu_layout.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_readers.h"
#include "pet_state/pet_services.h"
#include "shell/app_windows.h"
#include "shell/native_menus.h"
#include "tidy/drop_flow.h"
#include "tidy/undo.h"
#include "tidy/undo_item.h"

namespace brivo::commands {
namespace {

void open_tool(const std::shared_ptr<const pet::PetApp>& pet, shell::ToolWindow window) {
    spawn([pet, window] {
        if (!shell::open_tool_window(window)) pet::tell_window_not_opened(*pet);
    });
}

void run_item(const MenuEnv& env, menu::MenuItemId item) {
    const std::shared_ptr<const pet::PetApp> pet = env.pet;
    switch (item) {
        case menu::MenuItemId::StopReading:
            // Runs directly on the calling thread; without an application state nothing happens,
            // and the result is dropped.
            if (auto state = core::app_state()) (void)tidy::stop_reading(*pet, *state);
            return;
        case menu::MenuItemId::Chat: pet::open_chat_async(*pet); return;
        case menu::MenuItemId::Undo: spawn([pet] { tidy::menu_undo(pet); }); return;
        case menu::MenuItemId::Reminders: open_tool(pet, shell::ToolWindow::Reminders); return;
        case menu::MenuItemId::Notes: open_tool(pet, shell::ToolWindow::Notes); return;
        case menu::MenuItemId::PdfTools: open_tool(pet, shell::ToolWindow::PdfTools); return;
        case menu::MenuItemId::Settings: open_tool(pet, shell::ToolWindow::Settings); return;
        case menu::MenuItemId::Focus: spawn([pet] { focus::toggle_focus(*pet); }); return;
        case menu::MenuItemId::Dnd:
            spawn([pet] {
                // The current value is read inside the task, so the toggle starts from the state
                // at that moment; the menu item is refreshed after the change so that it can show
                // the new value.
                pet::set_dnd(*pet, !pet::is_dnd(*pet));
                pet::refresh_dnd_item(*pet);
            });
            return;
        case menu::MenuItemId::Hide: spawn([pet] { pet::toggle_pet_window(*pet); }); return;
    }
}

}  // namespace

void on_menu_event(const MenuEnv& env, std::string_view id) {
    if (const std::optional<menu::MenuItemId> item = menu::parse_menu_id(id)) {
        log_info(menu::kLogTarget, "menu: {}", menu::menu_item_variant(*item));
        run_item(env, *item);
    } else if (id == menu::kQuitItemId) {
        // quit may be an empty std::function, and calling one would throw.
        if (env.quit) env.quit();
    } else {
        log_warn(menu::kLogTarget, "voce di menu sconosciuta: {}", id);
    }
}

void show_pet_menu(const MenuEnv& env) {
    const pet::PetApp& pet = *env.pet;
    const tidy::UndoItem undo = tidy::undo_item_text();
    const menu::PetMenuFacts facts{
        .undo_text = undo.text,
        .undo_enabled = undo.enabled,
        .focus_label = focus::focus_item_label(pet),
        .dnd = pet::is_dnd(pet),
        .busy = pet::is_busy(pet),
        .with_quit = !shell::tray_icon_shown(),
    };
    // The menu pops up over the pet's window, so without that window none is shown.
    if (!pet.shell->window_exists(pet::kPetWindow)) return;
    // The callback copies env, because a choice may arrive after this function's references are
    // gone.
    auto shown = shell::popup_menu(pet::kPetWindow, menu::pet_menu_entries(facts),
                                   [env](const std::string& id) { on_menu_event(env, id); });
    if (!shown) log_warn(menu::kLogTarget, "menu della ketta: {}", shown.error().text());
}

}  // namespace brivo::commands
