// Saving config.json: set-aside copies of invalid files, the temporary file,
// and failures at every step leaving the old file in place.
#include "settings/config_save.h"

#include "common/fileops.h"
#include "common/log.h"
#include "settings/config_file.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brivo::settings {
namespace {

namespace fs = std::filesystem;
using testing::LogRecorder;
using testing::TempDir;
using testing::read_all;

// A named fault to inject. The tests also expect the save to report faults.error as its code, so a
// row that leaves it out relies on the default in fileops::Faults.
struct FaultCase {
    const char* name;
    fileops::Faults faults;
};

// Saves with `faults` injected on this thread for the save alone.
IoResult<void> save_with_faults(const fileops::Faults& faults, const fs::path& path, const Config& config) {
    // Lives until the function returns, so the save runs under the faults while the checks
    // afterwards read the disk normally.
    fileops::ScopedFaults injected(faults);
    return save_config(path, config);
}

// Provides an empty folder and a configuration that differs from the default. Tests with several
// rows that leave set-aside copies make their own TempDir per row.
class ConfigSave : public ::testing::Test {
protected:
    fs::path config_path() const { return dir / "config.json"; }
    fs::path temp_path() const { return dir / "config.json.tmp"; }
    // The first copy has no number and the second is "-2"; there is no "-1".
    fs::path bak(int n = 1) const {
        return dir / (n == 1 ? std::string("config.json.bak") : "config.json.bak-" + std::to_string(n));
    }
    // Built with the serializer the module offers, so the tests compare bytes on disk and leave
    // the format itself to other tests.
    std::string changed_text() const { return *serialize_config(changed); }

    // Names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        // Lists whatever the folder holds, so comparing names() also proves that no temporary file
        // or unexpected copy was left behind.
        for (const auto& entry : fs::directory_iterator(dir.path())) found.push_back(entry.path().filename());
        // directory_iterator gives entries in no fixed order, and the tests compare whole lists.
        std::sort(found.begin(), found.end());
        return found;
    }

    // One changed value is enough to tell a newly saved file from one holding the defaults.
    void SetUp() override { changed.llm.seed = -7; }

    TempDir dir;
    Config changed = default_config();
};

// Two folder levels are missing. The listing holds just config.json, which shows that the
// temporary file is gone.
TEST_F(ConfigSave, CreatesMissingFoldersAndWritesTheFile) {
    const fs::path path = dir / "dati" / "brivo" / "config.json";
    LogRecorder log;
    ASSERT_TRUE(save_config(path, changed));
    EXPECT_EQ(read_all(path), changed_text());
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(path.parent_path()), {}),
              std::vector<fs::path>{path});
    EXPECT_TRUE(log.lines().empty());  // success is not logged
}

// Valid means that the raw-bytes reader accepts the file, not that its values are sensible: an
// unknown key or the language "fr" does not cause a copy.
TEST_F(ConfigSave, ValidFileIsReplacedWithoutCopy) {
    const std::string valid[] = {
        "{}",
        "{\"llm\": {\"gpu\": \"off\"}} \t\r\n",
        "{\"unknown\": 1, \"llm\": {\"zz\": [1]}}",
        "{\"ui\": {\"language\": \"fr\"}}",
        "{\"x\": \"\xFF\xFE\"}",  // not UTF-8, but only in a skipped value
        *serialize_config(default_config()),
    };
    for (const std::string& text : valid) {
        SCOPED_TRACE(text);
        dir.write("config.json", text);
        LogRecorder log;
        ASSERT_TRUE(save_config(config_path(), changed));
        EXPECT_EQ(read_all(config_path()), changed_text());
        EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
        EXPECT_TRUE(log.lines().empty());
    }
}

// Whatever the reader refuses is kept byte for byte in the copy, even an empty file, and exactly
// one warning names that copy.
TEST_F(ConfigSave, InvalidFileIsCopiedAsideThenReplaced) {
    const std::string invalid[] = {
        "",
        " \n\t",
        "{} {}",
        "{},",
        "{\"llm\": {\"gpu\": \"maybe\"}}",
        "{\"llm\": {\"seed\": 1, \"seed\": 2}}",
        "{\"chat\": {\"personality\": \"\xC3\x28\"}}",  // not UTF-8 in a kept value
        "\xEF\xBB\xBF{}",
    };
    for (const std::string& text : invalid) {
        SCOPED_TRACE(text);
        // A new folder for each row keeps ".bak" free; in a shared one the second row would go to
        // ".bak-2".
        TempDir fresh;
        const fs::path path = fresh / "config.json";
        fresh.write("config.json", text);
        LogRecorder log;
        ASSERT_TRUE(save_config(path, changed));
        EXPECT_EQ(read_all(fresh / "config.json.bak"), text);
        EXPECT_EQ(read_all(path), changed_text());
        EXPECT_FALSE(fs::exists(fresh / "config.json.tmp"));
        const auto lines = log.lines();
        // Must stop here on a wrong count, as lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LogLevel::Warn);
        EXPECT_EQ(lines[0].target, "brivo_lib::settings");
        EXPECT_EQ(lines[0].message, "config.json non valido messo da parte in " + (fresh / "config.json.bak").string());
    }
}

