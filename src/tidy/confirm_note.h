// What the note of a confirmation holds ("tidy-in-progress" in the data folder),
// written by ConfirmJournal and read back by the start after a kill.
//
// Header, once: "id" (32 hex digits, also recorded with the tidy-up, so a start
// never records it twice), "destination" (the folder), "category", "move" in move
// mode (its value "1"; a note without it is of a copy), and one "file" per
// document to copy (its source and, as JSON, what the archive keeps of it).
// Then, as the copy goes: "levels" (how many folder levels it makes, counted up
// from the destination), "temporary" (a temporary file's name, before it is
// created) and "placing" (before each attempt to give that file a final name:
// the name, the source, the SHA-256 and size written, and the temporary file's
// device and inode, which the final name shares once given, except on file
// systems that hand out new numbers at each mount). In move mode, "moving" (the
// operation's id) before the first source is removed.
//
// Each placed file is recorded in the archive right after its name is on the
// device, so what the note must still tell after a stop is only the file in
// flight, the temporary files and folders to take away, and a move to finish.
#pragma once

#include "settings/category.h"
#include "store/history.h"
#include "tidy/work_note.h"

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivo::tidy {

inline constexpr std::string_view kConfirmJournalName = "tidy-in-progress";

// A temporary file's attempt at a final name.
struct NotedPlacing {
    std::string name;
    std::filesystem::path source;
    std::string sha256;
    std::uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// One file the copy began: its temporary name and its last attempt at a name.
struct NotedCopy {
    std::string temporary;
    std::optional<NotedPlacing> placing;
};

struct ConfirmNote {
    std::string id;
    std::filesystem::path destination;
    settings::Category category = settings::Category::Altro;
    // What the archive keeps of each file to copy, its disk fields left empty.
    std::vector<store::TidyupFile> files;
    std::uint32_t levels = 0;  // at most the destination's own levels
    std::vector<NotedCopy> copies;
    std::optional<std::int64_t> moving;  // the move phase began for this operation
    bool move = false;                   // the files were to be moved once copied
};

// The records of the note's header.
std::vector<NoteRecord> confirm_note_header(const std::string& id, const std::filesystem::path& destination,
                                            settings::Category category,
                                            const std::vector<store::TidyupFile>& files, bool move = false);
NoteRecord levels_record(std::uint32_t levels);
NoteRecord temporary_record(const std::string& name);
NoteRecord placing_record(const NotedPlacing& placing);
NoteRecord moving_record(std::int64_t operation_id);

// The note read back; the error says why it makes no sense (then nothing in it is
// obeyed). Linear in the note's size.
std::expected<ConfirmNote, std::string> read_confirm_note(std::string_view bytes);

// The archive's document of a file placed from `source`: the first description of
// that source not yet `used` (marked used), else a bare one of `category`, with the
// placed file's name, digest and size.
store::TidyupFile placed_document(const std::vector<store::TidyupFile>& described, std::vector<bool>& used,
                                  settings::Category category, const std::filesystem::path& source,
                                  const std::string& name, const std::string& sha256, std::uint64_t size);

// The number of folder levels a path holds ("/a/b" holds 2).
std::uint32_t path_levels(std::string_view path);

}  // namespace brivo::tidy
