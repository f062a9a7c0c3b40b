/*
 * Prepares the folder in an order that matters: create, check the owner, check or write the
 * marker, lock, and just then remove the old data. A step that fails returns a finished message
 * and nothing after it runs. The lock comes before the removal, so a second start can't delete the
 * files of a demo that is still open.
 */
#include "app/demo_folder.h"

#include "app/instance_lock.h"
#include "app/internal/tree_removal.h"

#include "common/error.h"
#include "common/files.h"

#include <sys/stat.h>

#include <system_error>

namespace brivo::app {
namespace fs = std::filesystem;

namespace {

constexpr TextPair kRefusal{"La modalità demo non può usare {}: {}", "Demo mode can't use {}: {}"};
constexpr TextPair kForeign{"La cartella {} esiste già e non è della modalità demo: non la tocco.",
                            "The folder {} already exists and isn't a demo folder: I won't touch it."};
constexpr TextPair kOtherOwner{"appartiene a un altro utente", "it belongs to another user"};

// On Linux the filesystem library's system errors carry errno values, so the number can be read as
// one.
std::string code_text(const std::error_code& error) { return IoError::from_errno(error.value()).text(); }

}  // namespace

std::string demo_refusal_text(const fs::path& folder, std::string_view error) {
    return fill(kRefusal, folder.string(), error);
}

std::expected<fs::path, std::string> prepare_demo_folder(const fs::path& demo_folder, uid_t uid) {
    auto refuse = [&](std::string_view why) { return std::unexpected(demo_refusal_text(demo_folder, why)); };

    std::error_code error;
    fs::create_directories(demo_folder, error);
    if (error) return refuse(code_text(error));
    // Someone else's folder under that name is never used, let alone emptied.
    struct stat info {};
    if (::stat(demo_folder.c_str(), &info) != 0) return refuse(IoError::from_errno(errno).text());
    if (info.st_uid != uid) return refuse(kOtherOwner.str());

    // Without a marker the folder is adopted if it is empty, as when it was just created above.
    // With one, its contents are not examined.
    if (!fs::is_regular_file(demo_folder / DEMO_MARKER, error)) {
        fs::directory_iterator listing(demo_folder, error);
        if (error) return refuse(code_text(error));
        // A default-built iterator is the end of a listing, so a difference means at least one
        // entry.
        if (listing != fs::directory_iterator()) return std::unexpected(fill(kForeign, demo_folder.string()));
        // Written before the lock file and data exist: a start cut short after creating those
        // without a marker would leave a folder that the next start refuses.
        if (auto written = write_file(demo_folder / DEMO_MARKER, DEMO_MARKER_TEXT, false); !written) {
            return refuse(written.error().text());
        }
    }

    // The lock file lies beside data, not in it, so the emptying below leaves it alone.
    auto lock = acquire_instance_lock(demo_folder);
    if (!lock) return refuse(lock.error().text());
    if (*lock == LockOutcome::HeldElsewhere) return std::unexpected(DEMO_ALREADY_OPEN.str());

    const fs::path data = demo_folder / "data";
    // A missing data folder counts as removed, so the first start takes the same path as later
    // ones.
    if (auto removed = remove_tree_no_follow(data); !removed) return refuse(removed.error().text());
    fs::create_directory(data, error);
    if (error) return refuse(code_text(error));
    return data;
}

}  // namespace brivo::app
