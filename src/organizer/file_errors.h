// File-operation errors as the user reads them, and the Trash.
//
// Error kinds on Linux: disk full is ENOSPC or EDQUOT; busy is EBUSY or ETXTBSY
// (Linux locks no file another program has open, so this is rare); permission is
// EACCES or EPERM; unsupported is ENOTSUP (the platform's Trash reports a missing
// Trash so).
#pragma once

#include "common/error.h"

#include "common/error.h"
#include "desktop/platform.h"

#include <filesystem>
#include <string>

namespace brivo::organizer {

bool is_disk_full(const IoError& error);
bool is_busy(const IoError& error);

// "il file è aperto in un'altra app: chiudila e riprova", "mancano i permessi",
// "il Cestino non è disponibile", else "errore del sistema: {}" with the error's
// text; English twins. Interface language.
std::string file_error_text(const IoError& error);

// Moves a file to the Trash through the platform. The path must be valid UTF-8
// (else EINVAL).
IoResult<void> move_to_trash(const desktop::DesktopPlatform& platform, const std::filesystem::path& path);

}  // namespace brivo::organizer
