// Starting the server: a free port, the log, the command, the spawn, the binding
// to the program's life, the wait for "/health" and the warm-up; and
// ensure_server, the way every request reaches a running server.
#include "common/files.h"
#include "common/log.h"
#include "llm/classify.h"
#include "llm/classify_request.h"
#include "llm/http_calls.h"
#include "llm/internal/gpu_offload.h"
#include "llm/internal/server_command.h"
#include "llm/server.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brivo::llm {
namespace {

constexpr const char* kLog = "brivo_lib::llm";
constexpr const char* kQuitting = "Brivo si sta chiudendo";
constexpr auto kHealthTimeout = std::chrono::seconds(2);
constexpr auto kHealthInterval = std::chrono::milliseconds(100);
// The warm-up checks only that an answer arrives and ignores its text, so the answer is kept
// short.
constexpr std::uint32_t kWarmupMaxTokens = 16;
constexpr std::string_view kWarmupFileName = "prova.txt";

// The warm-up document: this line ten times, 1,730 bytes. It makes the server
// load the long classification prompt once, so the first real one is cached.
constexpr std::string_view kWarmupLine =
    "Fattura n. 2026/0457 del 15/01/2026 emessa da Luce & Gas Adriatica per la fornitura di energia elettrica: "
    "consumo 312 kWh, totale da pagare 117,80 euro entro il 15/02/2026.\n";

// Closes its descriptor on each way out of start_server, early failures included. Copying is
// disabled because two owners would close the same number twice, perhaps after it had been given
// to another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A failure does not count against the GPU unless the caller says so. ensure_server reads the flag
// when it decides whether later starts should skip the GPU.
std::unexpected<StartFailure> fail(LlmError error, bool gpu_crashed = false) {
    return std::unexpected(StartFailure{std::move(error), gpu_crashed});
}

const char* mode_name(bool gpu) { return gpu ? "GPU" : "CPU"; }

std::string warmup_text() {
    std::string text;
    for (int i = 0; i < 10; ++i) text += kWarmupLine;
    return text;
}

// Waits for "/health" to answer 200 while the child runs. Fails when the child
// ends, the time runs out or the program quits.
std::expected<void, StartFailure> wait_until_ready(LlmServer& server, ServerHandle& handle, bool gpu) {
    // The deadline is looked at only after a request, so the wait can overrun by about one health
    // time-out: with 90 s and 2 s, a request sent at 89.9 s may end near 91.9 s.
    const auto deadline = Clock::now() + server.readiness_timeout;
    const HttpRequest health{.post = false,
                             .url = handle.base_url + "/health",
                             .headers = {},
                             .body = {},
                             .timeout = kHealthTimeout,
                             .cancel = &server.quitting};
    for (;;) {
        // Asking about the child first ends the wait soon after a crash, instead of polling a dead
        // port until the deadline.
        auto state = handle.process.try_wait();
        if (!state) return fail(LlmError::io(state.error()));
        // A child that ends while loading counts against the GPU when it was started for it. The
        // time-out further down passes no flag, since slowness does not prove a crash.
        if (*state) return fail(LlmError::start(fmt::format("processo terminato all'avvio ({})", (*state)->text())), gpu);
        auto answer = handle.client->send(health);
        // The quit flag also cancels the request, so it is checked before the answer is judged.
        if (server.quitting.cancelled()) return fail(LlmError::start(kQuitting));
        if (answer && answer->status == 200) {
            // The port was chosen before the child could listen on it, so another program might be
            // the one answering. The 200 counts only while our own child is still running.
            auto after = handle.process.try_wait();
            if (after && !after->has_value()) return {};
        }
        if (Clock::now() >= deadline)
            return fail(LlmError::start(fmt::format("nessuna risposta da /health entro {} s",
                                                    std::chrono::duration_cast<std::chrono::seconds>(
                                                        server.readiness_timeout)
                                                        .count())));
        if (!server.quitting.sleep_for(kHealthInterval)) return fail(LlmError::start(kQuitting));
    }
}

// The context requests may fill: what the server was asked for, lowered to what
// it reports. A server that cannot say is taken at its word ("-c").
std::uint32_t usable_context(LlmServer& server, const ServerHandle& handle, std::uint32_t asked) {
    auto reported = server_context(handle.endpoint(), &server.quitting);
    if (!reported) {
        // During a quit the failed read is expected and gets no warning; start_server checks the
        // flag right after this call.
        if (!server.quitting.cancelled())
            log_warn(kLog, "contesto di llama-server non letto ({}): conto su {} token", reported.error().text(),
                     asked);
        return asked;
    }
    // With 8192 tokens asked, a report of 16384 gives 8192 and a report of 4096 gives 4096.
    if (*reported >= asked) return asked;
    log_warn(kLog, "llama-server ha un contesto di {} token invece dei {} chiesti: adatto le richieste", *reported,
             asked);
    return *reported;
}

// The sample text is fitted like a document's, so a context that cannot hold the
// classification's fixed part ends the start with that error, unchanged: it is
// the model's limit, not a crash of the device it runs on.
std::expected<void, StartFailure> warm_up(LlmServer& server, const ServerHandle& handle) {
    // The order of the checks matters. A quit makes requests fail too, and must not pass for a GPU
    // crash; ContextTooSmall keeps its kind because ensure_server looks for it. What is left
    // counts against the GPU only if the handle still says that layers are there.
    const auto failed = [&](const LlmError& error) {
        if (server.quitting.cancelled()) return fail(LlmError::start(kQuitting));
        if (error.kind == LlmErrorKind::ContextTooSmall) return fail(error);
        return fail(LlmError::start(fmt::format("warm-up fallito: {}", error.text())), handle.on_gpu);
    };
    auto text = fit_classification_text(handle.endpoint(), kWarmupFileName, warmup_text(), &server.quitting);
    if (!text) return failed(text.error());
    const nlohmann::json messages = classify_messages(kWarmupFileName, *text);
    const std::string body = classify_request_body(messages, server.settings.seed, kWarmupMaxTokens, 0.0f);
    auto answer = post_chat_completion(handle.endpoint(), body, SERVER_WARMUP_TIMEOUT, &server.quitting);
    if (!answer) return failed(answer.error());
    if (server.quitting.cancelled()) return fail(LlmError::start(kQuitting));
    return {};
}

// The stamps are taken before the start. If a file is replaced while a start is failing, the
// remembered inputs hold the old stamp, so the next call does not match them and tries again.
StartInputs start_inputs(LlmServer& server) {
    auto [model_path, ctx_size] = model_path_and_ctx(server);
    StartInputs inputs{.model_path = std::move(model_path), .ctx_size = ctx_size, .model = {}, .executable = {}};
    inputs.model = file_stamp(inputs.model_path);
    inputs.executable = file_stamp(server.executable);
    return inputs;
}

// Path, context size and both file stamps must all match. After a refusal at 4096 tokens, the same
// model at 8192 finds no match and is started. The error is copied out while the lock is held.
std::optional<LlmError> refusal_of(LlmServer& server, const StartInputs& inputs) {
    std::lock_guard lock(server.model_mutex);
    if (server.refused && server.refused->inputs == inputs) return server.refused->error;
    return std::nullopt;
}

// Only the latest refusal is kept. If the model was switched during the start, the inputs stored
// here are still those of the old choice and do not match the new one.
void remember_refusal(LlmServer& server, StartInputs inputs, const LlmError& error) {
    std::lock_guard lock(server.model_mutex);
    server.refused = RefusedStart{std::move(inputs), error};
}

}  // namespace

