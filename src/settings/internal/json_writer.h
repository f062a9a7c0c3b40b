// The pretty JSON layout of config.json: two spaces per level, one member per
// line, "key": value, empty containers as {} and [] on the key's line, no line
// break after the last closing bracket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::settings::config_json {

class JsonWriter {
public:
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // Starts the next member of the current object.
    void key(std::string_view name);

    // Values; inside an array each starts a new element.
    void string(std::string_view text);
    void boolean(bool value) { raw(value ? "true" : "false"); }
    void null() { raw("null"); }
    void u64(std::uint64_t value);
    void i64(std::int64_t value);
    void f32(float value);

    // Set when a path that is not UTF-8 was written.
    bool wrote_invalid_utf8 = false;

    std::string take() { return std::move(out_); }

private:
    void open(char bracket);
    void close(char bracket);
    void raw(std::string_view text);
    void new_line();

    struct Level {
        bool is_array = false;
        bool has_members = false;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// The JSON string literal for `text`: quotes, backslash and control characters
// escaped (\b \t \n \f \r short, others \u00xx); every other byte unchanged.
std::string quoted(std::string_view text);

// The shortest text that reads back to the same float, with ".0" on whole values.
// Positional from 1e-6 up to below 1e13 ("0.000001", "1000000000000.0"), with an
// exponent outside ("1e13", "1.5e-7", "3.4028235e38"); zero is "0.0" or "-0.0".
// Infinities are "1e39" and "-1e39", which read back as infinities; NaN, which no
// JSON number gives, is written "0.0".
std::string format_f32(float value);

}  // namespace brivo::settings::config_json
