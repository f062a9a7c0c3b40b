// What viewers draw around a form field's value: its background and border
// (/MK, /BS, /Border), in the numbers poppler writes, so that a drawing
// renders as poppler renders its own.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <string>
#include <vector>

namespace brivo::pdf_engine {

// A number as poppler writes one into a drawing, with 2 or 5 decimals.
std::string fixed(double value, int decimals);
inline std::string f2(double value) { return fixed(value, 2); }

struct Color {
    std::vector<double> values;  // gray, RGB, CMYK; 2 components: no colour set at all
};
// A colour array of /MK; none for a missing or empty one.
std::optional<Color> color_of(QPDFObjectHandle array);
// The operator setting `color` for filling or stroking ("" for 2 components).
std::string set_color(const Color& color, bool fill);

struct Border {
    double width = 0;
    char style = 'S';  // S solid, D dashed, B bevelled, I inset, U underlined
    std::vector<double> dash;
};
// A widget's border from /BS or /Border, of width 0 without either; none
// when it is written in a way not known here.
std::optional<Border> border_of(QPDFObjectHandle widget);
// The border of a `dx` by `dy` field in `color`; round for a radio button
// without caption.
std::string border_drawing(const Border& border, const Color& color, double dx, double dy, bool round);
// A circle of radius `r`, filled or stroked.
std::string circle(double cx, double cy, double r, bool fill);

}  // namespace brivo::pdf_engine
