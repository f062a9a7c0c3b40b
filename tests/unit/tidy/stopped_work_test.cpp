// Work on the user's disk stopped at any moment, and the start after it stopped
// again and again: a confirmation (copy and move phase), the undo of a move and
// the undo of a copy through the desktop Trash are each killed before every step
// they take; the start's recovery is then killed before each of its own steps,
// twice in a row, before a start finishes it. The undos are also stopped by a quit
// before each step. After each, the disk and the archive agree: every file whole
// in at least one place, a file left twice only where the record says so, no
// temporary file, no note left, the pet's notice kept for what was interrupted,
// and an undo that finishes the rest without blaming the user for anything Brivo
// did.
//
// A step is a call of the file seam that changes what a killed process leaves
// behind (reads and queries only look; a flush matters to a power cut, not to a
// kill, and the metadata of a temporary file to no one), and a file handed to the
// Trash: the archive's transactions fall between them.
#include "tidy/confirm_work.h"
#include "tidy/interrupted_work.h"
#include "tidy/stop_notices.h"
#include "tidy/undo_work.h"

#include "common/fileops.h"
#include "desktop/fake/fake_platform.h"
#include "desktop/linux/gio_files.h"
#include "desktop/linux/linux_platform.h"
#include "store/history.h"
#include "store/meta.h"
#include "support/killed_child.h"
#include "support/temp_dir.h"
#include "note_fixture.h"
#include "unit/store/archive_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace brivo::tidy {
namespace {

namespace fs = std::filesystem;
using brivo::testing::RawDb;
using brivo::testing::TempDir;
using namespace brivo::tidy::testing;

bool is_step(fileops::Op op) {
    switch (op) {
        case fileops::Op::Create:
        case fileops::Op::Write:
        case fileops::Op::Link:
        case fileops::Op::Rename:
        case fileops::Op::RenameNoReplace:
        case fileops::Op::Unlink:
        case fileops::Op::Mkdir:
        case fileops::Op::Rmdir:
            return true;
        default:
            return false;
    }
}

// The desktop Trash of this test process. GIO trashes a file into the home's data
// folder when the file is on the home's device, so the home is a scratch folder
// beside the desks, set before GLib first reads the environment.
const TempDir& trash_home() {
    static const TempDir home{scratch()};
    return home;
}
[[maybe_unused]] const bool kTrashHomeSet = [] {
    const fs::path home = trash_home().path();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    ::setenv("GIO_USE_VFS", "local", 1);
    return true;
}();
fs::path trashed_files() { return trash_home() / ".local" / "share" / "Trash" / "files"; }

// Heard before each file goes to the Trash: a step of the walks like the seam's
// calls, since GIO does not trash through the seam.
std::function<void()> before_trash;

desktop::FakeScript trashing_script() {
    desktop::FakeScript script;
    script.trash = [](const fs::path& path) -> IoResult<void> {
        if (before_trash) before_trash();
        return desktop::trash_path(path);
    };
    return script;
}

// The program's own way of trashing, through the desktop's Trash.
const desktop::DesktopPlatform& trashing_platform() {
    static const desktop::FakePlatform platform{trashing_script()};
    return platform;
}

// Runs `job` in a child killed before its step `n`; true when it finished first.
bool completes_when_killed_at_step(std::uint64_t n, const std::function<void()>& job) {
    std::uint64_t steps = 0;
    return brivo::testing::completes_unless_killed(
        [n, &steps](const fileops::Call& call) { return is_step(call.op) && ++steps == n; },
        [&] {
            before_trash = [n, &steps] {
                if (++steps == n) ::raise(SIGKILL);
            };
            job();
        });
}

// Runs `job` with the quit's stop raised before its step `n`; true when it had no
// step `n`.
bool completes_when_stopped_at_step(std::uint64_t n, const std::function<void(const std::atomic<bool>& stop)>& job) {
    std::atomic<bool> stop{false};
    std::uint64_t steps = 0;
    const auto step = [&] {
        if (++steps == n) stop.store(true);
    };
    before_trash = step;
    {
        fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
            if (is_step(call.op)) step();
        }});
        job(stop);
    }
    before_trash = nullptr;
    return steps < n;
}

