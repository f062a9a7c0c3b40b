#include "settings/config_save.h"

#include "common/files.h"
#include "common/log.h"
#include "settings/config_file.h"

#include <system_error>

namespace brivo::settings {

namespace {

constexpr std::string_view LOG_TARGET = "brivo_lib::settings";
constexpr int MAX_BACKUPS = 999;

// Copies the bytes of an invalid settings file aside. The copy is flushed and the
// folder synced before the settings file is replaced, so a power cut right after
// the save cannot lose the only copy of what the user had.
IoResult<void> set_aside_copy(const std::filesystem::path& path, std::string_view bytes) {
    auto backup = config_backup_path(path);
    if (!backup) return std::unexpected(backup.error());
    log_warn(LOG_TARGET, "config.json non valido messo da parte in {}", backup->string());
    if (auto written = write_file(*backup, bytes, /*flush=*/true); !written) return written;
    const std::filesystem::path folder = backup->parent_path().empty() ? "." : backup->parent_path();
    return sync_folder(folder);
}

}  // namespace

IoResult<std::filesystem::path> config_backup_path(const std::filesystem::path& path) {
    // Free means its status cannot be read, following links: a dangling link is free.
    auto free_name = first_free_name([&](int n) { return bak_candidate(path, n); }, MAX_BACKUPS, stat_fails);
    if (!free_name) return std::unexpected(IoError::other("troppe copie di config.json messe da parte"));
    return *free_name;
}

IoResult<void> save_config(const std::filesystem::path& path, const Config& config) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(IoError::from_errno(ec.value()));
    }
    // An unreadable file (missing, a folder, no permission) is simply replaced.
    if (auto existing = read_file(path); existing && !config_from_slice(*existing)) {
        if (auto kept = set_aside_copy(path, *existing); !kept) return kept;
    }
    auto text = serialize_config(config);
    if (!text) return std::unexpected(text.error());
    return atomic_replace(path, *text, json_temp_path(path));
}

}  // namespace brivo::settings
