// Rotation of the log file under dated names, through the public facility with a
// small size limit and a clock the test moves.
#include "common/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <mutex>

namespace brivo::inline common {
namespace {

namespace fs = std::filesystem;

// Each test installs the log in its own temporary folder with a limit in bytes, writes lines of
// equal length and then compares the sorted file names and contents.
class LogRotationTest : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed. The installed clock holds a pointer to this
    // fixture, so the log has to be shut down while they still exist.
    void TearDown() override { shutdown_log(); }

    // The clock takes the same mutex as set_second, so the time can be moved while the log is
    // installed.
    void install(std::uint64_t max_bytes) {
        ASSERT_TRUE(install_log({.folder = dir.path(), .max_bytes = max_bytes, .now = [this] {
                                     std::lock_guard lock(clock_mutex);
                                     return now;
                                 }}));
    }
    void set_second(int second) {
        std::lock_guard lock(clock_mutex);
        now.time.second = second;
    }
    // Every line of these tests is 72 bytes with its line feed.
    static void line(char c) { log_info("brivo_lib", "{}", std::string(30, c)); }
    // The second is fixed at 7, so this matches only lines logged before set_second moves the
    // clock.
    static std::string expected_line(char c) {
        return fmt::format("[2026-03-14][09:05:{:02}][INFO][brivo_lib] {}\n", 7, std::string(30, c));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(dir.path())) result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }
    std::string read(const char* name) const { return testing::read_all(dir / name); }

    testing::TempDir dir;
    std::mutex clock_mutex;
    LocalDateTime now{{2026, 3, 14}, {9, 5, 7}};
};

TEST_F(LogRotationTest, KeepsFiveDatedFilesBesideTheCurrentOne) {
    for (int day = 1; day <= 6; ++day) dir.write(fmt::format("brivo_2026-03-0{}_10-00-00.log", day), "old");
    // Not dated files: never counted, never removed.
    dir.write("brivo_2026-03-01.log", "");
    dir.write("brivo_notes.log", "");
    dir.write("other_2026-03-01_10-00-00.log", "");
    // One line fits in 100 bytes and two do not, so every line after the first causes a rotation.
    install(100);
    line('a');
    line('b');  // 144 bytes would pass 100: rotates first
    set_second(8);
    line('c');
    // Six old dated files and two rotations make eight; the three oldest, of 1 to 3 March, are
    // gone and five remain.
    EXPECT_EQ(names(), (std::vector<std::string>{
                           "brivo.log",
                           "brivo_2026-03-01.log",
                           "brivo_2026-03-04_10-00-00.log",
                           "brivo_2026-03-05_10-00-00.log",
                           "brivo_2026-03-06_10-00-00.log",
                           "brivo_2026-03-14_09-05-07.log",
                           "brivo_2026-03-14_09-05-08.log",
                           "brivo_notes.log",
                           "other_2026-03-01_10-00-00.log",
                       }));
    EXPECT_EQ(read("brivo_2026-03-14_09-05-07.log"), expected_line('a'));
    // The dated name carries the moment of the rotation, not of the content: 'b' was logged at
    // second 7 but moved away at second 8, when 'c' came.
    EXPECT_EQ(read("brivo_2026-03-14_09-05-08.log"), expected_line('b'));
    EXPECT_EQ(read("brivo.log"), fmt::format("[2026-03-14][09:05:08][INFO][brivo_lib] {}\n", std::string(30, 'c')));
}

TEST_F(LogRotationTest, ManyRotationsNeverKeepMoreThanFive) {
    install(100);
    // Twenty lines at seconds 10 to 29 give 19 rotations, at 11 to 29, of which the last five, 25
    // to 29, are kept.
    for (int second = 10; second < 30; ++second) {
        set_second(second);
        line('x');
    }
    auto all = names();
    EXPECT_EQ(all.size(), 6u);
    // A dot sorts before an underscore, so the current file comes ahead of the dated ones.
    EXPECT_EQ(all.front(), "brivo.log");
    EXPECT_EQ(all[1], "brivo_2026-03-14_09-05-25.log");  // the oldest that is kept
    EXPECT_EQ(all.back(), "brivo_2026-03-14_09-05-29.log");
}

TEST_F(LogRotationTest, AnEmptyFileTakesALongLineWithoutRotating) {
    // The limit is below the length of a single line. Rotating an empty file would not make room,
    // so the first line is written past the limit and only the second one rotates.
    install(50);
    line('a');
    EXPECT_EQ(names(), std::vector<std::string>{"brivo.log"});
    EXPECT_EQ(read("brivo.log"), expected_line('a'));
    line('b');
    EXPECT_EQ(names(), (std::vector<std::string>{"brivo.log", "brivo_2026-03-14_09-05-07.log"}));
}

TEST_F(LogRotationTest, AFileExactlyAtTheLimitIsNotRotated) {
    // Two lines fit within 144 bytes and the third does not, so only 'c' rotates.
    install(144);
    line('a');
    line('b');
    EXPECT_EQ(names(), std::vector<std::string>{"brivo.log"});
    line('c');
    EXPECT_EQ(names(), (std::vector<std::string>{"brivo.log", "brivo_2026-03-14_09-05-07.log"}));
}

TEST_F(LogRotationTest, ADatedNameTakenInTheSameSecondIsKeptAsBak) {
    install(100);
    line('a');
    line('b');
    line('c');
    // Both rotations fall in second 7. The second one moves the file already there to .bak and
    // takes the dated name for itself, so the older content, 'a', is in the .bak file and nothing
    // is overwritten.
    EXPECT_EQ(names(), (std::vector<std::string>{"brivo.log", "brivo_2026-03-14_09-05-07.log",
                                                 "brivo_2026-03-14_09-05-07.log.bak"}));
    EXPECT_EQ(read("brivo_2026-03-14_09-05-07.log.bak"), expected_line('a'));
    EXPECT_EQ(read("brivo_2026-03-14_09-05-07.log"), expected_line('b'));
    EXPECT_EQ(read("brivo.log"), expected_line('c'));
}

}  // namespace
}  // namespace brivo::common
