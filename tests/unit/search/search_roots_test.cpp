// The folders a search walks, on temporary trees: defaults and extra folders in
// order, duplicates and folders inside others, rejected and unreachable entries,
// network volumes scripted on the fake platform, portable mode and demo mode.
#include "search/files/search_roots.h"

#include "desktop/fake/fake_platform.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace brivo::search {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tree holds three default folders and two others, "altro" and "secondo", that a test can add
// as extra entries. Tests change the returned request before passing it to search_roots.
class Roots : public ::testing::Test {
protected:
    Roots() {
        for (const char* name : {"Scrivania", "Documenti", "Scaricati", "altro", "secondo"})
            fs::create_directories(home / name);
        std::ofstream(home / "file.txt") << "x";
    }
    RootsRequest request(std::vector<fs::path> extra = {}) {
        RootsRequest r;
        r.search.roots = std::move(extra);
        // Portable mode compares this with roots_machine to decide whether absolute entries belong
        // to this computer.
        r.machine_id = "questo";
        r.platform = &platform;
        r.default_folders = {home / "Scrivania", home / "Documenti", home / "Scaricati"};
        return r;
    }
    // The folder stays an ordinary one on disk; the fake platform merely answers that it lies on
    // the network.
    void on_network(const fs::path& path) {
        platform.update([&](desktop::FakeScript& s) { s.network_paths.insert(path); });
    }

    brivo::testing::TempDir dir;
    fs::path home = dir / "home";
    desktop::FakePlatform platform;
};

// The extra folders are given in reverse alphabetical order, so a sorted result would fail.
TEST_F(Roots, DefaultsComeFirstThenExtraFoldersInSettingsOrder) {
    const SearchRoots found = search_roots(request({home / "secondo", home / "altro"}));
    EXPECT_THAT(found.roots, ElementsAre(home / "Scrivania", home / "Documenti", home / "Scaricati", home / "secondo",
                                         home / "altro"));
    EXPECT_THAT(found.unreachable, IsEmpty());
    EXPECT_FALSE(found.refused_elsewhere);
}

TEST_F(Roots, NoHomeAndNoExtraFoldersGiveNothing) {
    RootsRequest r = request();
    r.default_folders.clear();
    EXPECT_THAT(search_roots(r).roots, IsEmpty());
}

// home contains the three defaults, so they give way to it and the walk does not visit them twice.
// In the second call "altro" is accepted first and then dropped for the same reason.
TEST_F(Roots, AFolderHoldingEarlierRootsReplacesThemWhereItIsMet) {
    EXPECT_THAT(search_roots(request({home})).roots, ElementsAre(home));
    EXPECT_THAT(search_roots(request({home / "altro", home})).roots, ElementsAre(home));
}

// The link and the path with a trailing slash both lead to "altro", which keeps its place and its
// first spelling. Nothing is lost from the search, so none of them is named as unreachable.
TEST_F(Roots, SubfoldersAndLinkedDuplicatesAreDroppedSilently) {
    fs::create_directories(home / "Documenti" / "Fatture");
    fs::create_directory_symlink(home / "altro", home / "collegamento");
    const SearchRoots found =
        search_roots(request({home / "Documenti" / "Fatture", home / "altro", home / "collegamento", home / "altro/"}));
    EXPECT_THAT(found.roots, ElementsAre(home / "Scrivania", home / "Documenti", home / "Scaricati", home / "altro"));
    EXPECT_THAT(found.unreachable, IsEmpty());
}

// Five rejected entries and five repeats of "Scaricati" use up the ten places, so the eleventh is
// ignored although it is valid. The first entry would lead to an existing folder, but its ".." is
// enough to refuse it.
TEST_F(Roots, RejectedEntriesCountTowardTenAndAreNeverNamed) {
    std::vector<fs::path> extra{home / "altro" / ".." / "secondo", "//server/share", "\\\\server\\share", "relativo", ""};
    for (int i = 0; i < 5; ++i) extra.push_back(home / "Scaricati");
    extra.push_back(home / "secondo");  // the eleventh
    const SearchRoots found = search_roots(request(extra));
    EXPECT_THAT(found.roots, ElementsAre(home / "Scrivania", home / "Documenti", home / "Scaricati"));
    EXPECT_THAT(found.unreachable, IsEmpty());
}

// Extra entries are named by their last component, in settings order. "Scrivania" is a default
// folder: on the network it is left out of the walk too, but it is not named.
TEST_F(Roots, NetworkMissingAndFileEntriesAreNamedAndNotWalked) {
    fs::create_directories(dir / "rete" / "Condivisa");
    on_network(dir / "rete" / "Condivisa");
    on_network(home / "Scrivania");
    const SearchRoots found =
        search_roots(request({dir / "rete" / "Condivisa", home / "sparita", home / "file.txt", home / "altro"}));
    EXPECT_THAT(found.roots, ElementsAre(home / "Documenti", home / "Scaricati", home / "altro"));
    EXPECT_THAT(found.unreachable, ElementsAre("Condivisa", "sparita", "file.txt"));
}

// "Documenti" is joined to the stick and later replaced by the stick itself. The absolute entry is
// refused while no machine is saved or another one is, and accepted once roots_machine equals
// machine_id; it then comes before the stick, following the order of the entries.
TEST_F(Roots, PortableModeJoinsRelativeEntriesAndRefusesOthersFromAnotherComputer) {
    const fs::path stick = dir / "chiavetta";
    fs::create_directories(stick / "Documenti");
    RootsRequest r = request({"Documenti", home / "altro", ""});
    r.portable_root = stick;
    SearchRoots found = search_roots(r);
    // The empty entry is the portable folder itself, which holds the relative one.
    EXPECT_THAT(found.roots, ElementsAre(home / "Scrivania", home / "Documenti", home / "Scaricati", stick / ""));
    EXPECT_TRUE(found.refused_elsewhere);
    EXPECT_THAT(found.unreachable, IsEmpty());

    r.search.roots_machine = "altro-computer";
    EXPECT_TRUE(search_roots(r).refused_elsewhere);
    r.search.roots_machine = "questo";
    found = search_roots(r);
    EXPECT_FALSE(found.refused_elsewhere);
    EXPECT_THAT(found.roots,
                ElementsAre(home / "Scrivania", home / "Documenti", home / "Scaricati", home / "altro", stick / ""));
}

TEST_F(Roots, OutsidePortableModeTheSavedMachineIsNotConsulted) {
    RootsRequest r = request({home / "altro"});
    r.search.roots_machine = "altro-computer";
    const SearchRoots found = search_roots(r);
    EXPECT_FALSE(found.refused_elsewhere);
    EXPECT_EQ(found.roots.back(), home / "altro");
}

// The demo folder replaces the defaults and the extra entries alike. The missing "sparita" is not
// even looked at, or it would be named as unreachable.
TEST_F(Roots, DemoModeWalksOnlyTheDemoFolder) {
    fs::create_directories(dir / "demo");
    RootsRequest r = request({home / "altro", home / "sparita"});
    r.demo_folder = dir / "demo";
    const SearchRoots found = search_roots(r);
    EXPECT_THAT(found.roots, ElementsAre(dir / "demo"));
    EXPECT_THAT(found.unreachable, IsEmpty());
}

}  // namespace
}  // namespace brivo::search
