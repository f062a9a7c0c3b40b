// Turns the recogniser's word boxes into lines in reading order.
#include "ocr/ocr.h"

#include <algorithm>
#include <cmath>
#include <compare>

namespace brivo::ocr {

namespace {

double top_edge(const Observation& o) { return o.y + o.height; }
double centre(const Observation& o) { return o.y + o.height * 0.5; }

// Same line: the centres are closer than half the smaller height. Always
// measured against the line's first observation, so a drifting line breaks.
bool same_line(const Observation& first, const Observation& candidate) {
    return std::abs(centre(first) - centre(candidate)) <
           std::min(first.height, candidate.height) * 0.5;
}

}  // namespace

std::string assemble_lines(std::vector<Observation> observations) {
    std::stable_sort(observations.begin(), observations.end(),
                     [](const Observation& a, const Observation& b) {
                         return std::strong_order(top_edge(b), top_edge(a)) < 0;
                     });
    std::vector<std::vector<Observation>> lines;
    for (auto& observation : observations) {
        if (!lines.empty() && same_line(lines.back().front(), observation)) {
            lines.back().push_back(std::move(observation));
        } else {
            lines.push_back({std::move(observation)});
        }
    }
    std::string out;
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const Observation& a, const Observation& b) {
            return std::strong_order(a.x, b.x) < 0;
        });
        if (&line != &lines.front()) {
            out += '\n';
        }
        for (size_t i = 0; i < line.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            out += line[i].text;
        }
    }
    return out;
}

}  // namespace brivo::ocr
