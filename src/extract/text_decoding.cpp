// Decoding the first bytes of a text file. The rules are those of the WHATWG
// Encoding Standard: malformed UTF-8 and UTF-16 become U+FFFD, one per
// maximal subpart, which is also what ICU's converters do.
#include "extract/internal/readers.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace brivo::extract_internal {

namespace {

std::string decode_with(const char* converter, std::string_view bytes) {
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter);
    std::string out;
    text.toUTF8String(out);
    return out;
}

struct Utf8Check {
    bool valid = true;
    std::size_t error_at = 0;        // start of the first bad sequence
    bool incomplete_at_end = false;  // that sequence is a correct start cut by the end
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Check check_utf8(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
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
            return {false, i, false};
        }
        for (int k = 1; k <= need; ++k) {
            if (i + k >= n) {
                return {false, i, true};
            }
            const unsigned char c = b[i + k];
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (c < lo || c > hi) {
                return {false, i, false};
            }
        }
        i += static_cast<std::size_t>(need) + 1;
    }
    return {};
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string decode_text_bytes(std::string_view bytes) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) {
        return decode_with("UTF-8", bytes.substr(3));
    }
    if (starts_with(bytes, "\xFE\xFF")) {
        return decode_with("UTF-16BE", bytes.substr(2));
    }
    if (starts_with(bytes, "\xFF\xFE")) {
        return decode_with("UTF-16LE", bytes.substr(2));
    }
    const Utf8Check check = check_utf8(bytes);
    if (check.valid) {
        return std::string(bytes);
    }
    // Only a character cut by the read cap is forgiven; anything else means
    // the file was never UTF-8.
    if (bytes.size() == kPlainTextCap && check.incomplete_at_end) {
        return std::string(bytes.substr(0, check.error_at));
    }
    return decode_with("windows-1252", bytes);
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

}  // namespace brivo::extract_internal
