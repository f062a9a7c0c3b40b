// Errors as values: I/O failures carry the system's error number and its text.
#pragma once

#include <expected>
#include <string>

namespace brivo::inline common {

struct IoError {
    int code = 0;            // errno; 0 for a failure with no system error
    std::string detail;      // the system's text, or our own when code is 0

    // "{system text} (os error {n})", as every log line shows an I/O failure.
    std::string text() const;

    static IoError from_errno(int code);
    static IoError other(std::string detail);  // a failure with no error number
};

template <typename T>
using IoResult = std::expected<T, IoError>;

}  // namespace brivo::common
