// Window moves and resizes asked from any thread.
//
// On the main thread they apply at once. From another thread they are not waited
// for: the newest wanted size and position of each window wait in one record, and
// one main-loop callback applies both, the size first, then the position, so a
// resize and the move after it reach the window manager in the same loop turn. A
// request that arrives before the callback ran replaces the older one (the newest
// wins, an old position is never replayed late).
#pragma once

#include "shell/shell.h"

#include <gtk/gtk.h>

#include <optional>
#include <string_view>
#include <utility>

namespace brivo::shell::detail {

struct GeometryChange {
    std::optional<std::pair<int, int>> size;      // width, height in points
    std::optional<std::pair<int, int>> position;  // x, y in points
};

// Fixes a window's size: minimum and maximum size hints at (width, height) points.
// GTK's own "not resizable" would pin a window to its content's natural size, and
// a page that lays out wider than the window (the pet's stage, cut at a screen
// edge) would keep it from narrowing; a window resizable in GTK's eyes whose
// hints allow one size only is fixed all the same for the window manager.
void pin_window_size(GtkWindow* window, int width, int height);

// WindowNotFound when no window has the label.
ShellResult<void> change_geometry(std::string_view label, GeometryChange change);

}  // namespace brivo::shell::detail
