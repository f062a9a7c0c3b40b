// The embedded page set: every file of web/ resolves to its own bytes, the pages
// are there, and anything else resolves to nothing.
#include "shell/assets.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brivo::shell {
namespace {

namespace fs = std::filesystem;

fs::path web_folder() {
    const char* source = std::getenv("BRIVO_SOURCE_DIR");
    return fs::path(source != nullptr ? source : ".") / "web";
}

bool skipped(const fs::path& relative) {
    if (relative == "CMakeLists.txt") return true;
    for (const auto& part : relative) {
        const auto name = part.string();
        if (name.starts_with(".") || name == "node_modules") return true;
    }
    return false;
}

TEST(EmbeddedAssets, EveryFileOfTheWebFolderResolvesToItsBytes) {
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(web_folder())) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), web_folder());
        if (skipped(relative)) continue;
        const std::string path = "/" + relative.generic_string();
        const auto asset = find_asset(path);
        ASSERT_TRUE(asset.has_value()) << path;
        EXPECT_EQ(asset->bytes, testing::read_all(entry.path())) << path;
        ++checked;
    }
    EXPECT_EQ(static_cast<std::size_t>(checked), asset_paths().size());
}

// The pet, bubble, ask, chat, preview and reminders pages; settings, welcome and
// pdftools join this list as their pages are written.
TEST(EmbeddedAssets, ThePagesAreEmbeddedAsHtml) {
    for (const char* page : {"/kessa.html", "/bubble.html", "/ask.html", "/chat.html", "/preview.html", "/reminders.html"}) {
        const auto asset = find_asset(page);
        ASSERT_TRUE(asset.has_value()) << page;
        EXPECT_EQ(asset->mime_type, "text/html; charset=utf-8");
        EXPECT_FALSE(asset->bytes.empty()) << page;
    }
}

TEST(EmbeddedAssets, OtherPathsGiveNothing) {
    for (const char* path : {"", "/", "kessa.html", "/KESSA.html", "/kessa.html/", "/missing.html", "/CMakeLists.txt",
                             "//kessa.html", "/../web/kessa.html"}) {
        EXPECT_FALSE(find_asset(path).has_value()) << path;
    }
}

TEST(EmbeddedAssets, ScriptsAndStylesHaveTypesModulesAccept) {
    EXPECT_EQ(mime_type_for("/shared/ipc.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(mime_type_for("/shared/ipc.css"), "text/css; charset=utf-8");
    EXPECT_EQ(mime_type_for("/icons/a.svg"), "image/svg+xml");
    EXPECT_EQ(mime_type_for("/a.d/readme"), "application/octet-stream");
}

}  // namespace
}  // namespace brivo::shell
