// The archive's memory of the watched folder: table `watch_seen`, one row per
// file (path, size, mtime) the pet has seen. A row matches only while the file is
// unchanged, so a file that changes is asked about again. A file offered but never
// settled (no "No", no tidy-up of it on record) stays open: the program offers it
// again in its next run.
#pragma once

#include "store/error.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace brivo::store {

class Store;

// The stored decision texts. Tidied: a tidy-up of the file was on record when the
// history was cleared.
enum class WatchSeenDecision : std::uint8_t { Baseline = 0, Asked = 1, Accepted = 2, Declined = 3, Tidied = 4 };
// "baseline", "asked", "accepted", "declined", "tidied"
std::string_view decision_text(WatchSeenDecision decision);

// A file as the watched folder saw it.
struct SeenFile {
    std::filesystem::path path;
    std::uint64_t size = 0;  // bytes
    std::int64_t mtime = 0;  // whole seconds since the epoch
};

// Sizes above the signed 64-bit range cannot be stored: every operation refuses
// them before touching the archive with "Dimensione del file non valida." /
// "Invalid file size.". Paths are stored as text, bytes that are not UTF-8
// replaced by U+FFFD.

// What the archive knows of a file, by the row holding exactly its path, size and mtime.
enum class WatchSeenState : std::uint8_t {
    Unknown,  // no such row
    Open,     // 'asked' or 'accepted', and no tidy-up of this file (path and size) on record
    Settled,  // 'baseline', 'declined' or 'tidied', or a tidy-up of it on record (undone ones too)
};
StoreResult<WatchSeenState> watch_seen_state(Store& store, const std::filesystem::path& path, std::uint64_t size,
                                             std::int64_t mtime);

// Writes the decision, replacing the path's row whatever it held.
StoreResult<void> insert_watch_seen(Store& store, const std::filesystem::path& path, std::uint64_t size,
                                    std::int64_t mtime, WatchSeenDecision decision);

// The user cancelled the tidy-up of these files (the preview's "Annulla"): those
// whose row says "Riordina" was given for them, unchanged since, are settled as
// declined. Any other row stays as it was. One transaction.
StoreResult<void> settle_cancelled_watch_files(Store& store, std::span<const SeenFile> files);

// Records the files present when watching starts, in one transaction: new paths
// and changed files get 'baseline'; the row of an unchanged file stays as it was.
StoreResult<void> insert_watch_baseline(Store& store, std::span<const SeenFile> files);

}  // namespace brivo::store
