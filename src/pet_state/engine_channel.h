// The engine channel: how the rest of the program tells the pet engine that
// something changed. Any thread puts an `EngineMsg` on it with `send_engine` and
// goes on at once; the engine thread "brivo-pet" alone receives.
//
// The channel is unbounded, many senders, one receiver, first in first out. Its
// sending end lives in a process-wide cell that is set once, when the engine
// starts: messages sent before are dropped without a trace; once the engine thread
// has ended (its receiving end gone) every send is dropped with a warning.
#pragma once

#include "common/runtime.h"

#include <cstdint>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brivo::pet {

// The pointer events of the pet page, by the names the page sends.
enum class PetInputKind : std::uint8_t {
    PointerDown, DragStart, DragEnd, Click, DoubleClick, PettingStart, PettingEnd, Tease, AnimDone, ContextMenu,
};
std::string_view input_kind_name(PetInputKind kind);        // "pointer_down"
std::string_view input_kind_debug_name(PetInputKind kind);  // "PointerDown"
// Exact names only; otherwise the JSON reader's unknown-variant error.
std::expected<PetInputKind, std::string> parse_input_kind(std::string_view name);

struct EngineMsg {
    enum class Kind : std::uint8_t { Refresh, DndChanged, ComeOut, SettingsChanged, Input };
    Kind kind = Kind::Refresh;
    PetInputKind input = PetInputKind::PointerDown;  // Input only
    std::string data;                                // Input only: the page's text, may be empty

    static EngineMsg refresh() { return {Kind::Refresh, {}, {}}; }
    static EngineMsg dnd_changed() { return {Kind::DndChanged, {}, {}}; }
    static EngineMsg come_out() { return {Kind::ComeOut, {}, {}}; }
    static EngineMsg settings_changed() { return {Kind::SettingsChanged, {}, {}}; }
    static EngineMsg input_of(PetInputKind kind, std::string data) { return {Kind::Input, kind, std::move(data)}; }
    bool operator==(const EngineMsg&) const = default;
};

namespace detail {
struct EngineQueue;
}

class Clock;

// Copies share one sending end; the last copy to go closes the channel.
class EngineSender {
public:
    explicit EngineSender(std::shared_ptr<detail::EngineQueue> queue);
    // Appends the message; false (message dropped) when the receiver is gone.
    bool send(EngineMsg msg) const;

private:
    struct Life;
    std::shared_ptr<detail::EngineQueue> queue_;
    std::shared_ptr<Life> life_;
};

// Owned by the engine thread; dropping it closes the channel for the senders.
class EngineReceiver {
public:
    explicit EngineReceiver(std::shared_ptr<detail::EngineQueue> queue);
    EngineReceiver(EngineReceiver&&) noexcept = default;
    EngineReceiver& operator=(EngineReceiver&&) noexcept;
    ~EngineReceiver();

    // The oldest message, none when the channel is empty.
    std::optional<EngineMsg> try_recv();
    // Waits for a message until `deadline` (Timeout); never Closed while the
    // process-wide sender lives.
    std::expected<EngineMsg, RecvError> recv_until(std::chrono::steady_clock::time_point deadline);
    // The same wait on the pet's clock (a virtual clock returns at the instant of
    // the send); Closed once every sender is gone and nothing is left.
    std::expected<EngineMsg, RecvError> recv_until(Clock& clock, std::chrono::steady_clock::time_point deadline);
    // True once every sender is gone.
    bool closed() const;

private:
    void close();
    std::shared_ptr<detail::EngineQueue> queue_;
};

std::pair<EngineSender, EngineReceiver> engine_channel();

// Callable from any thread; never waits for the engine.
void send_engine(EngineMsg msg);

// Starting the engine (the after-setup task does it once): makes the channel,
// offers its sender to the process-wide cell and starts the thread "brivo-pet"
// running `engine_main` with the receiver, detached. A second start logs
// "motore della ketta già avviato" and starts nothing; a thread that cannot be
// created logs "motore della ketta non avviato: {}" (the channel is closed then).
enum class EngineStart { Started, AlreadyStarted, ThreadFailed };
EngineStart start_engine(std::function<void(EngineReceiver)> engine_main);

// Tests only: empties the process-wide cell.
void reset_engine_channel_for_tests();

}  // namespace brivo::pet
