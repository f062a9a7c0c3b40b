/*
 * Runs one request's engine call as a pool job and turns an escaped exception into a finished,
 * failed request: the job calls run_chat_task, which wraps the engine in run_guarded.
 */
#include "chat/chat_task.h"

#include "chat/conversation.h"
#include "chat/engine.h"
#include "common/log.h"
#include "core/router.h"

#include <exception>

namespace brivo::chat {

void run_guarded(const ChatApp& app, std::uint64_t id, ChatTask& task, const std::function<void()>& body) {
    std::string what;
    try {
        body();
        return;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "eccezione sconosciuta";
    }
    // A request left unfinished would keep "…" in the bubble and the bar open forever.
    log_error(kChatLog, "chat: {}", what);
    // Passing the task makes this call do nothing once the request was aborted.
    finish_chat_answer(app, id, "", ChatOutcome::failure(core::kInternalError.str()), AnswerExtras{}, &task);
}

void run_chat_task(const ChatApp& app, std::uint64_t id, const std::string& message, ChatTask& task) {
    run_guarded(app, id, task, [&] { chat_engine(app, id, message, task); });
}

std::shared_ptr<ChatTask> start_chat_task(const ChatApp& app, std::uint64_t id, std::string message) {
    auto task = std::make_shared<ChatTask>();
    // The job holds its own reference to the task, so dropping the caller's handle cannot destroy
    // it mid-run.
    spawn([app, id, message = std::move(message), task] { run_chat_task(app, id, message, *task); });
    return task;
}

}  // namespace brivo::chat
