// The note a confirmation keeps while it copies, and the start that clears what a
// killed copy left by it: only the temporary files the copy began, and the folders
// it made while they hold nothing else.
#include "tidy/confirm_journal.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace brivo::tidy {
namespace {

namespace fs = std::filesystem;
using brivo::testing::LogRecorder;
using brivo::testing::TempDir;

// The note as a confirmation killed after making two levels and beginning one
// temporary file leaves it.
std::string note_of_a_killed_copy(const fs::path& data, const fs::path& destination) {
    std::string bytes;
    {
        ConfirmJournal journal(data, destination);
        const organizer::CopyWatch watch = journal.watch(nullptr);
        watch.making_folders(2);
        watch.making_temporary(".Luce.pdf.brivo-tmp");
        std::ifstream in(data / kConfirmJournalName, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_FALSE(fs::exists(data / kConfirmJournalName)) << "a copy that ended takes its note away";
    return bytes;
}

struct KilledCopy {
    const char* what;
    std::function<void(const fs::path& destination)> left;  // what the disk holds at the next start
    std::vector<std::string> remaining;                        // under Desktop afterwards
    std::string logged;                                        // after the destination
};

void PrintTo(const KilledCopy& copy, std::ostream* out) { *out << copy.what; }

class ClearInterruptedConfirm : public ::testing::TestWithParam<KilledCopy> {};

TEST_P(ClearInterruptedConfirm, RemovesOnlyWhatTheCopyBegan) {
    TempDir dir;
    const fs::path data = dir / "data", desktop = dir / "Desktop";
    fs::create_directories(data);
    fs::create_directories(desktop);
    const fs::path destination = desktop / "Riordino" / "Bollette";
    const std::string note = note_of_a_killed_copy(data, destination);
    std::ofstream(data / kConfirmJournalName, std::ios::binary) << note;
    GetParam().left(destination);

    LogRecorder log;
    clear_interrupted_confirm(data);

    std::vector<std::string> remaining;
    for (const auto& entry : fs::recursive_directory_iterator(desktop))
        remaining.push_back(entry.path().lexically_relative(desktop).string());
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(remaining, GetParam().remaining);
    EXPECT_EQ(log.messages(LogLevel::Info, "brivo_lib::commands"),
              std::vector<std::string>{"riordino interrotto in " + destination.string() + ": " + GetParam().logged});
    EXPECT_FALSE(fs::exists(data / kConfirmJournalName));
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    KilledCopies, ClearInterruptedConfirm,
    ::testing::Values(
        KilledCopy{"MidCopy", [](const fs::path& d) { write(d / ".Luce.pdf.brivo-tmp", "metà"); }, {},
                   "rimossi 1 file temporanei e 2 cartelle vuote"},
        KilledCopy{"BeforeTheDeepestFolder", [](const fs::path& d) { fs::create_directories(d.parent_path()); }, {},
                   "rimossi 0 file temporanei e 1 cartelle vuote"},
        // The folder keeps what the user or a finished copy put there.
        KilledCopy{"BesideOtherFiles",
                   [](const fs::path& d) {
                       write(d / ".Luce.pdf.brivo-tmp", "metà");
                       write(d / "Gas.pdf", "intero");
                       write(d / ".Altro.pdf.brivo-tmp", "non di questo riordino");
                   },
                   {"Riordino", "Riordino/Bollette", "Riordino/Bollette/.Altro.pdf.brivo-tmp", "Riordino/Bollette/Gas.pdf"},
                   "rimossi 1 file temporanei e 0 cartelle vuote"},
        // A name of the temporary form that is no longer a file is not followed.
        KilledCopy{"ALinkUnderTheName",
                   [](const fs::path& d) {
                       write(d.parent_path().parent_path() / "mio.pdf", "dell'utente");
                       fs::create_directories(d);
                       fs::create_symlink("../../mio.pdf", d / ".Luce.pdf.brivo-tmp");
                   },
                   {"Riordino", "Riordino/Bollette", "Riordino/Bollette/.Luce.pdf.brivo-tmp", "mio.pdf"},
                   "rimossi 0 file temporanei e 0 cartelle vuote"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ClearInterruptedConfirmTest, WithoutANoteNothingIsTouchedOrLogged) {
    TempDir dir;
    fs::create_directories(dir / "data");
    LogRecorder log;
    clear_interrupted_confirm(dir / "data");
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace brivo::tidy
