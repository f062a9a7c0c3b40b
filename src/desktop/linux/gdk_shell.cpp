/*
 * Keeps GDK's scale in a shared cell that can be read from other threads. The first value is read
 * while the handle is made; after that, each call to the handle returns the cached number and,
 * unless a refresh is already pending, queues one for the main thread. A change of scale therefore
 * shows up in a later call.
 */
#include "desktop/linux/gdk_shell.h"

#include "common/runtime.h"

#include <gdk/gdk.h>

#include <atomic>
#include <memory>

namespace brivo::desktop {
namespace {

// GDK's scale of the primary monitor (the same for every monitor on X11); 0 when
// GDK has no display.
int read_gdk_scale() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 0;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

// Shared by the handle and the queued task, so it outlives whichever goes first. A scale of 0
// means no display.
struct ScaleCell {
    std::atomic<int> scale{0};
    std::atomic<bool> refresh_queued{false};
};

}  // namespace

ShellHandle gdk_shell_handle() {
    auto cell = std::make_shared<ScaleCell>();
    cell->scale.store(read_gdk_scale());
    return ShellHandle{[cell]() -> std::expected<double, std::string> {
        // The exchange lets one caller queue the task; others find true and add nothing until it
        // has run.
        if (!cell->refresh_queued.exchange(true)) {
            on_main([cell] {
                cell->scale.store(read_gdk_scale());
                cell->refresh_queued.store(false);
            });
        }
        const int scale = cell->scale.load();
        if (scale <= 0) return std::unexpected(std::string("nessun display GDK"));
        return static_cast<double>(scale);
    }};
}

}  // namespace brivo::desktop
