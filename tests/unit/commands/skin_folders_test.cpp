/*
 * Checks how a skin is read from disk and how its animation lengths are taken from the manifest.
 * The tests build folders in a temporary directory, mostly through make_skin, and pass them to
 * read_skin_folder, which gives back the manifest and the file texts by name, or an Italian
 * sentence saying what is wrong. read_skin_folders tries several folders in order and logs what
 * happened to them, so its tests capture the log. skin_durations works on a parsed manifest alone
 * and needs no files.
 */
#include "commands/skin_folders.h"

#include "common/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brivo::commands {
namespace {

using brivo::testing::TempDir;

constexpr const char* kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

// A skin folder whose manifest lists `names`; each file is written unless the name
// is not a plain one.
std::filesystem::path make_skin(const TempDir& dir, const std::string& folder, const std::vector<std::string>& names,
                                const std::string& extra = "") {
    // The ordered variant keeps keys as inserted, which the test comparing the whole manifest text
    // depends on.
    nlohmann::ordered_json manifest;
    manifest["version"] = "1";
    manifest["files"] = names;
    std::string text = manifest.dump();
    // Inserts raw JSON members just before the closing brace, the last character of the dump. The
    // comma is added here, so extra must not start with one: {"version":"1","files":[]} with
    // "zeta": 1 ends in "files":[],"zeta": 1}.
    if (!extra.empty()) text.insert(text.size() - 1, "," + extra);
    dir.write(folder + "/manifest.json", text);
    for (const auto& name : names) {
        // A name with a slash, "." or ".." would point outside the folder or at a directory, so it
        // appears in the manifest only.
        if (name.find('/') == std::string::npos && name != "." && name != "..") dir.write(folder + "/" + name, kSvg);
    }
    return dir / folder;
}

// Names run from part_0.svg to part_(count - 1).svg, all different, so the number of names equals
// the number of files.
std::vector<std::string> numbered(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("part_" + std::to_string(i) + ".svg");
    return names;
}

TEST(ReadSkinFolder, AcceptsSixtyFourFilesAndRefusesSixtyFive) {
    TempDir dir;
    const auto ok = read_skin_folder(make_skin(dir, "ok", numbered(64)));
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(ok->files.size(), 64u);
    EXPECT_EQ(ok->files.at("part_0.svg"), kSvg);

    // All 65 files exist and are well named, so the count alone can cause the refusal.
    const auto many = read_skin_folder(make_skin(dir, "many", numbered(65)));
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error(), "troppi file nel manifest (65)");
}

