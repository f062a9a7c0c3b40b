/*
 * Carries a page call to the installed handler and its answer back through a core that all copies
 * of the Answer share. An atomic flag in the core lets a single delivery through, and its
 * destructor rejects a call still open, on whichever thread drops the last copy.
 */
#include "shell/invocation.h"

#include <fmt/core.h>

#include <atomic>
#include <mutex>

namespace brivo::shell {

struct Answer::Core {
    std::string command;
    Deliver deliver;
    std::atomic<bool> done = false;

    void finish(bool ok, std::string text) {
        if (done.exchange(true)) return;
        deliver(ok, std::move(text));
    }
    ~Core() {
        if (!done.load()) finish(false, fmt::format("Command {} gave no answer", command));
    }
};

Answer::Answer(std::string command, Deliver deliver)
    : core_(std::make_shared<Core>()) {
    core_->command = std::move(command);
    core_->deliver = std::move(deliver);
}

void Answer::resolve(const nlohmann::ordered_json& value) const {
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
    // would throw here instead.
    if (core_) core_->finish(true, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void Answer::reject(std::string text) const {
    if (core_) core_->finish(false, std::move(text));
}

// A default-made Answer has no core and counts as answered.
bool Answer::answered() const { return !core_ || core_->done.load(); }

namespace {
std::mutex g_handler_mutex;
CommandHandler g_handler;
}  // namespace

void set_command_handler(CommandHandler handler) {
    std::lock_guard lock(g_handler_mutex);
    g_handler = std::move(handler);
}

void dispatch_command(Invocation invocation) {
    CommandHandler handler;
    {
        // The handler is copied under the lock but called outside it, so it may run long or
        // install another handler without a deadlock.
        std::lock_guard lock(g_handler_mutex);
        handler = g_handler;
    }
    if (handler && handler(invocation)) return;
    invocation.answer.reject(not_found_text(invocation.command));
}

std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

}  // namespace brivo::shell
