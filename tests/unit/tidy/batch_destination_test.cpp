// The batch destination: the main folder by run mode and the category templates,
// with the volume anchors of this system on a mount table the test gives.
#include "tidy/batch_destination.h"

#include "organizer/folder_language.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace brivo::tidy {
namespace {

namespace fs = std::filesystem;

// Identities of a machine and its user, joined by a backslash. Each place built by the fixture
// reports kHere as the current one; kThere serves as a stored value that must not match.
constexpr const char* kHere = "mac-0123456789abcdef\\tester";
constexpr const char* kThere = "mac-fedcba9876543210\\other";

// Builds a small system tree in a temporary directory and answers questions about mounts from a
// list, so the volume rules never depend on the real mount table. USB is in the list while Vecchia
// is only a folder on disk, which is the difference the volume cases rely on.
class BatchDestination : public ::testing::Test {
public:
    BatchDestination() {
        // Messages and folder names are compared with Italian literals, so both languages are set
        // before each test.
        set_ui_language(UiLanguage::Italian);
        organizer::set_folder_language(UiLanguage::Italian);
        fs::create_directories(root() / "media" / "anna" / "USB");
        fs::create_directories(root() / "media" / "anna" / "Vecchia");  // a leftover folder, not mounted
        volumes.user = "anna";
        volumes.system_root = root();
        // The lambda reads the member through this when it is called, so it sees the list assigned
        // on the next line and any later change to it.
        volumes.mount_points = [this] { return mounted; };
        mounted = {root() / "media" / "anna" / "USB"};
    }
    fs::path root() const { return dir.path() / "sys"; }
    // The run mode follows from which optional path is filled: the first is the stick, the third
    // the demo folder, and with neither the run is normal. All three carry a Desktop, so a demo or
    // portable result elsewhere shows that the mode decided, not a missing Desktop.
    DestinationPlace normal() const { return {std::nullopt, kHere, std::nullopt, dir.path() / "Desktop"}; }
    DestinationPlace portable() const { return {dir.path() / "stick", kHere, std::nullopt, dir.path() / "Desktop"}; }
    DestinationPlace demo() const { return {std::nullopt, kHere, dir.path() / "demo", dir.path() / "Desktop"}; }

    // Fixes the folder name and today's date, leaving the rest to the caller. The default document
    // date is in 2024 and today is in 2025, so the year in a resulting path tells which of the two
    // filled {anno}.
    core::Sentence<BatchFolder> run(const settings::Config& c, const DestinationPlace& place, settings::Category category = settings::Category::Fatture,
                              std::optional<std::string> date = "2024-03-15") {
        return batch_destination(c, place, category, "Bollette luce", date, Date{2025, 1, 2}, volumes);
    }