// A home with three documents in "in", a Desktop, a data folder and the archive;
// with `trash`, an undo trashes the copies it takes away, else it deletes them.
struct Desk {
    bool trash = false;
    TempDir dir{scratch()};
    fs::path data = dir / "data";
    fs::path sources = dir / "in";
    fs::path desktop = dir / "Desktop";
    fs::path destination = desktop / "Riordino" / "Bollette";
    std::map<std::string, std::string> originals;
    std::vector<organizer::CopyRequest> requests;
    std::vector<store::TidyupFile> described;

    explicit Desk(bool trash = false) : trash(trash) {
        fs::create_directories(data);
        fs::create_directories(desktop);
        for (const auto& [name, bytes] : kThreeDocuments) {
            write(sources / name, bytes);
            originals[name] = bytes;
            requests.push_back({sources / name, std::string("Bolletta ") + name});
            store::TidyupFile file;
            file.source_path = sources / name;
            file.category = settings::Category::Fatture;
            file.summary = std::string("Bolletta: ") + name;
            described.push_back(file);
        }
    }

    ~Desk() {
        std::error_code ignored;
        fs::remove_all(trashed_files().parent_path(), ignored);
    }

    std::shared_ptr<store::Store> open() const { return brivo::testing::open_test_store(dir / "brivo.db"); }

    const desktop::DesktopPlatform& platform() const {
        return trash ? trashing_platform() : desktop::linux_platform();
    }

    ConfirmDone confirm(bool move) const {
        return confirm_for_test(dir / "brivo.db", data, requests, described, destination, move);
    }

    std::optional<UndoDone> undo(const std::atomic<bool>* stop = nullptr) const {
        auto store = open();
        const auto last = store::last_undoable_operation(*store);
        if (!last || !*last) return std::nullopt;
        return run_undo_work(UndoWork{&platform(), store.get(), data, **last, !trash, stop});
    }

    void start() const {
        auto store = open();
        RecoveryPlace place;
        place.store = store.get();
        place.machine = kMachine;
        place.today = kToday;
        place.portable = !trash;
        place.kept_folders = {dir.path(), desktop};
        recover_interrupted_work(platform(), data, place);
    }

    std::vector<std::string> notices() const {
        auto store = open();
        std::vector<std::string> lines;
        tell_stop_notices(*store, [&](const std::string& line) { lines.push_back(line); });
        return lines;
    }
};

// The start's recovery, killed before each of its steps twice in a row, then let
// finish; `stopped_work` redoes the stopped work for each try. The number of the
// start's steps walked.
std::uint64_t walk_the_start(const std::function<std::unique_ptr<Desk>()>& stopped_work,
                             const std::function<void(const Desk& desk)>& check) {
    for (std::uint64_t m = 1; m < kMaxCalls; ++m) {
        SCOPED_TRACE("the start killed before its step " + std::to_string(m) + ", twice");
        const std::unique_ptr<Desk> desk = stopped_work();
        const bool finished = completes_when_killed_at_step(m, [&] { desk->start(); });
        if (!finished) completes_when_killed_at_step(m, [&] { desk->start(); });
        desk->start();
        check(*desk);
        if (finished || ::testing::Test::HasFailure()) return m - 1;
    }
    ADD_FAILURE() << "the start never finished";
    return 0;
}

// What a walk met, for the record of the run.
void tell_walked(std::uint64_t work_steps, std::uint64_t start_steps) {
    ::testing::Test::RecordProperty("work_steps", static_cast<int>(work_steps));
    ::testing::Test::RecordProperty("start_steps", static_cast<int>(start_steps));
    std::printf("walked %llu steps of the work and %llu steps of the starts after it, each start stopped twice\n",
                static_cast<unsigned long long>(work_steps), static_cast<unsigned long long>(start_steps));
}

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->path().filename().string().ends_with(".brivo-tmp")) found.push_back(it->path().string());
    return found;
}

