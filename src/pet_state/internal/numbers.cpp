/*
 * Narrows 64-bit pixel values to 32 bits by clamping and writes floats as text.
 */
#include "pet_state/internal/numbers.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brivo::pet {

std::int32_t saturate_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::string float_debug_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text = fmt::format("{}", value);
    // A text with an exponent, such as 1e+20, already reads as a float and gets no suffix.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace brivo::pet
