/*
 * Checks how category folder templates and the main folder become a map of anchored destinations,
 * and which computer such folders get tagged with when the settings change. destination_folder_map
 * drops relative entries and those its parser refuses; destination_folder_diff compares the saved
 * config with the new root and templates. The diff answers on two levels: the outer result fails
 * with a FolderRefusal, and the inner optional holds the machine to save, or nothing. Folder
 * labels follow the interface language, so a test that expects one sets the language before the
 * call.
 */
#include "organizer/destination_map.h"

#include "common/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace brivo::organizer {
namespace {

using Path = std::optional<std::filesystem::path>;

// Blanks around a path are trimmed, and a drive path such as C:/Fatture counts as anchored just
// like one that starts with a slash. The other three entries leave the map without an error.
TEST(DestinationFolderMap, ListsTheAnchoredFoldersByLabel) {
    ScopedUiLanguage italian(UiLanguage::Italian);
    const CategoryTemplates templates{
        {settings::Category::Viaggio, "  /Volumes/Chiavetta/Viaggi  "},
        {settings::Category::Fatture, "C:/Fatture"},
        {settings::Category::Scuola, "Scuola/{anno}"},  // relative: follows the main folder
        {settings::Category::Lavoro, ""},
        {settings::Category::Personale, "/a/../b"},     // refused by the parser
    };
    const DestinationFolderMap map = destination_folder_map(Path("/Users/me/Riordinati"), templates);
    EXPECT_EQ(map, (DestinationFolderMap{{"Cartella principale", "/Users/me/Riordinati"},
                                         {"Fatture", "C:/Fatture"},
                                         {"Viaggio", "/Volumes/Chiavetta/Viaggi"}}));
}

TEST(DestinationFolderMap, TakesLabelsInTheInterfaceLanguage) {
    ScopedUiLanguage english(UiLanguage::English);
    // A network root counts as anchored too. Both the category label and the label of the main
    // folder change with the language.
    const DestinationFolderMap map =
        destination_folder_map(Path("//nas/share/Doc"), {{settings::Category::Fatture, "/Invoices"}});
    EXPECT_EQ(map, (DestinationFolderMap{{"Invoices", "/Invoices"}, {"Main folder", "//nas/share/Doc"}}));
}

TEST(DestinationFolderMap, ARelativeOrMissingRootHasNoEntry) {
    // Neither case has an anchored path: the root is relative or absent, and the template "Altro"
    // is relative as well.
    EXPECT_TRUE(destination_folder_map(Path("Riordinati"), {}).empty());
    EXPECT_TRUE(destination_folder_map(std::nullopt, {{settings::Category::Altro, "Altro"}}).empty());
    // A root starting with "/" counts even when the template parser would refuse it.
    ScopedUiLanguage italian(UiLanguage::Italian);
    EXPECT_EQ(destination_folder_map(Path("/a/../b"), {}),
              (DestinationFolderMap{{"Cartella principale", "/a/../b"}}));
    // The byte 0xFF can't occur in UTF-8, so the map shows it as the replacement character instead
    // of passing on invalid text.
    EXPECT_EQ(destination_folder_map(Path("/x\xff"), {}),
              (DestinationFolderMap{{"Cartella principale", "/x\uFFFD"}}));
}

// Each call passes the saved config, the new root, the new templates, whether portable mode is on,
// and the id of the current computer. Italian stays set for the whole test body, because a refusal
// names folders by label.
class DestinationFolderDiff : public ::testing::Test {
protected:
    static constexpr std::string_view HERE = "mac-0123456789abcdef\\me";
    static constexpr std::string_view ELSEWHERE = "mac-fedcba9876543210\\me";

    ScopedUiLanguage italian_{UiLanguage::Italian};

    // Builds the saved side of the comparison. A machine of nullopt means the saved folders carry
    // no tag; the root comes last because few tests need one.
    static settings::OrganizerConfig previous(std::optional<std::string> machine, CategoryTemplates destinations,
                                    Path root = std::nullopt) {
        settings::OrganizerConfig config;
        config.destination_root = std::move(root);
        config.destinations = std::move(destinations);
        config.host_paths_machine = std::move(machine);
        return config;
    }
};

TEST_F(DestinationFolderDiff, OutsidePortableModeCarriesNoMachine) {
    const auto result = destination_folder_diff(previous(std::string(ELSEWHERE), {}), Path("/Doc"),
                                                {{settings::Category::Fatture, "/Fatture"}}, false, HERE);
    // This looks at the outer result only, so it passes when the change is accepted, even if no
    // machine comes with it. The next line checks the inner optional.
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
}

TEST_F(DestinationFolderDiff, WithoutAbsoluteFoldersCarriesNoMachine) {
    // The saved "/F" is replaced by relative paths. With no absolute folder left to tag, the old
    // tag is dropped rather than kept.
    const auto result = destination_folder_diff(previous(std::string(ELSEWHERE), {{settings::Category::Fatture, "/F"}}),
                                                Path("Riordinati"), {{settings::Category::Fatture, "Fatture"}}, true, HERE);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
}

TEST_F(DestinationFolderDiff, AFirstAbsoluteFolderIsTaggedWithThisComputer) {
    const auto result =
        destination_folder_diff(previous(std::nullopt, {}), std::nullopt, {{settings::Category::Viaggio, "/Viaggi"}}, true, HERE);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::string(HERE));
}

