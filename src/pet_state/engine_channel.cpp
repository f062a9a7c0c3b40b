/*
 * Carries messages to the engine through a deque guarded by one mutex, with a condition variable
 * to wake the reader. Both ends hold the queue by shared pointer and each leaves a flag in it when
 * it goes, which is how a send learns that nobody reads and a clock-based wait learns that nobody
 * will write. start_engine fills the process-wide cell before it creates the thread, and
 * send_engine works on a copy taken from that cell. The name tables translate pointer events to
 * and from text.
 */
#include "pet_state/engine_channel.h"

#include "common/log.h"
#include "pet_state/clock.h"

#include <fmt/core.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace brivo::pet {

namespace detail {
// The mutex guards all the other fields. The two flags only ever go from false to true, so a
// closed end stays closed.
struct EngineQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<EngineMsg> messages;
    bool receiver_gone = false;
    bool senders_gone = false;
};
}  // namespace detail

namespace {

constexpr const char* kLog = "brivo_lib::pet_state";

// Indexed by the enumerator's value, as is the table below: both must keep the order and the
// length of PetInputKind, and parse_input_kind turns a position back into a kind.
constexpr std::array<std::string_view, 10> kInputNames{"pointer_down", "drag_start",  "drag_end",    "click",
                                                       "double_click", "petting_start", "petting_end", "tease",
                                                       "anim_done",    "context_menu"};
constexpr std::array<std::string_view, 10> kInputDebugNames{"PointerDown", "DragStart",  "DragEnd",    "Click",
                                                            "DoubleClick", "PettingStart", "PettingEnd", "Tease",
                                                            "AnimDone",    "ContextMenu"};

// The set-once cell holding the sending end.
struct SenderCell {
    std::mutex mutex;
    std::optional<EngineSender> sender;
};

SenderCell& sender_cell() {
    static SenderCell cell;
    return cell;
}

// Offers the sender; false when the cell was filled already.
bool offer_sender(EngineSender sender) {
    auto& cell = sender_cell();
    std::lock_guard lock(cell.mutex);
    if (cell.sender) return false;
    cell.sender.emplace(std::move(sender));
    return true;
}

std::optional<EngineSender> installed_sender() {
    auto& cell = sender_cell();
    std::lock_guard lock(cell.mutex);
    // Returns a copy, so the cell's lock is released before the queue's is taken, and the copy
    // keeps the channel open until its send is over.
    return cell.sender;
}

}  // namespace

std::string_view input_kind_name(PetInputKind kind) { return kInputNames[static_cast<std::size_t>(kind)]; }
std::string_view input_kind_debug_name(PetInputKind kind) {
    return kInputDebugNames[static_cast<std::size_t>(kind)];
}