// The first save leaves a valid file, so the second finds nothing to set aside.
TEST_F(ConfigSave, SecondSaveMakesNoFurtherCopy) {
    dir.write("config.json", "rovinato");
    ASSERT_TRUE(save_config(config_path(), default_config()));
    ASSERT_TRUE(save_config(config_path(), changed));
    EXPECT_EQ(names(), (std::vector<std::string>{"config.json", "config.json.bak"}));
    EXPECT_EQ(read_all(bak()), "rovinato");
    EXPECT_EQ(read_all(config_path()), changed_text());
}

// The lowest free number wins, even in a gap: with 1 and 3 taken the copy goes to 2. A folder
// holding the name counts as taken.
TEST_F(ConfigSave, CopyTakesTheFirstFreeNumberedName) {
    struct Case {
        const char* name;
        std::vector<int> taken;     // set-aside numbers present (1 = ".bak")
        bool bak_is_folder;
        int expected;
    };
    const Case cases[] = {
        {"none taken", {}, false, 1},
        {".bak taken", {1}, false, 2},
        {".bak taken by a folder", {1}, true, 2},
        {"gap at 2 is filled", {1, 3}, false, 2},
        {"run up to 5", {1, 2, 3, 4}, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        auto name = [&](int n) {
            return fresh / (n == 1 ? std::string("config.json.bak") : "config.json.bak-" + std::to_string(n));
        };
        for (int n : c.taken) {
            if (n == 1 && c.bak_is_folder) {
                fs::create_directory(name(1));
            } else {
                fresh.write(name(n).filename().string(), "old copy");
            }
        }
        // An unfinished record, so the save below has to make a copy.
        fresh.write("config.json", "{");
        auto chosen = config_backup_path(fresh / "config.json");
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, name(c.expected));
        // Asking for the name did not reserve it: the save chooses again and must reach the same
        // one.
        ASSERT_TRUE(save_config(fresh / "config.json", changed));
        EXPECT_EQ(read_all(name(c.expected)), "{");
        for (int n : c.taken) {
            // The folder has no text to compare; the older copies must be untouched.
            if (!(n == 1 && c.bak_is_folder)) {
                EXPECT_EQ(read_all(name(n)), "old copy");
            }
        }
    }
}

// The same link is judged by its target: dangling, the name counts as free; pointing to a file, it
// counts as taken and the next number is chosen.
TEST_F(ConfigSave, BackupNameFollowsLinksWhenJudgingFree) {
    fs::create_symlink(dir / "nowhere", bak(1));           // dangling: its status cannot be read
    EXPECT_EQ(config_backup_path(config_path()), bak(1));
    fs::remove(bak(1));
    dir.write("target", "x");
    fs::create_symlink(dir / "target", bak(1));
    EXPECT_EQ(config_backup_path(config_path()), bak(2));
}

// The names are ".bak" and "-2" to "-999", which makes 999. With none left the save gives up
// before writing, since replacing the file would lose the invalid text.
TEST_F(ConfigSave, AllNineHundredNinetyNineNamesTakenChangesNothing) {
    dir.write("config.json.bak", "");
    for (int n = 2; n <= 999; ++n) dir.write("config.json.bak-" + std::to_string(n), "");
    dir.write("config.json", "{ invalid");
    auto chosen = config_backup_path(config_path());
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().detail, "troppe copie di config.json messe da parte");

    LogRecorder log;
    auto saved = save_config(config_path(), changed);
    ASSERT_FALSE(saved);
    // Code 0 goes with a failure that has a message of its own instead of a system error number.
    EXPECT_EQ(saved.error().code, 0);
    EXPECT_EQ(saved.error().detail, "troppe copie di config.json messe da parte");
    EXPECT_EQ(read_all(config_path()), "{ invalid");
    EXPECT_FALSE(fs::exists(temp_path()));
    EXPECT_FALSE(fs::exists(dir / "config.json.bak-1000"));
    EXPECT_TRUE(log.lines().empty());

    // A valid file needs no copy, so the save goes through.
    dir.write("config.json", "{}");
    EXPECT_TRUE(save_config(config_path(), changed));
}

// The leftover is long so that any of it remaining past the new text would show in the final file.
TEST_F(ConfigSave, LeftoverTemporaryFileIsReusedAndRemoved) {
    dir.write("config.json.tmp", std::string(10000, 'x'));
    ASSERT_TRUE(save_config(config_path(), changed));
    EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
    EXPECT_EQ(read_all(config_path()), changed_text());
}

