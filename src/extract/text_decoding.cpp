// Decoding the first bytes of a text file. The encodings' rules are those of
// the WHATWG Encoding Standard: malformed UTF-16, and UTF-8 after its mark,
// become U+FFFD, one per maximal subpart, which is also what ICU's converters
// do. Which rule decides, the first that applies:
//  1. A byte-order mark names the encoding: UTF-8, UTF-32 or UTF-16.
//  2. NULs that end the bytes are padding a crash left, dropped: alone they
//     never make the bytes UTF-32, nor UTF-16 but for one line end (3).
//  3. Bytes holding no other NUL are 8-bit text (5 to 7): UTF-16 and UTF-32
//     put NULs in ordinary characters, spaces, digits and line ends. But a
//     line of UTF-16 little-endian whose one character below U+0100 is its
//     line end has its only NUL last ("日本語\n"): bytes that read as no
//     8-bit text (invalid UTF-8, or ASCII with more control codes than a
//     text holds) and end so are UTF-16 when each of their characters is one
//     a text shows. Valid UTF-8 beyond ASCII stays UTF-8.
//  4. UTF-32, little-endian before big-endian, then UTF-16, when the bytes
//     decode to characters a text shows and their NULs stand where that
//     encoding puts them (reads_as_utf32, read_as_utf16). UTF-16 may hold
//     control and private-use characters, one of them or one in 20 at most,
//     the share of control codes in a file with NULs (see decode_text_bytes).
//     When both byte orders of UTF-16 fit, the text is the reading with more
//     line ends U+000A and U+000D, then the one with fewer odd characters.
//  5. Windows-1252 throughout, when every valid UTF-8 sequence of more than
//     one byte reads in windows-1252 as a letter ending a word before closing
//     marks ("PERCHÈ”", "Perché…”") and is, in UTF-8, a lone character of
//     another script right after an ASCII letter ("Un t腔 disse."), or a
//     character no language writes ending a word of Latin capitals ("PERCHȔ",
//     "COS̅"). The letters of the Greek, Cyrillic, Armenian, Hebrew and
//     Arabic blocks are such look-alikes only as a capital before a mark that
//     closes a word ("PERÒ”" is UTF-8's "PERҔ", "Xқ" windows-1252's "XÒ›"),
//     and the basic Greek and Cyrillic letters never: units, symbols, model
//     names and words glue them to Latin ones ("10kΩ", "xλ", "Tϑ", "AБ").
//     Nor are the letters European languages write on their own ("są").
//  6. Valid UTF-8 is UTF-8; so is UTF-8 that the read's cap cut inside its
//     last character, without that character. Windows-1252 throughout, when
//     every valid sequence is such a look-alike and the bytes outside valid
//     UTF-8 are at least as many.
//  7. Otherwise each valid UTF-8 sequence is UTF-8 and each other byte
//     windows-1252: UTF-8 beside windows-1252, or with a few stray bytes.
//     But a pair that windows-1252 reads as a letter before a mark ending its
//     word is windows-1252 there ("weiß“", "INOUÏ…"), unless its UTF-8
//     character is a letter a European language writes on its own or it
//     stands in a word of its alphabet (ends_a_windows_1252_word); and so
//     is a look-alike of three bytes alone in a Latin word ("Sì…”").
// The NULs left inside come last: each run of them is one gap, a line end
// between what stands on either side; bytes mostly NULs and control codes, or
// whose gaps and control codes are more than one character in 20, are binary.
#include "extract/internal/readers.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>

