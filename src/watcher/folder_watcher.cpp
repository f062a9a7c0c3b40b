// The handle of a running watcher: start, and a stop that wakes and joins.
#include "common/log.h"
#include "common/runtime.h"
#include "watcher/watcher.h"

#include <system_error>

namespace brivo::watcher {

struct FolderWatcher::Shared {
    std::shared_ptr<std::atomic<bool>> stop;
    WakeUp wake;
    std::atomic<bool> abnormal{false};  // the body ended by an unexpected failure
};

FolderWatcher::FolderWatcher(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

FolderWatcher& FolderWatcher::operator=(FolderWatcher&& other) noexcept {
    if (this != &other) {
        stop_folder_watcher(*this);
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

FolderWatcher::~FolderWatcher() {
    stop_folder_watcher(*this);
}

std::expected<FolderWatcher, IoError> start_folder_watcher(WatcherConfig config) {
    auto shared = std::make_shared<FolderWatcher::Shared>();
    shared->stop = config.stop;
    try {
        std::thread thread([shared, config = std::move(config)]() mutable {
            set_current_thread_name("brivo-watch");
            try {
                watch_loop(std::move(config), shared->wake);
            } catch (...) {
                shared->abnormal = true;
            }
        });
        return FolderWatcher(std::move(shared), std::move(thread));
    } catch (const std::system_error& e) {
        return std::unexpected(IoError{.code = e.code().value(), .detail = e.what()});
    }
}

void stop_folder_watcher(FolderWatcher& watcher) {
    if (!watcher.shared_) return;
    {
        // Under the wake-up's lock, so a thread between its check and its wait
        // cannot miss the notification.
        std::lock_guard lock(watcher.shared_->wake.mutex);
        watcher.shared_->stop->store(true);
    }
    watcher.shared_->wake.cv.notify_all();
    if (watcher.thread_.joinable()) watcher.thread_.join();
    if (watcher.shared_->abnormal) log_error(kWatcherLog, "cartella sorvegliata: il thread si è interrotto male");
    watcher.shared_.reset();
}

}  // namespace brivo::watcher
