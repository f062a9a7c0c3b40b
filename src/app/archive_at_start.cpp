/*
 * Opens the database through the opener it is given and sorts a failure by its SQLite code: busy
 * or locked is tried again, corrupt or not a database leads to a rename and one more opening, and
 * the rest ends with a null store. The rename and the reopening write into the same failure
 * variable, so the final log line shows the step that stopped the run from having an archive. A
 * store comes with a notice just when the old file was moved away.
 */
#include "app/archive_at_start.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"

#include <sqlite3.h>

#include <cerrno>
#include <thread>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib";
constexpr const char* kStoreLog = "brivo_lib::store";

constexpr TextPair kSetAside{"Il mio archivio era rovinato: l'ho messo da parte ({}) e ne ho cominciato uno nuovo.",
                             "My archive was damaged: I set it aside ({}) and started a new one."};
constexpr TextPair kNoArchive{
    "Il mio archivio non si apre: riordino lo stesso, ma storico, annulla, duplicati e scadenze sono spenti.",
    "My archive won't open: I'll still organize, but history, undo, duplicates and reminders are off."};

// An error of another kind answers false before its code is looked at, so an I/O error is neither
// retried nor taken for damage.
bool is_sqlite(const store::StoreError& error, std::initializer_list<int> codes) {
    if (error.kind != store::StoreErrorKind::Sqlite) return false;
    for (int code : codes) {
        if (error.primary_code() == code) return true;
    }
    return false;
}

// Appends to the file name without a separator, where operator/ would start a new path part:
// brivo.db and -wal give brivo.db-wal.
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// Renames the archive and its companions; answers the set-aside path.
store::StoreResult<fs::path> move_aside(const fs::path& archive) {
    auto target = first_free_name([&](int n) { return tagged_candidate(archive, "rovinato", n); }, 999, stat_fails);
    // Nothing has been renamed at this point, so the damaged archive stays under its own name.
    if (!target) return std::unexpected(store::StoreError::from_io(IoError::other("troppi archivi rovinati messi da parte")));
    // The database goes first: if this rename fails, its companions still stand beside it under
    // matching names.
    if (fileops::rename(archive.c_str(), target->c_str()) != 0) {
        return std::unexpected(store::StoreError::from_io(IoError::from_errno(errno)));
    }
    // SQLite finds these files by the database's name, so they take the new one:
    // brivo.db.rovinato-1 goes with brivo.db.rovinato-1-wal. Left behind, an old -wal would sit
    // beside the new brivo.db. If one can't be moved, the error keeps the caller from creating
    // that new file in this run.
    for (const std::string_view suffix : {"-wal", "-shm"}) {
        const fs::path companion = with_suffix(archive, suffix);
        std::error_code error;
        // A missing companion is normal and skipped. symlink_status looks at the entry itself, so
        // a link that leads nowhere is still moved.
        if (!fs::exists(fs::symlink_status(companion, error))) continue;
        const fs::path companion_target = with_suffix(*target, suffix);
        if (fileops::rename(companion.c_str(), companion_target.c_str()) != 0) {
            return std::unexpected(store::StoreError::from_io(IoError::from_errno(errno)));
        }
    }
    return *target;
}

}  // namespace

std::string archive_set_aside_notice(const fs::path& set_aside_path) {
    log_warn(kLog, "archivio rovinato messo da parte in {}", set_aside_path.string());
    const fs::path name = set_aside_path.filename();
    // A path that ends in a slash has an empty file name; the notice then shows the whole path.
    return fill(kSetAside, name.empty() ? set_aside_path.string() : name.string());
}

ArchiveAtStart open_archive_at_start(const fs::path& effective_data_folder, const std::optional<fs::path>& portable_root,
                                     const ArchiveOpening& opening) {
    const fs::path archive = effective_data_folder / "brivo.db";
    auto wrap = [&](store::Connection connection) { return std::make_shared<store::Store>(std::move(connection), portable_root); };

    auto opened = opening.open(archive);
    // The first attempt is already made, so the defaults add up to 40 more with 50 ms before each:
    // 2 seconds of pauses, plus the time the opener takes. Success or a different error ends the
    // loop at once.
    for (int retry = 0; retry < opening.busy_retries && !opened && is_sqlite(opened.error(), {SQLITE_BUSY, SQLITE_LOCKED});
         ++retry) {
        if (opening.pause) {
            opening.pause(opening.retry_pause);
        } else {
            std::this_thread::sleep_for(opening.retry_pause);
        }
        opened = opening.open(archive);
    }
    if (opened) return {wrap(std::move(*opened)), std::nullopt};

    store::StoreError failure = opened.error();
    // These two codes speak of the file's content. Renaming on another error could put away an
    // archive that is still good.
    if (is_sqlite(failure, {SQLITE_CORRUPT, SQLITE_NOTADB})) {
        log_error(kStoreLog, "archivio rovinato ({}): lo metto da parte e ne creo uno nuovo", store::display_store_error(failure));
        auto moved = move_aside(archive);
        if (moved) {
            // One attempt, without the busy retries. If it fails, the user gets the no-archive
            // notice, not the set-aside one.
            auto reopened = opening.open(archive);
            if (reopened) return {wrap(std::move(*reopened)), archive_set_aside_notice(*moved)};
            failure = reopened.error();
        } else {
            failure = moved.error();
        }
    }
    log_error(kLog, "archivio non disponibile: {}", store::display_store_error(failure));
    return {nullptr, kNoArchive.str()};
}

}  // namespace brivo::app