    brivo::testing::TempDir dir;
    VolumeFacts volumes;
    std::vector<fs::path> mounted;
};

TEST_F(BatchDestination, TheMainFolderByRunMode) {
    struct Case {
        const char* what;
        std::function<void(settings::Config&)> settings;
        // std::function also takes a pointer to a member function and calls it on the fixture
        // passed in, so each row gets paths inside the running test's own temporary directory.
        std::function<DestinationPlace(const BatchDestination&)> place;
        std::function<fs::path(const BatchDestination&)> folder;
        std::optional<std::string> note;
    };
    // Marks the main folder as set on this computer. Only the portable row with an absolute path
    // uses it; the normal and demo rows accept an absolute path without it.
    const auto here = [](settings::Config& c) { c.organizer.host_paths_machine = kHere; };
    const std::vector<Case> cases = {
        {"normal, nothing set: the Desktop", [](settings::Config&) {}, &BatchDestination::normal,
         [](const auto& t) { return t.dir.path() / "Desktop"; }, std::nullopt},
        {"normal, a main folder set: exactly it",
         [](settings::Config& c) { c.organizer.destination_root = "/srv/archivio"; }, &BatchDestination::normal,
         [](const auto&) { return fs::path("/srv/archivio"); }, std::nullopt},
        {"demo, nothing set: Riordinati in the demo folder", [](settings::Config&) {}, &BatchDestination::demo,
         [](const auto& t) { return t.dir.path() / "demo" / "Riordinati"; }, std::nullopt},
        {"demo, a relative main folder: still the demo folder",
         [](settings::Config& c) { c.organizer.destination_root = "Archivio"; }, &BatchDestination::demo,
         [](const auto& t) { return t.dir.path() / "demo" / "Riordinati"; }, std::nullopt},
        {"demo, an absolute main folder: it",
         [](settings::Config& c) { c.organizer.destination_root = "/srv/archivio"; }, &BatchDestination::demo,
         [](const auto&) { return fs::path("/srv/archivio"); }, std::nullopt},
        {"portable, nothing set: Riordinati on the stick", [](settings::Config&) {}, &BatchDestination::portable,
         [](const auto& t) { return t.dir.path() / "stick" / "Riordinati"; }, std::nullopt},
        {"portable, a relative main folder: on the stick",
         [](settings::Config& c) { c.organizer.destination_root = "Archivio/2024"; }, &BatchDestination::portable,
         [](const auto& t) { return t.dir.path() / "stick" / "Archivio/2024"; }, std::nullopt},
        {"portable, an absolute main folder set here: it",
         [&](settings::Config& c) { c.organizer.destination_root = "/srv/archivio"; here(c); }, &BatchDestination::portable,
         [](const auto&) { return fs::path("/srv/archivio"); }, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh configuration for each row keeps one row's settings out of the next.
        settings::Config config;
        c.settings(config);
        const auto root = resolve_destination_root(config, c.place(*this));
        ASSERT_TRUE(root.has_value()) << c.what;
        EXPECT_EQ(root->folder, c.folder(*this)) << c.what;
        EXPECT_EQ(root->note, c.note) << c.what;
    }
}

TEST_F(BatchDestination, AnUnusableMainFolderOnTheStickFallsBackWithANote) {
    settings::Config config;
    config.organizer.destination_root = "/srv/archivio";
    // The same absolute path is accepted in the test above with kHere; the machine alone makes the
    // difference.
    config.organizer.host_paths_machine = kThere;
    const fs::path fallback = dir.path() / "stick" / "Riordinati";
    auto root = resolve_destination_root(config, portable());
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->folder, fallback);
    EXPECT_EQ(root->note, "La cartella principale è stata impostata su un altro computer. Per ora i file vanno in " +
                              fallback.string() + ".");

    // Now the machine matches, so the refusal comes from the form of the path: a drive letter
    // means nothing on this system. The note repeats the path as typed, backslashes included.
    config.organizer.destination_root = "C:\\Documenti";
    config.organizer.host_paths_machine = kHere;
    root = resolve_destination_root(config, portable());
    EXPECT_EQ(root->note, "Su questo computer non esistono percorsi come C:\\Documenti. Per ora i file vanno in " +
                              fallback.string() + ".");

    // The batch takes the note as its warning when its category has no template.
    const auto folder = run(config, portable());
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->folder, fallback / "Bollette luce");
    // The warning names the main folder, without "Bollette luce", because the note is passed on
    // unchanged.
    EXPECT_EQ(folder->warning, root->note);
}

TEST_F(BatchDestination, WithoutADesktopThereIsNoMainFolder) {
    DestinationPlace place = normal();
    // With no stick, demo folder or configured main folder, the Desktop is the only candidate, so
    // taking it away must give an error instead of a guessed path.
    place.desktop.reset();
    EXPECT_FALSE(resolve_destination_root(settings::Config{}, place).has_value());
    EXPECT_EQ(run(settings::Config{}, place).error(), "Scrivania non trovata: imposta una cartella di destinazione.");
}

