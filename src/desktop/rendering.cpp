/*
 * Decides between accelerated and software drawing. detect_rendering gathers the GL probe's answer
 * and the environment override and hands both to choose_rendering, which touches neither display
 * nor environment and so gives the same choice for the same input. rendering_log_text then words
 * that choice for the log.
 */
#include "desktop/rendering.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace brivo::desktop {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view error_text(GlProbeError error) {
    switch (error) {
        case GlProbeError::NoDisplay: return "nessun display";
        case GlProbeError::NoGl: return "nessun GL";
    }
    return "nessun GL";
}

}  // namespace

bool is_software_renderer(std::string_view name) {
    const std::string text = lower(name);
    constexpr std::array<std::string_view, 4> kSoftware{"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    return std::ranges::any_of(kSoftware, [&](std::string_view s) { return text.find(s) != std::string::npos; });
}

RenderingChoice choose_rendering(const std::expected<GlRenderer, GlProbeError>& probed,
                                 std::optional<std::string_view> override_value) {
    RenderingChoice choice;
    if (probed) {
        choice.renderer = probed->name.empty() ? std::string("senza nome") : probed->name;
        if (!probed->direct) choice.renderer += ", indiretto";
        // An indirect context, an empty name or a software rasteriser each rules acceleration out:
        // a direct "llvmpipe" gives false.
        choice.accelerated = probed->direct && !probed->name.empty() && !is_software_renderer(probed->name);
    } else {
        choice.renderer = std::string(error_text(probed.error()));
    }
    // The match is exact and case-sensitive. The override replaces the verdict but leaves the
    // renderer text, so the log still tells what the display answered.
    if (override_value == "software" || override_value == "accelerated") {
        choice.accelerated = *override_value == "accelerated";
        choice.overridden = true;
    }
    return choice;
}

std::string rendering_log_text(const RenderingChoice& choice) {
    return fmt::format("disegno {} (renderer: {}{})", choice.accelerated ? "accelerato" : "software", choice.renderer,
                       choice.overridden ? "; scelto da BRIVO_RENDERING" : "");
}

RenderingChoice detect_rendering() {
    const char* value = std::getenv("BRIVO_RENDERING");
    return choose_rendering(probe_gl_renderer(),
                            value != nullptr ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace brivo::desktop
