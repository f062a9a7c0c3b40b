// Citations in a streamed answer about archive hits. The model names a document
// only by a marker "[#<1 to 10 ASCII digits>]"; while the answer streams, a
// marker of a known hit becomes the file name between « and » (and its id is
// recorded once), a marker of any other id is dropped together with the blank it
// would leave before a blank or closing punctuation (. , ; : ! ? )).
//
// Pieces arrive cut anywhere, so the filter keeps an unfinished marker ("[",
// "[#", "[#12") until the next piece, and holds trailing white space back until
// it knows what follows. The answer never ends with white space, and a marker cut
// off by the end of the answer is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brivo::chat {

struct CitationState {
    std::string pending;                               // an unfinished marker, kept for the next piece
    std::vector<std::int64_t> cited;                   // ids in the order of their first citation
    std::string held_space;                            // trailing white space not yet written
    std::unordered_map<std::int64_t, std::string> names;  // hit id -> file name
    bool dropped_marker = false;                       // cleared by any written non-blank text
};

// The text the piece adds to the answer.
std::string cite_piece(CitationState& state, std::string_view piece);

// Appends `text` to `out` through the spacing rule (every write of the filter).
void after_citation_spacing(CitationState& state, std::string& out, std::string_view text);

// Once the stream ended: what is left to append.
std::string cite_flush(CitationState& state);

}  // namespace brivo::chat
