/*
 * Checks how total and available memory are read from text laid out like Linux's /proc/meminfo. A
 * table of literal texts covers the parser alone, then probe_memory is asked about the running
 * machine, where only bounds can be expected. With BRIVO_TEST_PROBE defined, an environment
 * variable points the same probe at a file written by the test, so exact figures can be checked
 * too.
 */
#include "desktop/hardware.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brivo::desktop {
namespace {

TEST(HardwareTest, MemoryComesFromMeminfoInBytes) {
    struct Case {
        const char* text;
        // Both figures are in bytes and a meminfo kB is 1024 of them, so 1000 kB gives 1024000.
        // Zero means unknown.
        std::uint64_t total;
        std::uint64_t available;
        const char* why;
    };
    const Case cases[] = {
        {"MemTotal:       16777216 kB\nMemFree:          123456 kB\nMemAvailable:    8388608 kB\n", 17179869184ull,
         8589934592ull, "both present"},
        {"MemTotal:       1000 kB\nMemFree:  10 kB\n", 1024000, 0, "no MemAvailable"},
        {"MemTotal:       1000 kB\nMemAvailable:    2000 kB\n", 1024000, 1024000, "available capped at total"},
        {"MemFree:  10 kB\nMemAvailable:    2000 kB\n", 0, 0, "no MemTotal: both unknown"},
        {"MemTotal: 12 MB\n", 0, 0, "an unknown unit"},
        {"MemTotalx: 12 kB\nMemTotal: 1 kB\n", 1024, 0, "a longer key is another key"},
        {"", 0, 0, "empty"},
    };
    for (const Case& c : cases) {
        const HardwareInfo info = memory_from_meminfo(c.text);
        EXPECT_EQ(info.total_ram, c.total) << c.why;
        EXPECT_EQ(info.available_ram, c.available) << c.why;
        EXPECT_FALSE(info.gpu) << c.why;
    }
}

TEST(HardwareTest, ThisComputerHasMemory) {
    const HardwareInfo info = probe_memory();
    EXPECT_GT(info.total_ram, 0u);
    EXPECT_LE(info.available_ram, info.total_ram);
}

#ifdef BRIVO_TEST_PROBE
TEST(HardwareTest, TestBuildsReadTheMeminfoFileTheVariableNames) {
    const auto file = std::filesystem::temp_directory_path() / "brivo-hardware-test-meminfo";
    // The unnamed stream is closed at the end of this statement, so the text is on file before
    // probe_memory opens it.
    std::ofstream(file) << "MemTotal:       33554432 kB\nMemAvailable:   16777216 kB\n";
    ::setenv("BRIVO_TEST_MEMINFO", file.c_str(), 1);
    const HardwareInfo info = probe_memory();
    ::unsetenv("BRIVO_TEST_MEMINFO");
    std::filesystem::remove(file);
    EXPECT_EQ(info.total_ram, 34359738368u);
    EXPECT_EQ(info.available_ram, 17179869184u);
}
#endif

}  // namespace
}  // namespace brivo::desktop
