// The SHA-256 of a whole file, for files of any size: the drop's duplicate
// look-up, the move check after a confirmed tidy-up, the undo and the PDF tools.
// (common/files.h's sha256_file stays for small files of the program's own.)
#pragma once

#include "common/error.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace brivo::organizer {

struct FileDigest {
    std::string sha256;       // 64 lower-case hexadecimal digits
    std::uint64_t size = 0;   // bytes read
};

// Opens read-only and reads from start to end in 8 KiB pieces (interrupted reads
// retried); nothing is locked or written. The digest is of the bytes read during
// the call. Anything that is not a regular file is refused without blocking (a
// FIFO under the name cannot hang the caller). Goes through the file seam.
IoResult<FileDigest> sha256_file_hex(const std::filesystem::path& path);
// The same for work a quit may stop: `stop` is looked at between pieces, and once
// it is raised the reading ends with ECANCELED.
IoResult<FileDigest> sha256_file_hex(const std::filesystem::path& path, const std::atomic<bool>* stop);

}  // namespace brivo::organizer
