/*
 * Keeps one folder path for the whole process behind a mutex; the first value set stays, and
 * readers get their own copy.
 */
#include "common/demo_inbox.h"

#include "common/log.h"

#include <mutex>

namespace brivo::inline common {
namespace {

struct Cell {
    std::mutex mutex;
    std::optional<std::filesystem::path> folder;
};

Cell& cell() {
    static Cell* instance = new Cell;  // never destroyed: read by threads that outlive main
    return *instance;
}

}  // namespace

void set_demo_inbox(std::filesystem::path folder) {
    {
        // The lock covers both the test and the assignment, so two simultaneous callers cannot
        // both win. The warning is logged after it is released.
        std::lock_guard lock(cell().mutex);
        if (!cell().folder) {
            cell().folder = std::move(folder);
            return;
        }
    }
    log_warn("brivo_lib::demo", "demo: cartella dei documenti già impostata");
}

std::optional<std::filesystem::path> demo_inbox() {
    std::lock_guard lock(cell().mutex);
    return cell().folder;
}

void clear_demo_inbox_for_tests() {
    std::lock_guard lock(cell().mutex);
    cell().folder.reset();
}

}  // namespace brivo::common
