/*
 * Turns config.json text into a Config and back, wrapping the JSON reader and writer in checks on
 * encoding, trailing text and paths that cannot be written.
 */
#include "settings/config_file.h"

#include "common/utf8.h"
#include "settings/internal/config_readers.h"

#include <fmt/core.h>

namespace brivo::settings {

std::string ConfigReadError::text() const {
    return fmt::format("{} at line {} column {}", reason, line, column);
}

std::expected<Config, ConfigReadError> config_from_slice(std::string_view bytes) {
    settings::config_json::JsonReader in(bytes);
    auto config = settings::config_json::deserialize_config(in);
    if (!config) return config;
    in.skip_whitespace();
    // Blanks are skipped first, so the text {} x is reported at the x.
    if (!in.at_end()) return in.error_here("trailing characters");
    return config;
}

std::expected<Config, ConfigReadError> config_from_str(std::string_view text) {
    // Checked over the whole text because config_from_slice lets bad bytes pass inside skipped
    // values.
    if (auto bad = utf8::first_invalid(text)) {
        return settings::config_json::JsonReader(text).error_at(*bad, "invalid UTF-8");
    }
    return config_from_slice(text);
}

IoResult<std::string> serialize_config(const Config& config) {
    settings::config_json::JsonWriter out;
    settings::config_json::write_config(out, config);
    // The writer only raises a flag, so it must be tested before the text is handed out.
    if (out.wrote_invalid_utf8) return std::unexpected(IoError::other("path contains invalid UTF-8 characters"));
    return out.take();
}

}  // namespace brivo::settings
