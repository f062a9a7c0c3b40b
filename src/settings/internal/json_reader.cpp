/*
 * Walks the settings bytes with one forward cursor, `pos_`, and turns them into strings, numbers,
 * booleans and nulls. The public readers skip whitespace, look at the first byte, and hand over to
 * private scanners that move the cursor; a mismatch goes to `invalid_type`, which words the error.
 * Failures travel back as `ReadFailure` values with a line and column, and callers stop at the
 * first one. The typed `json_read_*` functions at the end add range checks and conversions on top
 * of the tokens.
 */
#include "settings/internal/json_reader.h"

#include "common/utf8.h"

#include <fmt/core.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <type_traits>

namespace brivo::settings::config_json {

namespace {

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a JSON number's magnitude is 1 or more, from its text alone: the place
// of its first significant digit plus its exponent, for numbers no binary type
// holds. JSON writes no leading zeros before the point.
bool at_least_one(std::string_view number) {
    // The text has already passed `number_text`, so it is not empty and a digit follows any sign.
    if (number.front() == '-') number.remove_prefix(1);
    const std::size_t e = number.find_first_of("eE");
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        // `std::from_chars` accepts a leading minus but not a plus, so "e+5" has to lose its sign
        // first.
        if (digits.front() == '+') digits.remove_prefix(1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc()) {
            return digits.front() != '-';  // beyond 64 bits: its sign decides
        }
    }
    const std::string_view mantissa = number.substr(0, e);
    const std::size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    // A whole part of n digits stays at 1 or more until the exponent drops below -(n - 1):
    // "123e-2" is 1.23 and passes, "123e-3" is 0.123 and does not.
    if (whole != "0") return exponent >= -static_cast<std::int64_t>(whole.size() - 1);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    const std::size_t first = fraction.find_first_not_of('0');
    // The exponent must carry the first nonzero digit across the point: in "0.005e3" it sits at
    // index 2, so 3 is just enough and gives 5. A fraction of zeros only, or none, is zero and
    // never reaches 1.
    return first != std::string_view::npos && exponent >= static_cast<std::int64_t>(first + 1);
}

}  // namespace

void JsonReader::skip_whitespace() {
    while (pos_ < bytes_.size() && is_whitespace(bytes_[pos_])) ++pos_;
}

// Moves past whitespace but leaves the cursor on the byte it returns, so the reader chosen from
// that byte still sees it.
std::optional<char> JsonReader::peek_value() {
    skip_whitespace();
    if (at_end()) return std::nullopt;
    return bytes_[pos_];
}

// Works out the place only when an error occurs, by rescanning the bytes before `offset`; the
// cursor is neither used nor moved.
ReadFailure JsonReader::error_at(std::size_t offset, std::string reason) const {
    ConfigReadError error{.reason = std::move(reason)};
    const std::string_view before = bytes_.substr(0, offset);
    for (char c : before) {
        if (c == '\n') ++error.line;
    }
    const std::size_t line_start = before.rfind('\n');
    // Columns start at 1 and count bytes, not characters. In "a\nb" the offset of b is 2 and the
    // line feed is at 1, which gives column 1.
    error.column = line_start == std::string_view::npos ? offset + 1 : offset - line_start;
    return ReadFailure(std::move(error));
}

// Places the error at the end of the input, wherever the cursor stands.
ReadFailure JsonReader::eof(std::string_view while_parsing) const {
    return error_at(bytes_.size(), fmt::format("EOF while parsing {}", while_parsing));
}

bool JsonReader::consume(char c) {
    if (pos_ < bytes_.size() && bytes_[pos_] == c) {
        ++pos_;
        return true;
    }
    return false;
}

bool JsonReader::open(char bracket) {
    skip_whitespace();
    return consume(bracket);
}

// Runs after each element or member of `array` and `members`. A comma must be followed by
// something other than the closing bracket, so "[1,]" fails at the bracket rather than as a
// missing value.
ReadResult<bool> JsonReader::next_member(char close, std::string_view container) {
    skip_whitespace();
    if (consume(',')) {
        skip_whitespace();
        if (pos_ < bytes_.size() && bytes_[pos_] == close) return error_here("trailing comma");
        return true;
    }
    if (consume(close)) return false;
    if (at_end()) return eof(container);
    return error_here(fmt::format("expected `,` or `{}`", close));
}

// Names the found value from its first byte, without checking that a string, list or map is well
// formed. Literals must match in full: "nul" leaves `found` empty and is reported as "expected
// value".
ReadFailure JsonReader::invalid_type(std::string_view expected) {
    skip_whitespace();
    if (at_end()) return eof("a value");
    const std::string_view rest = bytes_.substr(pos_);
    std::string found;
    switch (rest.front()) {
        case 'n':
            if (rest.starts_with("null")) found = "null";
            break;
        case 't':
            if (rest.starts_with("true")) found = "boolean `true`";
            break;
        case 'f':
            if (rest.starts_with("false")) found = "boolean `false`";
            break;
        case '"': found = "a string"; break;
        case '[': found = "a sequence"; break;
        case '{': found = "a map"; break;
        default:
            if (rest.front() == '-' || is_digit(rest.front())) {
                const std::size_t start = pos_;
                auto text = number_text();
                // Puts the cursor back so that the error points at the number's first byte, not
                // past its end. A malformed number reports its own fault instead of the type
                // mismatch.
                pos_ = start;
                if (!text) return ReadFailure(text.error());
                const bool integer = text->find_first_of(".eE") == std::string_view::npos;
                found = fmt::format("{} `{}`", integer ? "integer" : "floating point", *text);
            }
    }
    if (found.empty()) return error_here("expected value");
    return error_here(fmt::format("invalid type: {}, expected {}", found, expected));
}

