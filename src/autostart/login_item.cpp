#include "autostart/login_item.h"

#include "common/log.h"
#include "common/utf8.h"

#include <sys/statvfs.h>

#include <algorithm>

namespace brivo::autostart {

namespace {

constexpr const char* kLog = "brivo_lib::autostart";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::optional<TextPair> login_item_refusal(std::string_view program, std::optional<bool> read_only_mount) {
    const bool carried = utf8::is_valid(program) &&
                         std::none_of(program.begin(), program.end(), [](char c) { return is_control(c); });
    if (!carried) return REFUSAL_PATH_CHARACTER;
    if (read_only_mount.value_or(false)) return REFUSAL_READ_ONLY;
    return std::nullopt;
}

std::optional<bool> on_read_only_mount(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return (info.f_flag & ST_RDONLY) != 0;
}

std::optional<LoginItem> build_login_item(const std::filesystem::path& executable) {
    // The session starts the entry from no particular folder: only a full path names the program.
    if (!executable.is_absolute()) {
        log_warn(kLog, "avvio con il sistema non disponibile: il percorso dell'eseguibile non è assoluto: {}",
                 executable.string());
        return std::nullopt;
    }
    LoginItem item;
    item.program = executable.string();
    item.refusal = login_item_refusal(item.program, on_read_only_mount(executable));
    return item;
}

}  // namespace brivo::autostart
