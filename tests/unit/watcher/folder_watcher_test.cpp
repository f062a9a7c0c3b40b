// The watcher's thread: its name, its listings, and stopping it while it waits,
// while it lists, and after it failed.
#include "support/eventually.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"
#include "watcher/watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <pthread.h>
#include <stdexcept>

namespace brivo::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::eventually;

// Filled by the callbacks on the watcher's thread and read by the test's thread, so each access
// takes the mutex.
struct Heard {
    std::mutex mutex;
    std::vector<fs::path> ready;
    std::vector<int> errors;
    std::string thread_name;
    int ready_calls = 0;
};

// The callbacks keep a reference to heard, so it has to outlive the watcher; each test declares it
// before the handle, which is therefore destroyed first.
WatcherConfig config_for(const fs::path& folder, Heard& heard, std::chrono::nanoseconds interval) {
    WatcherConfig config;
    config.folder = folder;
    config.extensions = {"pdf"};
    config.interval = interval;
    config.decide = [&heard](const fs::path&, std::uint64_t, std::int64_t) {
        // Linux thread names take at most 15 characters and a terminator; a shorter buffer could
        // make the call fail and leave the name empty.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(heard.mutex);
        heard.thread_name = name;
        return WatchDecision::New;
    };
    config.on_ready = [&heard](std::vector<fs::path> paths) {
        std::lock_guard lock(heard.mutex);
        ++heard.ready_calls;
        heard.ready.insert(heard.ready.end(), paths.begin(), paths.end());
    };
    config.on_error = [&heard](IoError error) {
        std::lock_guard lock(heard.mutex);
        heard.errors.push_back(error.code);
    };
    return config;
}

TEST(FolderWatcher, ListsOnItsOwnNamedThreadAndHandsOverAFinishedFile) {
    TempDir dir;
    dir.write("old.pdf", "made before the watcher");  // an mtime of now: waits 5 s
    Heard heard;
    auto watcher = start_folder_watcher(config_for(dir.path(), heard, 50ms));
    ASSERT_TRUE(watcher.has_value());
    const fs::path arrived = dir.write("fattura.pdf", "%PDF-1.4");
    // UTIME_OMIT keeps the access time. The modification time goes back 60 s, well past the 5 s
    // wait, so this file can be handed over while old.pdf is still held back.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, arrived.c_str(), times, 0), 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(heard.mutex);
        return !heard.ready.empty();
    }));
    // Stopped before the mutex is taken: the stop joins the thread, and a callback waiting for a
    // mutex held here would never let that join end.
    stop_folder_watcher(*watcher);
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.ready.front(), arrived);
    EXPECT_EQ(heard.thread_name, "brivo-watch");
}

TEST(FolderWatcher, StoppingWhileItWaitsReturnsAtOnce) {
    TempDir dir;
    Heard heard;
    // The folder is never created, so the first listing reports an error, which is the sign that
    // the thread has gone on to its wait.
    auto watcher = start_folder_watcher(config_for(dir / "missing", heard, std::chrono::hours(1)));
    ASSERT_TRUE(watcher.has_value());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(heard.mutex);
        return !heard.errors.empty();  // the first listing ran; now it waits an hour
    }));
    const auto before = std::chrono::steady_clock::now();
    stop_folder_watcher(*watcher);
    // Far below the hour's interval, so only a stop that interrupts the wait passes, yet loose
    // enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    stop_folder_watcher(*watcher);  // a second stop does nothing
}

TEST(FolderWatcher, StoppingDuringAListingWaitsForItAndSkipsOnReady) {
    TempDir dir;
    const fs::path file = dir.write("a.pdf", "abc");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    Heard heard;
    WatcherConfig config = config_for(dir.path(), heard, 20ms);
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool inside = false, released = false, decide_finished = false;
    config.decide = [&](const fs::path&, std::uint64_t, std::int64_t) {
        // gate_mutex guards the three flags. The wait gives it up while decide is held, so the
        // test can see inside and later set released.
        std::unique_lock lock(gate_mutex);
        inside = true;
        gate.notify_all();
        gate.wait(lock, [&] { return released; });
        decide_finished = true;
        return WatchDecision::New;
    };
    // Copied before the config is moved away, since the moved-from pointer would be empty. It lets
    // the test see the stop being raised.
    const std::shared_ptr<std::atomic<bool>> stop = config.stop;
    auto watcher = start_folder_watcher(std::move(config));
    ASSERT_TRUE(watcher.has_value());
    {
        std::unique_lock lock(gate_mutex);
        ASSERT_TRUE(gate.wait_for(lock, 20s, [&] { return inside; }));
    }
    // On a thread of its own because the stop blocks until decide returns, and decide is released
    // only further down.
    std::thread stopper([&] { stop_folder_watcher(*watcher); });
    // The stop is raised while decide still runs; releasing decide lets the join end.
    ASSERT_TRUE(eventually([&] { return stop->load(); }));
    {
        std::lock_guard lock(gate_mutex);
        released = true;
    }
    gate.notify_all();
    stopper.join();
    // Read without gate_mutex: the stop has joined the watcher's thread, so nothing writes the
    // flag any more.
    EXPECT_TRUE(decide_finished);
    std::lock_guard lock(heard.mutex);
    // decide answered New, yet the file was not handed over, because the stop came before the
    // listing ended.
    EXPECT_EQ(heard.ready_calls, 0);
}

TEST(FolderWatcher, AnAbnormalEndIsLoggedWhenTheHandleIsDestroyed) {
    TempDir dir;
    const fs::path file = dir.write("a.pdf", "abc");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    Heard heard;
    std::atomic<bool> thrown{false};
    WatcherConfig config = config_for(dir.path(), heard, 20ms);
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit decide.
    config.decide = [&](const fs::path&, std::uint64_t, std::int64_t) -> WatchDecision {
        thrown = true;
        throw std::runtime_error("boom");
    };
    // Outside the block below, so it is still recording when the handle is destroyed at the
    // block's end.
    testing::LogRecorder log;
    {
        auto watcher = start_folder_watcher(std::move(config));
        ASSERT_TRUE(watcher.has_value());
        ASSERT_TRUE(eventually([&] { return thrown.load(); }));
    }
    EXPECT_EQ(log.messages(LogLevel::Error, kWatcherLog),
              std::vector<std::string>{"cartella sorvegliata: il thread si è interrotto male"});
}

}  // namespace
}  // namespace brivo::watcher