namespace brivo::extract::internal {

namespace {

std::string decode_with(const char* converter, std::string_view bytes) {
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The UTF-8 sequence starting at `i`: valid, or the maximal subpart of one
// (the unit one U+FFFD replaces), at least one byte. Strict UTF-8: no overlong
// forms, no surrogates, nothing above U+10FFFF.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};

Utf8Sequence utf8_sequence(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t need = 0;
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
        return {1, false};
    }
    std::size_t good = 1;  // the lead, then each continuation that fits
    for (; good <= need && i + good < s.size(); ++good) {
        const unsigned char c = byte(i + good);
        const unsigned char lo = good == 1 ? low : 0x80;
        const unsigned char hi = good == 1 ? high : 0xBF;
        if (c < lo || c > hi) {
            break;
        }
    }
    return {good, good > need};
}

// A byte that windows-1252 reads as a mark closing a word: an ellipsis, a
// quote, a dash, a trade mark, a guillemet, a no-break space, a registered
// sign. Not the copyright sign: A9 ends UTF-8's "Ω" (CE A9) and "©" follows
// a name, not a word's last letter.
bool is_closing_mark(unsigned char byte) {
    switch (byte) {
        case 0x85: case 0x91: case 0x92: case 0x93: case 0x94: case 0x96: case 0x97:
        case 0x99: case 0x9B: case 0xA0: case 0xAE: case 0xBB:
            return true;
        default:
            return false;
    }
}

// A byte that windows-1252 reads as a mark that only ever closes a word: a
// closing quote, an ellipsis, a closing guillemet, a dash, a no-break space.
// Not "‘" and "“", which open a quote, nor "™" and "®", which follow names.
bool closes_a_word(unsigned char byte) {
    switch (byte) {
        case 0x85: case 0x92: case 0x94: case 0x96: case 0x97: case 0x9B: case 0xA0: case 0xBB:
            return true;
        default:
            return false;
    }
}

// A byte that windows-1252 reads as a mark that follows a word's last letter
// in the languages of its writers: those that close a word, and German's
// closing quotes "“", "‘", "«" and "‹", and "™" and "®" after a name.
bool follows_a_word(unsigned char byte) {
    switch (byte) {
        case 0x8B: case 0x91: case 0x93: case 0x99: case 0xAB: case 0xAE:
            return true;
        default:
            return closes_a_word(byte);
    }
}

bool is_ascii_capital(char c) {
    return c >= 'A' && c <= 'Z';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || is_ascii_capital(c);
}

// The character of a valid sequence of 2 to 4 bytes.
char32_t utf8_character(std::string_view sequence) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(sequence[k]); };
    char32_t c = byte(0) & (0x7F >> sequence.size());
    for (std::size_t k = 1; k < sequence.size(); ++k) {
        c = c << 6 | (byte(k) & 0x3F);
    }
    return c;
}

// A letter of the Greek, Cyrillic, Armenian, Hebrew or Arabic block (U+0370
// to U+06FF), whose capitals and small letters ("ϑ", Kazakh "қ", "ב") are
// everyday text; not their accents and points, which stand on a letter.
bool is_alphabet_letter(char32_t c) {
    return c >= 0x370 && c <= 0x6FF && u_isalpha(static_cast<UChar32>(c));
}

// A letter of the basic Greek or Cyrillic alphabet, of units and symbols.
bool is_basic_greek_or_cyrillic_letter(char32_t c) {
    return (c >= 0x391 && c <= 0x3C9) || (c >= 0x400 && c <= 0x45F);
}

// A letter that text of a European language writes on its own, beyond
// Latin-1 (whose pairs lead with C2 and C3): Latin Extended-A (Polish "ą" is
// C4 85, windows-1252's "Ä…"; Czech "ě" C4 9B; Turkish "ş" C5 9F) and
// Romanian "ș" and "ț" (C8 99, C8 9B).
bool is_european_letter(char32_t c) {
    return (c >= 0x100 && c <= 0x17F) || (c >= 0x218 && c <= 0x21B);
}

// What no language writes right after a Latin capital: a letter of Latin
// Extended-B but "ș" and "ț", of IPA, a combining mark ("PERCHȔ" is
// windows-1252's "PERCHÈ”", "VOCʅ" "VOCÊ…", "COS̅" "COSÌ…"). Not the
// modifier letters between them: Hawaiian writes "HAWAIʻI".
bool is_odd_after_a_capital(char32_t c) {
    return (c >= 0x180 && c <= 0x2AF && !is_european_letter(c)) || (c >= 0x300 && c <= 0x36F);
}

