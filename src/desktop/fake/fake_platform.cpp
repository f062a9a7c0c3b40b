/*
 * Answers each platform call from one script and notes the actions asked for, so a test sets the
 * answers first and reads the records afterwards. The methods are const yet write to the mutable
 * script, always under one mutex. That mutex is not recursive: script() and update() take it
 * themselves, so a method that already holds it works on script_ directly. Getters built on
 * script() copy the whole script and pick one field from the copy.
 */
#include "desktop/fake/fake_platform.h"

namespace brivo::desktop {
namespace fs = std::filesystem;

void FakePlatform::setup_app(const ShellHandle&) const {
    update([](FakeScript& s) { s.setup_done = true; });
}

std::vector<Screen> FakePlatform::list_screens() const {
    return script().screens;
}

std::optional<WindowBounds> FakePlatform::front_window() const {
    std::lock_guard lock(mutex_);
    // A fullscreen front window is hidden here and reported by front_window_is_fullscreen instead;
    // that one also needs front_window to be set, so the flag alone gives false.
    if (script_.front_fullscreen) return std::nullopt;
    return script_.front_window;
}

bool FakePlatform::front_window_is_fullscreen() const {
    std::lock_guard lock(mutex_);
    return script_.front_window && script_.front_fullscreen;
}

std::optional<Rect> FakePlatform::window_bounds_by_id(std::uint64_t number) const {
    std::lock_guard lock(mutex_);
    auto found = script_.windows.find(number);
    // Number 0 never names a window, even if the script has an entry for it.
    if (number == 0 || found == script_.windows.end()) return std::nullopt;
    return found->second;
}

std::optional<std::uint64_t> FakePlatform::user_idle_seconds() const {
    std::lock_guard lock(mutex_);
    return script_.idle_seconds;
}

bool FakePlatform::left_button_down() const {
    std::lock_guard lock(mutex_);
    return script_.left_button;
}

std::optional<Point> FakePlatform::cursor_position() const {
    std::lock_guard lock(mutex_);
    return script_.cursor;
}

void FakePlatform::set_display_link_running(bool running) const {
    update([&](FakeScript& s) {
        // Every request is recorded, including repeated ones with the same value. The frame count
        // is not refilled, so a link started with no frames left stops again at the next wait.
        s.link_requests.push_back(running);
        s.link_running = running;
    });
}

bool FakePlatform::wait_display_frame() const {
    // The callback is copied out and called after the lock is released, because it may call
    // update() or script() on this platform, which would deadlock under the lock.
    std::function<void()> on_frame;
    {
        std::lock_guard lock(mutex_);
        if (!script_.link_running) return false;
        // With frames at 2, two calls return true and the third turns the link off and returns
        // false; later calls stop at the check above until the link is requested again.
        if (script_.frames == 0) {
            script_.link_running = false;
            return false;
        }
        --script_.frames;
        on_frame = script_.on_frame;
    }
    if (on_frame) on_frame();
    return true;
}

IoResult<void> FakePlatform::open_url(std::string_view url) const {
    std::lock_guard lock(mutex_);
    // A scripted error returns before anything is recorded, so opened_urls lists only the calls
    // that succeeded. open_path and reveal_path follow the same rule with the same error.
    if (script_.open_error) return std::unexpected(*script_.open_error);
    script_.opened_urls.emplace_back(url);
    return {};
}

IoResult<void> FakePlatform::open_path(const fs::path& path) const {
    std::lock_guard lock(mutex_);
    if (script_.open_error) return std::unexpected(*script_.open_error);
    script_.opened_paths.push_back(path);
    return {};
}

IoResult<void> FakePlatform::reveal_path(const fs::path& path) const {
    std::lock_guard lock(mutex_);
    if (script_.open_error) return std::unexpected(*script_.open_error);
    script_.revealed_paths.push_back(path);
    return {};
}

IoResult<void> FakePlatform::move_to_trash(const fs::path& path) const {
    std::lock_guard lock(mutex_);
    if (script_.trash_error) return std::unexpected(*script_.trash_error);
    // Recorded before the hand-over, so the path stays listed even when the test's trash returns
    // an error; a scripted trash_error leaves no record.
    script_.trashed_paths.push_back(path);
    // Runs with the lock held, so this function must not call back into the platform, unlike
    // on_frame.
    if (script_.trash) return script_.trash(path);
    return {};
}

std::optional<fs::path> FakePlatform::desktop_dir() const {
    return script().desktop;
}

std::optional<fs::path> FakePlatform::downloads_dir() const {
    return script().downloads;
}

std::optional<fs::path> FakePlatform::documents_dir() const {
    return script().documents;
}

IoResult<std::uint64_t> FakePlatform::free_space_bytes(const fs::path&) const {
    std::lock_guard lock(mutex_);
    if (script_.free_space_error) return std::unexpected(*script_.free_space_error);
    return script_.free_space;
}

void FakePlatform::prepare_sidecar_command(ProcessCommand& command, const fs::path& folder) const {
    // Passes the command on to prepare_sidecar and leaves no record in the script.
    prepare_sidecar(command, folder);
}

IoResult<void> FakePlatform::bind_server_to_app(std::uint32_t server_pid, const fs::path&) const {
    // Binding always succeeds; the pid is recorded and the pid file argument is ignored.
    update([&](FakeScript& s) { s.bound_servers.push_back(server_pid); });
    return {};
}

void FakePlatform::kill_orphan_server(const fs::path& pid_file) const {
    // Only the path is noted: the pid file is not read and no process is touched.
    update([&](FakeScript& s) { s.orphan_checks.push_back(pid_file); });
}

void FakePlatform::release_server_binding(std::uint32_t server_pid) const {
    update([&](FakeScript& s) { s.released_servers.push_back(server_pid); });
}

std::optional<fs::path> FakePlatform::portable_root() const {
    return script().portable_root;
}

std::optional<std::string> FakePlatform::translocated_portable_message() const {
    return script().translocated_message;
}

std::vector<DeferredLogLine> FakePlatform::guest_cache_journal_start(const fs::path& data_dir) const {
    std::lock_guard lock(mutex_);
    // Each call adds a record and gives the same scripted lines, which are not used up.
    script_.cache_journal_starts.push_back(data_dir);
    return script_.cache_journal_lines;
}

void FakePlatform::guest_cache_cleanup(const fs::path& data_dir) const {
    update([&](FakeScript& s) { s.cache_cleanups.push_back(data_dir); });
}

void FakePlatform::show_error_dialog(std::string_view title, std::string_view message) const {
    update([&](FakeScript& s) { s.error_dialogs.emplace_back(title, message); });
}

std::string FakePlatform::this_machine_id() const {
    return script().machine_id;
}

std::string FakePlatform::legacy_machine_id() const {
    return script().legacy_id;
}

bool FakePlatform::is_dataless_file(const struct stat&) const {
    // No file counts as dataless here, whatever its metadata; the script has no setting for it.
    return false;
}

bool FakePlatform::is_network_volume(const fs::path& path) const {
    std::lock_guard lock(mutex_);
    // Matches the exact path only: a file inside a listed folder is not found. filesystem_type
    // looks up its map the same way and gives nothing for an unlisted path.
    return script_.network_paths.contains(path);
}

std::optional<std::string> FakePlatform::filesystem_type(const fs::path& path) const {
    std::lock_guard lock(mutex_);
    auto found = script_.filesystem_types.find(path);
    if (found == script_.filesystem_types.end()) return std::nullopt;
    return found->second;
}

HardwareInfo FakePlatform::probe_hardware(bool probe_gpu) const {
    HardwareInfo info = script().hardware;
    // Clears the GPU in the local copy, so a later call with probe_gpu true still finds the
    // scripted one.
    if (!probe_gpu) info.gpu.reset();
    return info;
}

std::vector<UiLanguage> FakePlatform::vision_supported_languages() const {
    return script().ocr_languages;
}

std::expected<std::string, ocr::OcrError> FakePlatform::ocr_rgba(const ocr::RgbaImage&, const std::vector<UiLanguage>&) const {
    // Image and languages are ignored; ocr_image_file gives this same answer, be it text or error.
    return script().ocr_answer;
}

std::expected<std::string, ocr::OcrError> FakePlatform::ocr_image_file(const fs::path&,
                                                                  const std::vector<UiLanguage>&) const {
    return script().ocr_answer;
}

}  // namespace brivo::desktop
