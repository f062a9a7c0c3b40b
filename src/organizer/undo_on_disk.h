// The file work of undoing a tidy-up: for each document, remove the tidied copy
// (copy operations) or put the file back where it came from (move operations),
// only after proving with sizes and SHA-256 digests that nothing can be lost.
// Whatever cannot be done safely is kept with a reason. Blocking: run it on the
// blocking pool, one undo at a time (the undo lock).
#pragma once

#include "organizer/file_issue.h"

#include "common/error.h"
#include "desktop/platform.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivo::organizer {

struct UndoFile {
    std::int64_t id = 0;
    // Absent when the archive could not resolve the path: never touched then.
    std::optional<std::filesystem::path> source_path;
    std::optional<std::filesystem::path> copy_path;  // destination folder / stored name
    std::string copy_name;  // the stored name, shown when `copy_path` is absent
    std::string sha256;     // recorded digest, 64 lower-case hex digits
    std::uint64_t size = 0; // recorded size in bytes
};

struct UndoRequest {
    std::optional<std::filesystem::path> destination;  // the operation's folder
    std::vector<UndoFile> files;                       // archive order
    std::uint32_t created_dirs = 0;
    bool move = false;
    bool portable = false;  // removed copies are deleted instead of trashed
};

struct RestoreOutcome {
    std::vector<std::string> restored;                           // names put back
    std::vector<std::pair<std::string, std::string>> renamed;    // (source name, name put back)
    std::vector<std::string> removed;                            // tidied copies removed
    std::vector<FileIssue> kept;                                 // copy's name, reason
    std::vector<std::int64_t> done_ids;
    bool retry = false;  // something was busy or unreachable: trying later may work
    bool stopped = false;  // a stop came: the document at work and the rest were left as they were
};

// What the caller hears of and asks of an undo at work, so that a start after a
// crash can tell what it had done.
struct RestoreWatch {
    // Before the work on each document begins: its place in the request (from 0),
    // their number, and the name shown for it.
    std::function<void(std::size_t index, std::size_t total, const std::string& name)> starting;
    // Before a put-back's temporary file is created: its path.
    std::function<void(const std::filesystem::path& temporary)> making_temporary;
    // Before each attempt to give a put-back's temporary file its final path.
    std::function<void(std::int64_t id, const std::filesystem::path& temporary, const std::filesystem::path& final_path)>
        placing;
    // Before a document's tidied copy is removed (trashed or deleted).
    std::function<void(std::int64_t id)> removing;
    // Once a document is done: its copy removed, or it is back in place.
    std::function<void(std::int64_t id)> done;
    // Raised from another thread: no further document starts, and a put-back in
    // progress stops and its temporary file goes, unless little of it is left.
    const std::atomic<bool>* stop = nullptr;
};

// Never fails as a whole; the created folders are removed at the end while empty.
RestoreOutcome restore_files(const desktop::DesktopPlatform& platform, const UndoRequest& request,
                             const RestoreWatch& watch = {});

}  // namespace brivo::organizer
