/*
 * Checks how a child command is prepared to find the libraries in its own folder, and that a noted
 * variable name is listed once. In a command's env a value sets a variable, nullopt removes it and
 * an absent key leaves it inherited. SidecarTest restores LD_LIBRARY_PATH after each test, because
 * the tests change it for the whole process.
 */
#include "desktop/process_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace brivo::desktop {
namespace {

class SidecarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied, since a later setenv may invalidate the pointer from getenv. An empty saved_
        // means the variable was not set, which differs from set to nothing.
        if (const char* value = std::getenv("LD_LIBRARY_PATH")) saved_ = value;
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("LD_LIBRARY_PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("LD_LIBRARY_PATH");
        }
    }
    std::optional<std::string> saved_;
};

TEST_F(SidecarTest, TheFolderComesFirstInTheLibraryPath) {
    ::setenv("LD_LIBRARY_PATH", "/opt/a:/opt/b", 1);
    ProcessCommand inherited{.program = "llama-server"};
    prepare_sidecar(inherited, "/srv/brivo/resources");
    EXPECT_EQ(inherited.working_dir, "/srv/brivo/resources");
    EXPECT_EQ(inherited.env.at("LD_LIBRARY_PATH"), "/srv/brivo/resources:/opt/a:/opt/b");

    // The command's own value replaces the inherited one, and its empty entries are dropped: the
    // loader would read them as the current folder.
    ProcessCommand own{.program = "llama-server", .env = {{"LD_LIBRARY_PATH", "/x::/y:"}}};
    prepare_sidecar(own, "/lib/here");
    EXPECT_EQ(own.env.at("LD_LIBRARY_PATH"), "/lib/here:/x:/y");

    // A removed variable stays cut off from the inherited /opt/a:/opt/b; only the folder is put
    // in.
    ProcessCommand removed{.program = "llama-server", .env = {{"LD_LIBRARY_PATH", std::nullopt}}};
    prepare_sidecar(removed, "/lib/here");
    EXPECT_EQ(removed.env.at("LD_LIBRARY_PATH"), "/lib/here");

    ::unsetenv("LD_LIBRARY_PATH");
    ProcessCommand none{.program = "llama-server"};
    prepare_sidecar(none, "/lib/here");
    EXPECT_EQ(none.env.at("LD_LIBRARY_PATH"), "/lib/here");
}

TEST_F(SidecarTest, AFolderWithAColonLeavesTheLibraryPathAsInherited) {
    ::setenv("LD_LIBRARY_PATH", "/opt/a", 1);
    ProcessCommand command{.program = "llama-server"};
    // A colon separates entries in this variable, so the folder would be read as two, /media/disk
    // and 1/brivo.
    prepare_sidecar(command, "/media/disk:1/brivo");
    EXPECT_EQ(command.working_dir, "/media/disk:1/brivo");
    EXPECT_FALSE(command.env.contains("LD_LIBRARY_PATH"));
}

TEST(ProgramEnvironmentTest, NotedVariablesAreListedOnce) {
    note_program_environment("MESA_SHADER_CACHE_DIR");
    note_program_environment("MESA_SHADER_CACHE_DIR");
    const auto names = program_environment_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "MESA_SHADER_CACHE_DIR"), 1);
}

}  // namespace
}  // namespace brivo::desktop
