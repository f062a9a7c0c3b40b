/*
 * Tests how a failed start is reported. write_startup_error_file stores the message in
 * brivo-errore-avvio.txt, and write_startup_error also prints it to standard error and ends the
 * process with status 1. That ending is why the latter runs in death tests, with the display
 * variables removed first so that no window can be opened.
 */
#include "app/startup_error.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::read_all;
using brivo::testing::TempDir;

TEST(StartupErrorFile, MessageAndOneLineFeedInAFolderMadeForIt) {
    TempDir temp;
    const fs::path logs = temp / "stick" / "data" / "logs";
    // Quotes, backslashes and an inner line break must reach the file unescaped; the line feed at
    // the end is all that is added.
    const std::string message = "Brivo non parte: \"virgolette\", \\barre\\\ne a capo";
    ASSERT_TRUE(write_startup_error_file(logs, message));
    EXPECT_EQ(read_all(logs / "brivo-errore-avvio.txt"), message + "\n");
}

TEST(StartupErrorFile, ASecondFailureReplacesTheFirst) {
    TempDir temp;
    // The first message is the longer one, so writing over it without emptying the file would
    // leave its tail behind.
    ASSERT_TRUE(write_startup_error_file(temp.path(), "la prima, più lunga della seconda"));
    ASSERT_TRUE(write_startup_error_file(temp.path(), "la seconda"));
    EXPECT_EQ(read_all(temp / "brivo-errore-avvio.txt"), "la seconda\n");
}

// Without a display the message still reaches standard error and the file, and the
// status is 1.
// The death test runs the body again in a new process, so the folder must have a
// name both processes know.
TEST(StartupErrorDeathTest, EndsWithStatusOneAfterStandardError) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const fs::path folder = fs::path(::testing::TempDir()) / "brivo-app-startup-error";
    // Clears what an interrupted run may have left, so the file read at the end can only come from
    // the child process.
    fs::remove_all(folder);
    const char* display = std::getenv("DISPLAY");
    // A copy, because the pointer from getenv may no longer be valid once the variable is removed.
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EXIT(write_startup_error(folder, "Brivo non trova il proprio eseguibile: boh"),
                ::testing::ExitedWithCode(1), "Brivo: Brivo non trova il proprio eseguibile: boh\n");
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(read_all(folder / "brivo-errore-avvio.txt"), "Brivo non trova il proprio eseguibile: boh\n");
    fs::remove_all(folder);
}

TEST(StartupErrorDeathTest, WithoutAFolderOnlyStandardError) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    // With no folder there is nowhere to put the file, but the message and the exit status stay
    // the same.
    EXPECT_EXIT(write_startup_error(std::nullopt, "La modalità demo è già aperta."), ::testing::ExitedWithCode(1),
                "Brivo: La modalità demo è già aperta.");
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace brivo::app
