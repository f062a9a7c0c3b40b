// The stored-path rule: what is stored for a path, and what a stored text names
// on this computer, including texts that try to leave the portable root.
#include "store/stored_path.h"

#include <gtest/gtest.h>

namespace brivo::store {
namespace {

namespace fs = std::filesystem;

// One row of the storing test. `root` is the portable root and is nullopt when there is none;
// `text` and `on_stick` are what must come back for `path`.
struct StoreCase {
    // Becomes the end of the test's name, so GoogleTest needs it unique in the suite and made of
    // ASCII letters, digits and underscores.
    const char* name;
    std::optional<fs::path> root;
    fs::path path;
    std::string text;
    bool on_stick;
};

class StoredPathText : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoredPathText, GivesTextAndFlag) {
    const StoreCase& c = GetParam();
    StoredPath stored = stored_path_text(c.root, c.path);
    EXPECT_EQ(stored.text, c.text);
    EXPECT_EQ(stored.on_stick, c.on_stick);
}

// The root is matched by whole components: `/Volumes/S/Apple` shares the characters of
// `/Volumes/S/App` but not its last component, so it is stored whole. Dot components are dropped,
// not resolved: `./in/../a.pdf` gives `in/a.pdf`, where resolving would give `a.pdf`. In `\xc3(x`
// only the byte C3 is replaced, because `(` cannot continue its sequence and is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredPathText,
    ::testing::Values(
        StoreCase{"UnderRoot", fs::path("/Volumes/S/App"), "/Volumes/S/App/in/a.pdf", "in/a.pdf", true},
        StoreCase{"SiblingWithSamePrefix", fs::path("/Volumes/S/App"), "/Volumes/S/Apple/a.pdf",
                  "/Volumes/S/Apple/a.pdf", false},
        StoreCase{"RootItself", fs::path("/Volumes/S/App"), "/Volumes/S/App", "", true},
        StoreCase{"RootWithTrailingSlash", fs::path("/Volumes/S/App/"), "/Volumes/S/App/x/y.txt", "x/y.txt", true},
        StoreCase{"DotComponentsLeftOut", fs::path("/Volumes/S/App"), "/Volumes/S/App/./in/../a.pdf", "in/a.pdf",
                  true},
        StoreCase{"NoRoot", std::nullopt, "/home/anna/Documenti/a.pdf", "/home/anna/Documenti/a.pdf", false},
        StoreCase{"InvalidUtf8Replaced", fs::path("/media/anna/S"), "/media/anna/S/f\xff.pdf",
                  "f\xEF\xBF\xBD.pdf", true},
        StoreCase{"InvalidUtf8InWholePath", std::nullopt, "/tmp/\xc3(x", "/tmp/\xEF\xBF\xBD(x", false}),
    [](const auto& info) { return info.param.name; });

struct ResolveCase {
    const char* name;
    std::optional<fs::path> root;
    std::string text;
    bool on_stick;
    // nullopt means the text must be refused, not that it names an empty path.
    std::optional<fs::path> resolved;
};

class ResolveStoredPath : public ::testing::TestWithParam<ResolveCase> {};

// Paths compare component by component, so `in//a.pdf` and `in/a.pdf` count as equal here.
TEST_P(ResolveStoredPath, NamesThePathOnThisComputer) {
    const ResolveCase& c = GetParam();
    EXPECT_EQ(resolve_stored_path(c.root, c.text, c.on_stick), c.resolved);
}

// The flag decides how a text is read. Without it the text is the path as it stands; with it the
// text is taken below the root, and a `..` component refuses it, even in `in/../x`, which would
// not climb out. `/etc/passwd` needs its own row because `operator/` of `fs::path` drops the left
// side when the right side is absolute, so a plain join would lose the root.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveStoredPath,
    ::testing::Values(
        ResolveCase{"UnderAnotherRoot", fs::path("/Volumes/T/App"), "in//a.pdf", true,
                    fs::path("/Volumes/T/App/in/a.pdf")},
        ResolveCase{"WithoutRootStaysRelative", std::nullopt, "in//a.pdf", true, fs::path("in//a.pdf")},
        ResolveCase{"EmptyTextIsTheRoot", fs::path("/media/anna/S"), "", true, fs::path("/media/anna/S")},
        ResolveCase{"WholePathUnchanged", fs::path("/media/anna/S"), "/home/anna/a.pdf", false,
                    fs::path("/home/anna/a.pdf")},
        ResolveCase{"LeadingSlashStaysUnderRoot", fs::path("/media/anna/S"), "/etc/passwd", true,
                    fs::path("/media/anna/S/etc/passwd")},
        // A crafted archive must not aim undo or opening outside the drive.
        ResolveCase{"ParentAtStart", fs::path("/media/anna/S"), "../../home/anna/.bashrc", true, std::nullopt},
        ResolveCase{"ParentInside", fs::path("/media/anna/S"), "in/../../x", true, std::nullopt},
        ResolveCase{"ParentWithoutRoot", std::nullopt, "in/../x", true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brivo::store
