/*
 * Builds indented JSON text in `out_`, two spaces a level. Values go through `raw`, which uses
 * `levels_` and `after_key_` to decide on commas and line breaks. Inside an object, `key` must
 * precede each value, and each `open` needs its matching `close`.
 */
#include "settings/internal/json_writer.h"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace brivo::settings::config_json {

void JsonWriter::new_line() {
    out_ += '\n';
    out_.append(2 * levels_.size(), ' ');
}

// Places a value: after a key it follows on the key's line; in an array it
// starts a new element line.
void JsonWriter::raw(std::string_view text) {
    if (!after_key_ && !levels_.empty() && levels_.back().is_array) {
        if (levels_.back().has_members) out_ += ',';
        levels_.back().has_members = true;
        new_line();
    }
    after_key_ = false;
    out_ += text;
}

// Needs an open level, since it reads the back of `levels_`. The comma is written before a new
// member, so none trails the last one.
void JsonWriter::key(std::string_view name) {
    Level& level = levels_.back();
    if (level.has_members) out_ += ',';
    level.has_members = true;
    new_line();
    out_ += quoted(name);
    out_ += ": ";
    after_key_ = true;
}

void JsonWriter::open(char bracket) {
    // The bracket is placed before the level is pushed, so it counts as an element of its parent.
    raw(std::string_view(&bracket, 1));
    levels_.push_back(Level{.is_array = bracket == '['});
}

void JsonWriter::close(char bracket) {
    const bool had_members = levels_.back().has_members;
    // Popping first gives the closing bracket the parent's indent. An empty container stays on one
    // line, as "[]".
    levels_.pop_back();
    if (had_members) new_line();
    out_ += bracket;
}

void JsonWriter::string(std::string_view text) { raw(quoted(text)); }
void JsonWriter::u64(std::uint64_t value) { raw(fmt::format("{}", value)); }
void JsonWriter::i64(std::int64_t value) { raw(fmt::format("{}", value)); }
void JsonWriter::f32(float value) { raw(format_f32(value)); }

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                } else {
                    // Bytes from 0x80 up pass through unchanged and unchecked.
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string format_f32(float value) {
    if (std::isnan(value)) return "0.0";
    // JSON has no infinity. 1e39 lies beyond the float range, so `json_read_f32` reads it back as
    // infinity.
    if (std::isinf(value)) return value > 0 ? "1e39" : "-1e39";
    // Shortest round-trip digits in scientific form: "d[.ddd]e±xx".
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // value = 0.digits * 10^point

    // Plain notation covers 0.000001 (point -5) up to 13 whole digits; 1e-7 (point -6) and 1e13
    // (point 14) keep an exponent.
    if (point > 13 || point <= -6) {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += fmt::format("e{}", exponent);
    } else if (point <= 0) {
        // 0.0015 has digits "15" and point -2, so two zeros go in between.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= length) {
        // 150 has digits "15" and point 3, giving "150.0"; the ".0" keeps it a floating-point
        // number in the file.
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace brivo::settings::config_json
