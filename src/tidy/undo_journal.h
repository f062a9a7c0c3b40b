// The note an undo keeps in the data folder ("undo-in-progress") while it changes
// the disk, so that the start after a kill or a power cut can tell the archive what
// it had done and take away what it left half done.
//
// It holds "operation" (the operation's id), then as the undo goes: "temporary"
// (the path of a put-back's temporary file, before it is created), "placing"
// (before each attempt to give it its final path: the document's id, that path,
// and the temporary file's device and inode, which the final name shares once
// given), "removing" (a document's id, before its tidied copy is trashed or
// deleted) and "done" (a document's id, once it is done). Every record but "done"
// is on the device before the step it announces.
#pragma once

#include "organizer/undo_on_disk.h"
#include "tidy/work_note.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace brivo::tidy {

inline constexpr std::string_view kUndoJournalName = "undo-in-progress";

class UndoJournal {
public:
    // Writes nothing when `data_dir` is empty.
    UndoJournal(const std::filesystem::path& data_dir, std::int64_t operation_id);
    organizer::RestoreWatch watch(const std::atomic<bool>* stop);
    // The archive knows what the undo did: the note goes.
    void end() { note_.end(); }
    // The archive does not know all of it: the note stays for the next start. The
    // destructor does the same.
    void keep() { note_.keep(); }

private:
    WorkNote note_;
};

// A put-back's attempt at a final path.
struct NotedPutBack {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

struct UndoNote {
    std::int64_t operation_id = 0;
    std::vector<std::filesystem::path> temporaries;
    std::unordered_map<std::int64_t, NotedPutBack> placing;  // the last attempt of each document
    std::unordered_set<std::int64_t> removing;
    std::unordered_set<std::int64_t> done;
};

// The note read back; the error says why it makes no sense (then nothing in it is
// obeyed). Linear in the note's size.
std::expected<UndoNote, std::string> read_undo_note(std::string_view bytes);

}  // namespace brivo::tidy
