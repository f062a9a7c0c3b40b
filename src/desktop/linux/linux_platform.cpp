/*
 * Answers the desktop operations by forwarding them to specialised modules and adapting the
 * results. Screen, window and pointer calls read the X server through x11::query, then convert
 * device pixels with the scale supplied by the shell handle, so setup_app must come before
 * list_screens can return anything; the window and pointer calls work earlier with a scale of 1.
 * Portable mode and the error dialog go through replaceable functions guarded by their own mutex.
 * Failed queries become empty or false answers, and several warnings are limited to one each.
 */
#include "desktop/linux/linux_platform.h"

#include "common/log.h"
#include "desktop/cache_journal.h"
#include "desktop/coordinates.h"
#include "desktop/display_link.h"
#include "desktop/folders.h"
#include "desktop/hardware.h"
#include "desktop/idle.h"
#include "desktop/linux/frame_clock.h"
#include "desktop/linux/gio_files.h"
#include "desktop/linux/x11_queries.h"
#include "desktop/server_binding.h"
#include "desktop/volumes.h"
#include "desktop/warn_once.h"
#include "store/machine_id.h"

#include <glib.h>

#include <cmath>
#include <mutex>

namespace brivo::desktop {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib::desktop::linux";
constexpr const char* kHardwareLog = "brivo_lib::desktop::linux_hw";
constexpr const char* kAppId = "brivo";

// Process-wide states; each has its own guard and none is held with another.
std::mutex shell_mutex;
std::optional<ShellHandle> kept_shell;  // the first handle given to setup_app

// One flag for each message, so that the warning about a call before setup does not silence a
// later one about an unreadable screen list.
WarnOnce screens_before_setup;
WarnOnce screens_unreadable;
WarnOnce idle_unreadable;
WarnOnce no_cloud_placeholders;
WarnOnce no_gpu_facts;
WarnOnce no_translocation;

std::mutex startup_mutex;
StartupOperations startup_operations;

// Built on first use, with the function that makes the frame clock handed over; a static local is
// initialised once even when threads race. The journal below works the same way.
DisplayLink& display_link() {
    static DisplayLink link(make_frame_clock);
    return link;
}

CacheJournal& cache_journal() {
    static CacheJournal journal;
    return journal;
}

// Returns a copy, so the mutex is already free when the caller runs the handle's scale function.
std::optional<ShellHandle> shell() {
    std::lock_guard lock(shell_mutex);
    return kept_shell;
}

// A handle without a scale function counts as 1, while one whose function fails passes its error
// on. list_screens reports that error; window_scale replaces it with 1.
std::expected<double, std::string> shell_scale(const ShellHandle& handle) {
    if (!handle.scale_factor) return 1.0;
    return handle.scale_factor();
}

// The scale window and pointer positions are converted with: the shell's when it
// answers, else GDK's default on X11.
double window_scale() {
    auto handle = shell();
    if (!handle) return 1.0;
    return shell_scale(*handle).value_or(1.0);
}

// Device pixels in one point.
double device_per_point(double scale) {
    return 2.0 / doubled_per_device_pixel(scale);
}

// Lengths are clamped at zero before the cast to unsigned, where -1 would become 4294967295.
// Positions are converted without a clamp.
WindowBounds to_bounds(const x11::DeviceWindow& w, double scale) {
    const auto length = [&](double device) {
        return static_cast<std::uint32_t>(std::max(device_to_doubled(device, scale), 0));
    };
    return {device_to_doubled(w.x, scale), device_to_doubled(w.y, scale), length(w.width), length(w.height), w.number};
}


// Folds two kinds of absence into one: the query itself failing and the query finding no pointer
// state.
std::optional<x11::PointerState> read_pointer() {
    auto state = x11::query<std::optional<x11::PointerState>>(x11::pointer);
    return state ? *state : std::nullopt;
}

// Keeps the error text of whichever layer failed, for the warning in checked_idle_seconds.
// Milliseconds become fractional seconds, so 2500 gives 2.5, which is later truncated to 2.
std::expected<double, std::string> idle_reading() {
    auto ms = x11::query<std::expected<double, std::string>>(x11::idle_milliseconds);
    if (!ms) return std::unexpected(ms.error());
    if (!*ms) return std::unexpected(ms->error());
    return **ms / 1000.0;
}

}  // namespace

