// X11 requests the desktop platform and shell tests make themselves (kept apart:
// Xlib's macros clash with GoogleTest's).
#pragma once

#include <cstdint>
#include <string>

namespace brivo::e2e {

// Sends the window manager the EWMH request that adds or removes full screen.
bool request_fullscreen(std::uint64_t window, bool on);

// Tells a window's program on `display` (":N") that the window is at (x, y) with that
// size, as a window manager does after a move (a synthetic ConfigureNotify); GDK
// takes it for the window's place.
bool tell_window_place(const std::string& display, std::uint64_t window, int x, int y, int width, int height);

// A window of this very process (as the pet's and the bubble's are), mapped on
// top, with this process's id in _NET_WM_PID; removed when the value goes.
class OwnWindow {
public:
    OwnWindow();
    ~OwnWindow();
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    std::uint64_t id() const { return id_; }
    // True once the window is mapped on the screen (the window manager took it).
    bool viewable() const;

private:
    void* display_ = nullptr;
    std::uint64_t id_ = 0;
};

}  // namespace brivo::e2e