// A pair that windows-1252 reads as a capital from "Í" to "Þ" (not "×", D7)
// before a mark that closes a word ("PERÒ”" is D2 94, "PIÙ…" D9 85, "ALLÔ "
// D4 A0), whose UTF-8 character is not Latin's: a combining mark that Latin
// text never uses (U+0340 on) or a letter of another alphabet ("Ҕ", "م",
// "Ԡ"). A windows-1252 text in capitals ends words so often, a UTF-8 text
// glues such a letter to a Latin one seldom; but the basic Greek and Cyrillic
// letters stand in units and symbols ("xλ" is CE BB, "Î»").
bool is_capital_before_closing_mark(std::string_view sequence) {
    if (sequence.size() != 2) {
        return false;
    }
    const auto lead = static_cast<unsigned char>(sequence[0]);
    return lead >= 0xCD && lead <= 0xDE && lead != 0xD7 && closes_a_word(static_cast<unsigned char>(sequence[1])) &&
           !is_basic_greek_or_cyrillic_letter(utf8_character(sequence));
}

// A valid sequence that windows-1252 reads as a letter ending a word before
// closing marks: a capital (Ä to ß) before one ("PERCHÈ”" is C8 94, "CAFÉ®"
// C9 AE), or a small letter (à to ï) before two ("perché…”" is E9 85 94).
// Pairs led by C2 or C3 are left out: "Â" and "Ã" before such a mark is no
// real spelling, while C3 A0, C3 92 or C3 B9 are UTF-8's "à", "Ò" and "ù";
// and so is E2, "â", which ends no word but leads UTF-8's punctuation; and so
// are pairs whose UTF-8 letter is a European one ("ą", "ě", "ț"). So are
// the letters of the alphabets from Greek to Arabic, but as a capital before
// a mark that closes a word: "Ï‘" and "Ð‘" end no word, while "ϑ" (CF 91)
// and "Б" (D0 91) stand in units, symbols and names.
bool reads_as_windows_1252(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    const bool letter = sequence.size() == 2 ? lead >= 0xC4 && lead <= 0xDF
                                             : sequence.size() == 3 && lead >= 0xE0 && lead <= 0xEF && lead != 0xE2;
    return letter &&
           std::ranges::all_of(sequence.substr(1),
                               [](char mark) { return is_closing_mark(static_cast<unsigned char>(mark)); }) &&
           !is_european_letter(utf8_character(sequence)) &&
           (!is_alphabet_letter(utf8_character(sequence)) || is_capital_before_closing_mark(sequence));
}

// A look-alike at `at` whose UTF-8 character is of a script other than
// Latin's (Latin, its IPA and the combining marks it uses end below U+0340),
// standing alone right after an ASCII letter: "t腔 " for "tè…” ", "Fuߒ " for
// "Fuß’ ", "S͔" for "SÍ”".
// A UTF-8 writer puts such a character beside others of its script
// ("Tokyo東京"); a windows-1252 word ends so.
bool is_foreign_in_a_latin_word(std::string_view s, std::size_t at, std::size_t length) {
    const std::size_t next = at + length;
    if (at == 0 || !is_ascii_letter(s[at - 1]) || (next < s.size() && static_cast<unsigned char>(s[next]) >= 0x80)) {
        return false;
    }
    const char32_t c = utf8_character(s.substr(at, length));
    UErrorCode status = U_ZERO_ERROR;
    return c >= 0x340 && uscript_getScript(static_cast<UChar32>(c), &status) != USCRIPT_LATIN && U_SUCCESS(status);
}

// A look-alike pair at `at` that ends a word written in Latin capitals, or
// stands as a word of its own after one (`after_capital`: the last ASCII
// letter before it is a capital), whose UTF-8 character no language writes
// there: "PERCHÈ”", "COSÌ…", "E POI È…", "COM'È”".
bool ends_a_word_in_capitals(std::string_view s, std::size_t at, std::size_t length, bool after_capital) {
    const std::size_t next = at + length;
    if (length != 2 || at == 0 || !after_capital || static_cast<unsigned char>(s[at - 1]) >= 0x80 ||
        (s[at - 1] >= '0' && s[at - 1] <= '9') ||
        (next < s.size() && (static_cast<unsigned char>(s[next]) >= 0x80 || is_ascii_letter(s[next])))) {
        return false;
    }
    return is_odd_after_a_capital(utf8_character(s.substr(at, length)));
}

