// Pictures of a program window, to compare what it shows with what its page draws:
// the window's picture as the X server holds it (a transparent window has a 32-bit
// visual, so what is clear reads clear), and the page as WebKit draws it afresh (the
// probe's snapshot).
#pragma once

#include "support/probe_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace brivo::e2e {

// Premultiplied 0xAARRGGBB pixels, row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    int depth = 32;  // 0: the window's picture has no alpha channel
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

inline int alpha_of(std::uint32_t pixel) { return static_cast<int>(pixel >> 24); }

// The window's whole picture as the X server holds it.
std::optional<Picture> x_window_picture(_XDisplay* display, unsigned long xid);

// The page of the window labelled `label`, drawn afresh by WebKit.
std::optional<Picture> page_snapshot(ProbeClient& probe, const std::string& label);

// BRIVO_E2E_PICTURES=<folder>: the two pictures of a look that failed are written
// there (PAM, RGB and alpha) as look-<n>-<what>-window.pam and -page.pam.
void keep_pictures(const Picture& window, const Picture& page, const std::string& what = {});

}  // namespace brivo::e2e
