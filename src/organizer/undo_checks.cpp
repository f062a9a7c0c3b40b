// The undo's checks: is the tidied copy still what was recorded, is the original
// back and intact, can the copy go, did the put-back file come out identical.
#include "organizer/undo_checks.h"

#include "common/fileops.h"
#include "common/text.h"
#include "common/utf8.h"
#include "organizer/file_digest.h"
#include "organizer/file_errors.h"

#include <cerrno>
#include <sys/stat.h>

namespace brivo::organizer {

namespace fs = std::filesystem;

namespace {

constexpr TextPair COPY_CHANGED{"L'hai modificata dopo il riordino: la lascio.",
                                "You changed it after the tidy-up: I'm leaving it."};
constexpr TextPair COPY_FOLDER_UNREACHABLE{
    "Non raggiungo la cartella {}: se è su un'unità scollegata, ricollegala e riprova.",
    "I can't reach the folder {}: if it's on a disconnected drive, reconnect it and try again."};
constexpr TextPair COPY_GONE{"Non la trovo più: forse l'hai spostata o rinominata.",
                             "I can't find it anymore: maybe you moved or renamed it."};
constexpr TextPair COPY_BUSY{"Non riesco a leggerla: {}.", "I can't read it: {}."};
constexpr TextPair COPY_UNREADABLE{"Non riesco a leggerla ({}): la lascio.", "I can't read it ({}): I'm leaving it."};

constexpr TextPair SAME_FILE{"L'originale e la copia sono lo stesso file: la lascio.",
                             "The original and the copy are the same file: I'm leaving it."};
constexpr TextPair ORIGINAL_CHANGED{"L'originale è cambiato dopo il riordino: tengo la copia.",
                                    "The original changed after the tidy-up: I'm keeping the copy."};
constexpr TextPair ORIGINAL_FOLDER_UNREACHABLE{
    "Non raggiungo la cartella dell'originale ({}): se è su un'unità scollegata, ricollegala e riprova.",
    "I can't reach the original's folder ({}): if it's on a disconnected drive, reconnect it and try again."};
constexpr TextPair ORIGINAL_GONE{"L'originale non c'è più: tengo la copia.", "The original is gone: I'm keeping the copy."};
constexpr TextPair ORIGINAL_BUSY{"Non riesco a controllare l'originale: {}.", "I can't check the original: {}."};
constexpr TextPair ORIGINAL_UNREADABLE{"Non riesco a controllare l'originale ({}): tengo la copia.",
                                       "I can't check the original ({}): I'm keeping the copy."};

constexpr TextPair COULD_NOT{"non sono riuscita a {} ({})", "I couldn't {} ({})"};
constexpr TextPair VERB_DELETE{"toglierla", "remove it"};
constexpr TextPair VERB_TRASH{"metterla nel Cestino", "move it to the Trash"};
constexpr TextPair LEAVING_IT{"La lascio: {}.", "I'm leaving it: {}."};

std::string shown(const fs::path& path) {
    return utf8::lossy(path.native());
}

// A folder is unreachable when even lstat fails on it (a pulled stick gives
// ENOENT or EIO, a dead network mount ENOTCONN).
bool unreachable(const fs::path& folder) {
    struct stat info {};
    return fileops::lstat(folder.c_str(), &info) != 0;
}

// Sorts a failed look at the tidied copy into four answers. ENOENT alone does not tell a deleted
// file from a missing drive, so the parent folder is examined too: if it cannot be reached the
// user may retry, if it is there the copy is really gone. Other errors allow a retry only when
// they count as busy.
UndoIssue copy_error_issue(const IoError& error, const fs::path& copy) {
    if (error.code == ENOENT) {
        const fs::path folder = copy.parent_path();
        if (unreachable(folder)) return {fill(COPY_FOLDER_UNREACHABLE, shown(folder)), true, false};
        // The only error branch that sets `gone`; restore_files then counts the document as done,
        // because no copy is left to work on.
        return {COPY_GONE.str(), false, true};
    }
    if (is_busy(error)) return {fill(COPY_BUSY, file_error_text(error)), true, false};
    return {fill(COPY_UNREADABLE, error.text()), false, false};
}

// Same sorting as copy_error_issue, but for the original.
UndoIssue original_error_issue(const IoError& error, const fs::path& source) {
    if (error.code == ENOENT) {
        const fs::path folder = source.parent_path();
        if (unreachable(folder)) return {fill(ORIGINAL_FOLDER_UNREACHABLE, shown(folder)), true, false};
        // `gone` stays false here: it speaks of the tidied copy, which is still there and may now
        // be the last instance. For a move operation this is the ordinary case that leads on to
        // the put-back.
        return {ORIGINAL_GONE.str(), false, false};
    }
    if (is_busy(error)) return {fill(ORIGINAL_BUSY, file_error_text(error)), true, false};
    return {fill(ORIGINAL_UNREADABLE, error.text()), false, false};
}

// Fine when `path` is a regular file of `size` whose digest is `sha256`; false when
// it is something else; an error when it cannot be examined or read.
IoResult<bool> matches_record(const fs::path& path, std::uint64_t size, const std::string& sha256,
                              const std::atomic<bool>* stop = nullptr) {
    // lstat does not follow links, so a symbolic link at the path is not a regular file and gives
    // false, even when its target has the recorded content.
    struct stat info {};
    if (fileops::lstat(path.c_str(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
    // The size is compared before any reading, so a file of another length is turned down without
    // hashing it.
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != size) return false;
    auto digest = sha256_file_hex(path, stop);
    if (!digest) return std::unexpected(digest.error());
    // The size is compared once more with the one that came with the digest, since the file may
    // have changed after lstat.
    return digest->size == size && digest->sha256 == sha256;
}

}  // namespace

CheckResult check_moved_file(const UndoFile& file, const std::atomic<bool>* stop) {
    // A path the archive could not resolve is never touched: it reads as not found.
    if (!file.copy_path) return UndoIssue{COPY_GONE.str(), false, true};
    auto matches = matches_record(*file.copy_path, file.size, file.sha256, stop);
    if (!matches) return copy_error_issue(matches.error(), *file.copy_path);
    // With only the text given, `retry` and `gone` stay false: the document is kept and nothing
    // suggests that waiting would help.
    if (!*matches) return UndoIssue{COPY_CHANGED.str()};
    return std::nullopt;
}

CheckResult check_copy_against_original(const UndoFile& file, const std::atomic<bool>* stop) {
    if (!file.source_path) return UndoIssue{ORIGINAL_GONE.str()};
    auto matches = matches_record(*file.source_path, file.size, file.sha256, stop);
    if (!matches) return original_error_issue(matches.error(), *file.source_path);
    if (!*matches) return UndoIssue{ORIGINAL_CHANGED.str()};
    // A path compared with itself matches its own record, so the match above proves a second
    // instance only after this test. Without it the caller could remove the sole file. An absent
    // copy path gets the same answer, which also keeps the caller from removing anything.
    if (!file.copy_path || is_same_file(*file.source_path, *file.copy_path)) return UndoIssue{SAME_FILE.str()};
    return std::nullopt;
}

std::optional<RemoveFailure> remove_copy(const desktop::DesktopPlatform& platform, const fs::path& path,
                                         bool portable) {
    // A default-constructed result means success, so the portable branch only has to write to it
    // when unlink fails.
    IoResult<void> removed;
    if (portable) {
        if (fileops::unlink(path.c_str()) != 0) removed = std::unexpected(IoError::from_errno(errno));
    } else {
        removed = move_to_trash(platform, path);
    }
    if (removed) return std::nullopt;
    // The verb follows the way of removal, so the message names what was really tried: deleting
    // when portable, the Trash otherwise.
    const TextPair& verb = portable ? VERB_DELETE : VERB_TRASH;
    return RemoveFailure{fill(COULD_NOT, verb.str(), file_error_text(removed.error())), is_busy(removed.error())};
}

CheckResult discard_copy(const desktop::DesktopPlatform& platform, const fs::path& path, bool portable) {
    auto failure = remove_copy(platform, path, portable);
    if (!failure) return std::nullopt;
    // A busy failure becomes `retry`. `gone` is false because the removal did not succeed.
    return UndoIssue{fill(LEAVING_IT, failure->text), failure->busy, false};
}

bool is_same_file(const fs::path& a, const fs::path& b) {
    struct stat first {}, second {};
    // When either file cannot be examined the answer is true, because callers take "same file" as
    // the reason to leave things alone. A caller that must tell a missing file from the same one
    // has to check for existence first, as restore_files does.
    if (fileops::stat(a.c_str(), &first) != 0 || fileops::stat(b.c_str(), &second) != 0) return true;
    // Inode numbers are unique only within one device, so both values must agree. Two hard links
    // to one file count as the same.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Applies the same test as the checks before the undo, but hands back the plain error or answer,
// so that the caller chooses the message.
IoResult<bool> verify_restored_file(const fs::path& path, std::uint64_t size, const std::string& sha256,
                                    const std::atomic<bool>* stop) {
    return matches_record(path, size, sha256, stop);
}

}  // namespace brivo::organizer