std::size_t copies_of(const std::map<std::string, std::string>& files, const std::string& bytes) {
    std::size_t n = 0;
    for (const auto& [name, held] : files) n += held == bytes ? 1 : 0;
    return n;
}

// The disk and the archive agree after a confirmation stopped and a start; the
// pet and the history tell a move stopped before its move phase as one that
// moved nothing.
void expect_a_true_record(const Desk& desk, bool interrupted, bool move_mode) {
    EXPECT_EQ(leftovers(desk.dir.path()), std::vector<std::string>{}) << "no temporary file";
    EXPECT_TRUE(fs::is_empty(desk.data)) << "no note is left";
    RawDb db(desk.dir / "brivo.db");
    const auto kinds = db.column("SELECT kind FROM operations");
    ASSERT_LE(kinds.size(), 1u);
    const bool moved = !kinds.empty() && kinds[0] == "move";
    const auto live = db.column("SELECT dest_name FROM documents WHERE removed_at IS NULL ORDER BY dest_name");
    const auto placed = files_under(desk.desktop);
    std::vector<std::string> visible;
    for (const auto& [name, bytes] : placed) visible.push_back(fs::path(name).filename());
    std::sort(visible.begin(), visible.end());
    EXPECT_EQ(visible, live) << "each file placed is on record, once, and each on record is there";
    const auto sources = files_under(desk.sources);
    for (const auto& [name, bytes] : desk.originals) {
        const std::size_t in_place = copies_of(sources, bytes), tidied = copies_of(placed, bytes);
        EXPECT_GE(in_place + tidied, 1u) << name << " is whole somewhere";
        if (tidied == 1) {
            EXPECT_EQ(in_place, moved ? 0u : 1u) << name << ": left twice only in a copy";
        }
    }
    const auto listed = store::list_operations_task(*desk.open(), 50);
    ASSERT_TRUE(listed.has_value());
    const auto notices = desk.notices();
    if (interrupted && !live.empty()) {
        EXPECT_EQ(notices.size(), 1u) << "the pet tells the stop, once";
        if (!moved && !notices.empty()) {
            const std::string copied = std::to_string(live.size());
            EXPECT_EQ(notices[0], move_mode ? "Il riordino in Bollette si era interrotto mentre copiavo: avevo copiato " +
                                                  copied + " file su 3, ma gli originali sono ancora tutti dov'erano. "
                                                  "Per finire, annullalo dal menu e riordina di nuovo i file."
                                            : "Il riordino in Bollette si era interrotto: avevo copiato " + copied +
                                                  " file su 3. Puoi annullarlo dal menu.");
        }
    }
    if (!interrupted) {
        EXPECT_TRUE(notices.empty());
    }
    const bool stopped_move = interrupted && move_mode && !moved && !live.empty();
    for (const store::OperationSummary& row : *listed)
        EXPECT_EQ(row.stopped_move_planned, stopped_move ? std::optional<std::uint64_t>(3) : std::nullopt);
}

// Then the undo takes everything back and blames nobody.
void expect_an_undo_that_finishes(const Desk& desk) {
    const auto undone = desk.undo();
    if (undone) {
        for (const auto& kept : undone->restored.kept) ADD_FAILURE() << kept.name << ": " << kept.reason;
        EXPECT_FALSE(undone->history_failure);
    }
    EXPECT_EQ(files_under(desk.sources), desk.originals);
    EXPECT_FALSE(fs::exists(desk.desktop / "Riordino"));
    EXPECT_TRUE(fs::is_directory(desk.desktop));
    RawDb db(desk.dir / "brivo.db");
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations WHERE undone_at IS NULL"), 0);
}

class StoppedConfirm : public ::testing::TestWithParam<bool> {};

