// The watched folder's intake stopped at any moment. A child process runs the
// intake as the program does (watching starts, files arrive and are asked about,
// "No, grazie" for one batch, "Riordina" and a tidy-up in copy mode for another)
// and is killed as the archive is about to commit its n-th write; then starts,
// each killed in turn at every write of its own and twice in a row, and a last
// start that is let run. That last start must offer again every file the pet had
// taken in and never saw tidied nor declined, and nothing else.
#include "notices/watched_folder.h"
#include "notices_fixture.h"
#include "store/history.h"
#include "store/internal/sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <set>

namespace brivo::notices::testing {
namespace {

namespace fs = std::filesystem;
using tidy::DropOutcome;

// The world every run works on: the watched folder "in", the archive beside it,
// and the marks the killed runs leave of what the pet had taken in or shown. It
// lives at one path (the archive holds full paths), and is saved and loaded whole
// so that one killed run can be followed by every next one.
struct World {
    fs::path dir;
    fs::path folder = dir / "in";
    fs::path archive = dir / "brivo.db";
    fs::path marks = dir / "marks";

    // A new world: the folder and the archive's schema, before any run is killed.
    void reset() const {
        fs::remove_all(dir);
        fs::create_directories(folder);
        brivo::testing::open_test_store(archive);
    }
    void save(const fs::path& to) const { copy(dir, to); }
    void load(const fs::path& from) const { copy(from, dir); }
    // A whole copy, modification times kept: the watched folder's files stay the same.
    static void copy(const fs::path& from, const fs::path& to) {
        fs::remove_all(to);
        fs::copy(from, to, fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(from))
            fs::last_write_time(to / fs::relative(entry.path(), from), entry.last_write_time());
    }
    fs::path arrive(const std::string& name) const {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << "Bolletta " << name << "\n";
        const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }
    // A mark survives the kill that follows it: one write(2) each.
    void mark(const std::string& what, const std::vector<fs::path>& paths) const {
        const int fd = ::open(marks.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        std::string lines;
        for (const fs::path& path : paths) lines += what + " " + path.string() + "\n";
        EXPECT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        ::close(fd);
    }
    std::set<std::string> marked(const std::string& what) const {
        std::set<std::string> paths;
        std::ifstream in(marks);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(what + " ")) paths.insert(line.substr(what.size() + 1));
        return paths;
    }
    std::set<std::string> on_record(const std::string& sql) const {
        brivo::testing::RawDb db(archive);
        const auto column = db.column(sql);
        return {column.begin(), column.end()};
    }
};

class WatchedFolderKilled : public NoticesFixture {
public:
    // One run of the program on the world's archive, up to where the watched
    // folder's question is; its watcher lists by hand.
    struct Run {
        WatchedFolderKilled& test;
        const World& world;
        std::shared_ptr<store::Store> archive = brivo::testing::open_test_store(world.archive);
        std::shared_ptr<Notices> notices = std::make_shared<Notices>();
        WatchApp handle;
        watcher::WatcherConfig config;
        watcher::WatchMemory memory;
        std::int64_t now = std::time(nullptr);

        Run(WatchedFolderKilled& t, const World& w) : test(t), world(w) {
            core::AppStateSetup setup;
            setup.paths.data_dir = world.dir / "data";
            setup.paths.config_path = world.dir / "data" / "config.json";
            fs::create_directories(setup.paths.data_dir);
            setup.store = archive;
            setup.machine_id = kThisMachine;
            auto state = std::make_shared<core::AppState>(std::move(setup));
            state->config.value.watch = settings::WatchConfig{true, world.folder, {"txt"}};
            handle = WatchApp{std::shared_ptr<const pet::PetApp>(std::shared_ptr<void>(), &test.app), state, notices};
            config.folder = world.folder;
            config.extensions = {"txt"};
            config.decide = [this](const fs::path& path, std::uint64_t size, std::int64_t mtime) {
                return decide_watched_file(*archive, *notices, path, size, mtime);
            };
            config.on_ready = [this](std::vector<fs::path> paths) {
                world.mark("queued", paths);
                update_notices(test.app, *notices, paths);
            };
            config.on_listed = [this](std::size_t settling) { note_settling(*notices, settling); };
        }
        // Kills this process as the archive is about to commit its n-th write.
        void kill_at_commit(std::uint64_t n) {
            static std::uint64_t left;
            left = n;
            auto locked = store::StoreAccess::lock(*archive);
            ::sqlite3_commit_hook(locked.db(), [](void*) {
                if (--left == 0) ::raise(SIGKILL);
                return 0;
            }, nullptr);
        }
        void start() {
            start_watching(handle);
            std::shared_ptr<RunningWatcher> running;
            std::lock_guard lock(notices->watcher.mutex);
            running = std::move(notices->watcher.running);  // stopped after its first listing
        }
        // Two listings ten seconds apart: what settled is reported and queued.
        void list() {
            watcher::watch_listing(config, memory, now);
            watcher::watch_listing(config, memory, now + 10);
            now += 20;
        }
        // The tick hands the queue over and the question is shown; `answer` is
        // given (none: the program ends with the card open) and the tidy-up start
        // answers `outcome`. Gives the paths "Riordina" handed over.
        std::vector<std::string> ask(std::optional<std::string> answer, DropOutcome outcome) {
            test.clock->advance(5s);
            auto paths = take_arrivals(test.app, *notices);
            if (!paths) return {};
            std::vector<std::string> taken;
            std::atomic<bool> over{false};
            std::thread question([&] {
                watched_folder_notice_with(handle, *paths, [&](std::vector<std::string> items) {
                    taken = items;
                    return outcome;
                });
                over = true;
            });
            eventually([&] { return over || ask::get_pending_ask(*test.ask_state).has_value(); });
            if (ask::get_pending_ask(*test.ask_state)) {
                world.mark("shown", *paths);
                if (!answer) ::_exit(0);  // "Esci" or a kill with the card open
                EXPECT_TRUE(ask::answer_ask(*test.ask_state, ask::get_pending_ask(*test.ask_state)->id, *answer));
            }
            question.join();
            return taken;
        }
    };

