// What the pet asks of the application shell: windows by label (exists, visible,
// outer position, size and scale, move, resize, show, hide, close, let the mouse
// through, build, build a declared one again) and events to the pages. The program's shell is linux/linux_pet_shell.h;
// fake/fake_pet_shell.h records every call and can refuse any of them.
//
// Positions and sizes are read in the display's device pixels, as the window
// system has them; moves and resizes are given in points (device pixels divided
// by the scale). The pet code converts both to its own pixel unit, two per point.
#pragma once

#include "shell/shell.h"

#include <expected>
#include <string>
#include <string_view>

namespace brivo::pet {

template <typename T>
using ShellAnswer = std::expected<T, std::string>;  // the error is the shell's text

struct DevicePoint {
    double x = 0;
    double y = 0;
    bool operator==(const DevicePoint&) const = default;
};

struct DeviceSize {
    double width = 0;
    double height = 0;
    bool operator==(const DeviceSize&) const = default;
};

// A refused window build: the shell's text, and whether the label was still in use.
struct BuildRefusal {
    std::string text;
    bool label_in_use = false;
};

class PetShell {
public:
    virtual ~PetShell() = default;

    virtual bool window_exists(std::string_view label) = 0;
    virtual ShellAnswer<bool> window_visible(std::string_view label) = 0;
    virtual ShellAnswer<DevicePoint> outer_position(std::string_view label) = 0;
    // The position the window system reports now, never a move still on its way
    // (a window manager may have put the window elsewhere than asked).
    virtual ShellAnswer<DevicePoint> reported_position(std::string_view label) { return outer_position(label); }
    virtual ShellAnswer<DeviceSize> outer_size(std::string_view label) = 0;
    virtual ShellAnswer<double> scale_factor(std::string_view label) = 0;

    virtual ShellAnswer<void> show(std::string_view label) = 0;
    virtual ShellAnswer<void> hide(std::string_view label) = 0;
    virtual ShellAnswer<void> close(std::string_view label) = 0;
    virtual ShellAnswer<void> move(std::string_view label, double x_points, double y_points) = 0;
    virtual ShellAnswer<void> resize(std::string_view label, double width_points, double height_points) = 0;
    // A resize and the move that keeps the window's bottom edge still, handed to the
    // window manager together so the window never shows one without the other.
    virtual ShellAnswer<void> resize_and_move(std::string_view label, double width_points, double height_points,
                                              double x_points, double y_points) {
        if (auto resized = resize(label, width_points, height_points); !resized) return resized;
        return move(label, x_points, y_points);
    }
    virtual ShellAnswer<void> set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    virtual ShellAnswer<void> focus(std::string_view label) = 0;
    // One attempt at building a window (see pet_state/window_builds.h for the retry).
    virtual std::expected<void, BuildRefusal> build_window(const shell::WindowBuild& build) = 0;
    // Builds a window declared at start (the bubble) again, hidden, loading its page,
    // when it is gone; nothing when it exists.
    virtual ShellAnswer<void> restore_declared_window(std::string_view label) = 0;

    // Broadcasts an event to every page that listens; the payload is JSON text.
    virtual ShellAnswer<void> emit(std::string_view event, std::string payload_json) = 0;
    // Whether the window's page listens for `event` yet: one sent before is lost.
    virtual bool page_listens(std::string_view label, std::string_view event) = 0;
};

// Window labels the pet code uses.
inline constexpr std::string_view kPetWindow = "kessa";
inline constexpr std::string_view kBubbleWindow = "bubble";
inline constexpr std::string_view kChatWindow = "chat";
inline constexpr std::string_view kAskWindow = "ask";
inline constexpr std::string_view kPreviewWindow = "preview";

}  // namespace brivo::pet
