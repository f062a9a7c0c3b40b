// The watcher's loop: one listing per interval, a file handed over once two
// listings in a row saw it unchanged and it is old enough to be finished.
#include "common/log.h"
#include "watcher/watcher.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace brivo::watcher {

namespace {

// Old enough: more than 4 s old, or dated more than 60 s ahead (a clock that
// disagrees that much is not going to catch up; waiting would never end). In
// between the file may still be being written.
bool old_enough(std::int64_t now, std::int64_t mtime) {
    std::int64_t age;
    if (__builtin_sub_overflow(now, mtime, &age))
        age = (mtime < 0) ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return static_cast<std::uint64_t>(age) + 60u > 64u;
}

std::int64_t wall_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

void watch_listing(WatcherConfig& config, WatchMemory& memory, std::int64_t now) {
    auto listing = scan_watched_folder(config.folder, config.extensions);
    if (!listing) {
        const int kind = listing.error().code;
        if (memory.last_error_kind != kind) {
            memory.last_error_kind = kind;
            if (config.on_error) config.on_error(std::move(listing.error()));
        }
        return;
    }
    std::unordered_map<std::string, WatchMemory::Seen> next;
    next.reserve(listing->size());
    std::vector<const WatchedFile*> candidates;
    for (const WatchedFile& file : *listing) {
        WatchMemory::Seen seen{.size = file.size, .mtime = file.mtime, .count = 1, .reported = false};
        const auto before = memory.files.find(file.name);
        if (before != memory.files.end() && before->second.size == file.size && before->second.mtime == file.mtime) {
            seen.count = before->second.count == 255 ? 255 : static_cast<std::uint8_t>(before->second.count + 1);
            seen.reported = before->second.reported;
            if (!seen.reported && file.size > 0 && seen.count >= 2 && old_enough(now, file.mtime)) {
                candidates.push_back(&file);
                seen.reported = true;
            }
        }
        next.insert_or_assign(file.name, seen);
    }
    memory.files = std::move(next);

    std::ranges::sort(candidates, [](const WatchedFile* a, const WatchedFile* b) { return a->name < b->name; });
    std::vector<std::filesystem::path> ready;
    for (const WatchedFile* file : candidates) {
        std::filesystem::path path = config.folder / file->name;
        const WatchDecision decision =
            config.decide ? config.decide(path, file->size, file->mtime) : WatchDecision::New;
        if (decision == WatchDecision::New) {
            ready.push_back(std::move(path));
        } else if (decision == WatchDecision::Retry) {
            memory.files[file->name].reported = false;
        }
    }
    memory.last_error_kind.reset();
    if (!ready.empty() && !config.stop->load() && config.on_ready) config.on_ready(std::move(ready));
    // Told after the hand-over, so that files queued by it and those still on their
    // way are never taken apart in between.
    if (config.on_listed && !config.stop->load()) {
        std::size_t settling = 0;
        for (const auto& [name, seen] : memory.files) settling += !seen.reported && seen.size > 0;
        config.on_listed(settling);
    }
}

void watch_loop(WatcherConfig config, WakeUp& wake) {
    WatchMemory memory;
    while (!config.stop->load()) {
        watch_listing(config, memory, wall_seconds());
        const auto deadline = std::chrono::steady_clock::now() + config.interval;
        std::unique_lock lock(wake.mutex);
        wake.cv.wait_until(lock, deadline, [&] { return config.stop->load(); });
    }
}

}  // namespace brivo::watcher
