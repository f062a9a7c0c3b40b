// At start: what an undo killed in the middle left, by its note (undo_journal.h).
// Its temporary files go. Each document it had finished (its tidied copy gone after
// being removed, or after the file was put back) is retired in the archive; a file
// it had put back whose copy was not removed yet is finished as the undo would have
// finished it (both read back and checked, then the copy removed), or else both
// stay. The operation is marked undone only when none of its documents is left;
// otherwise it stays the last undoable one, and the next undo takes up exactly the
// documents still live. Nothing the note says is taken on trust: every document is
// the archive's own, every file is checked on disk.
#pragma once

#include "desktop/platform.h"
#include "store/store.h"

#include <filesystem>

namespace brivo::tidy {

// `store` may be null (no archive): only the temporary files go then.
void recover_interrupted_undos(const std::filesystem::path& data_dir, const desktop::DesktopPlatform& platform,
                               store::Store* store, bool portable);

}  // namespace brivo::tidy