TEST_P(StoppedConfirm, AnywhereAndItsStartStoppedTwiceLeaveTheDiskAndTheArchiveAgreeing) {
    const bool move = GetParam();
    std::uint64_t n = 1, start_steps = 0;
    for (; n < kMaxCalls; ++n) {
        SCOPED_TRACE("the confirmation killed before its step " + std::to_string(n));
        bool completed = false;
        start_steps += walk_the_start(
            [&] {
                auto desk = std::make_unique<Desk>();
                completed = completes_when_killed_at_step(n, [&] { desk->confirm(move); });
                return desk;
            },
            [&](const Desk& desk) { expect_a_true_record(desk, !completed, move); });
        Desk desk;
        completed = completes_when_killed_at_step(n, [&] { desk.confirm(move); });
        desk.start();
        expect_an_undo_that_finishes(desk);
        if (completed || ::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, kMaxCalls) << "the confirmation never completed";
    EXPECT_GT(n, 20u) << "the walk met every step";
    tell_walked(n - 1, start_steps);
}

INSTANTIATE_TEST_SUITE_P(Modes, StoppedConfirm, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Move" : "Copy"; });

// How an undo is walked: of a move whose removed copies are deleted (a portable
// Brivo), or of a copy whose copies go to the desktop Trash.
struct UndoWay {
    const char* name;
    bool move;
    bool trash;
};

void PrintTo(const UndoWay& way, std::ostream* out) { *out << way.name; }

// The three documents tidied into the Desktop folder and on record. Moved, "in"
// holds a new file under one of their names since.
std::unique_ptr<Desk> tidied_desk(const UndoWay& way) {
    auto desk = std::make_unique<Desk>(way.trash);
    const ConfirmDone done = desk->confirm(way.move);
    EXPECT_TRUE(done.recorded);
    if (way.move) {
        EXPECT_TRUE(done.move_ran && done.move.not_moved.empty());
        write(desk->sources / "luce.txt", "un'altra luce, dell'utente");
    }
    return desk;
}

void expect_a_true_undo_record(const Desk& desk) {
    EXPECT_EQ(leftovers(desk.dir.path()), std::vector<std::string>{}) << "no temporary file";
    EXPECT_TRUE(fs::is_empty(desk.data)) << "no note is left";
    RawDb db(desk.dir / "brivo.db");
    const bool moved = db.column("SELECT kind FROM operations") == std::vector<std::string>{"move"};
    const auto live = db.column("SELECT dest_name FROM documents WHERE removed_at IS NULL ORDER BY dest_name");
    const auto placed = files_under(desk.desktop);
    std::vector<std::string> visible;
    for (const auto& [name, bytes] : placed) visible.push_back(fs::path(name).filename());
    std::sort(visible.begin(), visible.end());
    EXPECT_EQ(visible, live) << "a document is live exactly while its copy is there";
    const auto sources = files_under(desk.sources);
    const auto trashed = files_under(trashed_files());
    for (const auto& [name, bytes] : desk.originals) {
        if (moved) {
            EXPECT_EQ(copies_of(sources, bytes) + copies_of(placed, bytes), 1u) << name << " whole in one place";
        } else {
            EXPECT_EQ(sources.at(name), bytes) << name << ": the original stays";
            EXPECT_LE(copies_of(placed, bytes), 1u) << name;
        }
        if (desk.trash) {
            EXPECT_EQ(copies_of(placed, bytes) + copies_of(trashed, bytes), 1u) << name << ": its copy went to the Trash";
        }
    }
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations WHERE undone_at IS NULL"), live.empty() ? 0 : 1);
    const bool cut_short = !live.empty() && live.size() < desk.originals.size();
    EXPECT_EQ(desk.notices().size(), cut_short ? 1u : 0u) << "an undo cut short is told, once";
}

// A second undo finishes the rest, blaming nothing on the user.
void expect_an_undo_of_the_rest(const Desk& desk, bool move) {
    const auto again = desk.undo();
    if (again) {
        for (const auto& kept : again->restored.kept) ADD_FAILURE() << kept.name << ": " << kept.reason;
    }
    const auto back = files_under(desk.sources);
    if (move) {
        EXPECT_EQ(back.size(), 4u) << "the moved luce.txt came back once, under a new name";
        for (const auto& [name, bytes] : desk.originals) EXPECT_EQ(copies_of(back, bytes), 1u) << name;
    } else {
        EXPECT_EQ(back, desk.originals);
    }
    if (desk.trash) {
        const auto trashed = files_under(trashed_files());
        for (const auto& [name, bytes] : desk.originals) EXPECT_EQ(copies_of(trashed, bytes), 1u) << name;
    }
    EXPECT_FALSE(fs::exists(desk.desktop / "Riordino"));
    EXPECT_TRUE(desk.notices().empty()) << "the last undo ended whole: nothing more to tell";
}

class StoppedUndo : public ::testing::TestWithParam<UndoWay> {};

TEST_P(StoppedUndo, AnywhereAndItsStartStoppedTwiceLeaveTheDiskAndTheArchiveAgreeing) {
    std::uint64_t n = 1, start_steps = 0;
    for (; n < kMaxCalls; ++n) {
        SCOPED_TRACE("the undo killed before its step " + std::to_string(n));
        bool completed = false;
        start_steps += walk_the_start(
            [&] {
                auto desk = tidied_desk(GetParam());
                completed = completes_when_killed_at_step(n, [&] { desk->undo(); });
                return desk;
            },
            expect_a_true_undo_record);
        auto desk = tidied_desk(GetParam());
        completed = completes_when_killed_at_step(n, [&] { desk->undo(); });
        desk->start();
        desk->notices();
        expect_an_undo_of_the_rest(*desk, GetParam().move);
        if (completed || ::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, kMaxCalls) << "the undo never completed";
    EXPECT_GT(n, GetParam().move ? 20u : 8u) << "the walk met every step";
    tell_walked(n - 1, start_steps);
}

// A quit before any step: what was done is on record and told at the next start,
// the rest is as it was and a later undo takes it.
TEST_P(StoppedUndo, ByAQuitAtAnyStepLeavesTheRestToALaterUndo) {
    std::uint64_t n = 1;
    for (; n < kMaxCalls; ++n) {
        SCOPED_TRACE("the quit's stop raised before the undo's step " + std::to_string(n));
        auto desk = tidied_desk(GetParam());
        const bool completed = completes_when_stopped_at_step(n, [&](const std::atomic<bool>& stop) {
            const auto undone = desk->undo(&stop);
            ASSERT_TRUE(undone);
            for (const auto& kept : undone->restored.kept) ADD_FAILURE() << kept.name << ": " << kept.reason;
            EXPECT_FALSE(undone->history_failure);
        });
        desk->start();
        expect_a_true_undo_record(*desk);
        expect_an_undo_of_the_rest(*desk, GetParam().move);
        if (completed || ::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, kMaxCalls) << "the undo never completed";
    ::testing::Test::RecordProperty("work_steps", static_cast<int>(n - 1));
    std::printf("walked %llu steps of the undo, the quit's stop raised before each\n",
                static_cast<unsigned long long>(n - 1));
}

INSTANTIATE_TEST_SUITE_P(Ways, StoppedUndo,
                         ::testing::Values(UndoWay{"MovedFilesCopiesDeleted", true, false},
                                           UndoWay{"CopiesTrashed", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The history cleared at each step of the work: the clear runs on a connection of
// its own as the settings page's would, and here bypasses the guard that refuses
// it while work is under way (history_clear.h), so the walk shows that even then
// nothing mixes. Then comes another tidy-up and a start, as in a user's day.

// The three documents moved into the Desktop folder and on record.
std::unique_ptr<Desk> moved_desk() { return tidied_desk(UndoWay{"MovedFilesCopiesDeleted", true, false}); }

bool under(const std::string& path, const fs::path& folder) { return path.starts_with(folder.string() + "/"); }

void tell_cleared(std::uint64_t steps) {
    ::testing::Test::RecordProperty("cleared_steps", static_cast<int>(steps));
    std::printf("walked %llu steps, the history cleared before each\n", static_cast<unsigned long long>(steps));
}

// Runs `job` with the history cleared before its step `n`; true when the job
// ended before that step (nothing was cleared).
bool completes_before_a_clear_at_step(std::uint64_t n, const Desk& desk, const std::function<void()>& job) {
    const auto clearing = desk.open();
    bool cleared = false;
    std::uint64_t steps = 0;
    {
        fileops::ScopedFaults faults({.before_call = [&](const fileops::Call& call) {
            if (!is_step(call.op) || ++steps != n) return;
            const auto done = store::clear_history_task(*clearing);
            EXPECT_TRUE(done) << store::display_store_error(done.error());
            cleared = true;
        }});
        job();
    }
    return !cleared;
}

// Another tidy-up of two documents of "altri" into the Desktop's "Altro", in copy
// mode, to its end; the id of its operation.
std::int64_t another_tidy_up(const Desk& desk) {
    std::vector<organizer::CopyRequest> requests;
    std::vector<store::TidyupFile> described;
    for (const char* name : {"affitto.txt", "telefono.txt"}) {
        write(desk.dir / "altri" / name, std::string("ricevuta ") + name);
        requests.push_back({desk.dir / "altri" / name, std::string("Ricevuta ") + name});
        store::TidyupFile file;
        file.source_path = desk.dir / "altri" / name;
        file.category = settings::Category::Fatture;
        described.push_back(file);
    }
    const ConfirmDone done =
        confirm_for_test(desk.dir / "brivo.db", desk.data, requests, described, desk.desktop / "Altro", false);
    EXPECT_TRUE(done.recorded && done.operation_id);
    return done.operation_id.value_or(0);
}

// After the clear, another tidy-up and a start: no note and no temporary file is
// left, every original is whole somewhere, each live document's file is there,
// the other tidy-up holds its own two documents and no other, and its undo takes
// away its own copies and nothing of the first work.
void expect_nothing_mixed(const Desk& desk, std::int64_t other) {
    EXPECT_EQ(leftovers(desk.dir.path()), std::vector<std::string>{}) << "no temporary file";
    EXPECT_TRUE(fs::is_empty(desk.data)) << "no note is left";
    RawDb db(desk.dir / "brivo.db");
    EXPECT_EQ(db.integer(fmt::format("SELECT count(*) FROM documents WHERE (operation_id = {}) <> (source_path LIKE "
                                     "'{}/%')",
                                     other, (desk.dir / "altri").string())),
              0)
        << "the other tidy-up holds its own documents and only them";
    EXPECT_EQ(db.integer(fmt::format("SELECT count(*) FROM documents WHERE operation_id = {}", other)), 2);
    for (const std::string& found : db.column("SELECT o.dest_dir || '/' || d.dest_name FROM documents d JOIN "
                                              "operations o ON o.id = d.operation_id WHERE d.removed_at IS NULL"))
        EXPECT_TRUE(fs::exists(found)) << found << " is on record and there";
    const auto placed = files_under(desk.desktop);
    const auto sources = files_under(desk.sources);
    for (const auto& [name, bytes] : desk.originals)
        EXPECT_GE(copies_of(sources, bytes) + copies_of(placed, bytes), 1u) << name << " is whole somewhere";

    const auto first_work = files_under(desk.destination);
    const auto undone = desk.undo();
    ASSERT_TRUE(undone) << "the other tidy-up is the one to undo";
    EXPECT_EQ(undone->restored.removed.size(), 2u);
    EXPECT_FALSE(fs::exists(desk.desktop / "Altro"));
    EXPECT_EQ(files_under(desk.destination), first_work) << "the undo took nothing of the first work";
    EXPECT_EQ(files_under(desk.dir / "altri").size(), 2u);
}

class ClearedConfirm : public ::testing::TestWithParam<bool> {};

TEST_P(ClearedConfirm, AtEachStepMixesNothingWithTheNextTidyUp) {
    const bool move = GetParam();
    std::uint64_t n = 1;
    for (; n < kMaxCalls; ++n) {
        SCOPED_TRACE("the history cleared before the confirmation's step " + std::to_string(n));
        Desk desk;
        const bool completed = completes_before_a_clear_at_step(n, desk, [&] { desk.confirm(move); });
        const std::int64_t other = another_tidy_up(desk);
        desk.start();
        expect_nothing_mixed(desk, other);
        if (completed || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(n, 20u) << "the walk met every step";
    tell_cleared(n - 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, ClearedConfirm, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Move" : "Copy"; });

TEST(ClearedUndo, AtEachStepMixesNothingWithTheNextTidyUp) {
    std::uint64_t n = 1;
    for (; n < kMaxCalls; ++n) {
        SCOPED_TRACE("the history cleared before the undo's step " + std::to_string(n));
        const auto desk = moved_desk();
        const bool completed = completes_before_a_clear_at_step(n, *desk, [&] { desk->undo(); });
        const std::int64_t other = another_tidy_up(*desk);
        desk->start();
        expect_nothing_mixed(*desk, other);
        if (completed || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(n, 20u) << "the walk met every step";
    tell_cleared(n - 1);
}

// Work killed at a moment that leaves its note something to record or finish: a
// copy before its second file's name, a move before its first original goes, an
// undo before its second file is back.
struct KilledWork {
    const char* name;
    std::function<std::unique_ptr<Desk>()> desk;
    std::function<void(Desk&)> work;
    std::function<bool(const Desk&, const fileops::Call&, int& seen)> kill_before;
};

class ClearedStart : public ::testing::TestWithParam<KilledWork> {};

TEST_P(ClearedStart, AtEachStepOfTheStartMixesNothingWithTheNextTidyUp) {
    const KilledWork& killed = GetParam();
    const auto stopped = [&] {
        auto desk = killed.desk();
        int seen = 0;
        const bool completed = brivo::testing::completes_unless_killed(
            [&](const fileops::Call& call) { return killed.kill_before(*desk, call, seen); },
            [&] { killed.work(*desk); });
        EXPECT_FALSE(completed) << "the work was stopped";
        return desk;
    };
    std::uint64_t m = 1;
    for (; m < kMaxCalls; ++m) {
        SCOPED_TRACE("the history cleared before the start's step " + std::to_string(m));
        const auto desk = stopped();
        const bool completed = completes_before_a_clear_at_step(m, *desk, [&] { desk->start(); });
        const std::int64_t other = another_tidy_up(*desk);
        desk->start();
        expect_nothing_mixed(*desk, other);
        if (completed || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(m, 1u) << "the start had steps to walk";
    tell_cleared(m - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ClearedStart,
    ::testing::Values(
        KilledWork{"Copy", [] { return std::make_unique<Desk>(); }, [](Desk& desk) { desk.confirm(false); },
                   [](const Desk& desk, const fileops::Call& call, int& seen) {
                       return call.op == fileops::Op::Link && under(call.target, desk.destination) && ++seen == 2;
                   }},
        KilledWork{"Move", [] { return std::make_unique<Desk>(); }, [](Desk& desk) { desk.confirm(true); },
                   [](const Desk& desk, const fileops::Call& call, int&) {
                       return call.op == fileops::Op::Unlink && under(call.path, desk.sources);
                   }},
        KilledWork{"Undo", moved_desk, [](Desk& desk) { desk.undo(); },
                   [](const Desk& desk, const fileops::Call& call, int& seen) {
                       return call.op == fileops::Op::Link && under(call.target, desk.sources) && ++seen == 2;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brivo::tidy
