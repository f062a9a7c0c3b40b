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

#include <optional>
#include <string_view>
#include <utility>

namespace brivo::shell::detail {

struct GeometryChange {
    std::optional<std::pair<int, int>> size;      // width, height in points
    std::optional<std::pair<int, int>> position;  // x, y in points
};

// WindowNotFound when no window has the label.
ShellResult<void> change_geometry(std::string_view label, GeometryChange change);

}  // namespace brivo::shell::detail