TEST_F(DestinationFolderDiff, RefusesMixingNewFoldersWithAnotherComputersOnes) {
    // One tag covers all the absolute folders. Keeping "/Fatture" from the other computer while
    // adding "/Viaggi" here would need two tags, so the change is refused, and the refusal names
    // the kept folder, not the new one.
    const settings::OrganizerConfig before = previous(std::string(ELSEWHERE), {{settings::Category::Fatture, "/Fatture"}});
    const auto refused = destination_folder_diff(
        before, std::nullopt, {{settings::Category::Viaggio, "/Viaggi"}, {settings::Category::Fatture, "/Fatture"}}, true, HERE);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FolderRefusal{"Fatture"});
    EXPECT_EQ(display_folder_refusal(refused.error()),
              "Fatture: impostate su un altro computer. Per aggiungere qui una destinazione completa, prima "
              "cambiale o toglile (oppure usa percorsi relativi, che restano sulla chiavetta).");
    // The label went into the refusal when it was made, under Italian, so "Fatture" stays as it is
    // and only the sentence around it is translated.
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(display_folder_refusal(refused.error()),
              "Fatture: set on another computer. To add a full destination here, first change or remove them "
              "(or use relative paths, which stay on the USB drive).");
}

TEST_F(DestinationFolderDiff, ListsEveryKeptForeignFolder) {
    const settings::OrganizerConfig before =
        previous(std::string(ELSEWHERE), {{settings::Category::Fatture, "/Fatture"}, {settings::Category::Scuola, "/Scuola"}},
                 Path("/Docs"));
    // The unchanged main folder counts as a foreign one and is listed with the categories. Lavoro
    // is the new folder that causes the refusal, so it isn't in the list.
    const auto refused = destination_folder_diff(
        before, Path("/Docs"),
        {{settings::Category::Fatture, "/Fatture"}, {settings::Category::Scuola, "/Scuola"}, {settings::Category::Lavoro, "/Lavoro"}}, true, HERE);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FolderRefusal{"Cartella principale, Fatture, Scuola"});
}

TEST_F(DestinationFolderDiff, ReplacingTheForeignFoldersTagsThisComputer) {
    const settings::OrganizerConfig before = previous(std::string(ELSEWHERE), {{settings::Category::Fatture, "/Fatture"}});
    const auto removed =
        destination_folder_diff(before, std::nullopt, {{settings::Category::Viaggio, "/Viaggi"}}, true, HERE);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, std::string(HERE));
    // The same category with another path counts as a new folder, not a kept one, so nothing
    // foreign is left and the tag can move to this computer.
    const auto changed = destination_folder_diff(
        before, std::nullopt, {{settings::Category::Viaggio, "/Viaggi"}, {settings::Category::Fatture, "/Altre fatture"}}, true, HERE);
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, std::string(HERE));
}

TEST_F(DestinationFolderDiff, OtherwiseKeepsThePreviousMachine) {
    // Nothing new: the foreign folders stay tagged with their computer.
    const settings::OrganizerConfig foreign = previous(std::string(ELSEWHERE), {{settings::Category::Fatture, "/Fatture"}});
    // The blanks are trimmed before comparing, so " /Fatture " equals the saved "/Fatture" and
    // adds nothing new.
    const auto kept = destination_folder_diff(foreign, std::nullopt, {{settings::Category::Fatture, " /Fatture "}}, true, HERE);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::string(ELSEWHERE));
    // Set on this computer: new folders are simply added.
    const settings::OrganizerConfig local = previous(std::string(HERE), {{settings::Category::Fatture, "/Fatture"}});
    const auto added = destination_folder_diff(
        local, std::nullopt, {{settings::Category::Fatture, "/Fatture"}, {settings::Category::Viaggio, "/Viaggi"}}, true, HERE);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, std::string(HERE));
}

}  // namespace
}  // namespace brivo::organizer
