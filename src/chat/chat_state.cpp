/*
 * Holds the chat's process-wide state: one session with its own mutex, and one bar in a slot
 * behind a separate mutex. Both are created on first use by function-local statics. ChatTask ties
 * cancelling to sending, so that an aborted task stays silent.
 */
#include "chat/chat_state.h"

#include <algorithm>

namespace brivo::chat {

// Shares its mutex with unless_aborted: abort waits for a send in progress, and after it returns
// no new one starts.
void ChatTask::abort() {
    std::lock_guard lock(emit_mutex_);
    cancel_.cancel();
}

bool ChatTask::unless_aborted(const std::function<void()>& send) {
    std::lock_guard lock(emit_mutex_);
    if (cancel_.cancelled()) return false;
    send();
    return true;
}

ChatSession& chat_session() {
    static ChatSession session;
    return session;
}

void drop_transient_exchanges() {
    ChatSession& session = chat_session();
    std::lock_guard lock(session.mutex);
    std::erase_if(session.history, [](const ChatExchange& exchange) { return exchange.transient; });
}

// Keeps the first n exchanges and drops those after them. It takes no lock itself.
void truncate_history(ChatSession& session, std::size_t n) {
    if (session.history.size() > n) session.history.resize(n);
}

namespace detail {

std::mutex& chat_bar_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<ChatBarState>& chat_bar_slot() {
    static std::unique_ptr<ChatBarState> slot;
    return slot;
}

}  // namespace detail

void reset_chat_bar() {
    // Declared outside the locked block so that the old state is destroyed after the mutex is
    // released.
    std::unique_ptr<ChatBarState> old;
    {
        std::lock_guard lock(detail::chat_bar_mutex());
        old = std::exchange(detail::chat_bar_slot(), std::make_unique<ChatBarState>());
    }
}

bool stop_file_search() {
    // The token is taken out of the bar, so a second call finds none and returns false.
    std::optional<StopToken> token =
        with_chat_bar([](ChatBarState& bar) { return std::exchange(bar.search_stop, std::nullopt); });
    if (!token || !*token) return false;
    (*token)->store(true);
    return true;
}

void reset_chat_state_for_tests() {
    ChatSession& session = chat_session();
    {
        std::lock_guard lock(session.mutex);
        session.history.clear();
        session.last_activity.reset();
        session.next_id = session.last_finished = session.running_id = session.generation = 0;
        session.running_task.reset();
    }
    // The session's lock is already released, so the two are not held together. The slot is left
    // null here, whereas reset_chat_bar fills it with a fresh state.
    std::lock_guard lock(detail::chat_bar_mutex());
    detail::chat_bar_slot().reset();
}

}  // namespace brivo::chat
