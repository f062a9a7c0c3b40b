#include "autostart/autostart.h"

#include "autostart/autostart_entry.h"
#include "common/files.h"
#include "common/log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace brivo::autostart {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib::autostart";

// Every write of the entry holds it: the writers share "brivo.desktop.tmp", and the
// start-time upgrade must not bring back an entry removed between its read and
// its write.
std::mutex& entry_lock() {
    static std::mutex lock;
    return lock;
}

fs::path temp_path_of(const fs::path& entry) {
    fs::path temp = entry;
    temp += ".tmp";
    return temp;
}

}  // namespace

bool autostart_enabled(const LoginItem* item) {
    if (item == nullptr) return false;
    auto path = autostart_entry_path();
    if (!path) {
        log_warn(kLog, "avvio con il sistema: lettura non riuscita: {}", path.error().text());
        return false;
    }
    struct stat info {};
    return ::stat(path->c_str(), &info) == 0;
}

std::expected<void, AutostartError> set_login_item(const LoginItem& item, bool on) {
    if (on && item.refusal) return std::unexpected(AutostartError::not_here(*item.refusal));
    auto path = autostart_entry_path();
    if (!path) return std::unexpected(AutostartError::system(path.error().text()));
    std::lock_guard writing(entry_lock());
    if (!on) {
        if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
            return std::unexpected(AutostartError::system(IoError::from_errno(errno).text()));
        }
        return {};
    }
    std::error_code error;
    fs::create_directories(path->parent_path(), error);
    if (error) return std::unexpected(AutostartError::system(IoError::from_errno(error.value()).text()));
    if (auto written = atomic_replace(*path, entry_text(item), temp_path_of(*path)); !written) {
        return std::unexpected(AutostartError::system(written.error().text()));
    }
    return {};
}

AutostartStatus autostart_status(const LoginItem* item) {
    AutostartStatus status;
    status.available = item != nullptr;
    status.enabled = autostart_enabled(item);
    if (item != nullptr && item->refusal) status.blocked = item->refusal->str();
    return status;
}

std::string autostart_status_json(const AutostartStatus& status) {
    nlohmann::ordered_json json;
    json["available"] = status.available;
    json["enabled"] = status.enabled;
    json["blocked"] = status.blocked ? nlohmann::ordered_json(*status.blocked) : nlohmann::ordered_json(nullptr);
    return json.dump();
}

void upgrade_autostart_entry(const LoginItem& item) {
    // Rewriting the entry would point it at a place the item refuses to start from
    // (and a line break in the path would break the file).
    if (item.refusal) return;
    auto path = autostart_entry_path();
    if (!path) return;
    std::lock_guard writing(entry_lock());
    auto text = read_file(*path);
    if (!text) return;
    auto upgrade = upgraded_entry(*text, item);
    if (!upgrade) return;
    if (auto written = atomic_replace(*path, upgrade->text, temp_path_of(*path)); !written) {
        log_warn(kLog, "avvio con il sistema: voce non aggiornata: {}", written.error().text());
        return;
    }
    log_info(kLog, "avvio con il sistema: voce aggiornata ({}), vale dal prossimo accesso",
             fmt::join(upgrade->changed_keys, ", "));
}

}  // namespace brivo::autostart
