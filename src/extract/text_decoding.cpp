// Decoding the first bytes of a text file. The encodings' rules are those of
// the WHATWG Encoding Standard: malformed UTF-8 and UTF-16 become U+FFFD, one
// per maximal subpart, which is also what ICU's converters do.
#include "extract/internal/readers.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace brivo::extract::internal {

namespace {

std::string decode_with(const char* converter, std::string_view bytes) {
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// What the bytes say about UTF-8. Each invalid sequence is a maximal subpart,
// the unit one U+FFFD replaces.
struct Utf8Census {
    std::size_t multibyte = 0;  // valid sequences of 2 to 4 bytes
    std::size_t invalid = 0;
    bool cut_at_end = false;    // the last invalid sequence is a correct start cut by the end
    std::size_t cut_from = 0;   // where that sequence starts
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Census census_utf8(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    Utf8Census census;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int need = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            ++census.invalid;
            ++i;
            continue;
        }
        int good = 1;  // the lead, then each continuation that fits
        for (; good <= need && i + good < n; ++good) {
            const unsigned char c = b[i + good];
            const unsigned char lo = good == 1 ? low : 0x80;
            const unsigned char hi = good == 1 ? high : 0xBF;
            if (c < lo || c > hi) {
                break;
            }
        }
        if (good > need) {
            ++census.multibyte;
        } else {
            ++census.invalid;
            if (i + good == n) {
                census.cut_at_end = true;
                census.cut_from = i;
            }
        }
        i += static_cast<std::size_t>(good);
    }
    return census;
}

// UTF-16 without a byte-order mark, told by its NUL bytes: in text of a Latin
// script nearly every unit is below U+0100, its high byte NUL and its low byte
// not. When more than half the units have that shape on one side, the text is
// UTF-16 of that order (both sides cannot pass). A text in an 8-bit encoding
// holds no NUL at all; text in other scripts has too few to be told this way.
const char* utf16_by_nuls(std::string_view bytes) {
    const std::size_t units = bytes.size() / 2;
    std::size_t low_first = 0;
    std::size_t high_first = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const bool first_nul = bytes[2 * i] == '\0';
        const bool second_nul = bytes[2 * i + 1] == '\0';
        low_first += !first_nul && second_nul;
        high_first += first_nul && !second_nul;
    }
    if (low_first * 2 > units) return "UTF-16LE";
    if (high_first * 2 > units) return "UTF-16BE";
    return nullptr;
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

std::string_view without_trailing_nuls(std::string_view bytes) {
    const std::size_t last = bytes.find_last_not_of('\0');
    return bytes.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// The bytes up to the end of their last code unit of `unit` bytes that is not
// all NUL: a file preallocated and cut short by a crash ends in NULs, which
// are no part of its text.
std::string_view without_nul_padding(std::string_view bytes, std::size_t unit) {
    const std::size_t kept = without_trailing_nuls(bytes).size();
    return bytes.substr(0, std::min(bytes.size(), (kept + unit - 1) / unit * unit));
}

std::string decode(std::string_view bytes) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) {
        return decode_with("UTF-8", without_nul_padding(bytes.substr(3), 1));
    }
    if (starts_with(bytes, "\xFE\xFF")) {
        return decode_with("UTF-16BE", without_nul_padding(bytes.substr(2), 2));
    }
    if (starts_with(bytes, "\xFF\xFE")) {
        return decode_with("UTF-16LE", without_nul_padding(bytes.substr(2), 2));
    }
    if (const char* utf16 = utf16_by_nuls(without_trailing_nuls(bytes))) {
        return decode_with(utf16, without_nul_padding(bytes, 2));
    }
    bytes = without_trailing_nuls(bytes);
    Utf8Census census = census_utf8(bytes);
    if (census.invalid == 0) {
        return std::string(bytes);
    }
    // A character cut by the read cap is not the file's fault: it is left out.
    std::string_view text = bytes;
    if (bytes.size() == kPlainTextCap && census.cut_at_end) {
        text = bytes.substr(0, census.cut_from);
        --census.invalid;
    }
    if (census.invalid == 0) {
        return std::string(text);
    }
    // UTF-8 or windows-1252? In windows-1252 text a byte above 0x7F is almost
    // always a letter between ASCII letters, spaces or punctuation, so it is
    // an invalid sequence as UTF-8; a valid multi-byte sequence needs two or
    // more such bytes in a row in a rare pairing ("È" before a curly quote).
    // UTF-8 text with stray bytes has many valid sequences and a few invalid
    // ones. Whichever decoding is wrong garbles characters: as UTF-8 each
    // invalid sequence becomes U+FFFD, as windows-1252 each valid sequence
    // becomes two to four wrong ones. So the bytes are UTF-8 when their valid
    // multi-byte sequences outnumber the invalid ones (an incomplete sequence
    // at the very end counting as one), and a tie, ASCII with a stray byte
    // included, stays windows-1252.
    if (census.multibyte > census.invalid) {
        return decode_with("UTF-8", text);
    }
    return decode_with("windows-1252", bytes);
}

// NUL and the control codes text does not use: C0 but for whitespace,
// backspace (overstrike) and escape (terminal colours), DEL, and C1.
bool is_binary_code(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
        return !(c == 0x08 || (c >= 0x09 && c <= 0x0D) || c == 0x1B);
    }
    if (c == 0x7F) {
        return true;
    }
    return c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

// A text file holds no NUL, but a crash leaves NULs: at the end of a file
// preallocated and cut short (dropped while decoding), and now and then one
// inside. A file that holds NUL is binary when its NUL and other control codes
// are more than one character in 20 (random or compressed bytes have about one
// in eight, executables and pictures more, a text next to none); otherwise its
// NULs are left out, a single one in any text. A file of nothing but NULs is
// binary; one without any NUL is text whatever it holds.
std::optional<std::string> decode_text_bytes(std::string_view bytes) {
    const std::string_view core = without_trailing_nuls(bytes);
    if (core.empty() && !bytes.empty()) {
        return std::nullopt;
    }
    std::string text = decode(bytes);
    if (core.find('\0') == std::string_view::npos) {
        return text;
    }
    std::size_t chars = 0;
    std::size_t binary = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        binary += is_binary_code(text, i);
    }
    if (binary > 1 && binary * 20 > chars) {
        return std::nullopt;
    }
    std::erase(text, '\0');
    return text;
}

std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string crlf_to_lf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return count;
}

}  // namespace brivo::extract::internal