    // Runs `job` in a child killed as its archive is about to commit its n-th
    // write; true when the child got through instead.
    bool completes_when_killed_at(std::uint64_t n, const World& world, const std::function<void(Run&)>& job) {
        const pid_t child = ::fork();
        if (child == 0) {
            Run run(*this, world);
            run.kill_at_commit(n);
            job(run);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            return false;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return true;
    }

    // The first run: "vecchio.txt" is there when watching starts; three bills
    // arrive and get "No, grazie"; three more get "Riordina", and two of them are
    // tidied in copy mode (they stay in the folder).
    void intake(Run& run) {
        run.world.arrive("vecchio.txt");
        run.start();
        for (const char* name : {"bolletta0.txt", "bolletta1.txt", "bolletta2.txt"}) run.world.arrive(name);
        run.list();
        run.ask("no", DropOutcome::Started);
        for (const char* name : {"luce0.txt", "luce1.txt", "luce2.txt"}) run.world.arrive(name);
        run.list();
        const auto taken = run.ask("yes", DropOutcome::Started);
        store::TidyupRecord record;
        record.category = settings::Category::Fatture;
        record.dest_dir = run.world.dir / "Desktop" / "Bollette";
        record.machine = kThisMachine;
        record.today = "2026-01-10";
        for (const std::string& path : taken) {
            if (path.ends_with("luce2.txt")) continue;  // left out of the preview
            store::TidyupFile file;
            file.source_path = path;
            file.dest_name = fs::path(path).filename().string();
            file.sha256 = std::string(64, 'a');
            file.size = fs::file_size(path);
            record.files.push_back(file);
        }
        EXPECT_TRUE(store::record_tidyup_task(*run.archive, record).has_value());
    }
    // A later start that ends with the card open.
    static void restart(Run& run) {
        run.start();
        run.list();
        run.ask(std::nullopt, DropOutcome::Started);
    }

    // The last start, let run: what it offers against what the world holds.
    void expect_offered_again(const World& world) {
        std::vector<std::string> offered;
        {
            Run run(*this, world);
            run.start();
            run.list();
            offered = run.ask("yes", DropOutcome::Refused);
        }
        const std::set<std::string> declined = world.on_record("SELECT path FROM watch_seen WHERE decision = 'declined'");
        const std::set<std::string> tidied = world.on_record("SELECT source_path FROM documents");
        std::set<std::string> due;
        for (const char* what : {"queued", "shown"})
            for (const std::string& path : world.marked(what))
                if (!declined.contains(path) && !tidied.contains(path)) due.insert(path);
        const std::set<std::string> got(offered.begin(), offered.end());

        EXPECT_TRUE(std::includes(got.begin(), got.end(), due.begin(), due.end()))
            << "due " << ::testing::PrintToString(due) << ", offered " << ::testing::PrintToString(got);
        for (const std::string& path : got) {
            EXPECT_FALSE(declined.contains(path) || tidied.contains(path) || path.ends_with("vecchio.txt"))
                << path << " offered again";
        }
    }
};

TEST_F(WatchedFolderKilled, AnIntakeStoppedAnywhereIsOfferedAgainByTheNextStartsKilledOrNot) {
    const World world{dir / "world"};
    std::uint64_t n = 1;
    std::size_t walked = 0;
    for (; n < 100; ++n) {
        SCOPED_TRACE("intake killed at commit " + std::to_string(n));
        world.reset();
        const bool completed = completes_when_killed_at(n, world, [this](Run& run) { intake(run); });
        world.save(dir / "after-intake");
        // Then two starts, each killed at every one of its own commits in turn, or let
        // through to the card, which the program then leaves open.
        for (std::uint64_t m = 1;; ++m) {
            world.load(dir / "after-intake");
            const bool first_through = completes_when_killed_at(m, world, restart);
            world.save(dir / "after-first");
            for (std::uint64_t k = 1;; ++k) {
                SCOPED_TRACE("starts killed at commits " + std::to_string(m) + " and " + std::to_string(k));
                world.load(dir / "after-first");
                const bool second_through = completes_when_killed_at(k, world, restart);
                expect_offered_again(world);
                ++walked;
                if (second_through || HasFailure()) break;
            }
            if (first_through || HasFailure()) break;
        }
        if (completed || HasFailure()) break;
    }
    EXPECT_LT(n, 100u) << "the intake never completed";
    EXPECT_GT(n, 10u) << "the hook should have stopped many writes";
    std::cout << "intake commits walked: " << n << ", kill sequences checked: " << walked << "\n";
}

}  // namespace
}  // namespace brivo::notices::testing