// The whole set is replaced, so a function left empty in the new set drops the one installed
// before.
void install_startup_operations(StartupOperations operations) {
    std::lock_guard lock(startup_mutex);
    startup_operations = std::move(operations);
}

const LinuxPlatform& linux_platform() {
    static const LinuxPlatform platform;
    return platform;
}

// The first lock is released before install_startup_operations takes the other, so the two are
// never held together. The display link and the cache journal are left as they are.
void reset_linux_platform_for_tests() {
    {
        std::lock_guard lock(shell_mutex);
        kept_shell.reset();
    }
    install_startup_operations({});
    for (WarnOnce* flag : {&screens_before_setup, &screens_unreadable, &idle_unreadable, &no_cloud_placeholders,
                           &no_gpu_facts, &no_translocation})
        flag->reset_for_tests();
}

std::uint64_t x11_requests_sent() {
    return x11::requests_sent();
}

// ---- screens and windows ---------------------------------------------------

void LinuxPlatform::setup_app(const ShellHandle& handle) const {
    // No activation policy to ask for on X11: the shell's windows carry the
    // skip-taskbar hint, which keeps the program out of task bars and switchers.
    std::lock_guard lock(shell_mutex);
    // Later calls change nothing; the first handle stays until the test reset.
    if (!kept_shell) kept_shell = handle;
}

// Distinguishes three outcomes: no handle yet, a scale or query that failed, and a converted list.
// The first two return an empty list and log under different flags, so an empty result alone does
// not tell the caller the reason.
std::vector<Screen> LinuxPlatform::list_screens() const {
    auto handle = shell();
    if (!handle) {
        if (screens_before_setup.first())
            log_warn(kLog, "monitor non disponibili: setup_app non ancora chiamato");
        return {};
    }
    auto scale = shell_scale(*handle);
    // The empty error is a placeholder that both branches below replace. With an unreadable scale
    // the X server is not queried at all, since its pixels could not be converted.
    std::expected<std::vector<x11::DeviceScreen>, std::string> device = std::unexpected(std::string());
    if (scale) {
        device = x11::query<std::vector<x11::DeviceScreen>>(x11::device_screens);
    } else {
        device = std::unexpected(scale.error());
    }
    if (!device) {
        if (screens_unreadable.first()) log_warn(kLog, "elenco monitor non disponibile: {}", device.error());
        return {};
    }
    std::vector<Screen> screens;
    for (const auto& s : *device) {
        // Frame and work area go through the same scale, so they stay comparable with each other.
        screens.push_back({device_rect_to_doubled(s.frame.x, s.frame.y, s.frame.width, s.frame.height, *scale),
                           device_rect_to_doubled(s.work_area.x, s.work_area.y, s.work_area.width,
                                                  s.work_area.height, *scale)});
    }
    return screens;
}

std::optional<WindowBounds> LinuxPlatform::front_window() const {
    // Read once, so that finding the window, testing for fullscreen and converting the bounds
    // agree even if the shell's scale changes meanwhile.
    const double scale = window_scale();
    auto found = x11::query<std::optional<WindowBounds>>([&](x11::Connection& c) -> std::optional<WindowBounds> {
        auto window = x11::front_device_window(c, device_per_point(scale));
        // A window that covers its screen is reported as none here; front_window_is_fullscreen
        // makes the same test and answers true for it.
        if (!window || x11::covers_its_screen(*window, x11::device_screens(c), device_per_point(scale))) return std::nullopt;
        return to_bounds(*window, scale);
    });
    return found ? *found : std::nullopt;
}

