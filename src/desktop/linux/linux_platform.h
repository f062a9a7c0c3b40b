// DesktopPlatform on a Linux X11 desktop: XRandR monitors and _NET_WORKAREA,
// EWMH windows, XScreenSaver idle time, XQueryPointer, a frame-clock thread as the
// display link, GIO for opening and the Trash, the file manager's D-Bus
// interface for revealing, /proc and statvfs for processes, memory and volumes.
//
// Neutral here: cloud placeholders (none exist), GPU facts (nothing tells how much
// memory a GPU may use) and App Translocation (none); each neutral answer is
// logged once per run. Slots 21, 22 and 27 belong to start-up, which installs
// them with install_startup_operations; until then they are neutral too.
//
// The object keeps nothing itself: the states the operations need (the shell
// handle, the display link, the watchdogs, the cache journal, the warn-once
// flags) are process-wide, so any number of LinuxPlatform values act as one.
#pragma once

#include "desktop/platform.h"

#include <cstdint>

namespace brivo::desktop {

struct StartupOperations {
    std::function<std::optional<std::filesystem::path>()> portable_root;
    std::function<std::optional<std::string>()> translocated_portable_message;
    std::function<void(std::string_view title, std::string_view message)> show_error_dialog;
};

// Replaces the start-up operations (an empty function keeps the neutral answer).
void install_startup_operations(StartupOperations operations);

class LinuxPlatform final : public DesktopPlatform {
public:
    void setup_app(const ShellHandle& shell) const override;
    std::vector<Screen> list_screens() const override;
    bool front_window_is_fullscreen() const override;
    std::optional<std::uint64_t> user_idle_seconds() const override;
    IoResult<void> open_url(std::string_view url) const override;
    std::optional<std::filesystem::path> desktop_dir() const override;
    std::optional<std::filesystem::path> downloads_dir() const override;
    IoResult<std::uint64_t> free_space_bytes(const std::filesystem::path& path) const override;
    void prepare_sidecar_command(ProcessCommand& command, const std::filesystem::path& folder) const override;
    IoResult<void> bind_server_to_app(std::uint32_t server_pid, const std::filesystem::path& pid_file) const override;
    void kill_orphan_server(const std::filesystem::path& pid_file) const override;
    void release_server_binding(std::uint32_t server_pid) const override;
    bool left_button_down() const override;
    void set_display_link_running(bool running) const override;
    bool wait_display_frame() const override;
    std::optional<Point> cursor_position() const override;
    std::optional<std::filesystem::path> portable_root() const override;
    std::optional<std::string> translocated_portable_message() const override;
    std::vector<DeferredLogLine> guest_cache_journal_start(const std::filesystem::path& data_dir) const override;
    void guest_cache_cleanup(const std::filesystem::path& data_dir) const override;
    void show_error_dialog(std::string_view title, std::string_view message) const override;
    IoResult<void> open_path(const std::filesystem::path& path) const override;
    IoResult<void> reveal_path(const std::filesystem::path& path) const override;
    IoResult<void> move_to_trash(const std::filesystem::path& path) const override;
    std::string this_machine_id() const override;
    std::string legacy_machine_id() const override;
    std::optional<std::filesystem::path> documents_dir() const override;
    bool is_dataless_file(const struct stat& metadata) const override;
    bool is_network_volume(const std::filesystem::path& path) const override;
    std::optional<WindowBounds> front_window() const override;
    std::optional<Rect> window_bounds_by_id(std::uint64_t number) const override;
    HardwareInfo probe_hardware(bool probe_gpu) const override;
    std::optional<std::string> filesystem_type(const std::filesystem::path& path) const override;
    std::vector<UiLanguage> vision_supported_languages() const override;
    std::expected<std::string, ocr::OcrError> ocr_rgba(const ocr::RgbaImage& image,
                                                  const std::vector<UiLanguage>& languages) const override;
    std::expected<std::string, ocr::OcrError> ocr_image_file(const std::filesystem::path& path,
                                                        const std::vector<UiLanguage>& languages) const override;
};

// The program's platform object.
const LinuxPlatform& linux_platform();

// As at the program's start: no shell handle, no start-up operations, every
// once-per-run log line still to come (tests run many starts in one process).
void reset_linux_platform_for_tests();

// The requests the platform's own X connection has sent so far: answers it kept
// while nothing changed cost none.
std::uint64_t x11_requests_sent();

}  // namespace brivo::desktop
