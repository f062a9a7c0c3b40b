// What the pet tells at a start of a tidy-up or an undo that a stop interrupted:
// "Esci", a signal, a kill or a power cut. The notice is kept in the archive (a
// meta key) when the record is settled, by the run that was stopped or by the
// start that finished its note, and goes only once the pet has said it: a start
// that dies before saying it leaves it to the next.
#pragma once

#include "store/store.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::tidy {

struct StopNotice {
    enum class Kind {
        Copied,  // the copy was stopped: what was placed is on record as a copy
        Moved,   // the move phase was stopped and a start finished it
        PutBack,         // the undo of a move was stopped: some files are back, the rest is undoable
        CopiesRemoved,   // the undo of a copy was stopped: some copies are gone, the rest is undoable
    };
    Kind kind = Kind::Copied;
    std::filesystem::path folder;  // the tidy-up's destination
    std::size_t copied = 0;        // Copied: files placed and recorded; PutBack, CopiesRemoved: files undone
    std::size_t total = 0;         // Copied: files the tidy-up was to copy; PutBack, CopiesRemoved: the undo's
    std::size_t left = 0;          // Moved: originals that stayed where they were
    // The tidy-up's operation; the line is said only while the archive still holds
    // it, not undone, into that folder (none: a notice kept before it was known).
    std::optional<std::int64_t> operation;
    // Copied: the tidy-up was to move the files. None was moved, so the line says
    // the originals are all where they were, and how to finish the move.
    bool move = false;
};

// The notice of an undo of `operation` into `folder` that a stop cut short after
// `undone` of its `total` files; none when nothing of it or nothing after it was
// done, since the history then tells the whole story.
std::optional<StopNotice> stopped_undo_notice(std::int64_t operation, bool move, const std::filesystem::path& folder,
                                              std::size_t undone, std::size_t total);
// The key of an undo's notice: one per operation, so the run and the start that
// finishes its note keep the same one.
std::string undo_notice_key(std::int64_t operation_id);

// Keeps the notice under `key` (a tidy-up's note id, or an undo's
// undo_notice_key), replacing one kept there, and with a move stopped while it
// copied the history's mark of it; false when the archive refused it (logged).
bool keep_stop_notice(store::Store& store, std::string_view key, const StopNotice& notice);

// The line the pet says, in the interface language now.
std::string stop_notice_line(const StopNotice& notice);

// Each notice kept, in turn: `say` hears its line, then the notice is forgotten.
// A notice that does not read, or whose tidy-up was undone or cleared from the
// history since, is dropped unsaid (logged). Callers take turns, so a notice is
// said once however many tell at the same time. The number of lines said.
std::size_t tell_stop_notices(store::Store& store, const std::function<void(const std::string& line)>& say);

// The notice in the form the archive keeps, and back.
std::string encode_stop_notice(const StopNotice& notice);
std::optional<StopNotice> decode_stop_notice(std::string_view text);

}  // namespace brivo::tidy
