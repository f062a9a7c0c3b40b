// The page log facility: a page's line goes into the program's log at the level it
// names (1 trace, 2 debug, 3 information, 4 warning, 5 error), with the location the
// page gives ("ketta" for the pet page) as its target. The page's text is data:
// line breaks and other control characters are escaped, so a page cannot forge lines.
#pragma once

#include "common/log.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::shell {

std::optional<LogLevel> page_log_level(std::uint32_t level);

// "\n" -> "\\n", "\r" -> "\\r", "\t" -> "\\t", other control characters -> "\\u00XX".
std::string escape_page_text(std::string_view text);

// The location when it is a plain name (letters, digits, "_", "-", ".", ":"; at most
// 64 bytes), else "webview".
std::string page_log_target(std::string_view location);

void write_page_log(LogLevel level, std::string_view location, std::string_view text);

}  // namespace brivo::shell
