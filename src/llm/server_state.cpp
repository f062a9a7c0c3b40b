// The server state's small operations: last use, model choice, the request
// guard, the failure handlers, the idle stop and the stop at quit.
#include "common/log.h"
#include "llm/server.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace brivo::llm {
namespace {

constexpr const char* kLog = "brivo_lib::llm";
constexpr std::uint64_t kChatIdleLimitSecs = 150;
// The first check comes without a pause, so ten checks wait 9 × 100 ms, about 0.9 s in all.
constexpr int kDeathChecks = 10;
constexpr auto kDeathCheckInterval = std::chrono::milliseconds(100);

// The handle's process has ended, or asking about it failed.
bool process_ended(ServerHandle& handle) {
    auto state = handle.process.try_wait();
    return !state || state->has_value();
}

}  // namespace

LlmServer::LlmServer(LlmServerSetup setup)
    : executable(std::move(setup.executable)),
      library_dir(std::move(setup.library_dir)),
      log_file(std::move(setup.log_file)),
      pid_file(std::move(setup.pid_file)),
      settings(setup.settings),
      last_use(Clock::now()),
      model_path(std::move(setup.model_path)),
      ctx_size(setup.ctx_size) {}

ModelRequest::ModelRequest(LlmServer& server) : server_(server) {
    server_.requests_in_flight.fetch_add(1);
    server_.request_lock.lock();
    owns_ = true;
}

ModelRequest::ModelRequest(LlmServer& server, std::try_to_lock_t) : server_(server) {
    server_.requests_in_flight.fetch_add(1);
    // May fail, and the count still goes up, because the destructor lowers it whether or not the
    // lock was taken.
    owns_ = server_.request_lock.try_lock();
}

ModelRequest::ModelRequest(LlmServer& server, const CancelFlag& cancel) : server_(server) {
    server_.requests_in_flight.fetch_add(1);
    // The lock has no waiter queue to leave, so the wait is taken in short slices.
    while (!cancel.cancelled()) {
        // A raised flag is noticed after about 10 ms at most. If it is raised before the first
        // try, the lock is left untaken.
        if (server_.request_lock.try_lock_for(std::chrono::milliseconds(10))) {
            owns_ = true;
            break;
        }
    }
}

ModelRequest::~ModelRequest() {
    // The lock goes before the count, so the idle stop sees the request as under way until it has
    // let go of everything.
    if (owns_) server_.request_lock.unlock();
    server_.requests_in_flight.fetch_sub(1);
}

void touch_last_use(LlmServer& server) {
    std::lock_guard lock(server.last_use_mutex);
    server.last_use = Clock::now();
}

std::uint64_t elapsed_since(LlmServer& server) {
    std::lock_guard lock(server.last_use_mutex);
    const auto now = Clock::now();
    // A negative difference cast to an unsigned type would become a huge idle time and stop the
    // server.
    if (server.last_use > now) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - server.last_use).count());
}

std::pair<std::filesystem::path, std::uint32_t> model_path_and_ctx(LlmServer& server) {
    std::lock_guard lock(server.model_mutex);
    // Reading both under one lock keeps a switch from pairing one model's path with another's
    // context size.
    return {server.model_path, server.ctx_size};
}

void set_model_path_and_ctx(LlmServer& server, std::filesystem::path model_path, std::uint32_t ctx_size) {
    std::lock_guard lock(server.model_mutex);
    server.model_path = std::move(model_path);
    server.ctx_size = ctx_size;
    server.refused.reset();
}

// stat follows links, so the stamp is that of the target. A failure returns the default stamp, and
// two unreadable files therefore compare equal. A change time of 2 s and 5 ns becomes 2000000005.
FileStamp file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {.device = static_cast<std::uint64_t>(info.st_dev),
            .inode = static_cast<std::uint64_t>(info.st_ino),
            .size = static_cast<std::int64_t>(info.st_size),
            .changed_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool handle_request_failure(LlmServer& server, const LlmError& error) {
    if (error.kind == LlmErrorKind::Timeout) return handle_request_stall(server, error);
    if (error.kind != LlmErrorKind::Http) return false;
    std::lock_guard lock(server.slot_mutex);
    if (!server.slot) return false;
    bool ended = false;
    // A dying child can break the connection shortly before waitpid reports its end, so one check
    // could miss it.
    for (int check = 0; check < kDeathChecks && !ended; ++check) {
        if (check > 0) std::this_thread::sleep_for(kDeathCheckInterval);
        ended = process_ended(*server.slot);
    }
    if (!ended) return false;
    if (server.slot->on_gpu) {
        log_warn(kLog, "llama-server su GPU è morto durante una richiesta: d'ora in poi uso la CPU");
        server.gpu_failed_run = true;
    }
    server.slot.reset();
    return true;
}

// A hung process still looks alive, so nothing is checked here. The handle is swapped out under
// the lock but destroyed after its release, so the wait for the kill does not block the slot.
bool handle_request_stall(LlmServer& server, const LlmError& error) {
    if (error.kind != LlmErrorKind::Timeout) return false;
    std::optional<ServerHandle> handle;
    {
        std::lock_guard lock(server.slot_mutex);
        handle.swap(server.slot);
    }
    if (!handle) return false;
    log_warn(kLog, "llama-server non risponde ({}): lo spengo, il prossimo avvio è da capo", error.text());
    if (handle->on_gpu) {
        log_warn(kLog, "llama-server su GPU bloccato: d'ora in poi uso la CPU");
        server.gpu_failed_run = true;
    }
    return true;  // the handle goes here, killing the process
}

void stop_server(LlmServer& server) {
    // Raised before locking: a start in progress holds the slot lock, and this flag makes it give
    // up early.
    server.quitting.cancel();
    std::lock_guard lock(server.slot_mutex);
    server.slot.reset();
}

bool stop_if_idle(LlmServer& server, std::uint64_t idle_shutdown_secs) {
    std::uint64_t limit = idle_shutdown_secs;
    // After chat use a limit of 600 becomes 150, while one of 60 stays 60.
    if (server.chat_last_user) limit = std::min(limit, kChatIdleLimitSecs);
    // A start can hold this lock for a long time, and the tick loop must not wait for it.
    std::unique_lock lock(server.slot_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (server.requests_in_flight.load() != 0 || server.chat_bar_open || !server.slot) return false;
    const std::uint64_t idle = elapsed_since(server);
    // A limit of 0 is met at once, since the idle time cannot be below it.
    if (idle < limit) return false;
    std::optional<ServerHandle> handle;
    handle.swap(server.slot);
    log_info(kLog, "llama-server inattivo da {} s: lo spengo", idle);
    // Destroyed while the slot is still locked, so a new start waits until this child has been
    // killed or handed to the reaping thread.
    handle.reset();
    return true;
}

}  // namespace brivo::llm
