#include "common/error.h"

#include <fmt/core.h>

#include <cstring>

namespace brivo::inline common {

std::string IoError::text() const {
    if (code == 0) return detail;
    return fmt::format("{} (os error {})", detail, code);
}

IoError IoError::from_errno(int code) {
    char buffer[256];
    // GNU strerror_r: may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return IoError{code, text};
}

IoError IoError::other(std::string detail) {
    return IoError{0, std::move(detail)};
}

}  // namespace brivo::common
