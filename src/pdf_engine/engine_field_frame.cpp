/*
 * Reads a widget's colours and border, and writes them as PDF drawing operators. `color_of` and
 * `border_of` turn the dictionaries into `Color` and `Border` values, which `border_drawing` turns
 * into a string, with `set_color` and the circle helpers supplying its pieces. Numbers pass
 * through `fixed`, coordinates with 2 decimals and colours with 5. Coordinates start at the
 * field's lower left corner. The strings hold no q or Q, so the colour, line width and dash they
 * set stay in force for whatever is drawn after them.
 */
#include "engine_field_frame.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace brivo::pdf_engine {

namespace {

// How far a Bezier control point stands from the end of a quarter circle, as a share of the
// radius: 5.52 for a radius of 10.
constexpr double kBezierCircle = 0.55228475;

std::string f5(double value) { return fixed(value, 5); }

bool is_name(QPDFObjectHandle object, std::string_view name) { return object.isName() && object.getName() == name; }

// Lighter (1) or darker (-1), for bevelled and inset borders.
Color adjusted(Color color, int adjust) {
    // More ink is darker in CMYK, so the direction turns round. A gray of 0.4 becomes 0.7 lighter
    // or 0.2 darker; a CMYK component of 1 becomes 0.5 when lightened.
    if (color.values.size() == 4) adjust = -adjust;
    for (double& value : color.values) value = adjust > 0 ? 0.5 * value + 0.5 : 0.5 * value;
    return color;
}

// The upper left half of a circle (`sign` 1), or its lower right half (-1).
std::string half_circle(double cx, double cy, double r, double sign) {
    // The arc starts and ends on the diagonal, `h` from the centre each way, in two quarter curves
    // with control points at `a` and `b`. For radius 10, h is 7.07, a 3.17 and b 10.98.
    const double h = r / std::sqrt(2.0);
    const double a = (1 - kBezierCircle) * h, b = (1 + kBezierCircle) * h;
    return fmt::format("{} {} m\n", f2(cx + sign * h), f2(cy + sign * h)) +
           fmt::format("{} {} {} {} {} {} c\n", f2(cx + sign * a), f2(cy + sign * b), f2(cx - sign * a),
                       f2(cy + sign * b), f2(cx - sign * h), f2(cy + sign * h)) +
           fmt::format("{} {} {} {} {} {} c\n", f2(cx - sign * b), f2(cy + sign * a), f2(cx - sign * b),
                       f2(cy - sign * a), f2(cx - sign * h), f2(cy - sign * h)) +
           "S\n";
}

// A dash of 3 gives "[ 3.00] 0 d"; an empty one gives "[] 0 d", a solid line.
std::string dash_of(const Border& border) {
    std::string out = "[";
    for (double length : border.dash) out += " " + f2(length);
    return out + "] 0 d\n";
}

}  // namespace

// A number as poppler writes one into a drawing: halves rounded up (2.045
// is "2.05" where printf gives "2.04", -3.055 is "-3.05").
std::string fixed(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = std::floor(value * scale + 0.5);
    // Written as a negated test so that NaN lands here too, with infinities and numbers too large
    // for the exact integer steps below.
    if (!(std::abs(scaled) < 9e15)) return fmt::format("{:.{}f}", value, decimals);
    const auto whole = static_cast<long long>(scaled);
    const auto unit = static_cast<long long>(scale);
    // The sign is written apart because the whole part can be 0: -0.05 is -5 hundredths, and -5 /
    // 100 alone would lose the minus.
    const long long magnitude = whole < 0 ? -whole : whole;
    return fmt::format("{}{}.{:0{}}", whole < 0 ? "-" : "", magnitude / unit, magnitude % unit, decimals);
}

std::optional<Color> color_of(QPDFObjectHandle array) {
    if (!array.isArray() || array.getArrayNItems() == 0) return std::nullopt;
    Color color;
    // Components past the fourth are ignored, and one that is no number counts as 0.
    for (int k = 0; k < std::min(array.getArrayNItems(), 4); ++k) {
        QPDFObjectHandle item = array.getArrayItem(k);
        color.values.push_back(item.isNumber() ? item.getNumericValue() : 0.0);
    }
    return color;
}

std::string set_color(const Color& color, bool fill) {
    const auto& v = color.values;
    switch (v.size()) {
    case 1: return fmt::format("{} {}\n", f5(v[0]), fill ? "g" : "G");
    case 3: return fmt::format("{} {} {} {}\n", f5(v[0]), f5(v[1]), f5(v[2]), fill ? "rg" : "RG");
    case 4: return fmt::format("{} {} {} {} {}\n", f5(v[0]), f5(v[1]), f5(v[2]), f5(v[3]), fill ? "k" : "K");
    // No operator at all: what is drawn next keeps the colour already in force.
    default: return {};
    }
}

