// The GL renderer through GLX on a connection of its own: a 1 by 1 window that
// is never mapped, a context made current on it, its GL_RENDERER string.
#include "desktop/rendering.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace brivo::desktop {

// The result starts as NoGl and changes only once a context has been made current, so a missing
// GLX extension, visual or context needs no branch of its own. Each resource is released at the
// end of the block that obtained it, and the connection is closed last.
std::expected<GlRenderer, GlProbeError> probe_gl_renderer() {
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::unexpected(GlProbeError::NoDisplay);
    std::expected<GlRenderer, GlProbeError> result = std::unexpected(GlProbeError::NoGl);
    int error_base = 0;
    int event_base = 0;
    // The list ends with 0, and the names in it are flags without values.
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, 0};
    XVisualInfo* visual = glXQueryExtension(display, &error_base, &event_base)
                              ? glXChooseVisual(display, DefaultScreen(display), attributes)
                              : nullptr;
    if (visual != nullptr) {
        const Window root = RootWindow(display, visual->screen);
        XSetWindowAttributes window_attributes{};
        // A window's colormap must belong to its visual, and the chosen visual may differ from the
        // root's, so the window gets its own instead of inheriting one.
        window_attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        const Window window = XCreateWindow(display, root, 0, 0, 1, 1, 0, visual->depth, InputOutput, visual->visual,
                                            CWColormap, &window_attributes);
        if (GLXContext context = glXCreateContext(display, visual, nullptr, True); context != nullptr) {
            if (glXMakeCurrent(display, window, context)) {
                const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
                // A null string still counts as success, with an empty name. The context was
                // requested as direct, but the server may give an indirect one, so the actual
                // state is asked for.
                result = GlRenderer{name != nullptr ? name : "", glXIsDirect(display, context) == True};
                // Detached before it is destroyed, since a context that is still current is not
                // really freed until it is released.
                glXMakeCurrent(display, 0, nullptr);
            }
            glXDestroyContext(display, context);
        }
        XDestroyWindow(display, window);
        XFreeColormap(display, window_attributes.colormap);
        XFree(visual);
    }
    XCloseDisplay(display);
    return result;
}

}  // namespace brivo::desktop