TEST(ReadSkinFolder, OnlyPlainSvgNamesInTheFolderItself) {
    struct Case {
        nlohmann::ordered_json entry;
        const char* error;  // empty: accepted
    };
    // The refused entry is quoted as JSON, so the number 5 appears without quotes. A bare "svg"
    // fails for want of a dot, while EAR.SVG and Ear.Svg show that the extension is matched
    // regardless of case.
    const Case cases[] = {
        {"parts/ear.svg", "nome di file non valido: \"parts/ear.svg\""},
        {"../x.svg", "nome di file non valido: \"../x.svg\""},
        {"/tmp/x.svg", "nome di file non valido: \"/tmp/x.svg\""},
        {"x.png", "nome di file non valido: \"x.png\""},
        {"..", "nome di file non valido: \"..\""},
        {"svg", "nome di file non valido: \"svg\""},
        {5, "nome di file non valido: 5"},
        {"EAR.SVG", ""},
        {"Ear.Svg", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("skin/EAR.SVG", kSvg);
        dir.write("skin/Ear.Svg", kSvg);
        // array() is spelled out because a brace list with one element may be taken as a copy of
        // that element instead of a list of one.
        nlohmann::ordered_json manifest{{"files", nlohmann::ordered_json::array({c.entry})}};
        dir.write("skin/manifest.json", manifest.dump());
        const auto read = read_skin_folder(dir / "skin");
        if (*c.error == '\0') {
            ASSERT_TRUE(read.has_value()) << c.entry.dump() << ": " << read.error();
            // The key keeps the case written in the manifest, even though the extension check
            // ignores it.
            EXPECT_EQ(read->files.begin()->first, c.entry.get<std::string>());
        } else {
            ASSERT_FALSE(read.has_value()) << c.entry.dump();
            EXPECT_EQ(read.error(), c.error);
        }
    }
}

TEST(ReadSkinFolder, EachFileIsARegularFileOfAtMost512KiB) {
    TempDir dir;
    make_skin(dir, "skin", {"x.svg"});
    // 524288 is 512 * 1024, the largest size accepted; one byte more is refused below. The content
    // is only the letter a and still passes, so the reader does not check that a file really holds
    // SVG.
    dir.write("skin/x.svg", std::string(524288, 'a'));
    ASSERT_TRUE(read_skin_folder(dir / "skin").has_value());

    dir.write("skin/x.svg", std::string(524289, 'a'));
    auto read = read_skin_folder(dir / "skin");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "x.svg: non è un file regolare entro 512 KB");

    // The file must go first, as create_directory cannot replace it. The name x.svg is still
    // valid, so the refusal comes from the kind of entry, with the same sentence as for the size.
    std::filesystem::remove(dir / "skin/x.svg");
    std::filesystem::create_directory(dir / "skin/x.svg");
    read = read_skin_folder(dir / "skin");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "x.svg: non è un file regolare entro 512 KB");
}

TEST(ReadSkinFolder, NamesWhatIsWrongWithTheFolder) {
    TempDir dir;
    struct Case {
        const char* manifest;  // nullptr: none
        const char* error;
    };
    // Errors are matched by their opening, since the parser adds its own details. The byte C3
    // opens a two-byte UTF-8 sequence that 28 cannot continue; in the manifest this is reported as
    // bad text and not as bad JSON.
    const Case cases[] = {
        {nullptr, "manifest: No such file or directory (os error 2)"},
        {"{\"files\": [", "manifest non valido: "},
        {"{\"files\": [\"\xC3\x28.svg\"]}", "manifest: stream did not contain valid UTF-8"},
        {"{\"version\": \"1\"}", "manifest senza \"files\""},
        {"[\"a.svg\"]", "manifest senza \"files\""},
        {"{\"files\": \"a.svg\"}", "manifest senza \"files\""},
        {"{\"files\": [\"missing.svg\"]}", "missing.svg: No such file or directory (os error 2)"},
        {"{\"files\": [\"bad.svg\"]}", "bad.svg: stream did not contain valid UTF-8"},
    };
    dir.write("broken/bad.svg", std::string("<svg>\xC3\x28</svg>"));
    for (const auto& c : cases) {
        // Clears the previous case's manifest, so that the nullptr case really has none. On the
        // first round there is nothing to remove, which remove accepts without an error.
        std::filesystem::remove(dir / "broken/manifest.json");
        if (c.manifest) dir.write("broken/manifest.json", c.manifest);
        const auto read = read_skin_folder(dir / "broken");
        ASSERT_FALSE(read.has_value()) << c.error;
        EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
    }
}

TEST(ReadSkinFolder, KeepsTheManifestAsWrittenAndTheLastTextOfARepeatedName) {
    TempDir dir;
    const auto folder = make_skin(dir, "skin", {"b.svg", "a.svg", "b.svg"}, R"("zeta": 1, "alfa": {"y": 1, "x": 2})");
    const auto read = read_skin_folder(folder);
    ASSERT_TRUE(read.has_value()) << read.error();
    // Order is kept at both levels: zeta before alfa, y before x. Spacing is not, as dump writes
    // compact text. The repeated b.svg stays in the list, while the map holds one entry for it:
    // three names, two files.
    EXPECT_EQ(read->manifest.dump(),
              R"({"version":"1","files":["b.svg","a.svg","b.svg"],"zeta":1,"alfa":{"y":1,"x":2}})");
    EXPECT_EQ(read->files.size(), 2u);
}

