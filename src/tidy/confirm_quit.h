// A quit that meets a confirmation at work on the disk. The quit path raises the
// stop and waits, within a bound, until the confirmation has left the disk as
// before it or as after it: the copy in progress stopped and its temporary file
// removed (or finished, when little of it was left), the files already placed
// recorded, folders that stayed empty removed. Once the program quits, no
// confirmation starts on the disk.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace brivo::tidy {

// Held by a confirmation from before its copy until its record is written.
class ConfirmDiskWork {
public:
    // Nothing when the program is quitting: the confirmation must not start.
    static std::optional<ConfirmDiskWork> begin();
    ConfirmDiskWork(ConfirmDiskWork&& other) noexcept;
    ConfirmDiskWork& operator=(ConfirmDiskWork&&) = delete;
    ConfirmDiskWork(const ConfirmDiskWork&) = delete;
    ~ConfirmDiskWork();

    // Raised by the quit; the copy looks at it between pieces.
    const std::atomic<bool>& stop() const;
    bool stop_asked() const { return stop().load(); }

private:
    ConfirmDiskWork() = default;
    bool held_ = true;
};

// True once the quit path asked confirmations to stop.
bool quitting_during_confirm();

// The quit path: asks every confirmation at work to stop and waits until none is,
// at most `limit`. False when one was still at work at the limit.
bool settle_confirms_for_quit(std::chrono::milliseconds limit);

// Tests only: forgets an earlier quit.
void reset_confirm_quit_for_tests();

}  // namespace brivo::tidy
