// This computer's identity (the machine-id files injected) and its one-time
// adoption in the archive and the settings.
#include "archive_fixture.h"
#include "common/fileops.h"
#include "settings/config_file.h"
#include "store/history.h"
#include "store/machine_adoption.h"
#include "store/machine_id.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace brivo::store {
namespace {

using testing::LogRecorder;
using testing::RawDb;
using testing::TempDir;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

// Sets USER for one test and puts the old value back.
class ScopedUser {
public:
    // The old value is copied into a string before the change, because setenv and unsetenv may
    // invalidate the pointer that getenv returned. A null value removes USER, which is a different
    // state from setting it to an empty text.
    explicit ScopedUser(const char* value) {
        if (const char* old = std::getenv("USER")) old_ = old;
        if (value != nullptr) setenv("USER", value, 1);
        else unsetenv("USER");
    }
    // A variable that was missing at construction is removed again rather than left empty, so
    // tests that run later in the same process find the environment as it was.
    ~ScopedUser() {
        if (old_) setenv("USER", old_->c_str(), 1);
        else unsetenv("USER");
    }

private:
    // Without a value, USER was not set at all; an empty string means it was set but empty.
    std::optional<std::string> old_;
};

// The real host name goes into the expected legacy identities, so those checks do not depend on
// the computer that runs them.
std::string host_name() {
    char buffer[256] = {};
    gethostname(buffer, sizeof buffer);
    return buffer;
}

struct IdCase {
    const char* name;
    // The order counts: the paths reach this_machine_id in this order, and the Dbus cases expect
    // the second file to be used when the first is missing or malformed.
    std::vector<std::pair<const char*, const char*>> files;  // file name -> content (nullptr: missing)
    // The legacy cases cannot hold a literal here, because the host name is known only at run
    // time.
    const char* expected;  // nullptr: the legacy form
};

class ThisMachineId : public ::testing::TestWithParam<IdCase> {};

TEST_P(ThisMachineId, ReadsTheFirstUsableMachineIdFile) {
    const IdCase& c = GetParam();
    TempDir dir;
    // With USER fixed, the part after the backslash is the same in each expectation.
    ScopedUser user("anna");
    std::vector<fs::path> files;
    for (const auto& [name, content] : c.files) {
        // The path is listed even when no file is written for it, so the function under test
        // really meets a path that does not exist.
        files.push_back(dir / name);
        if (content != nullptr) dir.write(name, content);
    }
    const std::string id = this_machine_id(files);
    EXPECT_EQ(id, c.expected != nullptr ? std::string(c.expected) : host_name() + "\\anna");
}

// Together the cases fix the accepted format: 32 hex digits in either case, with at most one final
// line feed, and not all zero. The lower-case and upper-case forms of one id give the same result,
// so the letter case of the file does not reach the identity. A text with 31 digits, a "g" or a
// second line feed counts as unusable, and with no other file left the legacy form is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThisMachineId,
    ::testing::Values(
        IdCase{"Etc", {{"etc", "000102030405060708090a0b0c0d0e0f\n"}}, "mac-be45cb2605bf36be\\anna"},
        IdCase{"NoFinalLineFeed", {{"etc", "4f1c2b7e9a0d4c3e8b6f1a2d3c4e5f60"}}, "mac-a39178e517e46f4d\\anna"},
        IdCase{"UpperCaseDigits", {{"etc", "4F1C2B7E9A0D4C3E8B6F1A2D3C4E5F60\n"}}, "mac-a39178e517e46f4d\\anna"},
        IdCase{"DbusWhenEtcMissing",
               {{"etc", nullptr}, {"dbus", "000102030405060708090a0b0c0d0e0f\n"}},
               "mac-be45cb2605bf36be\\anna"},
        IdCase{"DbusWhenEtcMalformed",
               {{"etc", "uninitialized\n"}, {"dbus", "4f1c2b7e9a0d4c3e8b6f1a2d3c4e5f60\n"}},
               "mac-a39178e517e46f4d\\anna"},
        IdCase{"AllZeroIsLegacy", {{"etc", "00000000000000000000000000000000\n"}}, nullptr},
        IdCase{"BothMissingIsLegacy", {{"etc", nullptr}, {"dbus", nullptr}}, nullptr},
        IdCase{"ThirtyOneDigits", {{"etc", "000102030405060708090a0b0c0d0e0\n"}}, nullptr},
        IdCase{"NonHexDigit", {{"etc", "000102030405060708090a0b0c0d0e0g\n"}}, nullptr},
        IdCase{"TwoLineFeeds", {{"etc", "000102030405060708090a0b0c0d0e0f\n\n"}}, nullptr}),
    [](const auto& info) { return info.param.name; });

