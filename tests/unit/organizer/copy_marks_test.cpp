// Which of identical files a user calls the original: the copy marks of the
// Italian and English desktops, file managers and browsers, then age, then name.
#include "organizer/copy_marks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace brivo::organizer {
namespace {

// A mark counts when a name stands beside it, so "(1).pdf" and "Copy.pdf" are unmarked. A bare
// number needs brackets or a copy word: "Fattura 12.pdf" is unmarked, "fattura copy 2.pdf" is
// marked. In brackets 12 is a mark and 2024 is not, with or without a copy word.
TEST(CopyMarks, AreTheMarksDesktopsAndBrowsersGiveASecondCopy) {
    const struct {
        const char* name;
        bool marked;
    } cases[] = {
        {"fattura_gas_ottobre.pdf", false},
        // Windows, Google Drive and older desktops
        {"Copia di fattura_gas_ottobre.pdf", true},
        {"Copy of fattura_gas_ottobre.pdf", true},
        {"copia di fattura.pdf", true},
        {"fattura - Copia.pdf", true},
        {"fattura - Copy.pdf", true},
        {"fattura - Copia (2).pdf", true},
        // browsers, Windows, KDE
        {"fattura (1).pdf", true},
        {"fattura(1).pdf", true},
        {"fattura (12).pdf", true},
        {"fattura (1)", true},
        // macOS Finder
        {"fattura copy.pdf", true},
        {"fattura copia.pdf", true},
        {"fattura copy 2.pdf", true},
        {"fattura copia 3.pdf", true},
        // GNOME Files
        {"fattura (copia).pdf", true},
        {"fattura (copy).pdf", true},
        {"fattura (altra copia).pdf", true},
        {"fattura (another copy).pdf", true},
        {"fattura (copy 2).pdf", true},
        {"fattura (Copia 3).pdf", true},
        // not marks: a mark alone, a year, words that only look alike
        {"Copia di .pdf", false},
        {"Copy.pdf", false},
        {"(1).pdf", false},
        {"copia.pdf", false},
        {"Fattura (2024).pdf", false},
        {"Fattura 2024.pdf", false},
        {"Fattura 12.pdf", false},
        {"Fattura (ottobre).pdf", false},
        {"Copiatrice.pdf", false},
        {"fattura copiata.pdf", false},
        {"Copia della fattura.pdf", false},
        {"fattura (copy 2024).pdf", false},
    };
    for (const auto& [name, marked] : cases) EXPECT_EQ(has_copy_mark(name), marked) << name;
}

// Each rule decides when the ones before it tie. The first row shows the priority: the unmarked
// file wins although the marked one is 24 hours older.
TEST(CopyMarks, TheOriginalIsUnmarkedThenOldestThenFirstByName) {
    using std::chrono::hours;
    // Both times derive from one clock reading, so rows that use `old` twice have exactly equal
    // ages and fall through to the name. By plain character codes "B" (66) would come before "a"
    // (97), which the letter case row rules out.
    const auto old = std::filesystem::file_time_type::clock::now() - hours(48);
    const auto recent = old + hours(24);
    const struct {
        const char* why;
        TwinFile a;
        TwinFile b;
    } cases[] = {
        {"no mark over an older copy", {"fattura.pdf", recent}, {"Copia di fattura.pdf", old}},
        {"no mark over the first name", {"fattura.pdf", old}, {"Copia di fattura.pdf", old}},
        {"both marked: the older", {"fattura (2).pdf", old}, {"fattura (1).pdf", recent}},
        {"no mark: the older", {"scansione b.pdf", old}, {"scansione a.pdf", recent}},
        {"same age: the first by name", {"a.pdf", old}, {"b.pdf", old}},
        {"same age: letter case aside", {"a.pdf", old}, {"B.pdf", old}},
        {"an unreadable age counts as newest", {"b.pdf", old}, {"a.pdf", std::nullopt}},
    };
    for (const auto& [why, a, b] : cases) {
        EXPECT_TRUE(kept_over(a, b)) << why;
        // The swapped call must give the opposite answer, so the choice does not depend on the
        // order in which two twins are met.
        EXPECT_FALSE(kept_over(b, a)) << why;
    }
}

}  // namespace
}  // namespace brivo::organizer
