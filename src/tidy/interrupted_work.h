// At start, before anything else touches the disk or the archive: what a tidy-up's
// copy or an undo killed in the middle (a crash, a power cut) left behind is
// finished by their notes (interrupted_confirm.h, interrupted_undo.h).
#pragma once

#include "desktop/platform.h"
#include "store/store.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brivo::tidy {

struct InterruptedWorkPlace {
    std::filesystem::path data_dir;
    store::Store* store = nullptr;  // none when the archive could not be opened
    std::string machine;            // this computer's identity
    std::string today;              // "YYYY-MM-DD"
    bool portable = false;          // removed copies are deleted, not trashed
};

// What the pet is to say of it, in the interface language now.
std::vector<std::string> recover_interrupted_work(const desktop::DesktopPlatform& platform,
                                                  const InterruptedWorkPlace& place);

}  // namespace brivo::tidy
