// The page log facility: levels as the page numbers them, the location as target,
// and the page's text kept on one line.
#include "shell/page_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::shell {
namespace {

// Numbers on either side of the range, 0 and 6, give no level at all and are not pulled to the
// nearest one.
TEST(PageLog, LevelsOneToFive) {
    EXPECT_EQ(page_log_level(1), LogLevel::Trace);
    EXPECT_EQ(page_log_level(2), LogLevel::Debug);
    EXPECT_EQ(page_log_level(3), LogLevel::Info);
    EXPECT_EQ(page_log_level(4), LogLevel::Warn);
    EXPECT_EQ(page_log_level(5), LogLevel::Error);
    EXPECT_EQ(page_log_level(0), std::nullopt);
    EXPECT_EQ(page_log_level(6), std::nullopt);
}

TEST(PageLog, PageTextCannotStartANewLine) {
    EXPECT_EQ(escape_page_text("a\nb\r\nc\td"), "a\\nb\\r\\nc\\td");
    EXPECT_EQ(escape_page_text(std::string("x\x1b[31my\x7f", 8)), "x\\u001b[31my\\u007f");
    EXPECT_EQ(escape_page_text("età «ok»"), "età «ok»");
}

// An empty location, one with a space or line break, or one of 65 characters gives way to the
// fixed "webview", so the target cannot imitate other parts of a log line.
TEST(PageLog, TargetIsTheLocationWhenPlain) {
    EXPECT_EQ(page_log_target("ketta"), "ketta");
    EXPECT_EQ(page_log_target(""), "webview");
    EXPECT_EQ(page_log_target("ke tta"), "webview");
    EXPECT_EQ(page_log_target("ketta\n[ERROR]"), "webview");
    EXPECT_EQ(page_log_target(std::string(65, 'k')), "webview");
}

TEST(PageLog, WritesOneLineAtThePagesLevel) {
    struct Line {
        LogLevel level;
        std::string target;
        std::string message;
    };
    std::vector<Line> lines;
    // The views are copied into strings because the lines are read after the callback has
    // returned.
    ScopedLogCapture capture([&](LogLevel level, std::string_view target, std::string_view message) {
        lines.push_back({level, std::string(target), std::string(message)});
    });
    // The second half is shaped like a log entry of its own; with the line break escaped it
    // remains text inside the first.
    write_page_log(LogLevel::Info, "ketta", "passo\n[2026-01-01][00:00:00][ERROR][brivo_lib] falso");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[0].target, "ketta");
    EXPECT_EQ(lines[0].message, "passo\\n[2026-01-01][00:00:00][ERROR][brivo_lib] falso");
}

}  // namespace
}  // namespace brivo::shell
