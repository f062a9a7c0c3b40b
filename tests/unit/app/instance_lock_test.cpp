#include "app/instance_lock.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::TempDir;

// flock locks belong to an open file, so a second open in this process meets the
// first lock exactly as another process would.
TEST(InstanceLock, SecondLockerFindsItHeld) {
    TempDir temp;
    auto first = acquire_instance_lock(temp.path());
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, LockOutcome::Locked);
    auto second = acquire_instance_lock(temp.path());
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, LockOutcome::HeldElsewhere);
}

TEST(InstanceLock, KeepsTheFileContent) {
    TempDir temp;
    temp.write("brivo.lock", "pid 42\n");
    ASSERT_TRUE(acquire_instance_lock(temp.path()));
    EXPECT_EQ(brivo::testing::read_all(temp / "brivo.lock"), "pid 42\n");
}

TEST(InstanceLock, LockIsFreeAgainOnceItsFileCloses) {
    TempDir temp;
    auto fd = lock_instance_file(temp / "x.lock");
    ASSERT_TRUE(fd);
    ASSERT_GE(*fd, 0);
    EXPECT_EQ(*lock_instance_file(temp / "x.lock"), -1);
    EXPECT_NE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0);  // never inherited by the model server
    ::close(*fd);
    auto again = lock_instance_file(temp / "x.lock");
    ASSERT_TRUE(again);
    EXPECT_GE(*again, 0);
    ::close(*again);
}

TEST(InstanceLock, MissingFolderIsAnError) {
    TempDir temp;
    EXPECT_FALSE(acquire_instance_lock(temp / "missing"));
}

}  // namespace
}  // namespace brivo::app
