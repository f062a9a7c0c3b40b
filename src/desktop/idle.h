// The user's idle time: a raw reading in seconds becomes whole seconds, or none
// when it is not usable. The warning for an unusable reading is logged once per
// flag (the platform keeps one flag for both idle operations).
#pragma once

#include "desktop/warn_once.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace brivo::desktop {

// Whole seconds (truncated) of a finite, non-negative reading (minus zero is 0);
// none for NaN, infinities and negative values.
std::optional<std::uint64_t> idle_whole_seconds(double seconds);

// The same for a reading that may have failed outright (the error describes why):
// an unusable value or a failure logs the warning
// "inattività dell'utente non leggibile ({})" the first time `once` fires.
std::optional<std::uint64_t> checked_idle_seconds(const std::expected<double, std::string>& reading,
                                                  WarnOnce& once);

}  // namespace brivo::desktop
