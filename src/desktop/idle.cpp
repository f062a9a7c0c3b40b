/*
 * Filters raw idle readings into whole seconds. The checked variant passes a successful reading
 * through the plain conversion, and both a failed reading and a rejected value end in the same
 * warning and an empty result.
 */
#include "desktop/idle.h"

#include "common/log.h"

#include <cmath>

namespace brivo::desktop {

std::optional<std::uint64_t> idle_whole_seconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) return std::nullopt;  // -0.0 < 0.0 is false
    // This is 2 to the 64th; casting it or anything larger would be undefined, so such readings
    // saturate. Below it the cast truncates: 12.9 becomes 12.
    if (seconds >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(seconds);
}

std::optional<std::uint64_t> checked_idle_seconds(const std::expected<double, std::string>& reading,
                                                  WarnOnce& once) {
    if (reading) {
        if (auto whole = idle_whole_seconds(*reading)) return whole;
    }
    // Asked only after a failure, so good readings do not use up the one warning.
    if (once.first()) {
        const std::string what = reading ? fmt::format("{}", *reading) : reading.error();
        log_warn("brivo_lib::desktop::linux", "inattività dell'utente non leggibile ({})", what);
    }
    return std::nullopt;
}

}  // namespace brivo::desktop
