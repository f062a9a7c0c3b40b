// What the pet tells at a start of a tidy-up that a stop interrupted: "Esci", a
// signal, a kill or a power cut. The notice is kept in the archive (a meta key)
// when the tidy-up's record is settled, by the run that was stopped or by the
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
    };
    Kind kind = Kind::Copied;
    std::filesystem::path folder;  // the tidy-up's destination
    std::size_t copied = 0;        // Copied: files placed and recorded
    std::size_t total = 0;         // Copied: files the tidy-up was to copy
    std::size_t left = 0;          // Moved: originals that stayed where they were
    // The tidy-up's operation; the line is said only while the archive still holds
    // it, not undone, into that folder (none: a notice kept before it was known).
    std::optional<std::int64_t> operation;
};

// Keeps the notice under `key` (the tidy-up's note id), replacing one kept there;
// false when the archive refused it (logged).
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
