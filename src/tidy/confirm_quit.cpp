#include "tidy/confirm_quit.h"

#include "common/log.h"
#include "core/command_texts.h"

#include <condition_variable>
#include <mutex>

namespace brivo::tidy {

namespace {

struct QuitMeeting {
    std::mutex mutex;
    std::condition_variable idle;
    int at_work = 0;
    bool quitting = false;
    std::atomic<bool> stop{false};
};

QuitMeeting& meeting() {
    static QuitMeeting shared;
    return shared;
}

}  // namespace

std::optional<ConfirmDiskWork> ConfirmDiskWork::begin() {
    QuitMeeting& m = meeting();
    std::lock_guard lock(m.mutex);
    if (m.quitting) return std::nullopt;
    ++m.at_work;
    return ConfirmDiskWork();
}

ConfirmDiskWork::ConfirmDiskWork(ConfirmDiskWork&& other) noexcept : held_(other.held_) { other.held_ = false; }

ConfirmDiskWork::~ConfirmDiskWork() {
    if (!held_) return;
    QuitMeeting& m = meeting();
    {
        std::lock_guard lock(m.mutex);
        --m.at_work;
    }
    m.idle.notify_all();
}

const std::atomic<bool>& ConfirmDiskWork::stop() const { return meeting().stop; }

bool quitting_during_confirm() {
    QuitMeeting& m = meeting();
    std::lock_guard lock(m.mutex);
    return m.quitting;
}

bool settle_confirms_for_quit(std::chrono::milliseconds limit) {
    QuitMeeting& m = meeting();
    std::unique_lock lock(m.mutex);
    m.quitting = true;
    m.stop.store(true);
    if (m.at_work == 0) return true;
    log_info(core::kCommandsLog, "chiusura: fermo il riordino in corso");
    if (m.idle.wait_for(lock, limit, [&m] { return m.at_work == 0; })) return true;
    log_warn(core::kCommandsLog, "chiusura: il riordino in corso non si è fermato in {} ms", limit.count());
    return false;
}

void reset_confirm_quit_for_tests() {
    QuitMeeting& m = meeting();
    std::lock_guard lock(m.mutex);
    m.quitting = false;
    m.stop.store(false);
}

}  // namespace brivo::tidy
