/*
 * Checks which log lines are kept, how they are formatted, and that they reach brivo.log whole.
 * The level text is handed to install_log directly, so the tests do not touch the process
 * environment, and a fixed clock lets whole lines be compared. The installed log outlives the call
 * that sets it up, so the fixture shuts it down after each test. Captures are tested beside the
 * file because they see messages that the file's levels drop.
 */
#include "common/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace brivo::inline common {
namespace {

// Appears in the expected lines as [2026-03-14][09:05:07].
constexpr LocalDateTime kStamp{{2026, 3, 14}, {9, 5, 7}};

// A line feed at the end of the text does not add an empty last line, so the size is the number of
// lines written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LogTest : public ::testing::Test {
protected:
    void TearDown() override { shutdown_log(); }
    void install(const char* env_level) {
        ASSERT_TRUE(install_log({.folder = dir.path(), .env_level = env_level, .now = [] { return kStamp; }}));
    }
    // Reads while the log is still installed, so the tests rely on a line being in the file by the
    // time the log call returns.
    std::string current() const { return testing::read_all(dir / "brivo.log"); }
    testing::TempDir dir;
};

// No value means that logging is off. Letter case is ignored, but spaces are not trimmed and near
// misses such as "warning" are not accepted: text that is not recognised gives Info, as an unset
// variable does.
TEST(LevelFromEnvTest, Table) {
    struct Case {
        const char* text;
        std::optional<LogLevel> level;
    };
    const Case cases[] = {
        {nullptr, LogLevel::Info},   {"off", std::nullopt},        {"OFF", std::nullopt},
        {"error", LogLevel::Error},  {"Warn", LogLevel::Warn},     {"info", LogLevel::Info},
        {"DEBUG", LogLevel::Debug},  {"tRaCe", LogLevel::Trace},   {"verbose", LogLevel::Info},
        {"warning", LogLevel::Info}, {" debug", LogLevel::Info},   {"debug ", LogLevel::Info},
        {"", LogLevel::Info},        {"\xff\xfe", LogLevel::Info},
    };
    // An unset case holds a null pointer, which must not be streamed as text.
    for (const auto& c : cases) EXPECT_EQ(level_from_env_text(c.text), c.level) << (c.text ? c.text : "unset");
}

TEST(FormatLogLineTest, DateTimeLevelTargetThenMessage) {
    EXPECT_EQ(format_log_line(LogLevel::Info, "brivo_lib", "Brivo chiusa", "2026-03-14", "09:05:07"),
              "[2026-03-14][09:05:07][INFO][brivo_lib] Brivo chiusa");
    EXPECT_EQ(format_log_line(LogLevel::Warn, "brivo_lib::store", "x", "2026-03-14", "09:05:07"),
              "[2026-03-14][09:05:07][WARN][brivo_lib::store] x");
    // An empty message still leaves the space after the target, and the date and time texts are
    // inserted as given.
    EXPECT_EQ(format_log_line(LogLevel::Trace, "t", "", "d", "h"), "[d][h][TRACE][t] ");
}

TEST_F(LogTest, WritesLinesInLocalTimeToBrivoLog) {
    install(nullptr);
    log_info("brivo_lib", "Brivo {} avviata in modalità {}", "0.1.0", "normale");
    log_error("brivo_lib::store", "archivio non disponibile: {}", "disk I/O error");
    EXPECT_EQ(current(),
              "[2026-03-14][09:05:07][INFO][brivo_lib] Brivo 0.1.0 avviata in modalità normale\n"
              "[2026-03-14][09:05:07][ERROR][brivo_lib::store] archivio non disponibile: disk I/O error\n");
}

TEST_F(LogTest, AppendsToAnExistingFile) {
    dir.write("brivo.log", "earlier\n");
    install(nullptr);
    log_warn("brivo_lib", "x");
    EXPECT_EQ(current(), "earlier\n[2026-03-14][09:05:07][WARN][brivo_lib] x\n");
}

TEST_F(LogTest, AMissingFolderFailsTheInstall) {
    // The folder is not created on demand; the caller gets the error of the failed open.
    auto installed = install_log({.folder = dir / "missing"});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().code, ENOENT);
}

// One row of the table: the level text, null when unset, then a message's level and target, and
// whether it should reach the file.
struct LevelCase {
    const char* env;
    LogLevel level;
    const char* target;
    bool written;
};

class BrivoLogTest : public LogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(BrivoLogTest, LevelsOfOwnTargetsComeFromBrivoLog) {
    const LevelCase& c = GetParam();
    install(c.env);
    // The query and the actual write are checked against the same value, so the two cannot drift
    // apart. The file starts empty, so any content means that the line was written.
    EXPECT_EQ(log_enabled(c.level, c.target), c.written);
    log_at(c.level, c.target, "riga");
    EXPECT_EQ(!current().empty(), c.written);
}

