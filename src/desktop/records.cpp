/*
 * Renders records as one-line debug text for the log; the doubled braces are fmt's escape for
 * literal ones.
 */
#include "desktop/records.h"

namespace brivo::desktop {

std::string debug_text(const Rect& rect) {
    return fmt::format("Rect {{ x: {}, y: {}, width: {}, height: {} }}", rect.x, rect.y, rect.width, rect.height);
}

std::string debug_text(const std::optional<GpuInfo>& gpu) {
    if (!gpu) return "None";
    return fmt::format("Some(GpuInfo {{ name: \"{}\", vram: {}, unified: {} }})", gpu->name, gpu->vram,
                       gpu->unified);
}

}  // namespace brivo::desktop