// The three names cover plain letters, a dot and the empty name, which still keeps the backslash
// at the end.
TEST(MachineIdForm, IsPrefixSixteenLowerHexDigitsBackslashUser) {
    for (const char* user : {"anna", "mario.rossi", ""}) {
        const std::string id = machine_id_from_uuid(HostUuid{0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, user);
        // For "anna" the sum is 25, for the empty name 21. The check is an ASSERT because
        // substr(20) below throws on a string shorter than 20 characters.
        ASSERT_EQ(id.size(), 4 + 16 + 1 + std::string_view(user).size());
        EXPECT_TRUE(id.starts_with("mac-"));
        // The search begins behind the four characters of the prefix, so the first character that
        // is not a lower-case hex digit must be the backslash at 4 + 16 = 20.
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 4), 20u);
        EXPECT_EQ(id.substr(20), std::string("\\") + user);
    }
}

TEST(MachineIdForm, UserNameFromTheEnvironment) {
    // These are the same sixteen bytes that the "Etc" case spells as text, so the same
    // "mac-be45cb2605bf36be" must come out below.
    const HostUuid uuid{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    {
        // The blocks end each ScopedUser before the next one starts, so every step begins from the
        // original environment.
        ScopedUser missing(nullptr);
        EXPECT_EQ(current_user_name(), "");
        EXPECT_EQ(legacy_machine_id(), host_name() + "\\");
    }
    {
        // The byte 0xff cannot occur in UTF-8. The whole name is dropped, not just the bad byte,
        // so the result is empty rather than "anna".
        ScopedUser not_utf8("anna\xff");
        EXPECT_EQ(current_user_name(), "");
    }
    // A name with a valid multi-byte character passes through unchanged.
    ScopedUser accented("zoë");
    EXPECT_EQ(machine_id_from_uuid(uuid, current_user_name()), "mac-be45cb2605bf36be\\zoë");
}

// Rows are planted and read back through the raw connection db, while adoption itself goes through
// store, so the checks see what was really written to the archive.
class Adoption : public testing::ArchiveTest {
protected:
    static constexpr const char* kLegacy = "vecchio-pc\\anna";
    static constexpr const char* kCurrent = "mac-be45cb2605bf36be\\anna";

    // The names are pasted into the SQL text without escaping. That works for names without a
    // single quote; the backslash needs no care, since SQLite gives it no meaning inside a
    // literal.
    void operations(std::initializer_list<const char*> machines) {
        for (const char* machine : machines) {
            db.exec(fmt::format("INSERT INTO operations(kind, category, dest_dir, machine) "
                                "VALUES ('copy', 'altro', '/d', '{}')",
                                machine));
        }
    }
    // Ordering by id gives insertion order, which the ElementsAre checks rely on.
    std::vector<std::string> machines() { return db.column("SELECT machine FROM operations ORDER BY id"); }
};

TEST_F(Adoption, RetagsLegacyHistoryOnceAndLeavesOtherComputersAlone) {
    operations({kLegacy, "altro-pc\\bruno", kLegacy});
    auto first = adopt_machine_id(*store, kLegacy, kCurrent);
    ASSERT_TRUE(first) << display_store_error(first.error());
    // The result counts the retagged rows: two of the three carried the legacy name.
    EXPECT_EQ(*first, 2);
    EXPECT_THAT(machines(), ElementsAre(kCurrent, "altro-pc\\bruno", kCurrent));
    // The key contains the new identity and the value keeps the legacy one. This entry is the
    // lasting trace of the adoption.
    EXPECT_EQ(db.text(fmt::format("SELECT value FROM meta WHERE key = 'machine_adopted:{}'", kCurrent)), kLegacy);

    operations({kLegacy});  // written later under the legacy identity: a second start leaves it
    auto second = adopt_machine_id(*store, kLegacy, kCurrent);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 0);
    EXPECT_THAT(machines(), ElementsAre(kCurrent, "altro-pc\\bruno", kCurrent, kLegacy));
}

