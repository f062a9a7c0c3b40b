// The way to the GTK main thread: jobs are queued as idle sources on GLib's
// default main context, which the main thread iterates.
//
// g_main_context_invoke is not used: when no thread owns the context (before the
// main loop runs) it would run the job on the calling thread.
#include "common/log.h"
#include "common/runtime.h"

#include <glib.h>

#include <atomic>

namespace brivo::inline common {
namespace {

std::atomic<std::thread::id> main_thread_id{};

void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log_error("brivo_lib::runtime", "lavoro sul thread principale fallito: {}", e.what());
    } catch (...) {
        log_error("brivo_lib::runtime", "lavoro sul thread principale fallito");
    }
}

gboolean run_queued(gpointer data) {
    run_guarded(*static_cast<std::function<void()>*>(data));
    return G_SOURCE_REMOVE;
}

void free_queued(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

struct Completion {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
};

}  // namespace

void queue_on_main(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(fn)), free_queued);
}

void mark_main_thread() {
    main_thread_id.store(std::this_thread::get_id());
}

bool on_main_thread() {
    return main_thread_id.load() == std::this_thread::get_id();
}

void on_main(std::function<void()> fn) {
    if (on_main_thread()) {
        run_guarded(fn);
        return;
    }
    queue_on_main(std::move(fn));
}

bool on_main_wait(std::function<void()> fn, Duration timeout) {
    if (on_main_thread()) {
        run_guarded(fn);
        return true;
    }
    auto completion = std::make_shared<Completion>();
    queue_on_main([completion, fn = std::move(fn)] {
        run_guarded(fn);
        {
            std::lock_guard lock(completion->mutex);
            completion->done = true;
        }
        completion->done_cv.notify_all();
    });
    std::unique_lock lock(completion->mutex);
    return completion->done_cv.wait_for(lock, timeout, [&] { return completion->done; });
}

}  // namespace brivo::common
