// At start: what a confirmation killed in the middle of its copy left, by its note
// (confirm_journal.h). The files it had already placed, each still the very file
// it wrote, go on record as a copy of this computer (every original stays, also in
// move mode), so the history lists it, the undo can take it away and the next drop
// knows them; the temporary files and the folders it made that stayed truly empty
// go. A tidy-up already on record is not recorded again; a note that makes no sense
// is set aside and never obeyed.
#pragma once

#include "store/store.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace brivo::tidy {

// A tidy-up the start put on record.
struct InterruptedTidyup {
    std::filesystem::path destination;
    std::size_t copied = 0;  // files placed, now on record
    std::size_t total = 0;   // files the tidy-up was to copy
};

// `store` may be null (no archive): the placed files then stay, unrecorded, and
// the log says so. `today` is "YYYY-MM-DD".
std::vector<InterruptedTidyup> recover_interrupted_confirms(const std::filesystem::path& data_dir, store::Store* store,
                                                            const std::string& machine, const std::string& today);

// What the pet says of it, in the interface language now.
std::string interrupted_tidyup_line(const InterruptedTidyup& tidyup);

}  // namespace brivo::tidy
