/*
 * Checks two lookups on the real file system and environment: how much space is free where a path
 * would be created, and where a user's folder lies. For free space, the path is followed upwards
 * to the first part that exists, and the volume holding that part is measured. For user folders,
 * an XDG setting is preferred and the home folder joined with an English name is the fallback.
 */
#include "desktop/folders.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace brivo::desktop {
namespace {

namespace fs = std::filesystem;

TEST(FreeSpaceTest, AMissingPathIsMeasuredOnItsNearestExistingAncestor) {
    brivo::testing::TempDir dir;
    // Neither part exists, so the search has to climb two levels to reach the temporary directory.
    const fs::path missing = dir / "not-yet/deeper";
    EXPECT_EQ(nearest_existing_ancestor(missing), dir.path());
    auto bytes = free_space_bytes_at(missing);
    ASSERT_TRUE(bytes) << bytes.error().text();
    struct statvfs info {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &info), 0);
    // Blocks available to ordinary users times the fragment size, widened to 64 bits before
    // multiplying so that the product cannot overflow a narrower type.
    const std::uint64_t expected = std::uint64_t(info.f_bavail) * info.f_frsize;
    // Other programs write to the same volume meanwhile.
    const std::uint64_t tolerance = 256ull << 20;
    EXPECT_LE(*bytes, expected + tolerance);
    // The tolerance is added on the left, not subtracted on the right: these are unsigned, and
    // with less than 256 MiB free the subtraction would wrap.
    EXPECT_GE(*bytes + tolerance, expected);
}

TEST(FreeSpaceTest, AFileInThePathIsAnAncestorToo) {
    brivo::testing::TempDir dir;
    const fs::path file = dir.write("file.txt", "x");
    EXPECT_EQ(nearest_existing_ancestor(file / "below"), file);
}

TEST(FreeSpaceTest, NothingExistingOnTheWayIsNotFound) {
    // A relative path runs out of parts without reaching a root, and the current directory is not
    // tried in its place.
    const fs::path relative = "brivo-no-such-folder/inside";
    EXPECT_EQ(nearest_existing_ancestor(relative), std::nullopt);
    auto bytes = free_space_bytes_at(relative);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().code, ENOENT);
    EXPECT_EQ(bytes.error().detail, "percorso inesistente: brivo-no-such-folder/inside");
    EXPECT_FALSE(free_space_bytes_at(""));
}

TEST(UserFolderTest, XdgFolderElseHomeJoinedWithTheName) {
    struct Case {
        const char* home;
        const char* xdg;
        UserFolder folder;
        std::optional<fs::path> expected;
    };
    // Without a home there is no answer, even with an XDG path set. A null, empty or home-equal
    // XDG value falls back to the English name, and a trailing slash does not hide that the value
    // is the home folder.
    const Case cases[] = {
        {nullptr, "/home/u/Scrivania", UserFolder::Desktop, std::nullopt},
        {"/home/u", "/home/u/Scrivania", UserFolder::Desktop, fs::path("/home/u/Scrivania")},
        {"/home/u", nullptr, UserFolder::Documents, fs::path("/home/u/Documents")},
        {"/home/u", "", UserFolder::Downloads, fs::path("/home/u/Downloads")},
        // xdg-user-dirs writes the home folder itself for a folder the user turned off.
        {"/home/u", "/home/u", UserFolder::Downloads, fs::path("/home/u/Downloads")},
        {"/home/u", "/home/u/", UserFolder::Desktop, fs::path("/home/u/Desktop")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_user_folder(c.home, c.xdg, c.folder), c.expected) << (c.xdg ? c.xdg : "null");
}

TEST(UserFolderTest, TheProcessHomeIsUsed) {
    const fs::path home = std::getenv("HOME");
    auto documents = user_folder(UserFolder::Documents);
    ASSERT_TRUE(documents);
    // Only the parent is compared, since the last part may come from an XDG setting and need not
    // be "Documents".
    EXPECT_EQ(documents->parent_path(), home);
}

}  // namespace
}  // namespace brivo::desktop
