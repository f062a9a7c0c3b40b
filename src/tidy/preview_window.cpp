#include "tidy/preview_window.h"

#include "common/log.h"
#include "core/command_texts.h"
#include "pet_state/pet_shell.h"
#include "pet_state/window_builds.h"

#include <algorithm>
#include <cmath>

namespace brivo::tidy {

std::pair<double, double> preview_position_in(const pet::PetFrame& frame, const desktop::Rect& area) {
    const double s = frame.backing;
    const auto W = static_cast<std::int64_t>(std::lround(kPreviewWidth * s));
    const auto H = static_cast<std::int64_t>(std::lround(kPreviewHeight * s));
    const auto m = static_cast<std::int64_t>(std::lround(8 * s));
    const std::int64_t wx = area.x, wy = area.y, ww = area.width, wh = area.height;
    std::int64_t x = frame.x + frame.width + m;
    if (x + W > wx + ww) x = frame.x - m - W;
    std::int64_t y = frame.y + static_cast<std::int64_t>(frame.height) - H;
    x = std::max(wx, std::min(x, wx + ww - W));
    y = std::max(wy, std::min(y, wy + wh - H));
    return {static_cast<double>(x) / s, static_cast<double>(y) / s};
}

std::optional<std::pair<double, double>> preview_position(const pet::PetApp& app) {
    const auto frame = pet::pet_frame(app);
    std::optional<desktop::Rect> area;
    if (frame && app.platform)
        area = app.platform->nearest_screen(frame->x + frame->width / 2,
                                            frame->y + static_cast<std::int32_t>(frame->height / 2));
    if (!area) {
        log_warn("brivo_lib::pet_state", "posizione della ketta non disponibile: anteprima al centro");
        return std::nullopt;
    }
    return preview_position_in(*frame, *area);
}

std::expected<void, std::string> open_preview_window(const pet::PetApp& app,
                                                     std::optional<std::pair<double, double>> position) {
    shell::WindowBuild build;
    build.label = std::string(pet::kPreviewWindow);
    build.page = "preview.html";
    build.title = "Brivo";
    build.width = kPreviewWidth;
    build.height = kPreviewHeight;
    build.position = position;
    if (auto built = pet::build_window_when_free(app, build); !built) return built;
    if (auto shown = app.shell->show(pet::kPreviewWindow); !shown) return std::unexpected(shown.error());
    if (auto focused = app.shell->focus(pet::kPreviewWindow); !focused)
        log_warn(core::kCommandsLog, "focus anteprima: {}", focused.error());
    return {};
}

}  // namespace brivo::tidy
