/*
 * Keeps an in-memory list of PDFs, each with its digest and size, and can take one back off the
 * disk. Entries go in through register_created_pdf and come out as copies through
 * find_created_pdf, all behind one mutex. undo_created_pdf works on such a copy and leaves the
 * list alone, so an undone entry stays until forget_created_pdf is called. The undo must hash
 * first and look at the path last: the digest proves the content, the final lstat proves the path
 * still leads to it.
 */
#include "pdftools/created_pdfs.h"

#include "common/files.h"
#include "common/fileops.h"
#include "common/log.h"
#include "common/text.h"
#include "pdftools/pdf_error.h"
#include "shell/granted_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace brivo::pdftools {
namespace {

constexpr TextPair kGone{"Il PDF non c'è più: è già stato spostato o eliminato.",
                         "The PDF is gone: it was already moved or deleted."};
constexpr TextPair kUnchecked{"Impossibile verificarlo ({}): resta dov'è.", "Couldn't check it ({}): it stays where it is."};
constexpr TextPair kChanged{"Il PDF è stato modificato dopo la creazione: resta dov'è.",
                            "The PDF was changed after it was created: it stays where it is."};
constexpr TextPair kNotDeleted{"Impossibile eliminarlo ({}): resta dov'è.", "Couldn't delete it ({}): it stays where it is."};
constexpr TextPair kNotTrashed{"Impossibile spostarlo nel Cestino: resta dov'è.",
                               "Couldn't move it to the Trash: it stays where it is."};

// Lookups rely on the append order, so insertion must stay at the back. Hold the mutex for any
// access to entries.
struct Registry {
    std::mutex mutex;
    std::vector<CreatedPdf> entries;  // oldest first
};

// A function-local static is built once, on first use, even when several threads arrive together.
Registry& registry() {
    static Registry r;
    return r;
}

// Device and inode identify the file; size and change time show whether it was touched. The kernel
// sets the change time itself on a write, so an overwrite of equal length still shows.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

void register_created_pdf(CreatedPdf entry) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.push_back(std::move(entry));
}

// Returns a copy, because a pointer into the vector could dangle after the next registration.
std::optional<CreatedPdf> find_created_pdf(const std::string& path) {
    const std::string key = shell::path_component_key(path);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it)
        if (shell::path_component_key(it->path) == key) return *it;
    return std::nullopt;
}

// Dropping just the newest of two entries would let the older one, with an outdated digest, be
// found again.
void forget_created_pdf(const std::string& path) {
    const std::string key = shell::path_component_key(path);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [&](const CreatedPdf& e) { return shell::path_component_key(e.path) == key; });
}

void clear_created_pdfs_for_tests() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.clear();
}

std::expected<void, std::string> undo_created_pdf(const CreatedPdf& entry, bool portable, const TrashFile& trash) {
    // O_NOFOLLOW makes a link in the last component fail here, and O_NONBLOCK keeps a FIFO without
    // a writer from hanging the open; S_ISREG then turns the FIFO away.
    const int fd = fileops::open(entry.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::unexpected(kGone.str());
        return std::unexpected(fill(kUnchecked, IoError::from_errno(errno).text()));
    }
    struct Closer {
        int fd;
        ~Closer() { fileops::close(fd); }
    } closer{fd};
    struct stat before {};
    if (fileops::fstat(fd, &before) != 0) return std::unexpected(fill(kUnchecked, IoError::from_errno(errno).text()));
    if (!S_ISREG(before.st_mode)) return std::unexpected(kChanged.str());
    Sha256 hash;
    std::uint64_t size = 0;
    char buffer[8192];
    // Reads may be short, so the size is summed from what arrived: 20,000 bytes can come as 8192,
    // 8192 and 3616, then 0 ends the loop.
    for (;;) {
        const auto n = fileops::read(fd, buffer, sizeof buffer);
        if (n < 0) return std::unexpected(fill(kUnchecked, IoError::from_errno(errno).text()));
        if (n == 0) break;
        hash.update(buffer, static_cast<std::size_t>(n));
        size += static_cast<std::uint64_t>(n);
    }
    struct stat after {};
    if (fileops::fstat(fd, &after) != 0) return std::unexpected(fill(kUnchecked, IoError::from_errno(errno).text()));
    // Changed while it was read: what was hashed is not what lies there.
    if (!same_file(before, after)) return std::unexpected(kChanged.str());
    if (hash.finish_hex() != entry.sha256 || size != entry.size) return std::unexpected(kChanged.str());
    // The path must still name the very file that was checked.
    struct stat now {};
    // lstat sees a link put at the path as the link itself. A path that vanished since the open is
    // reported as changed, not as gone.
    if (fileops::lstat(entry.path.c_str(), &now) != 0 || !same_file(now, after))
        return std::unexpected(kChanged.str());
    if (portable) {
        if (fileops::unlink(entry.path.c_str()) != 0)
            return std::unexpected(fill(kNotDeleted, IoError::from_errno(errno).text()));
        return {};
    }
    // The detailed error goes to the log; the user gets the general sentence.
    if (auto moved = trash(entry.path); !moved) {
        log_warn(kPdfToolsLog, "cestino di {}: {}", entry.path, moved.error().text());
        return std::unexpected(kNotTrashed.str());
    }
    return {};
}

}  // namespace brivo::pdftools
