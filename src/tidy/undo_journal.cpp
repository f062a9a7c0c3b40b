/*
 * Turns the steps of an undo into a note on disk and reads such a note back. The constructor
 * starts a WorkNote with the operation's id as its header, and the hooks that watch() hands out
 * append one record per step while the files are restored. read_undo_note goes the other way:
 * parse_note cuts the bytes into records by the kKeys table, and each one is checked before it
 * enters an UndoNote. One bad record rejects the whole note.
 */
#include "tidy/undo_journal.h"

#include "common/fileops.h"
#include "organizer/copy_steps.h"
#include "tidy/drop_flow.h"

#include <array>
#include <limits>
#include <sys/stat.h>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOperation = "operation";
constexpr std::string_view kTemporary = "temporary";
constexpr std::string_view kPlacing = "placing";
constexpr std::string_view kRemoving = "removing";
constexpr std::string_view kDone = "done";

// The number is how many values follow each key, and parse_note finds the end of a record by it
// alone. It must match what the constructor and watch() write: "placing" has 4, for id, path,
// device and inode.
constexpr std::array<NoteKey, 5> kKeys = {{
    {kOperation, 1},
    {kTemporary, 1},
    {kPlacing, 4},
    {kRemoving, 1},
    {kDone, 1},
}};

std::string number_text(std::int64_t id) { return std::to_string(id); }

// An archive id: a positive 64-bit number.
std::optional<std::int64_t> note_id(std::string_view text) {
    // The upper bound keeps the cast from turning negative: 9223372036854775808 fits the unsigned
    // parse but is refused here.
    const auto number = note_number(text);
    if (!number || *number == 0 || *number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

}  // namespace

UndoJournal::UndoJournal(const fs::path& data_dir, std::int64_t operation_id) {
    const NoteRecord header[] = {{std::string(kOperation), {number_text(operation_id)}}};
    note_ = WorkNote::begin(data_dir, kUndoJournalName, header);
}

// The hooks capture `this`, so the journal must stay alive and in place for as long as the
// returned watch is used.
organizer::RestoreWatch UndoJournal::watch(const std::atomic<bool>* stop) {
    return organizer::RestoreWatch{
        .starting = {},
        .making_temporary =
            [this](const fs::path& temporary) {
                note_.add({std::string(kTemporary), {temporary.native()}}, true);
            },
        .placing =
            [this](std::int64_t id, const fs::path& temporary, const fs::path& final_path) {
                struct stat info {};
                // lstat describes the name itself, never what a link there points to. Without an
                // identity to compare later, no record is written.
                if (fileops::lstat(temporary.c_str(), &info) != 0) return;
                note_.add({std::string(kPlacing),
                           {number_text(id), final_path.native(), std::to_string(static_cast<std::uint64_t>(info.st_dev)),
                            std::to_string(static_cast<std::uint64_t>(info.st_ino))}},
                          true);
            },
        .removing = [this](std::int64_t id) { note_.add({std::string(kRemoving), {number_text(id)}}, true); },
        // Not flushed: a start that misses it still finds the copy gone after a
        // "removing" or a put-back.
        .done = [this](std::int64_t id) { note_.add({std::string(kDone), {number_text(id)}}, false); },
        .stop = stop,
    };
}

std::expected<UndoNote, std::string> read_undo_note(std::string_view bytes) {
    UndoNote note;
    // An operation never holds more documents than a drop: nor does its undo's note.
    const auto room = [](const auto& held) { return held.size() < kMaxDropFiles; };
    auto read = parse_note(bytes, kKeys, [&](const NoteRecordView& record) -> std::expected<void, std::string> {
        // Every key in kKeys has at least one value, so the first is there for any record.
        const std::string_view value = record.values[0];
        if (record.key == kOperation) {
            const auto id = note_id(value);
            // A non-zero id means that an operation record was already read, so a second one is
            // refused.
            if (note.operation_id != 0 || !id) return std::unexpected(std::string("operazione non valida"));
            note.operation_id = *id;
        } else if (record.key == kTemporary) {
            if (!room(note.temporaries)) return std::unexpected(std::string("troppi file temporanei"));
            if (!is_usable_absolute_path(value) ||
                !organizer::is_leftover_name(fs::path(std::string(value)).filename().native()))
                return std::unexpected(std::string("file temporaneo non valido"));
            note.temporaries.emplace_back(std::string(value));
        } else if (record.key == kPlacing) {
            const auto id = note_id(value);
            const auto device = note_number(record.values[2]), inode = note_number(record.values[3]);
            if (!id || !is_usable_absolute_path(record.values[1]) || !device || !inode)
                return std::unexpected(std::string("rimessa a posto non valida"));
            // Only a new id needs room. A later attempt for the same document replaces the earlier
            // one, even when the map is full.
            if (!note.placing.contains(*id) && !room(note.placing))
                return std::unexpected(std::string("troppi documenti"));
            note.placing[*id] = {std::string(record.values[1]), static_cast<dev_t>(*device), static_cast<ino_t>(*inode)};
        } else {
            // Only "removing" and "done" get here, since parse_note refuses any key that is not in
            // the table.
            const auto id = note_id(value);
            if (!id) return std::unexpected(std::string("documento non valido"));
            auto& ids = record.key == kRemoving ? note.removing : note.done;
            if (!ids.contains(*id) && !room(ids)) return std::unexpected(std::string("troppi documenti"));
            ids.insert(*id);
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    // An empty note parses without error and is caught here, as is one cut off inside its header.
    if (note.operation_id == 0) return std::unexpected(std::string("intestazione mancante"));
    return note;
}

}  // namespace brivo::tidy
