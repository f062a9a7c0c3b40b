// A scripted DesktopPlatform for tests: screens, windows, idle time, the cursor,
// display-link ticks, folders and files answer what the test put in the script,
// and the operations that act (opening, revealing, trashing, binding the server,
// the cache journal, error dialogs) are recorded instead of done; trashing may be
// handed to a test's own Trash.
//
// Safe from several threads: the test changes the script while the code under
// test calls the platform from its own threads.
#pragma once

#include "desktop/platform.h"

#include <map>
#include <mutex>
#include <set>

namespace brivo::desktop {

struct FakeScript {
    // Screens and windows.
    bool setup_done = false;  // set by setup_app
    std::vector<Screen> screens;
    std::optional<WindowBounds> front_window;  // returned unless front_fullscreen
    bool front_fullscreen = false;
    std::map<std::uint64_t, Rect> windows;  // window_bounds_by_id
    // Input.
    std::optional<std::uint64_t> idle_seconds;
    std::optional<Point> cursor;
    bool left_button = false;
    // Display link: each true answer of wait_display_frame takes one frame; with
    // none left the link counts as silent and stops, as the real one does.
    bool link_running = false;
    std::uint64_t frames = 0;
    std::vector<bool> link_requests;  // every set_display_link_running, in order
    std::function<void()> on_frame;   // runs after each frame handed out (a test's virtual time)
    // Folders and files.
    std::optional<std::filesystem::path> desktop, downloads, documents, portable_root;
    std::optional<std::string> translocated_message;
    std::uint64_t free_space = 1ull << 40;
    std::optional<IoError> free_space_error;
    std::optional<IoError> open_error;  // open_url, open_path and reveal_path fail with it
    std::optional<IoError> trash_error;  // move_to_trash fails with it (any kind)
    // When set, move_to_trash hands the file to it (a test's real Trash) after recording it.
    std::function<IoResult<void>(const std::filesystem::path& path)> trash;
    std::set<std::filesystem::path> network_paths;
    std::map<std::filesystem::path, std::string> filesystem_types;
    // What was done.
    std::vector<std::string> opened_urls;
    std::vector<std::filesystem::path> opened_paths, revealed_paths, trashed_paths;
    std::vector<std::pair<std::string, std::string>> error_dialogs;
    std::vector<std::uint32_t> bound_servers, released_servers;
    std::vector<std::filesystem::path> orphan_checks;
    std::vector<std::filesystem::path> cache_journal_starts, cache_cleanups;
    std::vector<DeferredLogLine> cache_journal_lines;  // what guest_cache_journal_start answers
    // Identity, hardware, text recognition.
    std::string machine_id = "mac-0123456789abcdef\\tester";
    std::string legacy_id = "fake-host\\tester";
    HardwareInfo hardware{std::nullopt, 16ull << 30, 8ull << 30};
    std::vector<UiLanguage> ocr_languages{UiLanguage::Italian, UiLanguage::English};
    std::expected<std::string, ocr::OcrError> ocr_answer = std::string();
};

class FakePlatform final : public DesktopPlatform {
public:
    FakePlatform() = default;
    explicit FakePlatform(FakeScript script) : script_(std::move(script)) {}

    // Changes the script under the lock.
    template <typename F>
    void update(F&& change) const {
        std::lock_guard lock(mutex_);
        change(script_);
    }
    // A copy of the script (with what was recorded so far).
    FakeScript script() const {
        std::lock_guard lock(mutex_);
        return script_;
    }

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

private:
    mutable std::mutex mutex_;
    mutable FakeScript script_;
};

}  // namespace brivo::desktop
