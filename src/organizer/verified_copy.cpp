// copy_batch: checks, free space, the destination's folders, then each file
// through copy_with_sha256 and place_without_overwrite (copy_steps.h).
#include "organizer/verified_copy.h"

#include "common/error.h"
#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/platform.h"
#include "organizer/copy_steps.h"
#include "organizer/file_errors.h"
#include "organizer/folder_names.h"
#include "organizer/names.h"

#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace brivo::organizer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "brivo_lib::organizer";
// Added on top of the files' own sizes, so a batch of 10 MiB is refused unless 60 MiB are free.
constexpr std::uint64_t SPACE_MARGIN_BYTES = 52428800;  // 50 MiB
constexpr std::uint64_t MIB = 1048576;

constexpr TextPair READ_FAILED{"Lettura non riuscita: {}", "Read failed: {}"};
constexpr TextPair NOT_A_FILE{"Non è un file.", "It's not a file."};
constexpr TextPair NOT_ENOUGH_SPACE{"Spazio insufficiente: servono circa {} MB, ce ne sono {} MB.",
                                    "Not enough space: about {} MB needed, {} MB available."};
constexpr TextPair DESTINATION_FAILED{"Impossibile creare la cartella di destinazione: {}",
                                      "Couldn't create the destination folder: {}"};
constexpr TextPair DISK_FULL{"Il disco è pieno.", "The disk is full."};
constexpr TextPair COPY_FAILED{"Copia non riuscita: {}", "Copy failed: {}"};
constexpr TextPair COPY_STOPPED{"Copia fermata: Brivo si stava chiudendo.", "Copy stopped: Brivo was closing."};

// One request that passed the first checks. It points into the caller's vector, which must stay
// unchanged until the batch ends. The size is the one seen before copying and serves the space
// check only; the size reported for a placed file comes from the copy itself.
struct FileToCopy {
    const CopyRequest* request;
    std::uint64_t size;
};

// Compares before adding, so the sum stops at the maximum instead of wrapping. A wrapped total
// would be a small number and would let a huge batch pass the space check.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Takes only the files that passed the first checks: the refused requests already stand in
// `failed` with reasons of their own, and no request may be listed twice.
void fail_all(CopyOutcome& outcome, const std::vector<FileToCopy>& files, const std::string& reason) {
    for (const FileToCopy& file : files) outcome.failed.push_back({file.request->name, reason});
}

// The folders from the destination up that do not exist yet, deepest first.
std::vector<fs::path> missing_folders(const fs::path& destination) {
    std::vector<fs::path> missing;
    // Climbs one level at a time. For /a/b/c with only /a present the result is /a/b/c, /a/b. A
    // relative path ends the climb when its parent becomes empty.
    for (fs::path level = destination; !level.empty();) {
        struct stat info {};
        // An error other than ENOENT ends the climb too: the level may exist but be unreadable, so
        // it must not be counted as one to create. make_folders meets the same problem and reports
        // it.
        if (fileops::stat(level.c_str(), &info) == 0 || errno != ENOENT) break;
        missing.push_back(level);
        const fs::path parent = level.parent_path();
        // The root is its own parent, so without this test the loop would not end there.
        if (parent == level) break;
        level = parent;
    }
    return missing;
}