std::expected<PetInputKind, std::string> parse_input_kind(std::string_view name) {
    for (std::size_t i = 0; i < kInputNames.size(); ++i) {
        if (kInputNames[i] == name) return static_cast<PetInputKind>(i);
    }
    std::string expected;
    // Builds the list as `pointer_down`, `drag_start` and so on; the separator is left out only
    // before the first name.
    for (const auto known : kInputNames) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", known);
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

// Shared by the copies of one sender; its end closes the channel.
struct EngineSender::Life {
    explicit Life(std::shared_ptr<detail::EngineQueue> q) : queue(std::move(q)) {}
    Life(const Life&) = delete;
    Life& operator=(const Life&) = delete;
    std::shared_ptr<detail::EngineQueue> queue;
    ~Life() {
        {
            // The flag changes under the mutex so that a receiver between testing its condition
            // and falling asleep cannot miss the notification.
            std::lock_guard lock(queue->mutex);
            queue->senders_gone = true;
        }
        queue->ready.notify_all();
    }
};

EngineSender::EngineSender(std::shared_ptr<detail::EngineQueue> queue)
    : queue_(queue), life_(std::make_shared<Life>(std::move(queue))) {}

bool EngineSender::send(EngineMsg msg) const {
    {
        std::lock_guard lock(queue_->mutex);
        // Tested under the same lock as the push, so no message can land in the queue after
        // close() has emptied it.
        if (queue_->receiver_gone) return false;
        queue_->messages.push_back(std::move(msg));
    }
    queue_->ready.notify_one();
    return true;
}

EngineReceiver::EngineReceiver(std::shared_ptr<detail::EngineQueue> queue) : queue_(std::move(queue)) {}

EngineReceiver& EngineReceiver::operator=(EngineReceiver&& other) noexcept {
    // Without this test, assigning a receiver to itself would close its own channel.
    if (this != &other) {
        close();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

EngineReceiver::~EngineReceiver() { close(); }

void EngineReceiver::close() {
    // A moved-from receiver has no queue, so its destructor leaves the channel open. Handing the
    // receiver over to the thread relies on this.
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_gone = true;
    queue_->messages.clear();
}

std::optional<EngineMsg> EngineReceiver::try_recv() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->messages.empty()) return std::nullopt;
    EngineMsg msg = std::move(queue_->messages.front());
    queue_->messages.pop_front();
    return msg;
}

std::expected<EngineMsg, RecvError> EngineReceiver::recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(queue_->mutex);
    // The condition looks at messages alone: a message already waiting is returned even past the
    // deadline, and the end of the senders shows up here as a Timeout.
    if (!queue_->ready.wait_until(lock, deadline, [&] { return !queue_->messages.empty(); })) {
        return std::unexpected(RecvError::Timeout);
    }
    EngineMsg msg = std::move(queue_->messages.front());
    queue_->messages.pop_front();
    return msg;
}

std::expected<EngineMsg, RecvError> EngineReceiver::recv_until(Clock& clock,
                                                               std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(queue_->mutex);
    const bool woken = clock.wait_until(lock, queue_->ready, deadline,
                                        [&] { return !queue_->messages.empty() || queue_->senders_gone; });
    if (!woken) return std::unexpected(RecvError::Timeout);
    // Closed is reported only once the queue is empty: two messages left when the last sender goes
    // are both delivered, and the third call gets Closed.
    if (queue_->messages.empty()) return std::unexpected(RecvError::Closed);
    EngineMsg msg = std::move(queue_->messages.front());
    queue_->messages.pop_front();
    return msg;
}

bool EngineReceiver::closed() const {
    std::lock_guard lock(queue_->mutex);
    // May be true while messages are still waiting to be read.
    return queue_->senders_gone;
}

std::pair<EngineSender, EngineReceiver> engine_channel() {
    auto queue = std::make_shared<detail::EngineQueue>();
    return {EngineSender(queue), EngineReceiver(queue)};
}

void send_engine(EngineMsg msg) {
    const auto sender = installed_sender();
    if (!sender) return;  // the engine has not started yet
    if (!sender->send(std::move(msg))) log_warn(kLog, "motore della ketta fermo: messaggio perso");
}

EngineStart start_engine(std::function<void(EngineReceiver)> engine_main) {
    auto [sender, receiver] = engine_channel();
    // The sender goes into the cell before the thread exists, so messages sent in between wait in
    // the queue. On a second start the fresh channel is simply discarded and the running engine
    // keeps its own.
    if (!offer_sender(std::move(sender))) {
        log_error(kLog, "motore della ketta già avviato");
        return EngineStart::AlreadyStarted;
    }
    try {
        // The closure owns the receiver and is mutable so that it can move it out into main. If
        // the thread cannot be created, the closure dies with the receiver inside, which marks the
        // receiving end as gone while the cell stays filled.
        std::thread engine([main = std::move(engine_main), receiver = std::move(receiver)]() mutable {
            set_current_thread_name("brivo-pet");
            main(std::move(receiver));
        });
        engine.detach();
    } catch (const std::system_error& e) {
        log_error(kLog, "motore della ketta non avviato: {}", e.what());
        return EngineStart::ThreadFailed;
    }
    return EngineStart::Started;
}

void reset_engine_channel_for_tests() {
    auto& cell = sender_cell();
    std::lock_guard lock(cell.mutex);
    // Drops the cell's copy of the sender; if it was the last one, the receiver of that channel
    // sees it closed.
    cell.sender.reset();
}

}  // namespace brivo::pet
