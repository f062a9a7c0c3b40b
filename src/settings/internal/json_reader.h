// A strict JSON cursor over the bytes of a settings file, made for the settings
// reader: it reports the first fault with its place and never recovers.
//
// Whitespace is space, tab, line feed and carriage return only (a byte-order mark
// is an ordinary, unexpected character). Strings that are decoded must be UTF-8;
// strings inside skipped values are checked for JSON syntax only. Skipped values
// may nest at most MAX_SKIP_DEPTH levels.
#pragma once

#include "settings/config_file.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::settings::config_json {

template <typename T>
using ReadResult = std::expected<T, ConfigReadError>;
using ReadStatus = ReadResult<void>;
using ReadFailure = std::unexpected<ConfigReadError>;

inline constexpr int MAX_SKIP_DEPTH = 128;

// A number as written: `integer` when it has neither fraction nor exponent.
struct NumberToken {
    std::string_view text;
    bool integer = false;
    std::size_t offset = 0;  // of its first byte
};

class JsonReader {
public:
    explicit JsonReader(std::string_view bytes) : bytes_(bytes) {}

    // A value sent by a page rather than written in config.json: records may also
    // come as arrays in field order, and lenient enumerations as one-key objects
    // naming the variant.
    void accept_page_forms() { page_forms_ = true; }
    bool page_forms() const { return page_forms_; }

    void skip_whitespace();
    bool at_end() const { return pos_ >= bytes_.size(); }
    std::size_t offset() const { return pos_; }
    // The next byte after whitespace, if any.
    std::optional<char> peek_value();

    ReadFailure error_at(std::size_t offset, std::string reason) const;
    ReadFailure error_here(std::string reason) const { return error_at(pos_, std::move(reason)); }

    // Each of these expects its value next (after whitespace). A value of another
    // kind gives "invalid type: {found}, expected {expected}".
    ReadResult<std::string> string(std::string_view expected = "a string");
    ReadResult<bool> boolean();
    ReadResult<NumberToken> number(std::string_view expected);
    // Consumes a null when one is next.
    bool take_null();
    // Skips one well-formed value of any kind.
    ReadStatus skip_value() { return skip_value(0); }
    // The error for the value that starts next, when it is not of the kind expected.
    ReadFailure invalid_type(std::string_view expected);

    // Reads an object; `on_member(key, key_offset)` must read or skip the value.
    template <typename OnMember>
    ReadStatus object(std::string_view expected, OnMember&& on_member) {
        return members(expected, /*decode_keys=*/true, on_member);
    }
    // Reads an array; `on_element()` must read the element.
    template <typename OnElement>
    ReadStatus array(std::string_view expected, OnElement&& on_element);

private:
    // An object's members. Keys of skipped objects are checked for syntax only
    // (`on_member` then gets an empty key), like every other skipped string.
    template <typename OnMember>
    ReadStatus members(std::string_view expected, bool decode_keys, OnMember&& on_member);
    bool consume(char c);
    bool open(char bracket);
    ReadFailure eof(std::string_view while_parsing) const;
    ReadResult<std::string_view> number_text();
    // Decodes into `out`, or only checks the syntax when `out` is null.
    ReadStatus string_body(std::string* out);
    ReadStatus escape(std::string* out);
    std::optional<char32_t> hex4();
    ReadStatus skip_value(int depth);
    // After an element or member: true when another follows, false at the `close`.
    ReadResult<bool> next_member(char close, std::string_view container);

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool page_forms_ = false;
};

template <typename OnMember>
ReadStatus JsonReader::members(std::string_view expected, bool decode_keys, OnMember&& on_member) {
    if (!open('{')) return invalid_type(expected);
    skip_whitespace();
    if (consume('}')) return {};
    for (;;) {
        skip_whitespace();
        if (at_end()) return eof("an object");
        if (bytes_[pos_] != '"') return error_here("expected a key string");
        const std::size_t key_offset = pos_;
        std::string key;
        if (auto status = string_body(decode_keys ? &key : nullptr); !status) return status;
        skip_whitespace();
        if (!consume(':')) return at_end() ? eof("an object") : error_here("expected `:`");
        if (auto status = on_member(key, key_offset); !status) return status;
        auto more = next_member('}', "an object");
        if (!more) return ReadFailure(more.error());
        if (!*more) return {};
    }
}

template <typename OnElement>
ReadStatus JsonReader::array(std::string_view expected, OnElement&& on_element) {
    if (!open('[')) return invalid_type(expected);
    skip_whitespace();
    if (consume(']')) return {};
    for (;;) {
        if (auto status = on_element(); !status) return status;
        auto more = next_member(']', "a list");
        if (!more) return ReadFailure(more.error());
        if (!*more) return {};
    }
}

// The typed readers the section readers share.
ReadResult<std::string> json_read_string(JsonReader& in);
ReadResult<std::optional<std::string>> json_read_optional_string(JsonReader& in);
ReadResult<std::filesystem::path> json_read_path(JsonReader& in);
ReadResult<bool> json_read_bool(JsonReader& in);
ReadResult<std::uint32_t> json_read_u32(JsonReader& in);
ReadResult<std::uint64_t> json_read_u64(JsonReader& in);
ReadResult<std::int64_t> json_read_i64(JsonReader& in);
// Any number, rounded to the nearest float; beyond the float range it is infinite.
ReadResult<float> json_read_f32(JsonReader& in);

}  // namespace brivo::settings::config_json
