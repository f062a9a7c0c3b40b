// The model download: one model file fetched into the models folder, resumed
// after any interruption from the bytes already forced to stable storage,
// verified by its length and SHA-256, and only then given its final name.
//
// Files in the models folder, for a validated file name F:
//   F            the finished model
//   F.part       the partial download, written in order from the start; its
//                length can run ahead of what is safely on disk
//   F.part.ok    the marker: the decimal count of the partial file's first bytes
//                that were forced to disk (replaced atomically, so a power cut
//                leaves the old count or the new one). Missing or unreadable: 0.
// The resume point is the smaller of the partial file's length and the marker.
//
// The module knows nothing of the pet or of retries: it returns a DownloadError
// and the caller chooses what to do and say. Every call blocks (run it on a pool
// thread); file writes go through the common file seam, so tests can fail them.
#pragma once

#include "common/error.h"
#include "common/runtime.h"
#include "settings/config.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivo::llm {

enum class DownloadErrorKind { NoSpace, Network, BadResponse, ChecksumMismatch, Io };

struct DownloadError {
    DownloadErrorKind kind = DownloadErrorKind::Network;
    std::uint64_t needed = 0;  // NoSpace: bytes still to fetch + 200 MiB
    std::uint64_t free = 0;    // NoSpace: bytes free on the volume
    std::string detail;        // Network, BadResponse
    IoError io;                // Io: its errno tells "storage full" (ENOSPC, EDQUOT) and "too large" (EFBIG)

    static DownloadError no_space(std::uint64_t needed, std::uint64_t free) {
        return {DownloadErrorKind::NoSpace, needed, free, {}, {}};
    }
    static DownloadError network(std::string detail) { return {DownloadErrorKind::Network, 0, 0, std::move(detail), {}}; }
    static DownloadError bad_response(std::string detail) {
        return {DownloadErrorKind::BadResponse, 0, 0, std::move(detail), {}};
    }
    static DownloadError checksum_mismatch() { return {DownloadErrorKind::ChecksumMismatch, 0, 0, {}, {}}; }
    static DownloadError io_error(IoError error) { return {DownloadErrorKind::Io, 0, 0, {}, std::move(error)}; }
};

// The log form: "spazio su disco insufficiente: servono {} byte, liberi {}",
// "errore di rete: {}", "risposta del server non utilizzabile: {}",
// "SHA-256 non corrispondente", "errore di I/O: {}".
std::string fmt_download_error(const DownloadError& error);

inline constexpr std::uint64_t DOWNLOAD_SPACE_MARGIN = 209715200;  // 200 MiB on top of what is still to fetch
inline constexpr std::size_t DOWNLOAD_HASH_BLOCK = 1048576;         // 1 MiB per read
inline constexpr int DOWNLOAD_MAX_REDIRECTS = 10;

struct DownloadOptions {
    std::uint64_t sync_interval = 67108864;  // bytes between two forced writes (64 MiB; tests shrink it)
    Duration connect_timeout = std::chrono::seconds(30);
    Duration stall_timeout = std::chrono::seconds(60);  // no byte for this long ends the transfer
    const CancelFlag* cancel = nullptr;  // raised: the transfer stops within about a second
};

// Bytes done, total bytes. Called from the downloading thread, one call at a time.
using DownloadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
// The available bytes of the volume holding a folder.
using FreeSpace = std::function<IoResult<std::uint64_t>(const std::filesystem::path& folder)>;

// The path of the finished model file, fetching what is missing.
std::expected<std::filesystem::path, DownloadError> download_model(const std::filesystem::path& models_dir,
                                                                   const settings::ModelConfig& model, const FreeSpace& free_space,
                                                                   const DownloadProgress& progress,
                                                                   const DownloadOptions& options = {});

// One transfer into the partial file from `offset` (its trusted bytes); the body
// may end short, which download_model finds out.
std::expected<void, DownloadError> http_download(const std::filesystem::path& partial, const DownloadProgress& progress,
                                                 std::uint64_t offset, const settings::ModelConfig& model,
                                                 const DownloadOptions& options = {});

// One response header, name as received.
struct HeaderField {
    std::string name;
    std::string value;
};
// (first byte, complete length) of the first "content-range" header.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_content_range(const std::vector<HeaderField>& headers);

// The marker's text as a count: trimmed, one optional "+", decimal digits that fit
// 64 bits; anything else is 0.
std::uint64_t parse_marker(std::string_view text);

IoResult<std::string> sha256_file_task(const std::filesystem::path& path);
// Removes the partial file and its marker; failures are ignored.
void remove_partial_download(const std::filesystem::path& partial);
std::filesystem::path partial_download_path(const std::filesystem::path& models_dir, const settings::ModelConfig& model);
std::filesystem::path marker_path(const std::filesystem::path& partial);
// The partial file's length (links followed), 0 when it cannot be read.
std::uint64_t partial_download_size(const std::filesystem::path& models_dir, const settings::ModelConfig& model);

}  // namespace brivo::llm