// What the bytes say about UTF-8.
struct Utf8Census {
    std::size_t multibyte = 0;       // valid sequences of 2 to 4 bytes
    std::size_t look_alikes = 0;     // of which sequences that read as windows-1252
    std::size_t foreign = 0;         // of which characters no Latin word holds where they stand
    std::size_t invalid = 0;         // maximal subparts of invalid sequences
    bool cut_at_end = false;         // the last invalid sequence is a correct start cut by the end
    std::size_t cut_from = 0;        // where that sequence starts
};

Utf8Census census_utf8(std::string_view s) {
    Utf8Census census;
    bool after_capital = false;  // the last ASCII letter so far is a capital
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Sequence sequence = utf8_sequence(s, i);
        if (is_ascii_letter(s[i])) {
            after_capital = is_ascii_capital(s[i]);
        }
        if (sequence.valid && sequence.length > 1) {
            ++census.multibyte;
            if (reads_as_windows_1252(s.substr(i, sequence.length))) {
                ++census.look_alikes;
                census.foreign += is_foreign_in_a_latin_word(s, i, sequence.length) ||
                                  ends_a_word_in_capitals(s, i, sequence.length, after_capital);
            }
        } else if (!sequence.valid) {
            ++census.invalid;
            const auto lead = static_cast<unsigned char>(s[i]);
            if (i + sequence.length == s.size() && lead >= 0xC2 && lead <= 0xF4) {
                census.cut_at_end = true;
                census.cut_from = i;
            }
        }
        i += sequence.length;
    }
    return census;
}

// Each byte above ASCII as windows-1252, through ICU, made once.
const std::array<std::string, 128>& windows_1252_high_bytes() {
    static const std::array<std::string, 128> table = [] {
        std::array<std::string, 128> out;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const char byte = static_cast<char>(0x80 + i);
            out[i] = decode_with("windows-1252", std::string_view(&byte, 1));
        }
        return out;
    }();
    return table;
}

bool is_multibyte_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) {
        return false;
    }
    const Utf8Sequence sequence = utf8_sequence(s, i);
    return sequence.valid && sequence.length > 1;
}

// In bytes that other bytes show to be windows-1252, whether the valid pair
// at `at` is windows-1252's letter before a mark that ends its word ("weiß“"
// is DF 93, N'Ko's "ߓ"; "PERCHÈ”" C8 94; "COSÌ…" CC 85; "INOUÏ…" CF 85,
// Greek's "υ"). It is not when its UTF-8 character is a letter a European
// language writes on its own ("są", "pěkně", "preț"), when it stands beside
// another character of more than one byte, a letter in a word of its
// alphabet ("عم", "Ҕа"), or before an ASCII letter (the mark would end no
// word: "Azərbaycan"). A combining mark after a small letter is an accent
// written apart ("co" and U+031B). The basic Greek and Cyrillic letters stand
// in units, symbols and names ("xλ", "PKCλ", "Model Aі"): they are
// windows-1252 only ending a word in capitals before an ellipsis, a quote or
// a dash ("OUÏ…", "ESPAÑ…").
bool ends_a_windows_1252_word(std::string_view s, std::size_t at, bool after_multibyte) {
    const auto lead = static_cast<unsigned char>(s[at]);
    const auto mark = static_cast<unsigned char>(s[at + 1]);
    const std::size_t next = at + 2;
    if (lead < 0xC4 || lead == 0xD7 || !follows_a_word(mark) || after_multibyte || is_multibyte_at(s, next) ||
        (next < s.size() && is_ascii_letter(s[next]))) {
        return false;
    }
    const char32_t c = utf8_character(s.substr(at, 2));
    if (is_european_letter(c)) {
        return false;
    }
    if (is_basic_greek_or_cyrillic_letter(c)) {
        const bool ellipsis_quote_or_dash = mark == 0x85 || mark == 0x92 || mark == 0x94 || mark == 0x96 || mark == 0x97;
        return ellipsis_quote_or_dash && at >= 2 && is_ascii_capital(s[at - 1]) && is_ascii_capital(s[at - 2]);
    }
    if (c >= 0x300 && c <= 0x36F) {
        return at == 0 || s[at - 1] < 'a' || s[at - 1] > 'z';
    }
    return true;
}