ReadResult<std::string> JsonReader::string(std::string_view expected) {
    skip_whitespace();
    if (at_end() || bytes_[pos_] != '"') return invalid_type(expected);
    std::string out;
    if (auto status = string_body(&out); !status) return ReadFailure(status.error());
    return out;
}

// The cursor must be on the opening quote; on success it ends just past the closing one.
ReadStatus JsonReader::string_body(std::string* out) {
    ++pos_;  // the opening quote
    for (;;) {
        if (at_end()) return eof("a string");
        const auto c = static_cast<unsigned char>(bytes_[pos_]);
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c == '\\') {
            if (auto status = escape(out); !status) return status;
        } else if (c < 0x20) {
            return error_here("control character (\\u0000-\\u001F) found while parsing a string");
        } else if (c < 0x80 || out == nullptr) {
            // With a null `out`, bytes from 0x80 up are stepped over singly and not checked as
            // UTF-8. None of them can be mistaken for a quote or a backslash, so the end of the
            // string is still found.
            if (out != nullptr) *out += static_cast<char>(c);
            ++pos_;
        } else {
            const std::size_t length = utf8::sequence_length(bytes_, pos_);
            if (length == 0) return error_here("invalid UTF-8 in string");
            out->append(bytes_.substr(pos_, length));
            pos_ += length;
        }
    }
}

// Reads exactly four hex digits, as in "00e9" for 233. The cursor moves only on success.
std::optional<char32_t> JsonReader::hex4() {
    // `pos_` never passes the end here, so the unsigned subtraction cannot wrap.
    if (bytes_.size() - pos_ < 4) return std::nullopt;
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(bytes_[pos_ + i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    pos_ += 4;
    return value;
}

ReadStatus JsonReader::escape(std::string* out) {
    // Kept so that errors point at the backslash, even when the fault lies in the second half of a
    // surrogate pair.
    const std::size_t start = pos_;
    ++pos_;  // the backslash
    if (at_end()) return eof("a string");
    const char kind = bytes_[pos_++];
    char plain = 0;
    switch (kind) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return error_at(start, "invalid escape");
    }
    if (kind != 'u') {
        if (out != nullptr) *out += plain;
        return {};
    }
    auto unit = hex4();
    if (!unit) return error_at(start, "invalid hex escape");
    if (out == nullptr) return {};  // skipped strings: syntax only
    char32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
        return error_at(start, "lone trailing surrogate in hex escape");
    }
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
        if (!(consume('\\') && consume('u'))) return error_at(start, "lone leading surrogate in hex escape");
        auto low = hex4();
        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
            return error_at(start, "lone leading surrogate in hex escape");
        }
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    utf8::append(*out, code_point);
    return {};
}

// Scans the longest number from the cursor and returns a view into the input, so it lives no
// longer than those bytes. What follows is not judged here: "12x" yields "12", and the x is left
// for the caller.
ReadResult<std::string_view> JsonReader::number_text() {
    const std::size_t start = pos_;
    auto digits = [&] {
        const std::size_t first = pos_;
        while (pos_ < bytes_.size() && is_digit(bytes_[pos_])) ++pos_;
        return pos_ > first;
    };
    consume('-');
    // A leading zero must stand alone, so "0.5" passes and "01" fails.
    if (consume('0')) {
        if (pos_ < bytes_.size() && is_digit(bytes_[pos_])) return error_at(start, "invalid number");
    } else if (!digits()) {
        return error_at(start, "invalid number");
    }
    // A point or an exponent mark needs at least one digit after it, so "1." and "1e" are
    // rejected.
    if (consume('.') && !digits()) return error_at(start, "invalid number");
    if (consume('e') || consume('E')) {
        if (!consume('+')) consume('-');
        if (!digits()) return error_at(start, "invalid number");
    }
    return bytes_.substr(start, pos_ - start);
}

ReadResult<NumberToken> JsonReader::number(std::string_view expected) {
    skip_whitespace();
    if (at_end() || !(bytes_[pos_] == '-' || is_digit(bytes_[pos_]))) return invalid_type(expected);
    const std::size_t start = pos_;
    auto text = number_text();
    if (!text) return ReadFailure(text.error());
    // The cursor is already past the number, so the token keeps its start for range errors found
    // later.
    return NumberToken{*text, text->find_first_of(".eE") == std::string_view::npos, start};
}

