// At a start: what an undo stopped in the middle left, by its note
// (undo_journal.h). Each document it finished is retired in the archive already,
// unless the stop came between the step and its record: such a document, its
// tidied copy gone, is retired now. A file it had put back whose copy was not
// removed yet is finished as the undo would have finished it (both read back and
// checked, then the copy removed), or else both stay and the document with them.
// Its temporary files go. The operation, found by its id whatever was recorded
// since, is marked undone once none of its documents is left; otherwise it stays
// undoable, and the next undo takes up exactly the documents still live.
//
// Nothing the note says is taken on trust: every document is the archive's own,
// every file is checked on disk.
#pragma once

#include "desktop/platform.h"
#include "tidy/interrupted_confirm.h"

#include <string_view>

namespace brivo::tidy {

Recovered recover_undo_note(std::string_view bytes, const desktop::DesktopPlatform& platform,
                            const RecoveryPlace& place);

}  // namespace brivo::tidy