// Each valid UTF-8 sequence as UTF-8 and each byte outside one as
// windows-1252; with `cut_end`, the incomplete sequence that ends the bytes
// becomes one U+FFFD instead. A pair that ends a windows-1252 word is
// windows-1252 too, and so is a small letter before two closing marks that
// UTF-8 reads as a lone character of another script in a Latin word ("Sì…”"
// is EC 85 94, "S셔"): the bytes that come here hold windows-1252 (or are
// UTF-8 cut short, where such a sequence is as rare).
std::string decode_by_sequence(std::string_view s, bool cut_end) {
    const auto& windows_1252 = windows_1252_high_bytes();
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    bool after_multibyte = false;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Sequence sequence = utf8_sequence(s, i);
        const std::string_view bytes = s.substr(i, sequence.length);
        const bool multibyte = sequence.valid && sequence.length > 1;
        const bool windows_1252_word_end =
            multibyte && (sequence.length == 2 ? ends_a_windows_1252_word(s, i, after_multibyte)
                                               : reads_as_windows_1252(bytes) &&
                                                     is_foreign_in_a_latin_word(s, i, sequence.length));
        if (sequence.valid && !windows_1252_word_end) {
            out.append(bytes);
        } else if (!sequence.valid && cut_end && i + sequence.length == s.size()) {
            out += "\xEF\xBF\xBD";
        } else {
            for (const char byte : bytes) {
                out += windows_1252[static_cast<unsigned char>(byte) - 0x80];
            }
        }
        after_multibyte = multibyte;
        i += sequence.length;
    }
    return out;
}

// The control codes text does not use: C0 but for whitespace, backspace
// (overstrike) and escape (terminal colours), DEL, and C1. NUL is one.
bool is_binary_code(char32_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    return control && !(c == 0x08 || (c >= 0x09 && c <= 0x0D) || c == 0x1B);
}

// A character that a text shows: one assigned, but no binary code nor one for
// private use. Planes 1 to 3, where Unicode keeps adding characters (emoji
// among them) that this ICU may not know yet, pass whole.
bool is_text_character(char32_t c) {
    if (c < 0x100) {
        return !is_binary_code(c);  // Latin-1 is all assigned
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return false;
    }
    if (c >= 0x10000 && c < 0x40000) {
        return true;
    }
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    return type != U_UNASSIGNED && type != U_PRIVATE_USE_CHAR;
}

// The unit of `width` bytes, 2 or 4, at `at`, in the given byte order.
char32_t unit_at(std::string_view bytes, std::size_t at, std::size_t width, bool big_endian) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    if (width == 2) {
        return big_endian ? char32_t{b[0]} << 8 | b[1] : char32_t{b[1]} << 8 | b[0];
    }
    return big_endian ? char32_t{b[0]} << 24 | char32_t{b[1]} << 16 | char32_t{b[2]} << 8 | b[3]
                      : char32_t{b[3]} << 24 | char32_t{b[2]} << 16 | char32_t{b[1]} << 8 | b[0];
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

// UTF-32 without a byte-order mark: every unit a character of text or
// U+0000, and at least one character in a unit that the bytes hold whole. A
// unit that the padding completes proves nothing: "ok\n" and one NUL of
// padding make U+A6B6F. A last unit that the end of the bytes cuts short is
// left to the decoding, which makes it U+FFFD; so in UTF-16.
bool reads_as_utf32(std::string_view bytes, bool big_endian) {
    const std::size_t whole = without_trailing_nuls(bytes).size() / 4 * 4;
    const std::string_view units = without_nul_padding(bytes, 4);
    bool shown = false;
    for (std::size_t at = 0; at + 4 <= units.size(); at += 4) {
        const char32_t c = unit_at(units, at, 4, big_endian);
        if (c != 0 && !is_text_character(c)) {
            return false;
        }
        shown = shown || (c != 0 && at + 4 <= whole);
    }
    return shown;
}

