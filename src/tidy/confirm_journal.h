// The note a confirmation keeps in the data folder from before its copy until the
// archive knows all of its tidy-up (confirm_note.h says what it holds), so that the
// start after a stop can finish the job (interrupted_confirm.h): a file placed but
// not yet on record goes on record as a copy, a move phase cut short is finished,
// the copy's temporary files go, and so do the folders it made that stayed truly
// empty. Nothing a user or another program put there is touched.
#pragma once

#include "organizer/verified_copy.h"
#include "settings/category.h"
#include "store/history.h"
#include "tidy/confirm_note.h"
#include "tidy/work_note.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brivo::tidy {

class ConfirmJournal {
public:
    // Writes nothing when `data_dir` is empty. `files`: what the archive is to keep
    // of each file to copy, its disk fields still empty; `move`: the files are to be
    // moved once copied.
    ConfirmJournal(const std::filesystem::path& data_dir, const std::filesystem::path& destination,
                   settings::Category category, const std::vector<store::TidyupFile>& files, bool move = false);

    // The copy's watch: each step is noted before it is made.
    organizer::CopyWatch watch(const std::atomic<bool>* stop);
    // The note's identity, recorded with the tidy-up; empty when no note is kept.
    std::string id() const;
    // The folder levels the copy said it makes.
    std::uint32_t levels() const { return levels_; }
    // Before the first source of the move phase is removed: the next start finishes
    // a move that a stop cut short.
    void moving(std::int64_t operation_id);
    // The tidy-up is on record, or will never be: the note goes.
    void end() { note_.end(); }
    // The archive does not know all of it (its write failed, the job failed, the
    // move phase was stopped): the note stays for the next start. The destructor
    // does the same.
    void keep() { note_.keep(); }

private:
    WorkNote note_;
    std::string id_;
    std::filesystem::path destination_;
    std::uint32_t levels_ = 0;
};

// What a clean-up took away: temporary files and folders.
struct Cleared {
    std::size_t files = 0;
    std::size_t folders = 0;
};

// Removes the temporary files named (regular files of the temporary form only,
// never links) in `destination`, then up to `levels` folders from it upwards,
// deepest first, each only while it is truly empty and none of `kept` (the home,
// the user's folders, the main folder of the tidy-ups) nor above one of them.
// Linear in the path's length and the number of names and folders.
Cleared clear_copy_leftovers(const std::filesystem::path& destination, std::uint32_t levels,
                             const std::vector<std::string>& temporaries,
                             const std::vector<std::filesystem::path>& kept);

}  // namespace brivo::tidy