TEST(ReadSkinFolders, ABrokenInstalledSkinFallsBackToTheShippedOne) {
    TempDir dir;
    const auto installed = make_skin(dir, "installed", numbered(65));
    const auto shipped = make_skin(dir, "shipped", {"body.svg"});
    std::vector<std::pair<LogLevel, std::string>> lines;
    ScopedLogCapture capture([&](LogLevel level, std::string_view, std::string_view message) {
        lines.emplace_back(level, std::string(message));
    });

    // The order of the list is the order of preference: the second folder is used only because the
    // first one fails.
    const auto read = read_skin_folders({installed, shipped});

    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->files.contains("body.svg"));
    EXPECT_EQ(lines, (std::vector<std::pair<LogLevel, std::string>>{
                         {LogLevel::Error, "skin in " + installed.string() + ": troppi file nel manifest (65)"},
                         {LogLevel::Info, "skin caricata da " + shipped.string()}}));
}

TEST(ReadSkinFolders, WithNoGoodSkinThePetSaysItCannotFindItsCostume) {
    TempDir dir;
    // Swallows the log lines that the failing folders produce, so they do not clutter the test
    // output.
    ScopedLogCapture quiet([](LogLevel, std::string_view, std::string_view) {});
    const auto read = read_skin_folders({dir / "none", dir / "neither"});
    ASSERT_FALSE(read.has_value());
    // With several folders failing, the caller gets one general sentence for the user and not the
    // reason of the last folder tried.
    EXPECT_EQ(read.error(), "Non trovo il mio costume: reinstalla Brivo.");
}

TEST(ReadSkinFolders, TheShippedSkinReads) {
    const char* source = std::getenv("BRIVO_SOURCE_DIR");
    // The test run has to provide this variable. The assertion stops the test before a path is
    // built from a null pointer.
    ASSERT_NE(source, nullptr);
    const auto read = read_skin_folder(std::filesystem::path(source) / "resources/files/skin");
    ASSERT_TRUE(read.has_value()) << read.error();
    // Equal counts also show that the shipped manifest repeats no name, because repeats would
    // collapse in the map.
    EXPECT_EQ(read->files.size(), read->manifest["files"].size());
    EXPECT_FALSE(skin_durations(read->manifest).empty());
}

TEST(SkinDurations, TakesPositiveFiniteLengthsOfKnownAnimations) {
    const auto manifest = nlohmann::ordered_json::parse(R"({
        "animations": {
            "walk": {"duration": 800.4},
            "land": {"duration": 700.5},
            "idle": {"duration": 0},
            "sit": {"duration": -5},
            "jump": {"duration": 60001},
            "flip": {"duration": 60000},
            "spin": {"duration": "lunga"},
            "wave": {"duration": 900},
            "yawn": 1000,
            "dig": {}
        }
    })");
    // Lengths are rounded to whole numbers: 800.4 gives 800 and 700.5 gives 701. The upper limit
    // is inclusive, so 60000 stays and 60001 goes. Zero, negative, non-numeric and absent lengths
    // are left out one by one without spoiling the rest; wave has a usable length but is no known
    // animation.
    EXPECT_EQ(skin_durations(manifest), (std::map<pet::Anim, std::uint64_t>{
                                            {pet::Anim::Walk, 800}, {pet::Anim::Land, 701}, {pet::Anim::Flip, 60000}}));
    // A manifest of the wrong shape, at the top or under animations, gives an empty map and does
    // not throw.
    EXPECT_TRUE(skin_durations(nlohmann::ordered_json::parse(R"({"animations": []})")).empty());
    EXPECT_TRUE(skin_durations(nlohmann::ordered_json::parse("[1]")).empty());
}

}  // namespace
}  // namespace brivo::commands
