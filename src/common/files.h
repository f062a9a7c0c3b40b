// File helpers shared by every module: atomic replace of small state files,
// first-free names, setting damaged files aside, SHA-256.
//
// Every write, flush, rename and exclusive creation here goes through the
// file-operations seam of fileops.h, so tests can make any of them fail.
#pragma once

#include "common/error.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivo::inline common {

namespace fs = std::filesystem;

// Reads a whole file (regular files only).
IoResult<std::string> read_file(const fs::path& path);

// Atomically replaces `path` with `bytes`: writes `temp` (created or truncated,
// mode 0666 before the umask), flushes it with fsync, renames it over `path`, then
// fsyncs the folder. On any failure the temporary file is removed and `path` is
// left as it was.
IoResult<void> atomic_replace(const fs::path& path, std::string_view bytes, const fs::path& temp);
// The temporary name the state files use: the same name with the extension "json.tmp"
// ("config.json" -> "config.json.tmp", "state.json" -> "state.json.tmp").
fs::path json_temp_path(const fs::path& path);

// Writes `bytes` to `path` (created or truncated), optionally flushed to disk.
IoResult<void> write_file(const fs::path& path, std::string_view bytes, bool flush);
// fsync of a folder, so that a rename or creation inside it survives a power cut.
IoResult<void> sync_folder(const fs::path& folder);

// Candidate names for a new or set-aside file: `n` runs from 1 (the first
// candidate, usually the plain name) up to the scheme's maximum.
using NameCandidate = std::function<fs::path(int n)>;

// The three naming schemes of the program:
//  - "config.json" -> "config.json.bak", "config.json.bak-2" ... "-999"
fs::path bak_candidate(const fs::path& path, int n);
//  - "brivo.db" -> "brivo.db.rovinato-1" ... "-999"   (`tag` = "rovinato")
fs::path tagged_candidate(const fs::path& path, std::string_view tag, int n);
//  - "name.pdf" -> "name.pdf", "name_2.pdf" ... "name_999.pdf"
fs::path underscore_candidate(const fs::path& path, int n);

// The first candidate (n = 1..max) for which `is_free` holds; nothing creates it.
// The default test treats a name as free when lstat fails with "no such file".
std::optional<fs::path> first_free_name(const NameCandidate& candidate, int max,
                                        const std::function<bool(const fs::path&)>& is_free = {});
bool name_is_free(const fs::path& path);  // lstat fails: a dangling link is taken
// The other test of free names: asking the status (links followed) fails, for any reason.
bool stat_fails(const fs::path& path);

// Creates the first free candidate exclusively (O_CREAT|O_EXCL, so a dangling
// link counts as taken) and returns its path with the open descriptor (write only,
// close-on-exec). A failure other than "exists" ends the search at once; with every
// candidate taken the error is "troppi file con lo stesso nome" (IoError::other).
struct CreatedFile {
    fs::path path;
    int fd = -1;  // the caller owns it
};
IoResult<CreatedFile> create_first_free(const NameCandidate& candidate, int max, int mode = 0666);

// Creates a new file in `folder` under the first free name among `name`,
// "stem_2.ext" ... "stem_999.ext" (nothing is ever overwritten; a dangling link
// counts as taken), runs `writer` on the open descriptor, flushes the file to disk
// and closes it; returns its path. The file is made unnamed (O_TMPFILE, mode 0666
// before the umask), written, flushed and only then linked under the first free
// name, and the folder is flushed (its failure only warns); where the file system
// refuses unnamed files it is created exclusively under the name and removed again
// on failure. A stem so long that "stem_999.ext" would pass 255 bytes is cut at a
// character boundary and ends in "…". A writer or flush failure leaves nothing and
// gives that error; a failure other than "exists" stops the search at once; with
// all 999 names taken the error is "troppi file con lo stesso nome".
using FileWriter = std::function<IoResult<void>(int fd)>;
inline constexpr std::size_t kMaxFileNameBytes = 255;
// `stem` unchanged when it holds at most `max_bytes` bytes; otherwise cut at a
// character boundary and ended with "…", `max_bytes` in all at most.
std::string fit_file_stem(std::string_view stem, std::size_t max_bytes);
IoResult<fs::path> create_unique_file(const fs::path& folder, std::string_view name, const FileWriter& writer);

// Moves a damaged file aside under the first free candidate (by rename); returns
// the new path. Fails with "no free name" (IoError::other) when every candidate is taken.
IoResult<fs::path> set_aside(const fs::path& path, const NameCandidate& candidate, int max);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// The same, fed piece by piece (files hashed while they are copied or read).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    std::string finish_hex();  // once

private:
    void* context_;
};
// Reads the file in blocks of `block_bytes` (the model download hashes in 1 MiB blocks).
IoResult<std::string> sha256_file(const fs::path& path, std::size_t block_bytes = 1 << 16);

// Random bytes from the system's source, as lower-case hex (2 digits per byte).
std::string random_hex(std::size_t bytes);

}  // namespace brivo::common
