// The worker pool. Jobs never queue behind blocked jobs: a job that finds no idle
// worker gets a new one, so the pool has no fixed size. A worker that waits a
// minute without a job retires.
//
// Invariant (under `mutex`): `idle` counts workers waiting for a job; a new
// worker is started whenever the queued jobs outnumber them.
#include "common/log.h"
#include "common/runtime.h"

#include <deque>

namespace brivo::inline common {
namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::size_t workers = 0;
    std::size_t idle = 0;
    Duration idle_timeout = std::chrono::seconds(60);
};

// Never destroyed: detached workers may still wait on it while the program exits.
Pool& pool() {
    static Pool* instance = new Pool;
    return *instance;
}

void run_job(std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& e) {
        log_failed_job(e.what());
    } catch (...) {
        log_failed_job("unknown");
    }
}

void worker_loop() {
    set_current_thread_name("brivo-worker");
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    for (;;) {
        ++p.idle;
        Clock::time_point idle_since = Clock::now();
        // The time-out is read again after every wake-up, so a changed one applies at once.
        while (p.jobs.empty() && Clock::now() < idle_since + p.idle_timeout)
            p.wake.wait_until(lock, idle_since + p.idle_timeout);
        --p.idle;
        if (p.jobs.empty()) break;
        std::function<void()> job = std::move(p.jobs.front());
        p.jobs.pop_front();
        lock.unlock();
        run_job(job);
        job = nullptr;  // captured state is released outside the pool's lock
        lock.lock();
    }
    --p.workers;
}

}  // namespace

void spawn(std::function<void()> job) {
    Pool& p = pool();
    bool start_worker;
    {
        std::lock_guard lock(p.mutex);
        p.jobs.push_back(std::move(job));
        start_worker = p.idle < p.jobs.size();
        if (start_worker) ++p.workers;
    }
    if (start_worker) {
        std::thread(worker_loop).detach();
    } else {
        p.wake.notify_one();
    }
}

std::size_t pool_worker_count() {
    std::lock_guard lock(pool().mutex);
    return pool().workers;
}

void set_pool_idle_timeout(Duration timeout) {
    {
        std::lock_guard lock(pool().mutex);
        pool().idle_timeout = timeout;
    }
    pool().wake.notify_all();
}

void log_failed_job(const char* what) {
    log_error("brivo_lib::runtime", "lavoro in background fallito: {}", what);
}

}  // namespace brivo::common
