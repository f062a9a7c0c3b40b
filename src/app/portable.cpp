/*
 * Recognizes a portable copy by the marker beside its executable, then creates the data folder,
 * tests writing and takes the lock. Just the creation and the write test can fail the call. A lock
 * held elsewhere or not obtainable comes back inside a successful result, which leaves the
 * decision to the caller.
 */
#include "app/portable.h"

#include "app/instance_lock.h"
#include "app/program_paths.h"

#include "common/files.h"

#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

constexpr TextPair kCantWrite{
    "Brivo è in modalità portatile ma non può scrivere in {}: {}.\n\nTogli la protezione da scrittura alla chiavetta o "
    "copia la cartella di Brivo in un posto scrivibile.",
    "Brivo is in portable mode but can't write to {}: {}.\n\nRemove the write protection from the USB drive or copy "
    "the Brivo folder somewhere writable."};

std::string io_text(const std::error_code& error) {
    return IoError::from_errno(error.value()).text();
}

}  // namespace

std::optional<fs::path> portable_root_for(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    // An executable given as a bare name has no folder part; without this check the marker would
    // be looked for in the current folder.
    if (folder.empty()) return std::nullopt;
    std::error_code error;
    if (!fs::is_regular_file(folder / PORTABLE_MARKER, error) || error) return std::nullopt;
    return folder;
}

std::optional<fs::path> portable_root() {
    auto executable = current_executable();
    // An executable that can't be found reads as not portable, and the error is dropped here.
    if (!executable) return std::nullopt;
    return portable_root_for(*executable);
}

std::expected<PortableData, std::string> prepare_portable_data_folder(const fs::path& root) {
    PortableData result;
    result.data_folder = root / "data";
    const fs::path& data = result.data_folder;
    auto refuse = [&](const std::string& why) { return std::unexpected(fill(kCantWrite, data.string(), why)); };

    std::error_code error;
    // A folder that already exists is no error, so later starts pass through here too.
    fs::create_directories(data, error);
    if (error) return refuse(io_text(error));
    // An existing folder on a read-only drive passes the step above, so a real write has to prove
    // access. Deleting the probe must work as well, or the start is refused.
    const fs::path probe = data / WRITE_PROBE_NAME;
    if (auto written = write_file(probe, "ok", false); !written) return refuse(written.error().text());
    if (::unlink(probe.c_str()) != 0) return refuse(IoError::from_errno(errno).text());

    // Comes after the probe because the lock file is created in the same folder. An error, for
    // instance from a file system without flock, becomes a warning and the run goes on unlocked.
    auto lock = acquire_instance_lock(data);
    if (!lock) {
        result.warning = fmt::format("istanza unica non garantita ({}): {}", data.string(), lock.error().text());
    } else if (*lock == LockOutcome::HeldElsewhere) {
        result.already_open = true;
    }
    return result;
}

}  // namespace brivo::app
