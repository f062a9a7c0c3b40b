/*
 * Turns meminfo text into total and available memory in bytes. One function fetches the text and
 * another interprets it, so the parsing works on any string without touching the system. A shared
 * helper looks up one key at a time and gives up as soon as that key's line has an unexpected
 * form, which the callers turn into zeros.
 */
#include "desktop/hardware.h"

#include "common/files.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

namespace brivo::desktop {
namespace {

// The value of a "Key:   123 kB" line, in bytes.
std::optional<std::uint64_t> meminfo_bytes(std::string_view text, std::string_view key) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // For a last line without a newline this goes one past the end of the text, which still
        // ends the loop.
        start = end + 1;
        // The colon must follow the key directly, so a longer key with the same beginning is
        // passed over; the length test keeps the index inside the line.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        line.remove_prefix(key.size() + 1);
        const auto digits = line.find_first_not_of(' ');
        if (digits == std::string_view::npos) return std::nullopt;
        line.remove_prefix(digits);
        std::uint64_t kib = 0;
        auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kib);
        if (error != std::errc{}) return std::nullopt;
        // What follows the digits must be exactly the unit: "MemTotal:   16 kB" leaves " kB" and
        // gives 16 * 1024 = 16384 bytes.
        std::string_view unit(rest, static_cast<std::size_t>(line.data() + line.size() - rest));
        if (unit != " kB") return std::nullopt;
        // Rejects a number whose product would wrap around 64 bits.
        if (kib > UINT64_MAX / 1024) return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

}  // namespace

HardwareInfo memory_from_meminfo(std::string_view text) {
    HardwareInfo info;
    auto total = meminfo_bytes(text, "MemTotal");
    if (!total) return info;
    info.total_ram = *total;
    info.available_ram = std::min(meminfo_bytes(text, "MemAvailable").value_or(0), *total);
    return info;
}

HardwareInfo probe_memory() {
    std::string path = "/proc/meminfo";
#ifdef BRIVO_TEST_PROBE
    // Test builds only: end-to-end tests make this computer a 4 GB or a 32 GB one.
    if (const char* replacement = std::getenv("BRIVO_TEST_MEMINFO"); replacement && *replacement) path = replacement;
#endif
    auto text = read_file(path);
    if (!text) return {};
    return memory_from_meminfo(*text);
}

}  // namespace brivo::desktop
