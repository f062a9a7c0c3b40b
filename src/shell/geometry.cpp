/*
 * Changes the size and place of windows from any thread. On the main thread a change is applied at
 * once; from another thread it is merged into one waiting entry per window label, which a queued
 * flush later applies on the main thread. The waiting entries are shared under a mutex, and that
 * mutex is released before GTK is called. For size and position separately, the newest value wins.
 */
#include "shell/internal/geometry.h"

#include "common/runtime.h"
#include "shell/internal/shell_state.h"

#include <map>
#include <mutex>
#include <string>

namespace brivo::shell::detail {
namespace {

struct Waiting {
    GeometryChange change;
    bool flush_queued = false;
};

// The transparent comparator lets a string_view label be looked up without building a string.
struct WaitingChanges {
    std::mutex mutex;
    std::map<std::string, Waiting, std::less<>> windows;
};

WaitingChanges& waiting() {
    static WaitingChanges changes;
    return changes;
}

// Size and position are independent: a part that is not set leaves that side of the window as it
// is.
void apply(ShellWindow& w, const GeometryChange& change) {
    if (change.size) {
        const auto [width, height] = *change.size;
        // A fixed-size window takes its size from its content, and GTK keeps its
        // default size as a floor: both must follow, or the window cannot shrink.
        if (w.fixed_size) {
            gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
            gtk_window_set_default_size(w.window, width, height);
            pin_window_size(w.window, width, height);
        }
        gtk_window_resize(w.window, width, height);
    }
    if (change.position) gtk_window_move(w.window, change.position->first, change.position->second);
}

// Main thread: applies what waits for `label`.
void flush(const std::string& label) {
    GeometryChange change;
    {
        auto& all = waiting();
        std::lock_guard lock(all.mutex);
        const auto it = all.windows.find(label);
        if (it == all.windows.end()) return;
        change = it->second.change;
        // Erasing the entry also drops its flush_queued mark, so a change that comes after this
        // queues a flush of its own.
        all.windows.erase(it);
    }
    // The window may have closed since the change was queued; the change is then dropped.
    if (ShellWindow* window = find_window(label)) apply(*window, change);
}

}  // namespace

// Equal minimum and maximum hints hold the window at one size even though it is marked resizable.
void pin_window_size(GtkWindow* window, int width, int height) {
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = width;
    geometry.min_height = geometry.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_resizable(window, TRUE);
}

ShellResult<void> change_geometry(std::string_view label, GeometryChange change) {
    if (on_main_thread()) {
        ShellWindow* window = find_window(label);
        if (window == nullptr) return std::unexpected(ShellError{ShellErrorCode::WindowNotFound, std::string(label)});
        {
            // What waits is older than this change.
            auto& all = waiting();
            std::lock_guard lock(all.mutex);
            if (const auto it = all.windows.find(label); it != all.windows.end()) {
                // Only the parts set now are cleared. With 300x200 and a position waiting, a new
                // position leaves the 300x200 for the flush.
                if (change.size) it->second.change.size.reset();
                if (change.position) it->second.change.position.reset();
            }
        }
        apply(*window, change);
        return {};
    }
    // Success from here on means the change was accepted, not yet applied.
    if (!label_open(label)) return std::unexpected(ShellError{ShellErrorCode::WindowNotFound, std::string(label)});
    bool queue_flush = false;
    {
        auto& all = waiting();
        std::lock_guard lock(all.mutex);
        Waiting& entry = all.windows[std::string(label)];
        if (change.size) entry.change.size = change.size;
        if (change.position) entry.change.position = change.position;
        // Only the first change since the last flush queues one: sizes 300x200 then 320x240 sent
        // before it runs give one flush, with 320x240.
        queue_flush = !std::exchange(entry.flush_queued, true);
    }
    if (queue_flush) on_main([label = std::string(label)] { flush(label); });
    return {};
}

}  // namespace brivo::shell::detail
