/*
 * Paces a waiting thread by counting ticks from a source that is made on the first start and kept
 * across stops. set_running switches it, tick advances the counter, and wait_frame blocks until
 * the counter moves or gives the source up.
 */
#include "desktop/display_link.h"

namespace brivo::desktop {

DisplayLink::DisplayLink(FrameSourceFactory factory) : factory_(std::move(factory)) {}

DisplayLink::~DisplayLink() {
    running_.store(false);
    drop_source();
}

void DisplayLink::set_running(bool running) {
    if (!running) {
        if (running_.exchange(false)) {
            if (FrameSource* source = source_.load()) source->stop();
        }
        return;
    }
    if (running_.load()) return;
    FrameSource* source = source_.load();
    if (!source) {
        // An empty factory is checked because calling an empty std::function throws.
        auto made = factory_ ? factory_([this] { tick(); }) : nullptr;
        if (!made) return;
        source = made.release();
        source_.store(source);
    }
    if (!source->start()) {
        // Dropping the source makes the next start ask the factory for a new one.
        drop_source();
        return;
    }
    running_.store(true);
}

bool DisplayLink::wait_frame() {
    if (!running_.load()) return false;
    {
        std::unique_lock lock(frame_mutex_);
        // Only ticks after this point count: entering at 41, the wait ends once the counter
        // differs from 41. Comparing in the loop also absorbs spurious wakeups.
        const std::uint64_t seen = frames_;
        const auto started = std::chrono::steady_clock::now();
        while (true) {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            if (elapsed > SILENCE_LIMIT) break;
            tick_signal_.wait_for(lock, SILENCE_LIMIT - elapsed);
            if (frames_ != seen) return true;
        }
    }
    // No tick for too long: the link is dead.
    running_.store(false);
    // The frame lock is already released here, so a source whose stop waits for a running tick
    // cannot deadlock with it.
    drop_source();
    return false;
}

void DisplayLink::tick() {
    {
        std::lock_guard lock(frame_mutex_);
        ++frames_;
    }
    tick_signal_.notify_all();
}

void DisplayLink::drop_source() {
    // The exchange hands the pointer to one caller only, so the source is deleted once.
    std::unique_ptr<FrameSource> source(source_.exchange(nullptr));
    if (source) source->stop();
}

}  // namespace brivo::desktop
