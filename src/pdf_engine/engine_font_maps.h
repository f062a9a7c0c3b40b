// What a composite font tells of its codes: the characters of its
// /ToUnicode map and the widths of its /W, read with checked bounds.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace brivo::pdf_engine {

// For each character a /ToUnicode map gives to a code of `code_bytes` bytes
// on its own, the lowest such code (the one viewers draw it with). Codes of
// another length, or mapped to several characters, are left out. None for a
// map whose ranges cover more codes than there are (a broken map).
std::optional<std::map<char32_t, unsigned>> codes_of_characters(std::string_view cmap, int code_bytes);

struct WidthRun {
    unsigned first = 0, last = 0;
    double width = 0;  // thousandths of the font size
};
// The runs of a CID font's /W, by first code; none for an array that is
// not one (a code that is no integer from 0 to 65535, a run ending before
// it begins, a width that is no number, an entry cut short).
std::optional<std::vector<WidthRun>> width_runs(QPDFObjectHandle widths);
// The width of `code` in `runs`, else `otherwise`.
double width_in(const std::vector<WidthRun>& runs, unsigned code, double otherwise);

}  // namespace brivo::pdf_engine
