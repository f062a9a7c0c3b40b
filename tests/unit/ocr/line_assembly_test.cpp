// Word boxes into lines in reading order.
#include "ocr/ocr.h"

#include <gtest/gtest.h>

namespace brivo::ocr {
namespace {

Observation box(const char* text, double x, double y, double width, double height) {
    return {x, y, width, height, text};
}

TEST(AssembleLines, Table) {
    struct Case {
        const char* name;
        std::vector<Observation> observations;
        const char* text;
    };
    const Case cases[] = {
        {"nothing", {}, ""},
        // Heights 0.04 and 0.02: half the smaller is 0.01.
        {"centres 0.009 apart share a line",
         {box("a", 0.1, 0.500, 0.1, 0.04), box("b", 0.3, 0.519, 0.1, 0.02)}, "a b"},
        {"centres 0.011 apart do not",
         {box("a", 0.1, 0.500, 0.1, 0.04), box("b", 0.3, 0.521, 0.1, 0.02)}, "b\na"},
        {"title above a paragraph, words left to right",
         {box("world", 0.5, 0.50, 0.2, 0.03), box("Title", 0.1, 0.80, 0.3, 0.05),
          box("hello", 0.1, 0.50, 0.2, 0.03)},
         "Title\nhello world"},
        // Each word is 0.007 below the previous one: within half a height of its
        // neighbour, but the third is 0.014 below the line's first word.
        {"a drifting line is measured against its first word",
         {box("one", 0.1, 0.500, 0.1, 0.02), box("two", 0.3, 0.493, 0.1, 0.02),
          box("three", 0.5, 0.486, 0.1, 0.02)},
         "one two\nthree"},
        {"equal tops keep their order, then x decides",
         {box("b", 0.5, 0.5, 0.1, 0.02), box("a", 0.1, 0.5, 0.1, 0.02)}, "a b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assemble_lines(c.observations), c.text) << c.name;
    }
}

}  // namespace
}  // namespace brivo::ocr
