// At a start: what a confirmation stopped in the middle left, by its note
// (confirm_note.h). Each file placed is on record already, unless the stop came
// between its name and its record: such a file, still the very file the copy
// wrote, goes on record now (known by its device and inode, or where a file system
// hands out new numbers at each mount, by its size and SHA-256). A move phase that
// was stopped is finished: each source whose copy and itself still hash as
// recorded goes. The temporary files and the folders the copy made that stayed
// truly empty go, never a folder the user keeps. The pet's notice is kept in the
// archive.
//
// Nothing in the note is taken on trust; a note that makes no sense is set aside
// and never obeyed. Every step the archive takes is a transaction of its own, so a
// start stopped anywhere (a quit, a kill) leaves the next start less to do.
#pragma once

#include "store/store.h"
#include "tidy/work_note.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace brivo::tidy {

// Where the start's recovery works.
struct RecoveryPlace {
    store::Store* store = nullptr;  // none when the archive could not be opened
    std::string machine;            // this computer's identity
    std::string today;              // "YYYY-MM-DD"
    bool portable = false;          // removed copies are deleted, not trashed
    // Folders never removed, nor any folder above one: the home, the user's
    // folders, the main folder of the tidy-ups.
    std::vector<std::filesystem::path> kept_folders;
    const std::atomic<bool>* stop = nullptr;  // a quit
};

// How far a note's clean-up came.
struct Recovered {
    enum class State {
        Done,     // the note may go
        Pending,  // stopped, or the archive was not there to tell: the note stays
        Aside,    // the note made no sense: `why`
    };
    State state = State::Done;
    std::string why;
    std::string note_id;  // a confirmation's: its link in the archive goes with the note
};

Recovered recover_confirm_note(std::string_view bytes, const RecoveryPlace& place);

}  // namespace brivo::tidy