std::optional<Border> border_of(QPDFObjectHandle widget) {
    Border border;
    QPDFObjectHandle style = widget.getKey("/BS");
    if (style.isDictionary()) {
        // /BS wins over /Border whenever it is a dictionary, and its width is 1 unless given. A
        // style not listed below stays solid.
        border.width = style.getKey("/W").isNumber() ? style.getKey("/W").getNumericValue() : 1.0;
        QPDFObjectHandle s = style.getKey("/S");
        for (char known : {'D', 'B', 'I', 'U'}) {
            if (is_name(s, std::string("/") + known)) border.style = known;
        }
        if (border.style == 'D') {
            border.dash = {3};
            QPDFObjectHandle dash = style.getKey("/D");
            if (dash.isArray()) {
                if (dash.getArrayNItems() > 10) return std::nullopt;
                std::vector<double> read;
                for (QPDFObjectHandle item : dash.getArrayAsVector()) {
                    if (!item.isNumber() || item.getNumericValue() < 0) break;
                    read.push_back(item.getNumericValue());
                }
                // The array is taken only when every entry is a number of 0 or more: [4 2] is
                // kept, [4 -1] falls back to a single 3. An empty array passes and gives a solid
                // line.
                if (read.size() == static_cast<std::size_t>(dash.getArrayNItems())) border.dash = read;
            }
        }
        return border;
    }
    QPDFObjectHandle array = widget.getKey("/Border");
    if (array.isNull()) return border;
    // Only the three-element form is known: a fourth element, the dash array, makes the border
    // none. The first two, the corner radii, are not used.
    if (!array.isArray() || array.getArrayNItems() != 3) return std::nullopt;
    QPDFObjectHandle width = array.getArrayItem(2);
    border.width = width.isNumber() ? width.getNumericValue() : 0.0;
    return border;
}

// Four quarter curves, counterclockwise from the rightmost point. The colour and line width must
// already be set.
std::string circle(double cx, double cy, double r, bool fill) {
    const double k = kBezierCircle * r;
    return fmt::format("{} {} m\n", f2(cx + r), f2(cy)) +
           fmt::format("{} {} {} {} {} {} c\n", f2(cx + r), f2(cy + k), f2(cx + k), f2(cy + r), f2(cx), f2(cy + r)) +
           fmt::format("{} {} {} {} {} {} c\n", f2(cx - k), f2(cy + r), f2(cx - r), f2(cy + k), f2(cx - r), f2(cy)) +
           fmt::format("{} {} {} {} {} {} c\n", f2(cx - r), f2(cy - k), f2(cx - k), f2(cy - r), f2(cx), f2(cy - r)) +
           fmt::format("{} {} {} {} {} {} c\n", f2(cx + k), f2(cy - r), f2(cx + r), f2(cy - k), f2(cx + r), f2(cy)) +
           (fill ? "f\n" : "s\n");
}

std::string border_drawing(const Border& border, const Color& color, double dx, double dy, bool round) {
    const double w = border.width;
    std::string out;
    if (round) {
        const double r = 0.5 * std::min(dx, dy);
        if (border.style == 'B' || border.style == 'I') {
            // Two rings, each half the border wide. For r 10 and w 2, the outline at 9.5 covers 9
            // to 10, and the shaded halves at 8.5 cover 8 to 9.
            out += f2(0.5 * w) + " w\n" + set_color(color, false) + circle(0.5 * dx, 0.5 * dy, r - 0.25 * w, false);
            out += set_color(adjusted(color, border.style == 'B' ? 1 : -1), false) +
                   half_circle(0.5 * dx, 0.5 * dy, r - 0.75 * w, 1);
            out += set_color(adjusted(color, border.style == 'B' ? -1 : 1), false) +
                   half_circle(0.5 * dx, 0.5 * dy, r - 0.75 * w, -1);
            return out;
        }
        if (border.style == 'D') out += dash_of(border);
        return out + f2(w) + " w\n" + set_color(color, false) + circle(0.5 * dx, 0.5 * dy, r - 0.5 * w, false);
    }
    switch (border.style) {
    case 'B':
    case 'I': {
        // The left and top edges as one filled shape, then the bottom and right ones, meeting on
        // the corners' diagonals. For 100 by 20 and w 2, the first runs 0,0 - 0,20 - 100,20 -
        // 98,18 - 2,18 - 2,2. Inset swaps the two shades.
        out += set_color(adjusted(color, border.style == 'B' ? 1 : -1), true);
        out += fmt::format("0 0 m\n0 {} l\n{} {} l\n{} {} l\n{} {} l\n{} {} l\nf\n", f2(dy), f2(dx), f2(dy), f2(dx - w),
                           f2(dy - w), f2(w), f2(dy - w), f2(w), f2(w));
        out += set_color(adjusted(color, border.style == 'B' ? -1 : 1), true);
        out += fmt::format("0 0 m\n{} 0 l\n{} {} l\n{} {} l\n{} {} l\n{} {} l\nf\n", f2(dx), f2(dx), f2(dy), f2(dx - w),
                           f2(dy - w), f2(dx - w), f2(w), f2(w), f2(w));
        return out;
    }
    case 'U': return f2(w) + " w\n" + set_color(color, false) + fmt::format("0 0 m {} 0 l s\n", f2(dx));
    // Dashed is the solid rectangle with a dash pattern set first.
    case 'D': out += dash_of(border); [[fallthrough]];
    default:
        // A stroke spreads half its width to each side, so the rectangle is inset by that much to
        // stay in the field: 100 by 20 with w 2 gives "1.00 1.00 98.00 18.00 re".
        return out + f2(w) + " w\n" + set_color(color, false) +
               fmt::format("{} {} {} {} re s\n", f2(0.5 * w), f2(0.5 * w), f2(dx - w), f2(dy - w));
    }
}

}  // namespace brivo::pdf_engine
