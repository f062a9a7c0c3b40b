// The records that cross the platform interface. Screen and window geometry is in
// doubled points: one point of the global display space is two units, origin at the
// top-left of the main screen, y downwards (see coordinates.h for the conversions).
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <optional>
#include <string>

namespace brivo::desktop {

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Rect&) const = default;
};

// One monitor: the whole of it, and the part left once panels and docks are taken.
struct Screen {
    Rect frame;
    Rect work_area;
    bool operator==(const Screen&) const = default;
};

// A window of another application. `number` is its X window id.
struct WindowBounds {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t number = 0;
    Rect rect() const { return {x, y, width, height}; }
    bool operator==(const WindowBounds&) const = default;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct GpuInfo {
    std::string name;
    std::uint64_t vram = 0;  // bytes the GPU may use
    bool unified = false;    // shares the main memory
    bool operator==(const GpuInfo&) const = default;
};

struct HardwareInfo {
    std::optional<GpuInfo> gpu;     // only when asked for and found
    std::uint64_t total_ram = 0;     // bytes; 0 when unreadable
    std::uint64_t available_ram = 0; // bytes free or reclaimable now; never above total_ram
    bool operator==(const HardwareInfo&) const = default;
};

// A log line produced before logging runs; start-up writes it later.
struct DeferredLogLine {
    enum class Level { Info, Warning };
    Level level = Level::Info;
    std::string text;
    bool operator==(const DeferredLogLine&) const = default;
};

// Debug forms used in log lines:
// "Rect { x: 1, y: -2, width: 3, height: 4 }"
std::string debug_text(const Rect& rect);
// "None", or "Some(GpuInfo { name: \"…\", vram: 11453246122, unified: true })"
std::string debug_text(const std::optional<GpuInfo>& gpu);

}  // namespace brivo::desktop

template <>
struct fmt::formatter<brivo::desktop::Rect> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context>
    auto format(const brivo::desktop::Rect& rect, Context& ctx) const {
        return fmt::format_to(ctx.out(), "{}", brivo::desktop::debug_text(rect));
    }
};
