// At a start, after the pet shows: what tidy-ups and undos stopped in the middle
// (a quit, a kill, a power cut) left behind is finished by their notes
// (interrupted_confirm.h, interrupted_undo.h). Reading a big file back may take
// seconds, so it never holds the pet back; until it is over no confirmation or
// undo touches the disk (recovery_gate.h), and a quit stops it like any other work
// on the disk: the note then waits for the next start.
#pragma once

#include "desktop/platform.h"
#include "tidy/interrupted_confirm.h"

#include <filesystem>

namespace brivo::tidy {

// Whether stopped work left a note in `data_dir` for the start to follow: a few
// status reads, cheap enough for set-up, which keeps work back only then.
bool interrupted_work_left(const std::filesystem::path& data_dir);

// Each note left in `data_dir` taken, followed and then removed, kept for the next
// start, or set aside. Blocking.
void recover_interrupted_work(const desktop::DesktopPlatform& platform, const std::filesystem::path& data_dir,
                              const RecoveryPlace& place);

}  // namespace brivo::tidy
