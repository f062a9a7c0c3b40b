// DesktopPlatform: everything the program needs from the operating system, as one
// interface of 43 operations in a fixed order (the slot numbers below). The Linux
// implementation is linux/linux_platform.h; fake/fake_platform.h is a scripted one
// for tests.
//
// Every operation may be called from any thread and none ends the program or
// blocks without bound: a failure becomes the operation's neutral outcome (none,
// false, zero, an empty list) or, where the result says so, an error value. A
// failure that would repeat on every call is logged once per run.
//
// Geometry is in doubled points (records.h, coordinates.h).
#pragma once

#include "common/error.h"
#include "common/text.h"
#include "desktop/process_command.h"
#include "desktop/records.h"
#include "ocr/ocr.h"

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::desktop {

// What the platform keeps of the application shell (setup_app): how to read the
// screen scale, GDK's window scale (device pixels per logical pixel), or the
// shell's error. linux/gdk_shell.h makes the program's handle.
struct ShellHandle {
    std::function<std::expected<double, std::string>()> scale_factor;
};

// Operations 1, 3, 4, 5, 8, 23 and 24 follow from others; an implementation may
// still answer them itself.
class DesktopPlatform {
public:
    virtual ~DesktopPlatform() = default;

    // 0: keeps the first handle for the life of the process; screens are known from then on.
    virtual void setup_app(const ShellHandle& shell) const = 0;
    // 1: the work area of the monitor nearest to the point; none without monitors.
    virtual std::optional<Rect> nearest_screen(std::int32_t x, std::int32_t y) const;
    // 2: every monitor with frame and work area, in the system's order.
    virtual std::vector<Screen> list_screens() const = 0;
    // 3: the work areas of list_screens, same order.
    virtual std::vector<Rect> work_areas() const;
    // 4: the work area of the monitor whose frame starts at 0, 0, else of the first.
    virtual std::optional<Rect> primary_work_area() const;
    // 5: the rectangle of front_window.
    virtual std::optional<Rect> front_window_rect() const;
    // 6: true only when the front window covers its monitor.
    virtual bool front_window_is_fullscreen() const = 0;
    // 7: whole seconds since the user's last input; none when unreadable.
    virtual std::optional<std::uint64_t> user_idle_seconds() const = 0;
    // 8: the same, 0 when unreadable (an unreadable idle time counts as a present user).
    virtual std::uint64_t idle_seconds_or_zero() const;
    // 9: opens a web address with the default application.
    virtual IoResult<void> open_url(std::string_view url) const = 0;
    // 10: the user's Desktop folder; none when HOME is not set.
    virtual std::optional<std::filesystem::path> desktop_dir() const = 0;
    // 11: the user's Downloads folder; none when HOME is not set.
    virtual std::optional<std::filesystem::path> downloads_dir() const = 0;
    // 12: bytes available to the user on the volume of the path (or of its nearest existing ancestor).
    virtual IoResult<std::uint64_t> free_space_bytes(const std::filesystem::path& path) const = 0;
    // 13: working folder and library search path for the language-model server.
    virtual void prepare_sidecar_command(ProcessCommand& command, const std::filesystem::path& folder) const = 0;
    // 14: writes the pid file and starts the watchdog that kills the server when the program dies.
    virtual IoResult<void> bind_server_to_app(std::uint32_t server_pid,
                                              const std::filesystem::path& pid_file) const = 0;
    // 15: kills a server an earlier run left behind and removes the pid file; never fails.
    virtual void kill_orphan_server(const std::filesystem::path& pid_file) const = 0;
    // 16: undoes bind_server_to_app for that server.
    virtual void release_server_binding(std::uint32_t server_pid) const = 0;
    // 17: whether the left mouse button is held now.
    virtual bool left_button_down() const = 0;
    // 18: starts or stops the display-refresh ticks that pace the pet.
    virtual void set_display_link_running(bool running) const = 0;
    // 19: waits for the next tick; false when ticks are off or stopped arriving.
    virtual bool wait_display_frame() const = 0;
    // 20: the mouse location; none when unreadable.
    virtual std::optional<Point> cursor_position() const = 0;
    // 21: the folder of the portable copy; none outside portable mode.
    virtual std::optional<std::filesystem::path> portable_root() const = 0;
    // 22: the refusal text for a portable copy started from a translocated place.
    virtual std::optional<std::string> translocated_portable_message() const = 0;
    // 23, 24: no effect on this system; nothing calls them.
    virtual std::vector<std::string> reserved_list(std::string_view unused) const;
    virtual bool reserved_flag(std::string_view unused) const;
    // 25: portable mode: cleans what an earlier run left on this computer, records what to watch.
    virtual std::vector<DeferredLogLine> guest_cache_journal_start(const std::filesystem::path& data_dir) const = 0;
    // 26: portable mode, at exit: removes the caches this run caused.
    virtual void guest_cache_cleanup(const std::filesystem::path& data_dir) const = 0;
    // 27: a modal error dialog.
    virtual void show_error_dialog(std::string_view title, std::string_view message) const = 0;
    // 28: opens a file or folder with its default application.
    virtual IoResult<void> open_path(const std::filesystem::path& path) const = 0;
    // 29: shows a file selected in a file-manager window.
    virtual IoResult<void> reveal_path(const std::filesystem::path& path) const = 0;
    // 30: moves a file or folder to the Trash. The error's code tells the kind: ENOTSUP
    // (no Trash here), EACCES, EBUSY or ENOENT, with the system's text; other
    // failures carry the text alone (code 0).
    virtual IoResult<void> move_to_trash(const std::filesystem::path& path) const = 0;
    // 31, 32: this computer's identity, and its older form.
    virtual std::string this_machine_id() const = 0;
    virtual std::string legacy_machine_id() const = 0;
    // 33: the user's Documents folder; none when HOME is not set.
    virtual std::optional<std::filesystem::path> documents_dir() const = 0;
    // 34: a cloud placeholder whose content is not on disk.
    virtual bool is_dataless_file(const struct stat& metadata) const = 0;
    // 35: the path lies on a volume that is not local; false when it cannot be told.
    virtual bool is_network_volume(const std::filesystem::path& path) const = 0;
    // 36: the frontmost normal window of another application, unless it is full screen.
    virtual std::optional<WindowBounds> front_window() const = 0;
    // 37: the current rectangle of that window while it is on screen.
    virtual std::optional<Rect> window_bounds_by_id(std::uint64_t number) const = 0;
    // 38: memory totals always (0 when unreadable), GPU facts when asked and available.
    virtual HardwareInfo probe_hardware(bool probe_gpu) const = 0;
    // 39: the lower-case file-system type of the volume holding the path.
    virtual std::optional<std::string> filesystem_type(const std::filesystem::path& path) const = 0;
    // 40-42: text recognition.
    virtual std::vector<UiLanguage> vision_supported_languages() const = 0;
    virtual std::expected<std::string, ocr::OcrError> ocr_rgba(const ocr::RgbaImage& image,
                                                          const std::vector<UiLanguage>& languages) const = 0;
    virtual std::expected<std::string, ocr::OcrError> ocr_image_file(const std::filesystem::path& path,
                                                                const std::vector<UiLanguage>& languages) const = 0;
};

}  // namespace brivo::desktop