// UTF-16 without a byte-order mark: valid units whose NULs have the shape of
// a text in that byte order. A text in an 8-bit encoding holds NULs only
// where a crash or a program put them, alone or in runs, never in every other
// byte; UTF-16 holds one in the high byte of each character below U+0100. So
// either most characters are below U+2000 (an alphabet: Latin, Greek,
// Cyrillic, Hebrew, Arabic, Indic), at least one in 16 a character below
// U+0100 a text shows (its spaces, digits and punctuation), and no NUL stands
// low but in U+0000: NULs on one side only, which is shape enough, whatever
// its few other characters are ("…" and "•" are two ASCII bytes). Or, as in
// a CJK text beside its ideographs, two such characters stand in a row (CR
// LF, a number, a comma and a space) or one is a line end. Read as UTF-16,
// the rest of an 8-bit text gives characters of two printable ASCII bytes,
// which a CJK text's ideographs are only now and then: when more than three
// in four characters above U+00FF are, the bytes are no CJK text. Control
// codes are no evidence of text: binary numbers below 256 hold them.
struct Utf16Reading {
    bool shaped = false;         // NULs and characters of a text, surrogates paired
    std::size_t characters = 0;  // but U+0000
    std::size_t odd = 0;         // of which control codes, private-use and unassigned characters
    std::size_t line_ends = 0;   // of which U+000A and U+000D
};

Utf16Reading read_as_utf16(std::string_view bytes, bool big_endian) {
    const auto is_printable_ascii = [](char32_t byte) { return byte >= 0x20 && byte <= 0x7E; };
    const std::string_view units = without_nul_padding(bytes, 2);
    Utf16Reading reading;
    std::size_t below_2000 = 0;
    std::size_t below_100 = 0;
    std::size_t two_ascii = 0;
    bool two_in_a_row = false;
    bool nul_low = false;
    bool previous_one_byte = false;
    for (std::size_t at = 0; at + 2 <= units.size(); at += 2) {
        const char32_t unit = unit_at(units, at, 2, big_endian);
        const bool one_byte = unit != 0 && unit < 0x100 && !is_binary_code(unit);
        two_in_a_row = two_in_a_row || (one_byte && previous_one_byte);
        reading.line_ends += unit == '\n' || unit == '\r';
        previous_one_byte = one_byte;
        reading.characters += unit != 0;
        below_2000 += unit != 0 && unit < 0x2000;
        below_100 += one_byte;
        two_ascii += is_printable_ascii(unit >> 8) && is_printable_ascii(unit & 0xFF);
        nul_low = nul_low || (unit != 0 && (unit & 0xFF) == 0);
    }
    const std::size_t characters = reading.characters;
    const bool alphabet = below_2000 * 2 > characters && below_100 * 16 >= characters && !nul_low;
    const bool cjk = (two_in_a_row || reading.line_ends > 0) && two_ascii * 4 <= (characters - below_100) * 3;
    if (!alphabet && !cjk) {
        return reading;
    }
    for (std::size_t at = 0; at + 2 <= units.size(); at += 2) {
        char32_t c = unit_at(units, at, 2, big_endian);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (at + 4 > units.size()) {
                break;  // a character cut by the end of the read
            }
            const char32_t low = unit_at(units, at + 2, 2, big_endian);
            if (low < 0xDC00 || low > 0xDFFF) {
                return reading;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return reading;
        }
        reading.odd += c != 0 && !is_text_character(c);
    }
    reading.shaped = true;
    return reading;
}

// A UTF-16 text: one control or private-use character in a text is text (a
// U+0002 that a PDF extraction left for a hyphen, a bullet of the Symbol
// font); more of them are, at most one in 20, as control codes in a file
// with NULs. Random bytes fail before, on their unpaired surrogates.
bool is_utf16_text(const Utf16Reading& reading) {
    return reading.shaped && (reading.odd <= 1 || reading.odd * 20 <= reading.characters);
}

// The byte order of UTF-16 without a mark, when one fits. Both may: a
// character whose low byte is 00 ("─" U+2500, the ideographic space U+3000,
// "一" U+4E00, the surrogate D800) reads in the other order as one below
// U+0100, two of them in a row as a CJK text's digits, and each line end read
// so is U+0A00, one odd character a line. The text is the reading whose line
// ends are U+000A and U+000D, then the one with fewer odd characters;
// little-endian, the more common, when they tie.
std::optional<bool> utf16_big_endian(std::string_view bytes) {
    const Utf16Reading little = read_as_utf16(bytes, false);
    const Utf16Reading big = read_as_utf16(bytes, true);
    const bool little_fits = is_utf16_text(little);
    const bool big_fits = is_utf16_text(big);
    if (little_fits != big_fits) {
        return big_fits;
    }
    if (!little_fits) {
        return std::nullopt;
    }
    if (big.line_ends != little.line_ends) {
        return big.line_ends > little.line_ends;
    }
    return big.odd < little.odd;
}

