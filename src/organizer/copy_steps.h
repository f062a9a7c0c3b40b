// The disk steps the verified copy and the undo share. Everything goes through the
// file seam (common/fileops.h), so every step can be failed in tests.
#pragma once

#include "common/error.h"
#include "organizer/file_digest.h"
#include "organizer/names.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brivo::organizer {

inline constexpr std::size_t COPY_BUFFER_BYTES = 262144;
inline constexpr int PLACE_ATTEMPTS = 1000;
// The text of a source that grew or shrank while it was copied.
inline constexpr std::string_view CHANGED_DURING_COPY = "il file è cambiato durante la copia";
// A copy asked to stop with at most this much left is finished instead: on any
// disk that is well under a second, and the user gets the whole file.
inline constexpr std::uint64_t STOP_FINISH_BYTES = 33554432;  // 32 MiB

// "." + name + ".brivo-tmp"; a name too long for that (past 255 bytes) is cut at
// a character boundary, so the hidden form still marks a leftover.
std::string temporary_name(std::string_view name);
// A name of that form (at least 10 bytes).
bool is_leftover_name(std::string_view name);
// Deletes the leftover regular files in `folder` (links are never followed or
// removed); failures are logged. A folder that cannot be listed is skipped.
void remove_leftovers(const std::filesystem::path& folder);

// Creates `target` exclusively (mode 0666 less the umask; a file already there is
// deleted first) and copies `source` into it, hashing the bytes written. The
// source must be a regular file and keep its size. Then the metadata, a full
// flush, and the file's cached pages dropped, so later reads hash what the device
// holds. The caller deletes `target` on error.
//
// `stop`, when given, is looked at between pieces: once raised, a copy with more
// than STOP_FINISH_BYTES left ends with ECANCELED; a shorter one is finished.
IoResult<FileDigest> copy_with_sha256(const std::filesystem::path& source, const std::filesystem::path& target,
                                      const std::atomic<bool>* stop = nullptr);

// Gives `temporary` its final name in `folder`: `name` made unique against `taken`
// (each candidate joins `taken`), never replacing an existing entry. Returns the
// final name. `before_attempt`, when given, hears each candidate before it is tried.
IoResult<std::string> place_without_overwrite(const std::filesystem::path& temporary,
                                              const std::filesystem::path& folder, std::string_view name,
                                              TakenNames& taken,
                                              const std::function<void(const std::string&)>& before_attempt = {});

// Copies the "user." extended attributes and the access and modification times of
// one open file onto another; failures are only logged.
void copy_file_metadata(int source_fd, int target_fd);

// Removes up to `count` folders, `folder` and then its parents, each only while it
// holds nothing but ".DS_Store", "Thumbs.db" and "desktop.ini" files.
void remove_empty_folders(const std::filesystem::path& folder, std::uint32_t count);

}  // namespace brivo::organizer