// The key records that the adoption ran, not that it found something to change.
TEST_F(Adoption, WithoutLegacyRowsTheKeyIsStillWritten) {
    operations({"altro-pc\\bruno"});
    auto adopted = adopt_machine_id(*store, kLegacy, kCurrent);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(*adopted, 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM meta WHERE key LIKE 'machine_adopted:%'"), 1);
}

TEST_F(Adoption, AtStartRetagsSettingsFieldsWithOneSave) {
    operations({kLegacy});
    settings::Config config;
    config.organizer.host_paths_machine = kLegacy;
    config.search.roots_machine = kLegacy;
    const fs::path config_path = dir / "config.json";
    LogRecorder log;

    adopt_machine_identity_at_start(store.get(), config, config_path, kCurrent, kLegacy);
    EXPECT_EQ(config.organizer.host_paths_machine, kCurrent);
    EXPECT_EQ(config.search.roots_machine, kCurrent);
    // The file is parsed again rather than trusting config, which would look right even if nothing
    // had been saved.
    auto saved = settings::config_from_str(testing::read_all(config_path));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->organizer.host_paths_machine, kCurrent);
    EXPECT_EQ(saved->search.roots_machine, kCurrent);
    EXPECT_THAT(machines(), ElementsAre(kCurrent));
    // The number in the message is that of the history rows; the two settings fields are not part
    // of it.
    EXPECT_THAT(store_messages(log, LogLevel::Info, "brivo_lib"),
                ElementsAre("storico: 1 operazioni riassegnate al nuovo identificativo di questo computer"));

    // The second start changes nothing, writes nothing and logs nothing.
    fs::remove(config_path);
    // A new recorder starts empty, so the message of the first start does not count against the
    // second.
    LogRecorder again;
    adopt_machine_identity_at_start(store.get(), config, config_path, kCurrent, kLegacy);
    // The file was removed before this start, so an unneeded save would have created it again.
    EXPECT_FALSE(fs::exists(config_path));
    EXPECT_TRUE(again.lines().empty());
}

TEST_F(Adoption, AtStartLeavesOtherComputersFieldsAndTheFileAlone) {
    settings::Config config;
    config.organizer.host_paths_machine = "altro-pc\\bruno";
    // A copy of the whole configuration lets the comparison catch a change in fields this test
    // does not name.
    const settings::Config before = config;
    const fs::path config_path = dir / "config.json";
    adopt_machine_identity_at_start(store.get(), config, config_path, kCurrent, kLegacy);
    EXPECT_EQ(config, before);
    EXPECT_FALSE(fs::exists(config_path));
    EXPECT_EQ(db.integer("SELECT count(*) FROM meta"), 1);  // the history side still ran
}

// When the computer still uses the legacy form, both arguments are equal. Then not even the
// adoption key is written, unlike a start with differing identities and no legacy rows.
TEST_F(Adoption, AtStartWithEqualIdentitiesDoesNothing) {
    settings::Config config;
    config.search.roots_machine = kLegacy;
    adopt_machine_identity_at_start(store.get(), config, dir / "config.json", kLegacy, kLegacy);
    EXPECT_EQ(config.search.roots_machine, kLegacy);
    EXPECT_EQ(db.integer("SELECT count(*) FROM meta"), 0);
    EXPECT_FALSE(fs::exists(dir / "config.json"));
}

TEST_F(Adoption, AtStartWithoutArchiveAndWithAFailedSaveGoesOn) {
    settings::Config config;
    config.organizer.host_paths_machine = kLegacy;
    LogRecorder log;
    fileops::Faults faults;
    faults.fail_rename = true;
    // The failure applies while this object lives, so it must be a named variable that outlasts
    // the call below.
    fileops::ScopedFaults failing(faults);
    // A null store stands for an archive that could not be opened: the history part is skipped and
    // the settings part still runs.
    adopt_machine_identity_at_start(nullptr, config, dir / "config.json", kCurrent, kLegacy);
    EXPECT_EQ(config.organizer.host_paths_machine, kCurrent);  // changed in memory all the same
    auto warnings = store_messages(log, LogLevel::Warn, "brivo_lib");
    // An ASSERT, because the next line reads warnings[0].
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("impostazioni, identificativo del computer: ")) << warnings[0];
}

}  // namespace
}  // namespace brivo::store
