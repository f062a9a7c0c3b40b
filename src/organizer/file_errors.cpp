// User texts of file-operation errors, and the Trash.
#include "organizer/file_errors.h"

#include "common/text.h"
#include "common/utf8.h"
#include "desktop/platform.h"

#include <cerrno>

namespace brivo::organizer {

namespace {
constexpr TextPair FILE_BUSY{"il file è aperto in un'altra app: chiudila e riprova",
                             "the file is open in another app: close it and try again"};
constexpr TextPair PERMISSION_MISSING{"mancano i permessi", "permissions are missing"};
constexpr TextPair TRASH_UNAVAILABLE{"il Cestino non è disponibile", "the {} isn't available"};
constexpr TextPair SYSTEM_ERROR{"errore del sistema: {}", "system error: {}"};
}  // namespace

// A used-up quota (EDQUOT) counts as a full disk, even if the device itself still has room.
bool is_disk_full(const IoError& error) {
    return error.code == ENOSPC || error.code == EDQUOT;
}

bool is_busy(const IoError& error) {
    return error.code == EBUSY || error.code == ETXTBSY;
}

// The first match wins, and codes without a sentence of their own, ENOSPC included, end in the
// system error text. ENOTSUP is worded as a missing Trash, whichever operation reported it.
std::string file_error_text(const IoError& error) {
    if (is_busy(error)) return FILE_BUSY.str();
    if (error.code == EACCES || error.code == EPERM) return PERMISSION_MISSING.str();
    if (error.code == ENOTSUP) return fill(TRASH_UNAVAILABLE, "Trash");
    return fill(SYSTEM_ERROR, error.text());
}

IoResult<void> move_to_trash(const desktop::DesktopPlatform& platform, const std::filesystem::path& path) {
    // A name that isn't valid UTF-8 is refused before the platform is called, and its EINVAL reads
    // as a system error in file_error_text.
    if (!utf8::is_valid(path.native())) return std::unexpected(IoError::from_errno(EINVAL));
    return platform.move_to_trash(path);
}

}  // namespace brivo::organizer
