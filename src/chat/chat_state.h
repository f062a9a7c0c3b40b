// The chat's two process-wide records, each behind its own mutex and never one
// inside the other, both held only for a few reads or assignments (never across
// an event, a window operation, a sleep, a task start or a model request):
//
//  - ChatSession: the conversation (at most six exchanges, oldest first), the
//    request ids, the last activity and the running request's task. It lives
//    as long as the program.
//  - ChatBarState: what belongs to the open bar (the attachment, the last
//    writing answer, the paths behind "file" cards, what the chat may still take
//    back, the stop token of a running file search). Created empty on first use
//    and replaced by an empty one whenever the bar closes.
//
// A ChatTask is one request's handle: its cancel flag ends every wait of the
// task at once, and the task sends nothing once it is raised. Raising it and
// sending an event exclude each other (the emit mutex), so once abort() returns
// no event of that task can follow.
#pragma once

#include "chat/chat_results.h"
#include "common/runtime.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace brivo::chat {

class ChatTask {
public:
    // Raises the cancel flag; waits for an event being sent by the task.
    void abort();
    bool aborted() const { return cancel_.cancelled(); }
    const CancelFlag& cancel_flag() const { return cancel_; }
    // Runs `send` unless the task was aborted; false when it did not run.
    bool unless_aborted(const std::function<void()>& send);

private:
    CancelFlag cancel_;
    std::mutex emit_mutex_;
};

struct ChatExchange {
    std::string user_text;
    std::string answer;
    bool transient = false;  // leaves with the bar or the attachment
    bool operator==(const ChatExchange&) const = default;
};

inline constexpr std::size_t kHistoryLength = 6;

struct ChatSession {
    std::mutex mutex;
    std::deque<ChatExchange> history;  // oldest first, at most kHistoryLength
    std::optional<std::chrono::steady_clock::time_point> last_activity;  // the pet clock
    std::uint64_t next_id = 0;        // the last id handed out; ids are 1, 2, 3 …
    std::uint64_t last_finished = 0;  // the last id that finished while current
    std::uint64_t running_id = 0;     // the id whose task is held
    std::shared_ptr<ChatTask> running_task;
    std::uint64_t generation = 0;  // chat windows created
};

ChatSession& chat_session();

// Removes every transient exchange, keeping the others in their order.
void drop_transient_exchanges();
// Shortens the history to its first n exchanges; the caller holds the session lock.
void truncate_history(ChatSession& session, std::size_t n);

// The document or picture attached to the bar, as its text was read.
struct AttachedFile {
    std::string name;          // last path component (invalid UTF-8 replaced); may be empty
    std::string text;          // at most 60000 characters
    std::uint32_t pages = 1;   // at least 1
    bool truncated = false;    // cut at 60000 characters, or a PDF read to its 30th page
    bool from_image = false;   // read by text recognition
    bool operator==(const AttachedFile&) const = default;
};

// The stop flag of one file search, shared by the search and whoever stops it.
using StopToken = std::shared_ptr<std::atomic<bool>>;

struct ChatBarState {
    std::optional<AttachedFile> attachment;
    std::optional<std::string> last_written;
    std::map<std::uint64_t, std::filesystem::path> found_files;
    std::uint64_t next_file_id = 0;
    std::set<std::pair<ChatHitKind, std::int64_t>> undoable;
    std::optional<StopToken> search_stop;
};

// Runs `use` on the bar's state under its lock (creating the state when absent).
template <typename F>
auto with_chat_bar(F&& use);

// Replaces the bar's state by an empty one.
void reset_chat_bar();

// Takes the running file search's token out of the bar's state and, outside the
// lock, raises it; true when there was one.
bool stop_file_search();
inline bool cancel_file_search() { return stop_file_search(); }

// Tests only: an empty session (counters 0) and no bar state.
void reset_chat_state_for_tests();

// ---- template bodies -----------------------------------------------------
namespace detail {
std::mutex& chat_bar_mutex();
std::unique_ptr<ChatBarState>& chat_bar_slot();
}  // namespace detail

template <typename F>
auto with_chat_bar(F&& use) {
    std::lock_guard lock(detail::chat_bar_mutex());
    auto& slot = detail::chat_bar_slot();
    if (!slot) slot = std::make_unique<ChatBarState>();
    return use(*slot);
}

}  // namespace brivo::chat
