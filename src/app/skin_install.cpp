/*
 * Replaces the skin in the data folder whenever its manifest version differs from the shipped one.
 * try_install reads both versions, renames the old folder out of the way, creates a new one and
 * fills it file by file through copy_skin_file. The manifest doubles as the mark of a complete
 * copy, so the order of rename, create, files and manifest matters. Errors travel up as text, and
 * install_skin ends them in a log line.
 */
#include "app/skin_install.h"

#include "app/internal/tree_removal.h"
#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <cerrno>
#include <expected>
#include <system_error>

namespace brivo::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib";
constexpr const char* kManifest = "manifest.json";

std::unexpected<std::string> failed(const IoError& error) { return std::unexpected(error.text()); }
std::unexpected<std::string> failed(const std::error_code& error) {
    return failed(IoError::from_errno(error.value()));
}

// A link whose target is gone counts as absent, as does a path that stat cannot reach.
bool exists_following_links(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Clears the backup's place: a folder goes with everything in it, a link goes
// itself, a plain file stays (the rename that follows then fails). Failures are
// left to that rename.
void clear_backup_place(const fs::path& backup) {
    struct stat info {};
    if (::lstat(backup.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return;
    (void)remove_tree_no_follow(backup);
}

IoResult<void> rename_path(const fs::path& from, const fs::path& to) {
    if (fileops::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

// Every regular file but the manifest, in listing order, then the manifest.
std::expected<void, std::string> copy_skin_folder(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::directory_iterator listing(from, error);
    if (error) return failed(error);
    for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
        const fs::directory_entry& entry = *listing;
        const fs::file_status status = entry.symlink_status(error);
        if (error) return failed(error);
        // symlink_status does not follow links, so links are skipped along with subfolders: the
        // copied skin is flat.
        if (!fs::is_regular_file(status) || entry.path().filename() == kManifest) continue;
        if (auto copied = copy_skin_file(entry.path(), to / entry.path().filename()); !copied) {
            return failed(copied.error());
        }
    }
    // A failed increment makes the iterator equal to end, so the loop stops as if the listing were
    // complete; this check tells the two apart.
    if (error) return failed(error);
    if (auto copied = copy_skin_file(from / kManifest, to / kManifest); !copied) return failed(copied.error());
    return {};
}

std::expected<void, std::string> try_install(const fs::path& resource_skin, const fs::path& data_folder) {
    const auto shipped = skin_manifest_version(resource_skin);
    // Checked before anything is touched: without a readable shipped version the installed skin
    // stays as it is.
    if (!shipped) return std::unexpected(fmt::format("skin mancante in {}", resource_skin.string()));
    const fs::path installed_skin = data_folder / "skin";
    const auto installed = skin_manifest_version(installed_skin);
    // Only equality counts, not order: an older shipped version also replaces a newer installed
    // one. The string "3" and the number 3 differ.
    if (installed && *installed == *shipped) return {};

    if (exists_following_links(installed_skin)) {
        const fs::path backup = data_folder / skin_backup_name(installed);
        clear_backup_place(backup);
        // Returning here keeps the new files from being mixed into a folder that could not be set
        // aside.
        if (auto moved = rename_path(installed_skin, backup); !moved) return failed(moved.error());
        log_info(kLog, "skin precedente salvata in {}", backup.string());
    }

    std::error_code error;
    fs::create_directories(installed_skin, error);
    if (error) return failed(error);
    if (auto copied = copy_skin_folder(resource_skin, installed_skin); !copied) return copied;
    log_info(kLog, "skin {} copiata in {}", shipped->dump(), installed_skin.string());
    return {};
}

}  // namespace

std::optional<nlohmann::json> skin_manifest_version(const fs::path& folder) {
    auto text = read_file(folder / kManifest);
    if (!text) return std::nullopt;
    // The false turns parse exceptions off: bad JSON comes back as a discarded value, tested
    // below.
    auto manifest = nlohmann::json::parse(*text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
    const auto version = manifest.find("version");
    if (version == manifest.end()) return std::nullopt;
    return *version;
}

std::string skin_backup_name(const std::optional<nlohmann::json>& installed_version) {
    std::string suffix;
    if (installed_version) {
        // dump() puts quotes around a string; the filter drops them with dots and slashes, so the
        // name stays a single path component. "1.2.0" and "12.0" both give "skin.bak-120", and the
        // later backup then takes the earlier one's place.
        for (const char c : installed_version->dump()) {
            const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (kept) suffix += c;
        }
    }
    return "skin.bak-" + (suffix.empty() ? std::string("vecchia") : suffix);
}

IoResult<void> copy_skin_file(const fs::path& source, const fs::path& target) {
    // The whole source is read first, so an unreadable one leaves the target untouched.
    auto bytes = read_file(source);
    if (!bytes) return std::unexpected(bytes.error());
    return write_file(target, *bytes, false);
}

void install_skin(const fs::path& resources_folder, const fs::path& data_folder) {
    if (auto installed = try_install(resources_folder / "skin", data_folder); !installed) {
        log_error(kLog, "installazione skin: {}", installed.error());
    }
}

}  // namespace brivo::app