// Makes one attempt on one device and leaves the slot alone; ensure_server calls it with the slot
// lock held and stores the result. The quit flag is checked again between the slow steps, so that
// a quit does not have to wait for a whole start.
std::expected<ServerHandle, StartFailure> start_server(LlmServer& server, const desktop::DesktopPlatform& platform,
                                                       bool gpu, bool truncate_log) {
    if (server.quitting.cancelled()) return fail(LlmError::start(kQuitting));
    auto port = free_loopback_port();
    if (!port) return fail(LlmError::io(port.error()));
    auto client = HttpClient::create({});
    if (!client) return fail(LlmError::start(fmt::format("client HTTP: {}", client.error())));

    auto log_fd = open_server_log(server.log_file, truncate_log);
    if (!log_fd) return fail(LlmError::io(log_fd.error()));
    const FileDescriptor log(*log_fd);
    const std::string header = fmt::format("--- Brivo: avvio su {}, porta {} ---\n", mode_name(gpu), *port);
    // A header that cannot be written does not stop the start, so the result is ignored.
    [[maybe_unused]] const auto written = ::write(log.get(), header.data(), header.size());
    // The processor's attempt appends to the log of the GPU's attempt. Remembering the end of the
    // file here limits the later search for GPU layers to what this child writes.
    const off_t own_log_start = ::lseek(log.get(), 0, SEEK_END);

    const std::string api_key = random_hex(16);
    auto [model_path, ctx_size] = model_path_and_ctx(server);
    desktop::ProcessCommand command = server_command({.executable = server.executable,
                                                      .model_path = model_path,
                                                      .ctx_size = ctx_size,
                                                      .port = *port,
                                                      .gpu = gpu,
                                                      .mmap = server.settings.mmap,
                                                      .api_key = api_key});
    // Standard output gets its own descriptor, numbered 3 or higher to stay clear of the standard
    // streams. A duplicate shares the file offset with the original, so output and errors follow
    // each other instead of overwriting. Close-on-exec keeps it out of other programs started
    // meanwhile.
    const int out_fd = ::fcntl(log.get(), F_DUPFD_CLOEXEC, 3);
    if (out_fd < 0) return fail(LlmError::io(IoError::from_errno(errno)));
    const FileDescriptor out(out_fd);
    // This may change the command, so it has to come before the spawn.
    platform.prepare_sidecar_command(command, server.library_dir);

    log_info(kLog, "avvio llama-server su 127.0.0.1:{} ({})", *port, mode_name(gpu));
    auto process = ServerProcess::spawn(command, out.get(), log.get(), platform, server.pid_file);
    if (!process) return fail(LlmError::start(fmt::format("{}: {}", server.executable.string(), process.error().text())));
    // Binding needs the pid, so it can only follow the spawn. A failure is just logged, because
    // the server can answer requests without the binding.
    if (auto bound = platform.bind_server_to_app(static_cast<std::uint32_t>(process->pid()), server.pid_file); !bound)
        log_warn(kLog, "impossibile legare llama-server all'app: {}", bound.error().text());

    ServerHandle handle{.base_url = fmt::format("http://127.0.0.1:{}", *port),
                        .api_key = api_key,
                        .client = std::move(*client),
                        .process = std::move(*process),
                        .on_gpu = gpu};
    // From here a failure drops the handle, which kills the child.
    if (server.quitting.cancelled()) return fail(LlmError::start(kQuitting));
    if (auto ready = wait_until_ready(server, handle, gpu); !ready) return std::unexpected(ready.error());
    // Ready means loaded: the server has said by now where its layers went.
    if (gpu && !start_log_reports_gpu_layers(read_start_log(server.log_file, own_log_start < 0 ? 0 : own_log_start))) {
        // Clearing the flag keeps a failed warm-up, or a later death or hang of this server, from
        // being blamed on the GPU.
        handle.on_gpu = false;
        log_info(kLog, "llama-server non ha messo strati sulla GPU: per me gira sulla CPU");
    }
    // The endpoint carries this value, so it must be set before the warm-up fits its text to the
    // context.
    handle.context = usable_context(server, handle, ctx_size);
    if (server.quitting.cancelled()) return fail(LlmError::start(kQuitting));
    if (auto warm = warm_up(server, handle); !warm) return std::unexpected(warm.error());
    return handle;
}

