/*
 * Rewrites citation markers in an answer that arrives in pieces. cite_piece joins the kept
 * remainder with the new piece, scans it for markers and sends its output through
 * after_citation_spacing, which decides whether held white space is written. CitationState carries
 * both remainders between calls, so one state belongs to one answer and cite_flush must come last.
 */
#include "chat/cite/citations.h"

#include "common/utf8.h"

#include <algorithm>
#include <utility>

namespace brivo::chat {
namespace {

// Ten digits always fit in 64 bits, so the std::stoll in cite_piece cannot overflow.
constexpr std::size_t kMaxDigits = 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_closing_punctuation(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')';
}

// The byte length of `text` without its trailing white space.
std::size_t without_trailing_space(std::string_view text) {
    // `end` moves past each character that is not white space. A byte that does not decode counts
    // as text and advances by one, so the loop always ends.
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const utf8::DecodedChar decoded = utf8::decode_at(text, at);
        const std::size_t length = std::max<std::size_t>(decoded.length, 1);
        at += length;
        if (decoded.length == 0 || !utf8::is_white_space(decoded.code_point)) end = at;
    }
    return end;
}

bool starts_with_space(std::string_view text) {
    const utf8::DecodedChar decoded = utf8::decode_at(text, 0);
    return decoded.length > 0 && utf8::is_white_space(decoded.code_point);
}

}  // namespace

// With an unknown id 9, "Vedi [#9]." holds the blank after "Vedi", drops the marker and then
// discards the blank before the full stop, giving "Vedi."; "Vedi [#9] qui" gives "Vedi qui" with a
// single blank.
void after_citation_spacing(CitationState& state, std::string& out, std::string_view text) {
    if (text.empty()) return;
    const std::size_t kept = without_trailing_space(text);
    if (kept == 0) {
        // White space right after a dropped marker replaces the space held before
        // it, as it would had it come in the same piece as the text after it; so
        // the answer reads the same however the stream was cut.
        if (state.dropped_marker) {
            state.held_space.assign(text);
            state.dropped_marker = false;
        } else {
            state.held_space += text;
        }
        return;
    }
    if (!(state.dropped_marker && (starts_with_space(text) || is_closing_punctuation(text.front())))) {
        out += state.held_space;
    }
    out.append(text.substr(0, kept));
    state.held_space.assign(text.substr(kept));
    state.dropped_marker = false;
}

std::string cite_piece(CitationState& state, std::string_view piece) {
    const std::string buffer = std::exchange(state.pending, std::string()) + std::string(piece);
    const std::string_view b = buffer;
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = b.find('[', at);
        if (open == std::string_view::npos) {
            after_citation_spacing(state, out, b.substr(at));
            break;
        }
        after_citation_spacing(state, out, b.substr(at, open - at));
        const std::string_view rest = b.substr(open);
        if (rest.size() < 2) {
            state.pending.assign(rest);
            break;
        }
        // Not a marker: only the bracket is written and the scan resumes right after it, so in
        // "[[#3]" the second bracket can still open a marker.
        if (rest[1] != '#') {
            after_citation_spacing(state, out, "[");
            at = open + 1;
            continue;
        }
        std::size_t digits = 0;
        while (2 + digits < rest.size() && is_digit(rest[2 + digits])) ++digits;
        // The buffer ended inside the digits. Up to ten may still become a marker and wait; more
        // cannot, so the pending text never exceeds 12 bytes.
        if (2 + digits == rest.size()) {
            if (digits > kMaxDigits) {
                after_citation_spacing(state, out, "[");
                at = open + 1;
                continue;
            }
            state.pending.assign(rest);
            break;
        }
        if (digits == 0 || digits > kMaxDigits || rest[2 + digits] != ']') {
            after_citation_spacing(state, out, "[");
            at = open + 1;
            continue;
        }
        const std::int64_t id = std::stoll(std::string(rest.substr(2, digits)));
        if (const auto found = state.names.find(id); found != state.names.end()) {
            if (std::find(state.cited.begin(), state.cited.end(), id) == state.cited.end()) state.cited.push_back(id);
            after_citation_spacing(state, out, "«" + found->second + "»");
        } else {
            state.dropped_marker = true;
        }
        // Skips "[#", the digits and "]": five bytes for "[#12]".
        at = open + 3 + digits;
    }
    return out;
}

// A lone "[" left over is ordinary text and is written, while "[#12" is discarded. Held white
// space with nothing after it is never written.
std::string cite_flush(CitationState& state) {
    std::string rest = std::exchange(state.pending, std::string());
    std::string out;
    if (rest.size() >= 2 && rest.starts_with("[#")) return out;
    after_citation_spacing(state, out, rest);
    return out;
}

}  // namespace brivo::chat
