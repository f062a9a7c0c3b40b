// A stand-in status-notifier watcher on the test's session bus: it owns
// org.kde.StatusNotifierWatcher, so an application indicator registers its item
// with it as with a desktop's status area, and it reads the registered item back
// over the bus: its properties and its exported menu (com.canonical.dbusmenu),
// and sends the menu the events a host's click makes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brivo::e2e {

struct DbusMenuItem {
    int id = 0;
    std::string label;
    bool separator = false;
    bool enabled = true;
    std::optional<bool> checked;  // check items only
};

class StatusNotifierWatcher {
public:
    // Owns the name on the bus of DBUS_SESSION_BUS_ADDRESS; throws when it cannot.
    // The first `refused` registrations are answered with an error, as a host that
    // lost them.
    explicit StatusNotifierWatcher(int refused = 0);
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // Waits for an item to register; false when none did in time.
    bool wait_for_item(std::chrono::seconds limit);
    // A text property of the registered item ("Id", "Title"); none when unreadable.
    std::optional<std::string> item_property(const std::string& name);
    // The entries of the item's menu, top to bottom.
    std::vector<DbusMenuItem> menu_layout();
    // A host's click on the menu entry `id`.
    bool click(int id);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace brivo::e2e