// The slot lock is held through the whole start, both attempts included. Other callers wait and
// then find the finished server, and the idle stop gives up at once because it only tries the
// lock. stop_server raises the quit flag before locking, which cuts a running start short.
std::expected<ServerEndpoint, LlmError> ensure_server(LlmServer& server, const desktop::DesktopPlatform& platform) {
    std::lock_guard lock(server.slot_mutex);
    if (server.slot) {
        auto state = server.slot->process.try_wait();
        if (state && !state->has_value()) return server.slot->endpoint();
        log_warn(kLog, "llama-server terminato da solo ({}): lo riavvio",
                 state ? (*state)->text() : state.error().text());
        // Dropping the old handle before the new start lets it remove its own pid file first.
        server.slot.reset();
    }

    auto [model_path, ctx_size] = model_path_and_ctx(server);
    std::error_code error;
    // The error code keeps the check from throwing; a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::is_regular_file(model_path, error)) return std::unexpected(LlmError::model_missing());
    if (!std::filesystem::is_regular_file(server.executable, error))
        return std::unexpected(LlmError::start(fmt::format("{} non trovato", server.executable.string())));

    // A model whose context was too small stays so until something it depends on changes.
    StartInputs inputs = start_inputs(server);
    if (auto refused = refusal_of(server, inputs)) {
        log_info(kLog, "llama-server non avviato di nuovo: {} (stesso modello, stesso contesto)", refused->text());
        return std::unexpected(*refused);
    }

    // Has to come before the spawn, while the pid file can still name an earlier server and not
    // the new child.
    platform.kill_orphan_server(server.pid_file);
    // A start counts as a use, so the idle time is not measured from before the previous server
    // ended.
    touch_last_use(server);

    const bool try_gpu = server.settings.gpu == settings::GpuMode::Auto && !server.gpu_failed_run;
    std::expected<ServerHandle, StartFailure> started = start_server(server, platform, try_gpu, true);
    // A context too small is the model's limit, which the processor shares; a start
    // ended by the quit is no failure of the GPU.
    if (!started && try_gpu && started.error().error.kind != LlmErrorKind::ContextTooSmall &&
        !server.quitting.cancelled()) {
        // Copied because the second attempt overwrites the result, while the crash flag is needed
        // after it.
        const StartFailure gpu_failure = started.error();
        log_warn(kLog, "llama-server su GPU fallito ({}): riprovo su CPU", gpu_failure.error.text());
        // The log is not truncated this time, so the GPU attempt's output stays readable.
        started = start_server(server, platform, false, false);
        if (started) {
            // The GPU is ruled out only when the processor succeeds where it crashed. If both
            // attempts fail, the cause may be something they share, and the next call tries the
            // GPU again.
            if (gpu_failure.gpu_crashed) {
                server.gpu_failed_run = true;
            } else {
                log_info(kLog, "GPU non marcata come guasta: era solo un timeout");
            }
        }
    }
    // Covers a refusal from either attempt, so one met on the processor after a GPU failure is
    // remembered too.
    if (!started && started.error().error.kind == LlmErrorKind::ContextTooSmall) {
        log_warn(kLog, "llama-server: {}: non lo avvio più finché non cambiano il modello, il contesto o llama-server",
                 started.error().error.text());
        remember_refusal(server, std::move(inputs), started.error().error);
    }
    if (!started) return std::unexpected(started.error().error);
    // The slot is filled only after the warm-up, so whoever gets the lock next finds a server that
    // has already answered.
    server.slot.emplace(std::move(*started));
    return server.slot->endpoint();
}

}  // namespace brivo::llm
