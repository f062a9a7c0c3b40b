#include "tidy/disk_work_quit.h"

#include "common/log.h"
#include "core/command_texts.h"

#include <condition_variable>
#include <mutex>

namespace brivo::tidy {

namespace {

struct QuitMeeting {
    std::mutex mutex;
    std::condition_variable idle;
    int confirms = 0;
    int undos = 0;
    int recoveries = 0;
    bool quitting = false;
    std::atomic<bool> stop{false};
};

QuitMeeting& meeting() {
    static QuitMeeting shared;
    return shared;
}

int& count_of(QuitMeeting& m, DiskWork::Kind kind) {
    switch (kind) {
        case DiskWork::Kind::Confirm: return m.confirms;
        case DiskWork::Kind::Undo: return m.undos;
        case DiskWork::Kind::Recovery: return m.recoveries;
    }
    return m.confirms;
}

bool none_at_work(const QuitMeeting& m) { return m.confirms == 0 && m.undos == 0 && m.recoveries == 0; }

}  // namespace

std::optional<DiskWork> DiskWork::begin(Kind kind) {
    QuitMeeting& m = meeting();
    std::lock_guard lock(m.mutex);
    if (m.quitting) return std::nullopt;
    ++count_of(m, kind);
    return DiskWork(kind);
}

DiskWork::DiskWork(DiskWork&& other) noexcept : kind_(other.kind_), held_(other.held_) { other.held_ = false; }

DiskWork::~DiskWork() {
    if (!held_) return;
    QuitMeeting& m = meeting();
    {
        std::lock_guard lock(m.mutex);
        --count_of(m, kind_);
    }
    m.idle.notify_all();
}

const std::atomic<bool>& DiskWork::stop() const { return meeting().stop; }

bool quitting_during_disk_work() {
    QuitMeeting& m = meeting();
    std::lock_guard lock(m.mutex);
    return m.quitting;
}

bool settle_disk_work_for_quit(std::chrono::milliseconds limit) {
    QuitMeeting& m = meeting();
    std::unique_lock lock(m.mutex);
    m.quitting = true;
    m.stop.store(true);
    if (none_at_work(m)) return true;
    if (m.confirms > 0) log_info(core::kCommandsLog, "chiusura: fermo il riordino in corso");
    if (m.undos > 0) log_info(core::kCommandsLog, "chiusura: fermo l'annullamento in corso");
    if (m.recoveries > 0) log_info(core::kCommandsLog, "chiusura: fermo la ripresa del lavoro interrotto");
    if (m.idle.wait_for(lock, limit, [&m] { return none_at_work(m); })) return true;
    log_warn(core::kCommandsLog, "chiusura: il lavoro sui file in corso non si è fermato in {} ms", limit.count());
    return false;
}

void reset_disk_work_quit_for_tests() {
    QuitMeeting& m = meeting();
    std::lock_guard lock(m.mutex);
    m.quitting = false;
    m.stop.store(false);
}

}  // namespace brivo::tidy
