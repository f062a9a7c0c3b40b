/*
 * Default answers for the operations that follow from others. The calls inside are virtual, so
 * each result comes from what the concrete platform's list_screens, front_window or
 * user_idle_seconds reports at that moment, and nothing is cached here.
 */
#include "desktop/platform.h"

#include "desktop/screens.h"

namespace brivo::desktop {

std::optional<Rect> DesktopPlatform::nearest_screen(std::int32_t x, std::int32_t y) const {
    return nearest_work_area(list_screens(), x, y);
}

std::vector<Rect> DesktopPlatform::work_areas() const {
    return work_areas_of(list_screens());
}

std::optional<Rect> DesktopPlatform::primary_work_area() const {
    return primary_work_area_of(list_screens());
}

// None as well while the front window is full screen, because front_window leaves such a window
// out.
std::optional<Rect> DesktopPlatform::front_window_rect() const {
    auto window = front_window();
    if (!window) return std::nullopt;
    return window->rect();
}

std::uint64_t DesktopPlatform::idle_seconds_or_zero() const {
    return user_idle_seconds().value_or(0);
}

std::vector<std::string> DesktopPlatform::reserved_list(std::string_view) const {
    return {};
}

bool DesktopPlatform::reserved_flag(std::string_view) const {
    return false;
}

}  // namespace brivo::desktop