// A relative template hangs from the main folder, here the Desktop: "{anno}/{categoria}" dated
// 2024-03-15 gives Desktop/2024/Fatture. The batch's own folder name is used when the template is
// absent or refused, or where {cartella} asks for it.
TEST_F(BatchDestination, CategoryTemplates) {
    const fs::path desktop = dir.path() / "Desktop";
    const fs::path fallback = desktop / "Bollette luce";
    // Each refusal ends with this sentence naming the folder used instead, so the rows below spell
    // out only the reason before it.
    const std::string later = " Per ora i file vanno in " + fallback.string() + ".";
    // Volumes are looked up under system_root, so the template "/media/anna/USB/Fatture/{anno}"
    // must come out inside the temporary tree. The last row's absolute path is on no volume and
    // starts from the real root.
    const fs::path usb = root() / "media" / "anna" / "USB";
    struct Case {
        const char* what;
        std::string template_text;
        std::optional<std::string> date;
        fs::path folder;
        std::optional<std::string> warning;
    };
    const std::vector<Case> cases = {
        {"no template", "", "2024-03-15", fallback, std::nullopt},
        {"a blank template is none", "  \t ", "2024-03-15", fallback, std::nullopt},
        {"year and category", "{anno}/{categoria}", "2024-03-15", desktop / "2024" / "Fatture", std::nullopt},
        {"no valid date: today", "{anno}/{categoria}", "15/03/2024", desktop / "2025" / "Fatture", std::nullopt},
        {"the month has two digits", "{mese}", "2024-03-15", desktop / "03", std::nullopt},
        {"a slash from a value is cleaned, not refused", "{cartella}", "2024-03-15", desktop / "Bollette luce",
         std::nullopt},
        {"a drive", "C:/Fatture", "2024-03-15", fallback,
         "Su questo computer non esistono percorsi che cominciano con C:." + later},
        {"a removable volume that is mounted", "/media/anna/USB/Fatture/{anno}", "2024-03-15",
         usb / "Fatture" / "2024", std::nullopt},
        {"/Volumes stands for the mounted volume", "/Volumes/USB/Fatture", "2024-03-15", usb / "Fatture",
         std::nullopt},
        {"a leftover folder that is not mounted", "/media/anna/Vecchia/Fatture", "2024-03-15", fallback,
         "L'unità /media/anna/Vecchia non c'è su questo PC." + later},
        {"a volume that is not there", "/Volumes/Assente/Fatture", "2024-03-15", fallback,
         "L'unità /Volumes/Assente non c'è su questo PC." + later},
        {"only a volume, nothing under it", "/media/anna/USB", "2024-03-15", fallback, "Il percorso è vuoto." + later},
        {"an absolute folder anchors at /", dir.path().string() + "/Archivio", "2024-03-15",
         dir.path() / "Archivio", std::nullopt},
    };
    for (const auto& c : cases) {
        settings::Config config;
        // An empty text leaves the category out of the map, while the blank row stores its spaces;
        // both must end in the fallback.
        if (!c.template_text.empty()) config.organizer.destinations[settings::Category::Fatture] = c.template_text;
        const auto folder = run(config, normal(), settings::Category::Fatture, c.date);
        ASSERT_TRUE(folder.has_value()) << c.what;
        EXPECT_EQ(folder->folder, c.folder) << c.what;
        EXPECT_EQ(folder->warning, c.warning) << c.what;
    }
}

// host_paths_machine keeps its default, which does not match kHere, so the absolute template is
// refused even though the USB volume is in the mounted list.
TEST_F(BatchDestination, OnTheStickAbsoluteTemplatesNeedThisComputer) {
    settings::Config config;
    config.organizer.destinations[settings::Category::Fatture] = "/media/anna/USB/Fatture";
    const fs::path fallback = dir.path() / "stick" / "Riordinati" / "Bollette luce";
    auto folder = run(config, portable());
    EXPECT_EQ(folder->folder, fallback);
    EXPECT_EQ(folder->warning, "Questa destinazione è stata impostata su un altro computer. Per ora i file vanno in " +
                                   fallback.string() + ".");

    // A relative template needs no machine check. It starts from the stick itself, not from
    // Riordinati, which belongs to the fallback.
    config.organizer.destinations[settings::Category::Fatture] = "Fatture/{anno}";
    folder = run(config, portable());
    EXPECT_EQ(folder->folder, dir.path() / "stick" / "Fatture" / "2024");
    EXPECT_EQ(folder->warning, std::nullopt);
}

TEST(MountTable, ReadsTheMountPointFieldWithItsEscapes) {
    // The mount point is the fifth field of a mountinfo line, and a space in it is written as the
    // four characters \040, octal for 32. The fourth field is "/" in both lines, so reading the
    // wrong one would give "/" twice.
    const std::string mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "90 22 8:17 / /media/anna/MY\\040USB rw,nosuid shared:50 - vfat /dev/sdb1 rw\n";
    EXPECT_EQ(mount_points_of(mountinfo), (std::vector<fs::path>{"/", "/media/anna/MY USB"}));
}

TEST(FsChecks, AnAnswerLateByMoreThanTheLimitCountsAsAbsent) {
    EXPECT_TRUE(check_path_with_timeout("/", is_directory));
    // The callback would answer true after 300 ms against a limit of 50 ms, so false can only come
    // from the timeout. A slow machine makes the answer later still, which cannot turn the result
    // round.
    EXPECT_FALSE(check_path_with_timeout(
        "/", [](const fs::path&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return true;
        },
        std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace brivo::tidy