bool LinuxPlatform::front_window_is_fullscreen() const {
    const double scale = window_scale();
    auto full = x11::query<bool>([&](x11::Connection& c) {
        auto window = x11::front_device_window(c, device_per_point(scale));
        return window && x11::covers_its_screen(*window, x11::device_screens(c), device_per_point(scale));
    });
    // A failed query counts as not fullscreen.
    return full && *full;
}

std::optional<Rect> LinuxPlatform::window_bounds_by_id(std::uint64_t number) const {
    // X11 window ids fit in 32 bits and 0 means no window. Rejecting larger numbers keeps
    // 4294967296 from being cut down to 0 or another window's id.
    if (number == 0 || number > 0xFFFFFFFFull) return std::nullopt;
    const double scale = window_scale();
    auto found = x11::query<std::optional<Rect>>([&](x11::Connection& c) -> std::optional<Rect> {
        auto window = x11::device_window(c, number, device_per_point(scale));
        if (!window) return std::nullopt;
        return to_bounds(*window, scale).rect();
    });
    return found ? *found : std::nullopt;
}

// ---- input, idle time and the display link ----------------------------------

std::optional<std::uint64_t> LinuxPlatform::user_idle_seconds() const {
    // All idle readings share this flag, so repeated polling of a server that cannot answer logs
    // once.
    return checked_idle_seconds(idle_reading(), idle_unreadable);
}

// An unreadable pointer is reported as a button that is not pressed.
bool LinuxPlatform::left_button_down() const {
    auto state = read_pointer();
    return state && state->left_down;
}

// Uses the same scale source as the window bounds, so the point can be compared with them
// directly.
std::optional<Point> LinuxPlatform::cursor_position() const {
    auto state = read_pointer();
    if (!state) return std::nullopt;
    const double scale = window_scale();
    return Point{device_to_doubled(state->x, scale), device_to_doubled(state->y, scale)};
}

void LinuxPlatform::set_display_link_running(bool running) const {
    display_link().set_running(running);
}

// Uses the same link that set_display_link_running switches, whichever platform object either call
// is made on.
bool LinuxPlatform::wait_display_frame() const {
    return display_link().wait_frame();
}

// ---- files, folders and processes -------------------------------------------

IoResult<void> LinuxPlatform::open_url(std::string_view url) const {
    return open_uri(url);
}

IoResult<void> LinuxPlatform::open_path(const fs::path& path) const {
    return open_local_path(path);
}

IoResult<void> LinuxPlatform::reveal_path(const fs::path& path) const {
    return reveal_local_path(path);
}

IoResult<void> LinuxPlatform::move_to_trash(const fs::path& path) const {
    return trash_path(path);
}

std::optional<fs::path> LinuxPlatform::desktop_dir() const {
    return user_folder(UserFolder::Desktop);
}

std::optional<fs::path> LinuxPlatform::downloads_dir() const {
    return user_folder(UserFolder::Downloads);
}

std::optional<fs::path> LinuxPlatform::documents_dir() const {
    return user_folder(UserFolder::Documents);
}

IoResult<std::uint64_t> LinuxPlatform::free_space_bytes(const fs::path& path) const {
    return free_space_bytes_at(path);
}

void LinuxPlatform::prepare_sidecar_command(ProcessCommand& command, const fs::path& folder) const {
    prepare_sidecar(command, folder);
}

IoResult<void> LinuxPlatform::bind_server_to_app(std::uint32_t server_pid, const fs::path& pid_file) const {
    return bind_server(server_pid, pid_file);
}

void LinuxPlatform::kill_orphan_server(const fs::path& pid_file) const {
    // The namespace is needed: the unqualified name would find this member function and call it
    // again.
    desktop::kill_orphan_server(pid_file);
}

void LinuxPlatform::release_server_binding(std::uint32_t server_pid) const {
    release_server(server_pid);
}

