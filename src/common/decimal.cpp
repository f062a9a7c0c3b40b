#include "common/decimal.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace brivo::inline common {

double widen_float(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    // The shortest text that reads back to `value` is at most 15 characters
    // ("-1.1754944e-38").
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double wide = 0.0;
    const auto read = std::from_chars(text, written.ptr, wide);
    return read.ec == std::errc() ? wide : static_cast<double>(value);
}

}  // namespace brivo::common
