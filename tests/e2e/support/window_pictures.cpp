/*
 * Gets the two pictures that a window comparison needs in one common pixel form, and writes them
 * out on request. One comes from the X server through Xlib, the other from the probe's snapshot
 * answer, decoded from base64. Either getter gives nothing when its source fails or the data does
 * not fit, so a caller can simply try again.
 */
#include "support/window_pictures.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brivo::e2e {
namespace {

// Each digit adds six bits, and a byte is taken as soon as eight are waiting. For "TW" (19, 22)
// the bits are 19 * 64 + 22 = 1238 with 12 waiting; shifted right by 4 that gives 77, and 4 bits
// stay for the next byte. Older bits fall off the top of the unsigned value harmlessly.
std::vector<unsigned char> from_base64(const std::string& text) {
    static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto value = kDigits.find(c);
        if (value == std::string_view::npos) continue;  // '=' and line breaks
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<unsigned char>((bits >> count) & 0xff));
        }
    }
    return bytes;
}

}  // namespace

std::optional<Picture> x_window_picture(_XDisplay* display, unsigned long xid) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, xid, &attributes) == 0) return std::nullopt;
    XImage* image = XGetImage(display, xid, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    // A transparent window has a 32-bit visual, alpha on top of the pixel.
    const bool argb = image->depth == 32 && image->red_mask == 0xff0000UL && image->blue_mask == 0xffUL;
    Picture picture{attributes.width, attributes.height, {}, image->depth};
    picture.pixels.reserve(static_cast<std::size_t>(picture.width * picture.height));
    // XGetPixel allows for the image's byte order and row padding, which a plain copy of its data
    // would not.
    for (int py = 0; py < picture.height; ++py)
        for (int px = 0; px < picture.width; ++px)
            picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, px, py)));
    XDestroyImage(image);
    // Without this an opaque window would pass for one with alpha, since depth is what the
    // comparison checks.
    if (!argb) picture.depth = 0;
    return picture;
}

std::optional<Picture> page_snapshot(ProbeClient& probe, const std::string& label) {
    const auto answer = probe.request({{"op", "snapshot"}, {"window", label}});
    if (!answer.ok) return std::nullopt;
    Picture picture{answer.value.value("width", 0), answer.value.value("height", 0), {}};
    const auto bytes = from_base64(answer.value.value("argb", ""));
    // Four bytes a pixel: a 3 by 2 page must decode to exactly 24, or the copy below would not
    // match the size that at() relies on.
    if (bytes.size() != static_cast<std::size_t>(picture.width * picture.height) * 4) return std::nullopt;
    picture.pixels.resize(bytes.size() / 4);
    std::memcpy(picture.pixels.data(), bytes.data(), bytes.size());
    return picture;
}

void keep_pictures(const Picture& window, const Picture& page, const std::string& what) {
    const char* folder = std::getenv("BRIVO_E2E_PICTURES");
    if (folder == nullptr || *folder == '\0') return;
    // Counts through the whole process, so a second failed look at the same window does not
    // overwrite the first one's files.
    static int kept = 0;
    ++kept;
    const std::string stem = "look-" + std::to_string(kept) + (what.empty() ? "" : "-" + what);
    const auto save = [&](const Picture& picture, const char* name) {
        std::ofstream out(std::filesystem::path(folder) / (stem + "-" + name + ".pam"), std::ios::binary);
        out << "P7\nWIDTH " << picture.width << "\nHEIGHT " << picture.height
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (const std::uint32_t pixel : picture.pixels) {
            // The file wants red, green, blue, alpha: 0x80402010 is written as 40 20 10 80, its
            // colours still premultiplied.
            const std::array<char, 4> rgba{static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                                           static_cast<char>(pixel), static_cast<char>(pixel >> 24)};
            out.write(rgba.data(), rgba.size());
        }
    };
    save(window, "window");
    save(page, "page");
}

}  // namespace brivo::e2e
