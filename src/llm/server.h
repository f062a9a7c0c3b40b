// The language-model server: one llama-server child, started on demand on a free
// port of 127.0.0.1 with a fresh key, supervised, and stopped when idle, when it
// misbehaves, when the model changes and when the program quits.
//
// LlmServer is the state the application keeps (filled once at set-up, never
// replaced). Its server slot holds the running server; whoever holds the slot's
// lock decides about the process, and starts happen while holding it. Every
// model request holds the request lock for its whole length (ModelRequest), so
// requests reach the server one at a time; lock order: request lock, then slot.
//
// "Asynchronous" operations here are blocking calls meant for pool threads.
#pragma once

#include "common/runtime.h"
#include "desktop/platform.h"
#include "llm/endpoint.h"
#include "llm/llm_error.h"
#include "llm/server_process.h"
#include "settings/config.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace brivo::llm {

struct LlmServerSetup {
    std::filesystem::path executable;   // the llama-server to start, chosen at set-up
    std::filesystem::path library_dir;  // its shared libraries; also its working folder
    std::filesystem::path log_file;     // "llama-server.log" in the logs folder
    std::filesystem::path pid_file;     // "llama-server.pid" in the data folder
    settings::LlmConfig settings;                 // the llm section at start (portable mode: gpu off, mmap false)
    std::filesystem::path model_path;
    std::uint32_t ctx_size = 0;         // tokens
};

// What a start is made of, as far as the model's fit goes: the model file and the
// context asked for it, and the server's executable. A file is known by its
// device, inode, size and last change, so one replaced at the same path differs.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;  // -1: the file could not be read
    std::int64_t changed_ns = 0;

    bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::filesystem::path& path);

struct StartInputs {
    std::filesystem::path model_path;
    std::uint32_t ctx_size = 0;
    FileStamp model;
    FileStamp executable;

    bool operator==(const StartInputs&) const = default;
};

// A start whose server could not hold a classification (ContextTooSmall): the
// model's limit, which no other start of the same inputs can lift.
struct RefusedStart {
    StartInputs inputs;
    LlmError error;
};

// One running server.
struct ServerHandle {
    std::string base_url;  // "http://127.0.0.1:{port}"
    std::string api_key;   // 32 lower-case hex digits, fresh per start; never logged
    std::shared_ptr<HttpClient> client;
    ServerProcess process;
    bool on_gpu = false;        // started with GPU layers and, by its own start log, holding some on a GPU
    std::uint32_t context = 0;  // tokens: the smaller of "-c" and what "/props" reports

    ServerEndpoint endpoint() const { return {base_url, api_key, client, context}; }
};

struct LlmServer {
    explicit LlmServer(LlmServerSetup setup);
    LlmServer(const LlmServer&) = delete;
    LlmServer& operator=(const LlmServer&) = delete;

    const std::filesystem::path executable;
    const std::filesystem::path library_dir;
    const std::filesystem::path log_file;
    const std::filesystem::path pid_file;
    const settings::LlmConfig settings;  // only gpu and mmap are read here; seed also by the warm-up

    // Raised once by stop_server and never lowered: no start can begin or complete.
    CancelFlag quitting;

    std::mutex slot_mutex;
    std::optional<ServerHandle> slot;  // guarded by slot_mutex

    std::atomic<std::uint64_t> requests_in_flight{0};
    // Timed so that a waiter that may be cancelled can give up (ModelRequest).
    std::timed_mutex request_lock;

    std::atomic<bool> gpu_failed_run{false};  // set when the GPU crashed or hung; never cleared
    std::atomic<bool> chat_bar_open{false};
    std::atomic<bool> chat_last_user{false};  // set by chat requests, cleared by classifications

    // How long a start waits for "/health" (90 s; tests shorten it).
    Duration readiness_timeout = std::chrono::seconds(90);

    // Guarded by their own mutexes: see touch_last_use and model_path_and_ctx.
    std::mutex last_use_mutex;
    Clock::time_point last_use;
    std::mutex model_mutex;
    std::filesystem::path model_path;
    std::uint32_t ctx_size;
    // Guarded by model_mutex: the last start refused for its context, answered to
    // every request while the inputs stay the same; forgotten at a model switch.
    std::optional<RefusedStart> refused;
};

// Counts one model request in requests_in_flight and holds the request lock while
// it lives (counted first, so the idle stop never sees a waiting request as idle).
// Two more forms: a try that never waits (the chat's warm-up, which must never
// delay a real request) and a wait that ends as soon as `cancel` is raised (the
// chat task). Either may leave the lock untaken: check `owns()`; the request stays
// counted until the object goes.
class ModelRequest {
public:
    explicit ModelRequest(LlmServer& server);
    ModelRequest(LlmServer& server, std::try_to_lock_t);
    ModelRequest(LlmServer& server, const CancelFlag& cancel);
    ~ModelRequest();
    ModelRequest(const ModelRequest&) = delete;
    ModelRequest& operator=(const ModelRequest&) = delete;

    bool owns() const { return owns_; }

private:
    LlmServer& server_;
    bool owns_ = false;
};

// A failed start, and whether it should count against the GPU.
struct StartFailure {
    LlmError error;
    bool gpu_crashed = false;
};

// The endpoint of the running server, starting one (GPU first, then the processor)
// when none runs or the last one ended by itself. A start whose context cannot hold
// a classification is not tried again on the processor, and is remembered: until
// the model, its context or the server's executable change, every call gets the
// same ContextTooSmall at once, with no start.
std::expected<ServerEndpoint, LlmError> ensure_server(LlmServer& server, const desktop::DesktopPlatform& platform);

std::expected<ServerHandle, StartFailure> start_server(LlmServer& server, const desktop::DesktopPlatform& platform,
                                                       bool gpu, bool truncate_log);

void touch_last_use(LlmServer& server);
// Whole seconds since the last use on the monotonic clock; 0 when the stored time is later.
std::uint64_t elapsed_since(LlmServer& server);
std::pair<std::filesystem::path, std::uint32_t> model_path_and_ctx(LlmServer& server);
// The model switch: later starts use this model file and context size, and a start
// refused for its context is forgotten.
void set_model_path_and_ctx(LlmServer& server, std::filesystem::path model_path, std::uint32_t ctx_size);

// After a failed request: true when the server was found dead (or hung, for a
// time-out) and removed, so that the caller may retry once.
bool handle_request_failure(LlmServer& server, const LlmError& error);
// Only for a time-out: stops the running server; true when there was one.
bool handle_request_stall(LlmServer& server, const LlmError& error);

// Quitting: no start may begin or complete from now on; the running server is stopped.
void stop_server(LlmServer& server);

// The tick loop's idle stop (every second tick): stops the server when it has been
// idle for `idle_shutdown_secs` (at most 150 s when the chat used it last), unless
// the slot is busy, a request is under way or the chat bar is open. True when stopped.
bool stop_if_idle(LlmServer& server, std::uint64_t idle_shutdown_secs);

}  // namespace brivo::llm
