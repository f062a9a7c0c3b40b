// Whether the display draws with a graphics card. Without one, WebKit's GL
// compositing runs in a software renderer, which costs more than drawing with
// cairo and has taken web processes down with it, so every page but those of the
// pet, the bubble, the ask card and the chat bar is then drawn without it (the
// shell's ShellOptions::software_drawing).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::desktop {

// What the display's GL answers: the renderer string and whether the context
// renders directly (an indirect context goes through the X server).
struct GlRenderer {
    std::string name;
    bool direct = false;
};

enum class GlProbeError {
    NoDisplay,  // no X display connection
    NoGl,       // no GLX, no visual, or no context
};

struct RenderingChoice {
    bool accelerated = false;
    std::string renderer;  // the renderer's name, or why there is none
    bool overridden = false;  // BRIVO_RENDERING decided
};

// Mesa's software rasterisers (llvmpipe, softpipe, swrast) and others that name
// themselves so.
bool is_software_renderer(std::string_view name);

// The choice from what the display answered and BRIVO_RENDERING's value
// ("software" or "accelerated"; anything else is ignored). Nothing known about
// the display counts as not accelerated.
RenderingChoice choose_rendering(const std::expected<GlRenderer, GlProbeError>& probed,
                                 std::optional<std::string_view> override_value);

// The log line that tells the choice, once at start-up.
std::string rendering_log_text(const RenderingChoice& choice);

// Asks the X display named by DISPLAY for a GL context and its renderer (Linux: GLX).
std::expected<GlRenderer, GlProbeError> probe_gl_renderer();

// The choice for this run: the probe, unless BRIVO_RENDERING decides.
RenderingChoice detect_rendering();

}  // namespace brivo::desktop
