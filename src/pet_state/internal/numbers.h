// Small number helpers of the pet code: saturating pixel sums, rounding with
// halves away from zero, and the text form floats have in log lines.
#pragma once

#include <cstdint>
#include <string>

namespace brivo::pet {

// Clamps into the signed 32-bit range.
std::int32_t saturate_i32(std::int64_t value);

// A float as the log lines print it: shortest form, integral values with ".0"
// (85 -> "85.0", 0.5 -> "0.5"), "NaN", "inf", "-inf".
std::string float_debug_text(double value);

}  // namespace brivo::pet