ReadResult<bool> JsonReader::boolean() {
    skip_whitespace();
    const std::string_view rest = bytes_.substr(pos_);
    if (rest.starts_with("true")) {
        pos_ += 4;
        return true;
    }
    if (rest.starts_with("false")) {
        pos_ += 5;
        return false;
    }
    return invalid_type("a boolean");
}

bool JsonReader::take_null() {
    skip_whitespace();
    if (!bytes_.substr(pos_).starts_with("null")) return false;
    pos_ += 4;
    return true;
}

// `depth` counts the containers around this value. The outermost one has depth 0, so 128 nested
// levels pass and the 129th is refused, which bounds the recursion on hostile nesting.
ReadStatus JsonReader::skip_value(int depth) {
    skip_whitespace();
    if (at_end()) return eof("a value");
    const char c = bytes_[pos_];
    if (c == '{' || c == '[') {
        if (depth >= MAX_SKIP_DEPTH) return error_here("recursion limit exceeded");
        auto skip_nested = [&] { return skip_value(depth + 1); };
        if (c == '[') return array("a list", skip_nested);
        return members("a map", /*decode_keys=*/false, [&](const std::string&, std::size_t) { return skip_nested(); });
    }
    if (c == '"') return string_body(nullptr);
    if (c == '-' || is_digit(c)) {
        auto text = number_text();
        if (!text) return ReadFailure(text.error());
        return {};
    }
    if (take_null()) return {};
    // Only a boolean is still possible here. The message from `boolean` would name an expected
    // type, but any kind is welcome, so it is replaced.
    if (auto flag = boolean(); !flag) return error_here("expected value");
    return {};
}

ReadResult<std::string> json_read_string(JsonReader& in) { return in.string(); }

ReadResult<std::optional<std::string>> json_read_optional_string(JsonReader& in) {
    // The type is spelled out to return a success holding no value, distinct from a failure.
    if (in.take_null()) return std::optional<std::string>();
    auto text = in.string("a string or null");
    if (!text) return ReadFailure(text.error());
    return std::optional<std::string>(std::move(*text));
}

ReadResult<std::filesystem::path> json_read_path(JsonReader& in) {
    auto text = in.string("a path string");
    if (!text) return ReadFailure(text.error());
    return std::filesystem::path(std::move(*text));
}

ReadResult<bool> json_read_bool(JsonReader& in) { return in.boolean(); }

namespace {

// A JSON integer of type T: no fraction or exponent, within T's range ("-0" is 0).
template <typename T>
ReadResult<T> read_integer(JsonReader& in, std::string_view type_name) {
    auto token = in.number(type_name);
    if (!token) return ReadFailure(token.error());
    if (!token->integer) {
        return in.error_at(token->offset,
                           fmt::format("invalid type: floating point `{}`, expected {}", token->text, type_name));
    }
    auto out_of_range = [&] {
        return in.error_at(token->offset, fmt::format("invalid value: integer `{}`, expected {}", token->text, type_name));
    };
    const bool negative = token->text.front() == '-';
    const std::string_view digits = token->text.substr(negative ? 1 : 0);
    // The sign is handled apart, so one unsigned 64-bit parse serves the three integer types. It
    // can fail only when the digits exceed 64 bits.
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (parsed.ec != std::errc()) return out_of_range();
    if (!negative) {
        // For `u32`, 4294967295 passes and 4294967296 is out of range.
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range();
        return static_cast<T>(magnitude);
    }
    if (magnitude == 0) return T{0};
    if constexpr (std::is_unsigned_v<T>) {
        return out_of_range();
    } else {
        // The negative side reaches one further than the positive: for `i64` the limit is
        // 9223372036854775808, whose `magnitude - 1` still fits the type before it is negated.
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
        if (magnitude > limit) return out_of_range();
        // -(magnitude) without overflowing at the type's minimum.
        return static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
    }
}

}  // namespace

ReadResult<std::uint32_t> json_read_u32(JsonReader& in) { return read_integer<std::uint32_t>(in, "u32"); }
ReadResult<std::uint64_t> json_read_u64(JsonReader& in) { return read_integer<std::uint64_t>(in, "u64"); }
ReadResult<std::int64_t> json_read_i64(JsonReader& in) { return read_integer<std::int64_t>(in, "i64"); }

ReadResult<float> json_read_f32(JsonReader& in) {
    auto token = in.number("f32");
    if (!token) return ReadFailure(token.error());
    // Read with a '.' whatever the process locale (GTK sets the user's, where the
    // decimal separator may be a comma). Out-of-range values come back as the
    // nearest float: 0 or a subnormal below the range, an infinity above it;
    // neither is an error.
    const std::string_view text = token->text;
    float value = 0.0f;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) return value;
    // The text is a valid number, so only a range error gets here, and `from_chars` does not say
    // on which side. "1e39" becomes infinity and "1e-60" becomes 0, with the sign put back
    // afterwards.
    const float beyond = at_least_one(text) ? std::numeric_limits<float>::infinity() : 0.0f;
    return text.front() == '-' ? -beyond : beyond;
}

}  // namespace brivo::settings::config_json