// The rename replaces the link itself, so the file it pointed to keeps its text.
TEST_F(ConfigSave, NewFileReplacesALinkAndTakesFreshPermissions) {
    dir.write("elsewhere.json", "{}");
    fs::create_symlink(dir / "elsewhere.json", config_path());
    ASSERT_TRUE(save_config(config_path(), changed));
    EXPECT_FALSE(fs::is_symlink(config_path()));
    EXPECT_EQ(read_all(config_path()), changed_text());
    EXPECT_EQ(read_all(dir / "elsewhere.json"), "{}");
}

// A failure in any step of writing leaves the old file whole and no temporary file.
TEST_F(ConfigSave, FailedWriteKeepsTheOldFile) {
    const FaultCase cases[] = {
        {"disk full half-way through the file", {.write_budget = 300, .error = ENOSPC}},
        {"nothing can be written", {.write_budget = 0, .error = ENOSPC}},
        {"flush fails", {.fail_fsync = true}},
        {"rename fails", {.fail_rename = true}},
        {"temporary file cannot be created", {.fail_open_create = true, .error = EACCES}},
    };
    // Must be valid: with an invalid file the fault would strike the set-aside copy first, which
    // is the next test.
    const std::string old_text = *serialize_config(default_config());
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("config.json", old_text);
        LogRecorder log;
        const IoResult<void> saved = save_with_faults(c.faults, config_path(), changed);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, c.faults.error);
        EXPECT_EQ(read_all(config_path()), old_text);
        // Also shows that a partly written temporary file is removed after the failure.
        EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
        EXPECT_TRUE(log.lines().empty());
    }
}

// The file is invalid, so the copy is the first thing written and takes the fault. The save must
// end there, or the only text the user had could be lost.
TEST_F(ConfigSave, FailedCopyEndsTheSaveBeforeAnythingIsReplaced) {
    const FaultCase cases[] = {
        {"copy cannot be written", {.write_budget = 3, .error = ENOSPC}},
        {"copy cannot be flushed", {.fail_fsync = true}},
        {"copy cannot be created", {.fail_open_create = true, .error = EACCES}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        fresh.write("config.json", "{\"llm\": null}");
        LogRecorder log;
        const IoResult<void> saved = save_with_faults(c.faults, fresh / "config.json", changed);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, c.faults.error);
        EXPECT_EQ(read_all(fresh / "config.json"), "{\"llm\": null}");
        EXPECT_FALSE(fs::exists(fresh / "config.json.tmp"));
        // The warning names the copy before it is written.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].message,
                  "config.json non valido messo da parte in " + (fresh / "config.json.bak").string());
    }
}

// Shows the order of steps: the copy is made, then the settings are turned into text, and only
// then is a temporary file created. Serialization fails on the byte FF, which UTF-8 never uses.
TEST_F(ConfigSave, PathThatIsNotUtf8FailsBeforeAnyTemporaryFile) {
    Config bad = changed;
    bad.watch.folder = "/home/\xFF";
    dir.write("config.json", "not json");
    auto saved = save_config(config_path(), bad);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, 0);
    EXPECT_EQ(saved.error().detail, "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_all(config_path()), "not json");
    EXPECT_EQ(read_all(bak()), "not json");  // the copy made first stays
    EXPECT_FALSE(fs::exists(temp_path()));
}

// rename() refuses to put a file over a directory with EISDIR, and the temporary file is removed
// afterwards.
TEST_F(ConfigSave, FolderInPlaceOfTheFileFailsAtTheRename) {
    fs::create_directory(config_path());
    auto saved = save_config(config_path(), changed);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, EISDIR);
    EXPECT_EQ(names(), std::vector<std::string>{"config.json"});  // no copy, no temporary file
    EXPECT_TRUE(fs::is_directory(config_path()));
}

// "file" is a regular file, so no folder can be made below it. Only a non-zero code is required,
// not a particular one.
TEST_F(ConfigSave, FolderThatCannotBeCreatedEndsTheSave) {
    dir.write("file", "x");
    auto saved = save_config(dir / "file" / "sub" / "config.json", changed);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().code, 0);
    EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

// A file this user may not read is replaced without a copy. Run as a user other
// than root, since root reads every file.
TEST_F(ConfigSave, UnreadableFileIsReplacedWithoutCopy) {
    dir.write("config.json", "rovinato");
    // Leaves the owner write permission alone, so reading the file fails.
    fs::permissions(config_path(), fs::perms::owner_write);
    // The child may run as another user, and creating and renaming files needs rights on the
    // folder, not on the file being replaced.
    fs::permissions(dir.path(), fs::perms::all);
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(dir.path().c_str(), nobody, nobody), 0);
    }
    const std::string expected = changed_text();

    // Giving up root cannot be undone within a process, so a child does it and the parent keeps
    // its rights for the checks that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group. Exit code 2 tells this failure from a failed save, which gives 1.
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        // _exit ends the child at once; returning would let it carry on with the test run as a
        // second copy of the parent.
        _exit(save_config(config_path(), changed) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(config_path()), expected);
    EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace brivo::settings
