/*
 * Finds the time zone by trial: each installed candidate is put into TZ in turn, and the local
 * time it gives is measured against the wanted hour. The nearest one stays in this process's
 * environment, where child programs can inherit it. When the caller's own hour is asked for, the
 * environment is not touched.
 */
#include "support/zone_at_hour.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

namespace brivo::e2e {
namespace {

// One zone without daylight saving for each whole-hour offset from UTC-11 to UTC+14,
// named without digits, as the pages' JavaScript reads TZ only in that form.
constexpr std::array<const char*, 26> kZones = {
    "Pacific/Pago_Pago", "Pacific/Honolulu", "Pacific/Gambier",    "Pacific/Pitcairn",  "America/Phoenix",
    "America/Regina",    "America/Bogota",   "America/La_Paz",     "America/Sao_Paulo", "America/Noronha",
    "Atlantic/Cape_Verde", "Africa/Abidjan", "Africa/Lagos",       "Africa/Johannesburg", "Africa/Nairobi",
    "Asia/Dubai",        "Asia/Tashkent",    "Asia/Dhaka",         "Asia/Bangkok",      "Asia/Singapore",
    "Asia/Tokyo",        "Australia/Brisbane", "Pacific/Noumea",   "Pacific/Tarawa",    "Pacific/Fakaofo",
    "Pacific/Kiritimati"};

constexpr int kMinutesPerDay = 24 * 60;

// Unset or empty means noon, and so does a value that is no hour; only "real" gives nothing.
std::optional<int> hour_asked() {
    const char* value = std::getenv("BRIVO_E2E_HOUR");
    if (!value || !*value) return 12;
    if (std::string_view(value) == "real") return std::nullopt;
    char* end = nullptr;
    const long hour = std::strtol(value, &end, 10);
    // strtol stops at the first character it cannot use, so "7h" leaves end on the h and is
    // refused.
    if (*end != '\0' || hour < 0 || hour > 23) {
        std::fprintf(stderr, "BRIVO_E2E_HOUR=%s is not an hour (0-23): 12 is used\n", value);
        return 12;
    }
    return static_cast<int>(hour);
}

// Minutes from the local time now to `hour`:00, either way round the clock.
int distance_to(int hour, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // The added day keeps the remainder from going negative. At 22:00 with hour 1 it is (1320 - 60
    // + 1440) % 1440 = 1260, more than half a day, so the shorter way round is 180.
    const int apart = (local.tm_hour * 60 + local.tm_min - hour * 60 + kMinutesPerDay) % kMinutesPerDay;
    return apart > kMinutesPerDay / 2 ? kMinutesPerDay - apart : apart;
}

}  // namespace

// Changes TZ for the whole process, so call it before other threads read the environment or the
// local time.
std::optional<std::string> take_zone_at_hour() {
    const auto hour = hour_asked();
    if (!hour) return std::nullopt;
    const char* caller = std::getenv("TZ");
    // A copy, because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> callers_zone = caller ? std::optional<std::string>(caller) : std::nullopt;
    const std::time_t now = std::time(nullptr);
    const char* best = nullptr;
    // Larger than any real distance, which is at most 720, so the first installed zone is always
    // accepted.
    int best_distance = kMinutesPerDay;
    for (const char* zone : kZones) {
        // The C library would quietly take an unknown zone for UTC and give a false distance.
        if (!std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone)) continue;
        ::setenv("TZ", zone, 1);
        ::tzset();
        if (const int distance = distance_to(*hour, now); distance < best_distance) {
            best = zone;
            best_distance = distance;
        }
    }
    if (!best) {
        if (callers_zone) {
            ::setenv("TZ", callers_zone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        std::fprintf(stderr, "no time zone data: the tests run at the hour of this machine\n");
        return std::nullopt;
    }
    ::setenv("TZ", best, 1);
    ::tzset();
    return best;
}

}  // namespace brivo::e2e