// The bytes as rule 3 describes them: no NUL but padding, the first NUL
// completing a little-endian line end ("\n\0"), and no 8-bit text: invalid
// UTF-8, or ASCII whose control codes are more than a text holds, one or one
// in 20 characters (Cyrillic's and Arabic's units are ASCII bytes beside 04
// and 06). Valid UTF-8 beyond ASCII is UTF-8 whatever controls it holds
// ("Договор\x02x\n"): a UTF-16 line of an alphabet never is, and a CJK one
// only by chance.
bool is_utf16_line(std::string_view padded, std::string_view core, const Utf8Census& census) {
    if (core.size() % 2 == 0 || core.size() == padded.size() || (core.back() != '\n' && core.back() != '\r')) {
        return false;
    }
    if (census.invalid == 0) {
        const auto controls = static_cast<std::size_t>(std::ranges::count_if(core, [](char c) {
            return static_cast<unsigned char>(c) < 0x80 && is_binary_code(static_cast<unsigned char>(c));
        }));
        if (census.multibyte > 0 || controls <= 1 || controls * 20 <= core.size()) {
            return false;
        }
    }
    const Utf16Reading reading = read_as_utf16(padded, false);
    return reading.shaped && reading.odd == 0;
}

std::string decode(std::string_view bytes) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) {
        return decode_with("UTF-8", without_nul_padding(bytes.substr(3), 1));
    }
    // UTF-32's little-endian mark begins with UTF-16's.
    if (starts_with(bytes, std::string_view("\xFF\xFE\0\0", 4))) {
        return decode_with("UTF-32LE", without_nul_padding(bytes.substr(4), 4));
    }
    if (starts_with(bytes, std::string_view("\0\0\xFE\xFF", 4))) {
        return decode_with("UTF-32BE", without_nul_padding(bytes.substr(4), 4));
    }
    if (starts_with(bytes, "\xFE\xFF")) {
        return decode_with("UTF-16BE", without_nul_padding(bytes.substr(2), 2));
    }
    if (starts_with(bytes, "\xFF\xFE")) {
        return decode_with("UTF-16LE", without_nul_padding(bytes.substr(2), 2));
    }
    // Without a NUL but those of padding, the bytes are an 8-bit text (but
    // for a UTF-16 line, below): UTF-16 and UTF-32 hold NULs in the units of
    // ordinary characters.
    const std::string_view padded = bytes;
    bytes = without_trailing_nuls(bytes);
    const bool nul_inside = bytes.find('\0') != std::string_view::npos;
    if (nul_inside) {
        for (const bool big_endian : {false, true}) {
            if (reads_as_utf32(padded, big_endian)) {
                return decode_with(big_endian ? "UTF-32BE" : "UTF-32LE", without_nul_padding(padded, 4));
            }
        }
        if (const std::optional<bool> big_endian = utf16_big_endian(padded)) {
            return decode_with(*big_endian ? "UTF-16BE" : "UTF-16LE", without_nul_padding(padded, 2));
        }
    }
    Utf8Census census = census_utf8(bytes);
    if (!nul_inside && is_utf16_line(padded, bytes, census)) {
        return decode_with("UTF-16LE", without_nul_padding(padded, 2));
    }
    // Every valid sequence a look-alike, and each a lone character of another
    // script in a Latin word: a short windows-1252 text ("Un tè…” disse.")
    // that happens to be valid UTF-8.
    const bool foreign_look_alikes = census.multibyte > 0 && census.multibyte == census.look_alikes &&
                                     census.foreign == census.look_alikes;
    if (census.invalid == 0 && !foreign_look_alikes) {
        return std::string(bytes);
    }
    // A character cut by the read cap is not the file's fault: it is left out.
    std::string_view text = bytes;
    if (bytes.size() == kPlainTextCap && census.cut_at_end) {
        text = bytes.substr(0, census.cut_from);
        --census.invalid;
        census.cut_at_end = false;
    }
    if (census.invalid == 0 && !foreign_look_alikes) {
        return std::string(text);
    }
    // UTF-8 beside windows-1252: a file appended to by two programs, UTF-8
    // with a few stray bytes, or windows-1252 alone. A byte of windows-1252
    // above ASCII is almost always a letter between ASCII letters, spaces or
    // punctuation, never a valid UTF-8 sequence: so each valid sequence is
    // read as UTF-8 and each byte outside one as windows-1252. A letter ending
    // a word before closing marks does make a valid sequence now and then
    // ("PERCHÈ”", "Perché…”"); when every valid sequence is such a look-alike
    // and the invalid sequences are at least as many, or each look-alike is
    // foreign to its Latin word, the file is windows-1252 throughout.
    if (foreign_look_alikes || (census.multibyte == census.look_alikes && census.look_alikes <= census.invalid)) {
        return decode_with("windows-1252", bytes);
    }
    // A UTF-8 text whose one fault is an incomplete sequence at its very end
    // was cut there, and that sequence is U+FFFD; but a lone lead of three or
    // four bytes is as likely windows-1252's "à" to "ô" ending a word.
    const bool cut_character = census.invalid == 1 && census.cut_at_end &&
                               (text.size() - census.cut_from > 1 || static_cast<unsigned char>(text.back()) <= 0xDF);
    return decode_by_sequence(text, cut_character);
}