// The metadata is ignored and the answer is fixed, so callers may read any file without expecting
// a download.
bool LinuxPlatform::is_dataless_file(const struct stat&) const {
    if (no_cloud_placeholders.first())
        log_info(kLog, "segnaposto cloud: non esistono su questo sistema, ogni file è sul disco");
    return false;
}

bool LinuxPlatform::is_network_volume(const fs::path& path) const {
    return network_volume_at(path);
}

std::optional<std::string> LinuxPlatform::filesystem_type(const fs::path& path) const {
    return filesystem_type_at(path);
}

HardwareInfo LinuxPlatform::probe_hardware(bool probe_gpu) const {
    // The flag is consulted only when GPU facts were asked for, so memory-only probes do not use
    // up the message.
    if (probe_gpu && no_gpu_facts.first())
        log_info(kHardwareLog, "GPU: nessuna informazione su questo sistema, la memoria della GPU resta ignota");
    return probe_memory();
}

// ---- portable mode -------------------------------------------------------------

std::optional<fs::path> LinuxPlatform::portable_root() const {
    // The installed function runs with the mutex held, so it must not call
    // install_startup_operations or another operation that takes this lock. The translocation
    // message below has the same restriction.
    std::lock_guard lock(startup_mutex);
    return startup_operations.portable_root ? startup_operations.portable_root() : std::nullopt;
}

std::optional<std::string> LinuxPlatform::translocated_portable_message() const {
    {
        std::lock_guard lock(startup_mutex);
        if (startup_operations.translocated_portable_message)
            return startup_operations.translocated_portable_message();
    }
    // Reached only with no function installed. An installed one that returns nothing is final and
    // logs nothing here.
    if (no_translocation.first()) log_info(kLog, "traslocazione delle app: non esiste su questo sistema");
    return std::nullopt;
}

void LinuxPlatform::show_error_dialog(std::string_view title, std::string_view message) const {
    std::function<void(std::string_view, std::string_view)> show;
    {
        std::lock_guard lock(startup_mutex);
        // Copied out so that the dialog runs unlocked: it may stay open for long without blocking
        // the other start-up operations. With no function installed, the text goes to the error
        // log instead.
        show = startup_operations.show_error_dialog;
    }
    if (show) {
        show(title, message);
    } else {
        log_error(kLog, "{}: {}", title, message);
    }
}

std::vector<DeferredLogLine> LinuxPlatform::guest_cache_journal_start(const fs::path& data_dir) const {
    // The place combines this machine's identity, the user's cache folder and the application's
    // name, and is handed to the journal along with the data folder. The cleanup below uses the
    // same journal object but passes only the data folder.
    const CachePlace place{::brivo::store::this_machine_id(), fs::path(g_get_user_cache_dir()), kAppId};
    return cache_journal().start(data_dir, place);
}

void LinuxPlatform::guest_cache_cleanup(const fs::path& data_dir) const {
    cache_journal().cleanup(data_dir);
}

// ---- identity and text recognition, from their modules ---------------------------

std::string LinuxPlatform::this_machine_id() const {
    // Full qualification matters in this group as well, since the members bear the names of the
    // functions they forward to.
    return ::brivo::store::this_machine_id();
}

std::string LinuxPlatform::legacy_machine_id() const {
    return ::brivo::store::legacy_machine_id();
}

std::vector<UiLanguage> LinuxPlatform::vision_supported_languages() const {
    return ::brivo::ocr::vision_supported_languages();
}

std::expected<std::string, ocr::OcrError> LinuxPlatform::ocr_rgba(const ocr::RgbaImage& image,
                                                             const std::vector<UiLanguage>& languages) const {
    return ::brivo::ocr::ocr_rgba(image, languages);
}

std::expected<std::string, ocr::OcrError> LinuxPlatform::ocr_image_file(const fs::path& path,
                                                                   const std::vector<UiLanguage>& languages) const {
    return ::brivo::ocr::ocr_image_file(path, languages);
}

}  // namespace brivo::desktop
