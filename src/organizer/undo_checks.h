// The checks and steps of the undo (undo_on_disk.h), one per question it asks.
#pragma once

#include "common/error.h"
#include "organizer/undo_on_disk.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brivo::organizer {

// Why a document stays: the user text, whether trying later may help (a busy file
// or an unreachable folder), and whether the tidied copy is gone while its folder
// is there (then nothing is left to undo).
struct UndoIssue {
    std::string text;
    bool retry = false;
    bool gone = false;
};
using CheckResult = std::optional<UndoIssue>;  // empty: fine

// The tidied copy is still there, a regular file of the recorded size and digest.
// A raised `stop` ends the reading: then the result says nothing and the caller
// looks at the stop.
CheckResult check_moved_file(const UndoFile& file, const std::atomic<bool>* stop = nullptr);
// The file at the source path matches the record and is not the copy itself;
// `stop` as above.
CheckResult check_copy_against_original(const UndoFile& file, const std::atomic<bool>* stop = nullptr);

// Deletes (portable) or trashes the file; the failure text names the verb and
// `file_error_text`, with whether the file was busy.
struct RemoveFailure {
    std::string text;
    bool busy = false;
};
std::optional<RemoveFailure> remove_copy(const desktop::DesktopPlatform& platform,
                                         const std::filesystem::path& path, bool portable);
// remove_copy for the undo: "La lascio: {}." around its failure.
CheckResult discard_copy(const desktop::DesktopPlatform& platform, const std::filesystem::path& path,
                         bool portable);

// Both resolve (links followed) to the same file; also true when either cannot
// be examined.
bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// An error when the file cannot be examined or read; false when it is not a
// regular file or its size differs; else whether its digest matches. A raised
// `stop` ends the reading with ECANCELED.
IoResult<bool> verify_restored_file(const std::filesystem::path& path, std::uint64_t size,
                                    const std::string& sha256, const std::atomic<bool>* stop = nullptr);

}  // namespace brivo::organizer
