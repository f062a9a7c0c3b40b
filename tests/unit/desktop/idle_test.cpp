/*
 * Checks how an idle reading, a number of seconds or an error text, becomes an optional whole
 * number and when it leaves a warning. Warnings collects the warn-level messages for as long as it
 * lives. The WarnOnce that a test passes to successive calls carries the memory of having warned.
 */
#include "desktop/idle.h"

#include "common/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace brivo::desktop {
namespace {

struct Warnings {
    std::vector<std::string> lines;
    // Declared after lines, so it is destroyed first and the callback cannot write into a dead
    // vector.
    ScopedLogCapture capture{[this](LogLevel level, std::string_view, std::string_view message) {
        if (level == LogLevel::Warn) lines.emplace_back(message);
    }};
};

TEST(IdleTest, UsableReadingsAreTruncatedToWholeSeconds) {
    EXPECT_EQ(idle_whole_seconds(2.9), 2u);
    EXPECT_EQ(idle_whole_seconds(0.0), 0u);
    // Minus zero compares equal to zero, so a test for less than zero lets it through.
    EXPECT_EQ(idle_whole_seconds(-0.0), 0u);
    EXPECT_EQ(idle_whole_seconds(86400.5), 86400u);
    EXPECT_EQ(idle_whole_seconds(-1.0), std::nullopt);
    EXPECT_EQ(idle_whole_seconds(std::nan("")), std::nullopt);
    EXPECT_EQ(idle_whole_seconds(INFINITY), std::nullopt);
}

TEST(IdleTest, MinusZeroIsZeroWithoutAWarning) {
    Warnings warnings;
    WarnOnce once;
    EXPECT_EQ(checked_idle_seconds(-0.0, once), 0u);
    EXPECT_TRUE(warnings.lines.empty());
}

TEST(IdleTest, AnUnusableReadingWarnsOncePerRun) {
    Warnings warnings;
    WarnOnce once;
    EXPECT_EQ(checked_idle_seconds(-1.0, once), std::nullopt);
    EXPECT_EQ(checked_idle_seconds(std::nan(""), once), std::nullopt);
    EXPECT_EQ(checked_idle_seconds(std::unexpected(std::string("estensione assente")), once), std::nullopt);
    // Three unusable readings share one WarnOnce, so only the first, -1, leaves a line.
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0], "inattività dell'utente non leggibile (-1)");
    // A spent WarnOnce silences the log only; good readings still come back.
    EXPECT_EQ(checked_idle_seconds(12.0, once), 12u);
}

TEST(IdleTest, AFailedReadingNamesItsReason) {
    Warnings warnings;
    WarnOnce once;
    EXPECT_EQ(checked_idle_seconds(std::unexpected(std::string("estensione MIT-SCREEN-SAVER assente")), once),
              std::nullopt);
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0], "inattività dell'utente non leggibile (estensione MIT-SCREEN-SAVER assente)");
}

}  // namespace
}  // namespace brivo::desktop
