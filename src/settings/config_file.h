// The text form of config.json: a strict all-or-nothing reader and an exact
// writer. nlohmann-json would keep the last of two equal keys, skip a byte-order
// mark and print floats through double, so the format has its own small reader
// and writer.
//
// Reading: one JSON object and nothing but spaces, tabs, line feeds and carriage
// returns after it. Absent sections and keys take their defaults, unknown keys
// are skipped, a repeated member key, a wrong type, an out-of-range integer or an
// unknown value of a strict enumeration rejects the whole text. Nothing is
// corrected or clamped.
//
// Writing: two-space indentation, one member per line, every section and key in
// declaration order, no line break after the final brace. f32 values take the
// shortest text that reads back to the same float, with ".0" on whole values
// from 1e-6 up to below 1e13 and an exponent outside that range ("1e13",
// "1.5e-7"). An infinite value (read from a number beyond the f32 range) is
// written "1e39" or "-1e39", which reads back as the same infinity.
#pragma once

#include "common/error.h"
#include "settings/config.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace brivo::settings {

// Why a text was rejected: a reason for the log and the place (1-based line,
// and column counted in bytes from 1) at which reading stopped.
struct ConfigReadError {
    std::string reason;
    std::size_t line = 1;
    std::size_t column = 1;

    // "{reason} at line {line} column {column}".
    std::string text() const;
};

// Reads settings text. The whole text must be valid UTF-8.
std::expected<Config, ConfigReadError> config_from_str(std::string_view text);

// The same rules on raw bytes: the keys and the strings that are kept must be
// UTF-8, strings inside skipped values are not examined.
std::expected<Config, ConfigReadError> config_from_slice(std::string_view bytes);

// The text of config.json; fails (IoError::other "path contains invalid UTF-8
// characters") when destination_root, folder or a search root is not UTF-8.
IoResult<std::string> serialize_config(const Config& config);

}  // namespace brivo::settings