// Creates the missing levels, top first; the destination must then be a folder.
IoResult<void> make_folders(const fs::path& destination, const std::vector<fs::path>& missing) {
    // The list is deepest first, so it is walked backwards: a folder can be made only once its
    // parent exists.
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (fileops::mkdir(level->c_str(), 0777) == 0) continue;
        // Kept at once, because the stat below may overwrite errno and the caller must hear why
        // mkdir failed.
        const int error = errno;
        struct stat info {};
        // Someone else may have created the level since missing_folders looked. That is fine if it
        // is a folder; a file of that name still fails with EEXIST.
        if (error == EEXIST && fileops::stat(level->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return std::unexpected(IoError::from_errno(error));
    }
    // Needed even when nothing was missing: a destination that already exists may be a plain file,
    // which gives ENOTDIR here rather than a puzzling error for each copy.
    struct stat info {};
    if (fileops::stat(destination.c_str(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(IoError::from_errno(ENOTDIR));
    return {};
}

// A placed name must survive a power cut before anyone relies on it: the
// destination holds it, and at the first file each created folder's parent holds
// that folder.
IoResult<void> sync_new_name(const fs::path& destination, const std::vector<fs::path>& created, bool first) {
    if (auto synced = sync_folder(destination); !synced) return synced;
    // `first` holds until one file has been placed successfully, so if this flush fails the next
    // file tries the parents again. With /a/b/c and /a/b created, the folders flushed here are
    // /a/b and /a.
    if (first)
        for (const fs::path& folder : created)
            if (auto synced = sync_folder(folder.parent_path()); !synced) return synced;
    return {};
}

}  // namespace

std::string copy_error_text(const IoError& error) {
    if (is_disk_full(error)) return DISK_FULL.str();
    return fill(COPY_FAILED, error.text());
}

CopyOutcome copy_batch(const desktop::DesktopPlatform& platform, const std::vector<CopyRequest>& requests,
                       const fs::path& destination, const CopyWatch& watch) {
    CopyOutcome outcome;
    outcome.destination = utf8::lossy(destination.native());

    std::vector<FileToCopy> files;
    for (const CopyRequest& request : requests) {
        // Each request is judged alone: an unreadable source or a folder is recorded as failed and
        // the others go on.
        struct stat info {};
        if (fileops::stat(request.source.c_str(), &info) != 0) {
            outcome.failed.push_back({request.name, fill(READ_FAILED, IoError::from_errno(errno).text())});
        } else if (!S_ISREG(info.st_mode)) {
            outcome.failed.push_back({request.name, NOT_A_FILE.str()});
        } else {
            files.push_back({&request, static_cast<std::uint64_t>(info.st_size)});
        }
    }
    // Leaves before the destination is touched, so a batch with no usable source creates no
    // folder.
    if (files.empty()) return outcome;

    std::uint64_t total = 0;
    for (const FileToCopy& file : files) total = saturating_add(total, file.size);
    // Not knowing the free space does not block the batch; a disk that fills up is then reported
    // by the file that hits it.
    if (auto free = platform.free_space_bytes(destination); !free) {
        log_warn(kLog, "spazio libero non disponibile ({}): procedo comunque", free.error().text());
    } else if (const std::uint64_t needed = saturating_add(total, SPACE_MARGIN_BYTES); *free < needed) {
        // The need is rounded up and the free space down, so the message cannot show two equal
        // numbers: 52428801 bytes needed and 52428800 free read as 51 MB and 50 MB.
        const std::uint64_t needed_mib = needed / MIB + (needed % MIB != 0 ? 1 : 0);
        fail_all(outcome, files, fill(NOT_ENOUGH_SPACE, needed_mib, *free / MIB));
        return outcome;
    }

    // Reads the flag afresh at each call, since another thread may raise it at any moment. A
    // caller that gave no flag never stops the copy.
    const auto stop_asked = [&watch] { return watch.stop != nullptr && watch.stop->load(); };
    // A stop seen here costs nothing to undo: no folder has been made yet.
    if (stop_asked()) {
        outcome.stopped = true;
        fail_all(outcome, files, COPY_STOPPED.str());
        return outcome;
    }
    // Must be taken before make_folders runs, as afterwards nothing would be missing. The same
    // list later tells which parents to flush, and its length how many levels may be removed
    // again.
    const std::vector<fs::path> created = missing_folders(destination);
    const auto created_count = static_cast<std::uint32_t>(
        std::min<std::size_t>(created.size(), std::numeric_limits<std::uint32_t>::max()));
    if (watch.making_folders) watch.making_folders(created_count);
    if (auto made = make_folders(destination, created); !made) {
        fail_all(outcome, files, fill(DESTINATION_FAILED, made.error().text()));
        return outcome;
    }
    // Runs before the names are read, so that a leftover it removes does not count as a taken
    // name.
    remove_leftovers(destination);
    TakenNames taken = folder_name_keys(destination);

    for (const FileToCopy& file : files) {
        const CopyRequest& request = *file.request;
        // The loop goes on after a stop instead of breaking off, so that every remaining request
        // still gets its entry in `failed`.
        if (outcome.stopped || stop_asked()) {
            outcome.stopped = true;
            outcome.failed.push_back({request.name, COPY_STOPPED.str()});
            continue;
        }
        const std::string name = sanitize_file_name_or_default(request.name, COPY_NAME_LIMIT);
        // The free name found here only builds the temporary one. The final name is settled later,
        // by place_without_overwrite, starting again from `name`.
        const std::string temporary_file = temporary_name(unique_name(name, taken));
        const fs::path temporary = destination / temporary_file;
        if (watch.making_temporary) watch.making_temporary(temporary_file);
        auto copied = copy_with_sha256(request.source, temporary, watch.stop);
        if (!copied) {
            const int unlink_error = fileops::unlink(temporary.c_str()) == 0 ? 0 : errno;
            // ENOENT counts as removed: the copy may have failed before it created the file.
            const bool removed = unlink_error == 0 || unlink_error == ENOENT;
            // Both conditions are needed: ECANCELED without a raised flag is an ordinary copy
            // error and must not end the batch.
            const bool stopped = copied.error().code == ECANCELED && stop_asked();
            if (stopped) {
                outcome.stopped = true;
                const std::string shown = utf8::lossy(request.source.filename().native());
                if (removed) log_info(kLog, "chiusura: copia di {} fermata, temporaneo rimosso", shown);
                else log_warn(kLog, "chiusura: copia di {} fermata, temporaneo non rimosso: {}", shown,
                              IoError::from_errno(unlink_error).text());
            }
            outcome.failed.push_back({request.name, stopped ? COPY_STOPPED.str() : copy_error_text(copied.error())});
            continue;
        }
        // Called with each candidate name, so the watcher may hear of one file several times. It
        // reads `copied` by reference, which is why the hash is moved out only after placing is
        // over.
        const auto before_attempt = [&](const std::string& candidate) {
            if (watch.placing) watch.placing(Placing{temporary, candidate, request.source, copied->sha256, copied->size});
        };
        auto placed = place_without_overwrite(temporary, destination, name, taken, before_attempt);
        if (!placed) {
            fileops::unlink(temporary.c_str());
            outcome.failed.push_back({request.name, copy_error_text(placed.error())});
            continue;
        }
        // A copy whose name may not survive is not reported as placed (the archive
        // would list it, the move phase delete its source): it is removed again.
        if (auto synced = sync_new_name(destination, created, outcome.files.empty()); !synced) {
            log_warn(kLog, "sincronizzazione della cartella {}: {}", outcome.destination, synced.error().text());
            fileops::unlink((destination / *placed).c_str());
            outcome.failed.push_back({request.name, copy_error_text(synced.error())});
            continue;
        }
        outcome.copied.push_back(*placed);
        // `copied` and `files` grow together, one entry each per placed file. Only the hash is
        // moved, so the size can still be read.
        outcome.files.push_back({request.source, *placed, std::move(copied->sha256), copied->size});
        if (watch.placed) watch.placed(outcome.files.back());
    }

    // With nothing placed, the folders made for this batch are taken away again. The count keeps
    // the removal from climbing to folders that were there before, and `created_dirs` stays 0.
    if (outcome.files.empty()) {
        remove_empty_folders(destination, created_count);
        return outcome;
    }
    outcome.created_dirs = created_count;
    return outcome;
}

}  // namespace brivo::organizer