// The level text governs brivo_lib itself and targets that continue with "::". A longer name with
// the same beginning counts as foreign, and foreign targets keep info whatever the text says:
// "off" does not silence gtk, and "trace" does not open debug for other.
INSTANTIATE_TEST_SUITE_P(
    Table, BrivoLogTest,
    ::testing::Values(
        LevelCase{"DEBUG", LogLevel::Debug, "brivo_lib", true},
        LevelCase{"DEBUG", LogLevel::Debug, "brivo_lib::pet_state::engine", true},
        LevelCase{"DEBUG", LogLevel::Trace, "brivo_lib::store", false},
        LevelCase{"DEBUG", LogLevel::Debug, "webkit", false},          // other modules stay at info
        LevelCase{"DEBUG", LogLevel::Info, "webkit", true},
        LevelCase{"DEBUG", LogLevel::Debug, "brivo_library", false},   // not below brivo_lib
        LevelCase{"DEBUG", LogLevel::Debug, "brivo_lib_x::y", false},
        LevelCase{"trace", LogLevel::Trace, "brivo_lib::llm", true},
        LevelCase{"verbose", LogLevel::Debug, "brivo_lib", false},
        LevelCase{"verbose", LogLevel::Info, "brivo_lib", true},
        LevelCase{nullptr, LogLevel::Info, "brivo_lib", true},
        LevelCase{nullptr, LogLevel::Debug, "brivo_lib", false},
        LevelCase{"off", LogLevel::Error, "brivo_lib", false},
        LevelCase{"off", LogLevel::Info, "gtk", true},
        LevelCase{"error", LogLevel::Warn, "brivo_lib::shortcut", false},
        LevelCase{"error", LogLevel::Error, "brivo_lib::shortcut", true},
        LevelCase{"warn", LogLevel::Warn, "brivo_lib", true},
        LevelCase{"warn", LogLevel::Info, "brivo_lib", false},
        LevelCase{"trace", LogLevel::Debug, "other", false}));

TEST_F(LogTest, CaptureSeesEveryLevelWhateverTheFileKeeps) {
    // With "warn" the file drops the debug line below, while the capture still has to receive it.
    install("warn");
    std::vector<std::string> outer, inner;
    {
        ScopedLogCapture outer_capture([&](LogLevel, std::string_view target, std::string_view message) {
            outer.push_back(fmt::format("{} {}", target, message));
        });
        log_debug("brivo_lib::llm", "dettaglio {}", 1);
        {
            // Captures nest without hiding each other: a message logged while both are alive goes
            // to both, as the expected lists show for "avviso".
            ScopedLogCapture inner_capture([&](LogLevel level, std::string_view, std::string_view message) {
                inner.push_back(fmt::format("{} {}", static_cast<int>(level), message));
            });
            log_warn("brivo_lib", "avviso");
        }
        log_info("other", "fine");
    }
    // Both captures have ended, so this line appears only in the file.
    log_warn("brivo_lib", "dopo");
    EXPECT_EQ(outer, (std::vector<std::string>{"brivo_lib::llm dettaglio 1", "brivo_lib avviso", "other fine"}));
    // The level is captured as its number, and Warn is 2.
    EXPECT_EQ(inner, (std::vector<std::string>{"2 avviso"}));
    // The file kept only what its levels allow.
    EXPECT_EQ(lines_of(current()), (std::vector<std::string>{"[2026-03-14][09:05:07][WARN][brivo_lib] avviso",
                                                             "[2026-03-14][09:05:07][INFO][other] fine",
                                                             "[2026-03-14][09:05:07][WARN][brivo_lib] dopo"}));
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
    install(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) log_info("brivo_lib", "thread {} riga {} {}", t, i, std::string(50, 'x'));
        });
    // The file is read only after all writers have finished; 8 threads with 200 lines each give
    // the 1600 expected.
    for (auto& thread : threads) thread.join();
    auto lines = lines_of(current());
    ASSERT_EQ(lines.size(), 1600u);
    // Checking both ends of each line catches writes that were mixed: a torn line would lose its
    // prefix or its run of x.
    for (const auto& line : lines) {
        ASSERT_TRUE(line.starts_with("[2026-03-14][09:05:07][INFO][brivo_lib] thread ")) << line;
        ASSERT_TRUE(line.ends_with(std::string(50, 'x'))) << line;
    }
}

}  // namespace
}  // namespace brivo::common