// Whether the UTF-8 character at `i` is a binary code: C1 is C2 80 to C2 9F.
bool is_binary_code(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        return is_binary_code(c);
    }
    return c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// Each run of NULs as a line end: what stands on either side was never one
// line (the names of a find -print0 list, the two sides of a hole a crash
// left). Beside whitespace, or at either end of the text, a run adds nothing.
void separate_at_nuls(std::string& text) {
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // The text shrinks in place, a run giving one character at most; up to
    // the first run it stays as it is.
    std::size_t kept = text.find('\0');
    if (kept == std::string::npos) {
        return;
    }
    for (std::size_t at = kept; at < text.size();) {
        if (text[at] != '\0') {
            text[kept++] = text[at++];
            continue;
        }
        const std::size_t next = text.find_first_not_of('\0', at);
        if (next == std::string::npos) {
            break;
        }
        if (kept > 0 && !is_space(text[kept - 1]) && !is_space(text[next])) {
            text[kept++] = '\n';
        }
        at = next;
    }
    text.resize(kept);
}

}  // namespace

// A text file holds no NUL, but a crash leaves NULs: at the end of a file
// preallocated and cut short (dropped while decoding), and inside, a block of
// them where delayed allocation lost a write; and programs write lists of
// names each ended by a NUL. A run of NULs is one gap in the text, however
// long. A file that holds NUL is binary when its gaps and other control codes
// are more than one character in 20, a run counted as one (random or
// compressed bytes have about one in eight, executables and pictures more, a
// text next to none), or when it is mostly NULs and control codes; otherwise
// each run separates what stands on either side, a single one in any text. A
// file of nothing but NULs is binary; one without any NUL is text whatever it
// holds.
std::optional<std::string> decode_text_bytes(std::string_view bytes) {
    const std::string_view core = without_trailing_nuls(bytes);
    if (core.empty() && !bytes.empty()) {
        return std::nullopt;
    }
    std::string text = decode(bytes);
    if (core.find('\0') == std::string_view::npos) {
        return text;
    }
    std::size_t chars = 0;     // a run of NULs counted as one
    std::size_t gaps = 0;      // runs of NULs
    std::size_t nuls = 0;
    std::size_t controls = 0;  // other control codes
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            const bool run_starts = i == 0 || text[i - 1] != '\0';
            gaps += run_starts;
            chars += run_starts;
            ++nuls;
            continue;
        }
        chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        controls += is_binary_code(text, i);
    }
    const bool mostly_codes = (nuls + controls) * 2 > chars - gaps + nuls;
    if (mostly_codes || (gaps + controls > 1 && (gaps + controls) * 20 > chars)) {
        return std::nullopt;
    }
    separate_at_nuls(text);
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
