// A quit that meets a confirmation or an undo at work on the disk. The quit path
// raises the stop and waits, within a bound, until each has left the disk as
// before it or as after it: the copy or put-back in progress stopped and its
// temporary file removed (or finished, when little of it was left), what was done
// by then recorded, folders that stayed empty removed. Once the program quits, no
// confirmation or undo starts on the disk.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace brivo::tidy {

// Held by a confirmation from before its copy until its record is written, by an
// undo from before its file work until the archive knows what it did, and by the
// start's recovery of stopped work while it runs.
class DiskWork {
public:
    enum class Kind { Confirm, Undo, Recovery };
    // Nothing when the program is quitting: the work must not start.
    static std::optional<DiskWork> begin(Kind kind);
    DiskWork(DiskWork&& other) noexcept;
    DiskWork& operator=(DiskWork&&) = delete;
    DiskWork(const DiskWork&) = delete;
    ~DiskWork();

    // Raised by the quit; copies look at it between pieces.
    const std::atomic<bool>& stop() const;
    bool stop_asked() const { return stop().load(); }

private:
    explicit DiskWork(Kind kind) : kind_(kind) {}
    Kind kind_;
    bool held_ = true;
};

// True once the quit path asked the work on the disk to stop.
bool quitting_during_disk_work();

// The quit path: asks every confirmation, undo and recovery at work to stop and
// waits until none is, at most `limit`. False when one was still at work at the limit.
bool settle_disk_work_for_quit(std::chrono::milliseconds limit);

// Tests only: forgets an earlier quit.
void reset_disk_work_quit_for_tests();

}  // namespace brivo::tidy
