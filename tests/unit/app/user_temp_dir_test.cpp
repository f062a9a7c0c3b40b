/*
 * Tests the choice of a temporary folder that belongs to one user alone. user_temp_dir tries
 * TMPDIR, then the runtime folder, and otherwise makes or reuses brivo-<uid> under the shared
 * folder. The tests vary the mode, owner and kind of these folders to see which is chosen,
 * repaired or refused.
 */
#include "app/user_temp_dir.h"

#include "support/temp_dir.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::TempDir;

// The mode is set in a separate step because the one given at creation depends on the process's
// umask.
fs::path folder_with_mode(const TempDir& temp, std::string_view name, fs::perms perms) {
    const fs::path folder = temp / name;
    fs::create_directories(folder);
    fs::permissions(folder, perms, fs::perm_options::replace);
    return folder;
}

// lstat reports on the path itself rather than the target of a link, and the mask keeps just the
// nine permission bits.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(UserTempDir, TakesTmpdirWhenItIsPrivate) {
    TempDir temp;
    const auto tmpdir = folder_with_mode(temp, "tmp", fs::perms::owner_all);
    const auto runtime = folder_with_mode(temp, "run", fs::perms::owner_all);
    auto chosen = user_temp_dir({tmpdir, runtime, temp.path(), ::getuid()});
    ASSERT_TRUE(chosen) << chosen.error().text();
    EXPECT_EQ(*chosen, tmpdir);
}

TEST(UserTempDir, SkipsATmpdirOthersMayWriteIn) {
    TempDir temp;
    // Mode 0777 lets others write here. The folder is passed over and not tightened, unlike the
    // fallback folder.
    const auto tmpdir = folder_with_mode(temp, "tmp", fs::perms::all);
    const auto runtime = folder_with_mode(temp, "run", fs::perms::owner_all);
    auto chosen = user_temp_dir({tmpdir, runtime, temp.path(), ::getuid()});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, runtime);
}

TEST(UserTempDir, MakesAPrivateFolderUnderTheSharedOne) {
    TempDir temp;
    // The first candidate does not exist and the second is not given, so the choice falls through
    // to the shared folder. The name carries the user id, which keeps users apart there.
    auto chosen = user_temp_dir({temp / "missing", std::nullopt, temp.path(), ::getuid()});
    ASSERT_TRUE(chosen) << chosen.error().text();
    EXPECT_EQ(*chosen, temp / fmt::format("brivo-{}", ::getuid()));
    EXPECT_EQ(mode_of(*chosen), 0700u);
}

TEST(UserTempDir, TightensAnOwnFallbackFolder) {
    TempDir temp;
    // Mode 0755 lets others read but the owner is right, so the folder is reused and brought to
    // 0700.
    const auto fallback = folder_with_mode(temp, fmt::format("brivo-{}", ::getuid()), fs::perms(0755));
    auto chosen = user_temp_dir({std::nullopt, std::nullopt, temp.path(), ::getuid()});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(mode_of(fallback), 0700u);
}

// The folders here belong to this process's user; asking for another user's folder
// shows what happens to a folder owned by someone else.
TEST(UserTempDir, RefusesFoldersOfAnotherUser) {
    TempDir temp;
    const uid_t other = ::getuid() + 1;
    const auto tmpdir = folder_with_mode(temp, "tmp", fs::perms::owner_all);
    folder_with_mode(temp, fmt::format("brivo-{}", other), fs::perms::owner_all);
    // All three places fail on ownership alone, since their modes are private. The fallback is
    // named after the other user's id, so it is found and refused rather than created.
    auto chosen = user_temp_dir({tmpdir, tmpdir, temp.path(), other});
    ASSERT_FALSE(chosen);
    EXPECT_NE(chosen.error().text().find("appartiene a un altro utente"), std::string::npos) << chosen.error().text();
}

TEST(UserTempDir, RefusesALinkInPlaceOfTheFallback) {
    TempDir temp;
    const auto elsewhere = folder_with_mode(temp, "elsewhere", fs::perms::owner_all);
    // The target is private and belongs to this user, so it would pass each other check; the link
    // itself is the reason for the refusal.
    fs::create_directory_symlink(elsewhere, temp / fmt::format("brivo-{}", ::getuid()));
    EXPECT_FALSE(user_temp_dir({std::nullopt, std::nullopt, temp.path(), ::getuid()}));
}

}  // namespace
}  // namespace brivo::app
