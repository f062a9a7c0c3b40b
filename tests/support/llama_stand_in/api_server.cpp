/*
 * Runs an HTTP server whose behaviour, including delays, refusals, broken streams and sudden
 * exits, is steered by a scenario that the handlers fetch for each request. serve_api sets the
 * process-wide GPU flag, registers the handlers, binds, publishes the port and then blocks in the
 * accept loop. Apart from the health check, a request first passes admitted, which records it and
 * may refuse it. handle_chat then works through the scenario's failures in a fixed order before it
 * builds the content and sends it as one body or as server-sent events. Counters shared by the
 * handler threads are atomic and last as long as the process.
 */
#include "api_server.h"

#include "answers.h"
#include "recorder.h"
#include "scenario.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace stand_in {
namespace {

using Clock = std::chrono::steady_clock;
// Set during static initialisation, so load_delay_ms counts from process start and not from the
// moment the port opens.
const Clock::time_point started = Clock::now();
// Atomic because httplib runs handlers on several threads; it numbers the answer ids, starting at
// 1.
std::atomic<std::int64_t> answer_counter{0};
// A plain bool is enough because serve_api writes it before the server starts any handler thread,
// and afterwards it is only read.
bool started_on_gpu = false;

constexpr const char* kJson = "application/json; charset=utf-8";

// Content may hold invalid UTF-8, for instance a user text cut at 60 bytes. The replace handler
// writes a substitute character where the default one would throw.
void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
}

// The permanent cases come first: never_ready, and on a GPU start gpu_never_ready or
// die_on_gpu_start, so a server about to die never reports itself ready. Otherwise a delay of 500
// means loading for the first 500 ms of the process.
bool loading(const Scenario& scenario) {
    if (scenario.flag("never_ready")) return true;
    if (started_on_gpu && (scenario.flag("gpu_never_ready") || scenario.flag("die_on_gpu_start"))) return true;
    return Clock::now() - started < std::chrono::milliseconds(scenario.number("load_delay_ms"));
}

// Never returns, so the request stays unanswered and its worker thread stays occupied until the
// process ends.
void hang_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// getenv gives a null pointer for an unset variable, and a std::string must not be built from
// null.
std::string expected_key() {
    const char* key = std::getenv("LLAMA_API_KEY");
    return key ? key : "";
}

// Records the request, then refuses it without the key (401) or while loading (503).
bool admitted(const httplib::Request& req, httplib::Response& res, const Scenario& scenario) {
    // Recording comes before both checks, so refused requests show up in the record too.
    record_request(req.method, req.path, {req.headers.begin(), req.headers.end()}, req.body);
    const std::string key = expected_key();
    // The key is checked before the loading state, so a wrong key gets 401 even while the model is
    // loading.
    if (!key.empty() && req.get_header_value("Authorization") != "Bearer " + key) {
        send_json(res, 401, error_json(401, "Invalid API Key", "authentication_error"));
        return false;
    }
    if (loading(scenario)) {
        send_json(res, 503, error_json(503, "Loading model", "unavailable_error"));
        return false;
    }
    return true;
}

// The context a request may fill: "-c", capped at the model's training context.
std::int64_t context_size(const ApiOptions& options, const Scenario& scenario) {
    // Zero, the default, means no cap. With "-c" 8192 and a training context of 4096 the result is
    // 4096.
    const std::int64_t trained = scenario.number("n_ctx_train", 0);
    return trained > 0 ? std::min(options.ctx_size, trained) : options.ctx_size;
}

// The shape of a real server's answer, trimmed to the members that matter here.
void handle_props(const httplib::Request& req, httplib::Response& res, const ApiOptions& options) {
    const Scenario scenario = Scenario::current();
    if (!admitted(req, res, scenario)) return;
    // Applies to admitted requests only; a missing key or a loading model still answers 401 or 503
    // first.
    if (scenario.has("props_status")) {
        const auto status = static_cast<int>(scenario.number("props_status"));
        send_json(res, status, error_json(status, "stand-in: /props refused", "server_error"));
        return;
    }
    // n_ctx comes from the same function that handle_chat uses to refuse long prompts, so the
    // advertised limit and the enforced one agree.
    nlohmann::ordered_json settings = {{"id", 0},
                                       {"id_task", -1},
                                       {"n_ctx", context_size(options, scenario)},
                                       {"speculative", false},
                                       {"is_processing", false},
                                       {"params", {{"n_predict", -1}, {"seed", 4294967295u}, {"temperature", 0.8}}}};
    send_json(res, 200,
              {{"default_generation_settings", settings},
               {"total_slots", 1},
               {"model_path", options.model_path},
               {"modalities", {{"vision", false}, {"audio", false}}},
               {"endpoint_slots", false},
               {"endpoint_props", false},
               {"endpoint_metrics", false},
               {"chat_template", "{{ messages }}"},
               {"bos_token", "<s>"},
               {"eos_token", "</s>"},
               {"build_info", "b0000-stand-in"}});
}

void handle_tokenize(const httplib::Request& req, httplib::Response& res) {
    const Scenario scenario = Scenario::current();
    if (!admitted(req, res, scenario)) return;
    // With exceptions off, a broken body parses to a discarded value, which is not an object;
    // content then stays empty and the reply is 200 with an empty token list.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::string content;
    if (body.is_object() && body.contains("content") && body["content"].is_string()) content = body["content"];
    send_json(res, 200, {{"tokens", token_ids(content)}});
}

// Writes the stream in the scenario's pieces; false (recorded as "closed") once the
// client went away.
bool write_stream(httplib::DataSink& sink, const std::string& text, const Scenario& scenario) {
    // Clamped before the cast, because a negative value would turn into a huge unsigned size. Zero
    // means one single write.
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(scenario.number("chunk_bytes"), 0));
    const auto delay = std::chrono::milliseconds(scenario.number("chunk_delay_ms"));
    if (size == 0) {
        if (sink.write(text.data(), text.size())) return true;
        record_closed(0);
        return false;
    }
    std::size_t pieces = 0;
    // Cuts by bytes with no regard to content, so a piece may end inside an event or a character:
    // 10 bytes at chunk_bytes 4 go out as 4, 4 and 2.
    for (std::size_t at = 0; at < text.size(); at += size) {
        if (!sink.is_writable() || !sink.write(text.data() + at, std::min(size, text.size() - at))) {
            // The count covers the pieces of this call alone; under "pace_file" the function is
            // called several times for one answer and starts from zero each time.
            record_closed(pieces);
            return false;
        }
        ++pieces;
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
    }
    return true;
}

// "pace_file": piece i (from 1) waits until the file holds a number of at least i, so
// that a test sees each piece arrive on its own however busy the machine is. A
// minute without the file's say-so lets the piece go anyway.
void wait_for_pace(const Scenario& scenario, std::size_t piece) {
    const std::string path = scenario.text("pace_file");
    if (path.empty() || piece == 0) return;
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < give_up) {
        std::int64_t allowed = -1;
        // The file is reopened every round so that a newly written number is seen. A missing file
        // or one without a number leaves allowed below 1, which never releases a piece.
        if (std::ifstream file(path); file) file >> allowed;
        if (allowed >= static_cast<std::int64_t>(piece)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// "die_before_first_piece": true always; a path only while that file is missing.
bool dies_before_first_piece(const Scenario& scenario) {
    const nlohmann::json value = scenario.value("die_before_first_piece");
    if (value.is_boolean()) return value.get<bool>();
    if (!value.is_string()) return false;
    const std::filesystem::path marker = value.get<std::string>();
    std::error_code error;
    // The error_code overload returns false instead of throwing, so a path that can't be checked
    // counts as missing.
    if (std::filesystem::exists(marker, error)) return false;
    // The temporary stream is closed at the end of this statement, so the marker is on file before
    // the caller's _exit, which runs no destructors. A restarted process finds it and survives, so
    // the death happens once per marker.
    std::ofstream(marker) << "died\n";
    return true;
}

// The literal answer the scenario gives for the request's schema name, if any.
std::optional<std::string> scripted_schema_answer(const nlohmann::json& request, const Scenario& scenario) {
    const nlohmann::json answers = scenario.value("schema_answers");
    const auto format = request.find("response_format");
    if (!answers.is_object() || format == request.end() || !format->is_object()) return std::nullopt;
    const std::string name = format->value("json_schema", nlohmann::json::object()).value("name", "");
    const auto found = answers.find(name);
    if (found == answers.end()) return std::nullopt;
    // A string is passed on exactly as written, so it need not be valid JSON; any other value is
    // serialised.
    return found->is_string() ? found->get<std::string>() : found->dump();
}

// Frames one server-sent event, which the blank line ends. The JSON is dumped on a single line
// with newlines in strings escaped, so content can't break the frame.
std::string event(const nlohmann::ordered_json& value) {
    return "data: " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

// The order of the steps decides which behaviour wins: hang, body validation, death, delay, the
// marker for a 500, the scenario's status, the context limit, and only then an answer.
void handle_chat(const httplib::Request& req, httplib::Response& res, const ApiOptions& options) {
    const Scenario scenario = Scenario::current();
    if (!admitted(req, res, scenario)) return;
    if (scenario.flag("hang")) hang_forever();
    const auto request = nlohmann::json::parse(req.body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        send_json(res, 400, {{"error", {{"code", 400}, {"message", "invalid JSON body"}, {"type", "invalid_request_error"}}}});
        return;
    }
    if (!request.contains("messages") || !request["messages"].is_array()) {
        send_json(res, 400, {{"error", {{"code", 400}, {"message", "'messages' is required"}, {"type", "invalid_request_error"}}}});
        return;
    }
    const bool streamed = request.value("stream", false);
    // _exit ends the process at once, so the client sees the connection drop without a reply.
    // Streamed requests die later, after their first piece.
    if (scenario.flag("die_mid_request") && !streamed) ::_exit(3);
    // Markers are searched in the serialised messages, so one inside any message counts, whatever
    // its role.
    const std::string marked = request["messages"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A delay marker in the messages overrides this number. The 17 is the length of the marker up
    // to and including "=", and must change with it; atoll stops at the first non-digit, so
    // "=250]]" gives 250.
    std::int64_t delay_ms = scenario.number("answer_delay_ms");
    if (const auto at = marked.find("[[brivo-delay-ms="); at != std::string::npos)
        delay_ms = std::atoll(marked.c_str() + at + 17);
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    if (marked.find("[[brivo-http-500]]") != std::string::npos) {
        send_json(res, 500, {{"error", {{"code", 500}, {"message", "stand-in failure"}, {"type", "server_error"}}}});
        return;
    }
    // "http_status_streams": only the first so many streamed requests get the status.
    static std::atomic<std::int64_t> refused_streams{0};
    // Once "http_status_streams" is present, requests that aren't streamed never get the status.
    // The short circuit means only streamed requests advance the counter: with a value of 2, the
    // counts 0 and 1 pass and the third stream is answered normally.
    const bool status_applies = !scenario.has("http_status_streams") ||
                                (streamed && refused_streams++ < scenario.number("http_status_streams"));
    if (scenario.has("http_status") && status_applies) {
        res.status = static_cast<int>(scenario.number("http_status"));
        res.set_content(scenario.text("http_body"), kJson);
        return;
    }

    AnswerMeta meta;
    meta.model = std::filesystem::path(options.model_path).filename().string();
    meta.id = "chatcmpl-stand-in-" + std::to_string(++answer_counter);
    meta.created = static_cast<std::int64_t>(std::time(nullptr));
    meta.prompt_tokens = prompt_tokens(request["messages"]);
    // Only the prompt is measured, without max_tokens, and a prompt that fills the context exactly
    // is still accepted.
    if (const std::int64_t n_ctx = context_size(options, scenario); meta.prompt_tokens > n_ctx) {
        const std::string message = "request (" + std::to_string(meta.prompt_tokens) +
                                    " tokens) exceeds the available context size (" + std::to_string(n_ctx) +
                                    " tokens), try increasing it";
        send_json(res, 400, {{"error", {{"code", 400}, {"message", message}, {"type", "exceed_context_size_error"},
                                        {"n_prompt_tokens", meta.prompt_tokens}, {"n_ctx", n_ctx}}}});
        return;
    }
    // "answer_times": only the first so many schema answers take the "answer" mode.
    static std::atomic<std::int64_t> schema_answers{0};
    std::string mode = scenario.text("answer", "normal");
    // While "answer_times" is set, the counter moves for every request that gets this far,
    // whatever its format. With a value of 1 the first one keeps the mode and the second falls
    // back to normal.
    if (scenario.has("answer_times") && schema_answers++ >= scenario.number("answer_times")) mode = "normal";
    // Set last, so the marker wins over both the scenario's mode and an exhausted "answer_times".
    if (marked.find("[[brivo-malformed]]") != std::string::npos) mode = "malformed";
    std::string content = answer_content(request, mode, scenario.text("content"));
    // A scripted answer replaces the generated one whatever the mode, but is still subject to the
    // max_tokens cut below.
    if (auto scripted = scripted_schema_answer(request, scenario)) content = *scripted;
    // A missing or non-integer max_tokens becomes -1, which cut_to_max_tokens treats as no limit.
    const std::int64_t max_tokens = request.contains("max_tokens") && request["max_tokens"].is_number_integer()
                                        ? request["max_tokens"].get<std::int64_t>()
                                        : -1;
    const bool cut = cut_to_max_tokens(content, max_tokens);
    // Counted after the cut, so that the usage matches the text that is sent.
    meta.completion_tokens = token_count(content);
    const std::string finish = cut ? "length" : "stop";

    if (!streamed) {
        send_json(res, 200, completion_json(content, finish, meta));
        return;
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    // Everything is captured by value because httplib calls the provider after this handler has
    // returned, when references to its locals would dangle. One call produces the whole stream:
    // done() ends it properly, while returning false abandons the connection.
    res.set_chunked_content_provider("text/event-stream", [=](std::size_t, httplib::DataSink& sink) {
        if (dies_before_first_piece(scenario)) ::_exit(3);
        // Events pile up in text and are normally written together at the end; only pacing, an
        // error or a death sends them earlier. The first event carries the role and no content.
        std::string text = event(chunk_json({{"role", "assistant"}, {"content", nullptr}}, nullptr, meta, false));
        const auto pieces = split_pieces(content, static_cast<std::size_t>(scenario.number("piece_chars", 4)));
        const std::int64_t error_after = scenario.number("stream_error_after", -1);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The error takes the place of piece i: with a value of 2, pieces 0 and 1 go out, then
            // the error, with no finish chunk and no "[DONE]". A value at or past the number of
            // pieces has no effect.
            if (error_after >= 0 && static_cast<std::int64_t>(i) == error_after) {
                text += event({{"error", {{"code", 500}, {"message", "stand-in: errore a metà risposta"},
                                          {"type", "server_error"}}}});
                write_stream(sink, text, scenario);
                sink.done();
                return true;
            }
            // Everything before piece i is sent first, then text is cleared so that it isn't sent
            // twice, and only then does the wait begin. The first piece never waits.
            if (scenario.has("pace_file") && i > 0) {
                if (!write_stream(sink, text, scenario)) return false;
                text.clear();
                wait_for_pace(scenario, i);
            }
            text += event(chunk_json({{"content", pieces[i]}}, nullptr, meta, false));
            // The role and the first piece are written out before the exit, so the client is left
            // with a started answer. Empty content has no pieces and so never gets here.
            if (i == 0 && scenario.flag("die_mid_request")) {
                write_stream(sink, text, scenario);
                ::_exit(3);
            }
        }
        text += event(chunk_json(nlohmann::ordered_json::object(), finish, meta, true));
        if (!scenario.flag("stream_no_done")) text += "data: [DONE]\n\n";
        if (!write_stream(sink, text, scenario)) return false;
        sink.done();
        return true;
    });
}

// The lines of a real server's start that tell where the model's layers went;
// a processor start prints none here.
void print_load_report(const ApiOptions& options, const Scenario& scenario) {
    if (!options.gpu) return;
    if (scenario.flag("no_usable_gpu")) {
        std::fprintf(stderr, "warning: no usable GPU found, --gpu-layers option will be ignored\n"
                             "warning: one possible reason is that llama.cpp was compiled without GPU support\n"
                             "warning: consult docs/build.md for compilation instructions\n");
    }
    constexpr std::int64_t kLayers = 29;
    // All layers count as offloaded unless the scenario says otherwise; out-of-range numbers are
    // clamped, so 40 becomes 29 and -5 becomes 0.
    const std::int64_t offloaded = std::clamp<std::int64_t>(scenario.number("offloaded_layers", kLayers), 0, kLayers);
    std::fprintf(stderr, "load_tensors: offloaded %lld/%lld layers to GPU\n", static_cast<long long>(offloaded),
                 static_cast<long long>(kLayers));
    std::fflush(stderr);
}

}  // namespace

int serve_api(const ApiOptions& options) {
    // Must precede listening, because loading() reads the flag from the handler threads.
    started_on_gpu = options.gpu;
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(30);
    server.set_keep_alive_max_count(100000);  // the client keeps one connection for many requests
    server.set_read_timeout(600, 0);
    server.set_write_timeout(600, 0);

    // Bypasses admitted on purpose of its own shape: the request is recorded and the loading state
    // is honoured, but no key is asked for.
    server.Get("/health", [](const httplib::Request& req, httplib::Response& res) {
        record_request(req.method, req.path, {req.headers.begin(), req.headers.end()}, req.body);
        if (loading(Scenario::current())) {
            send_json(res, 503, error_json(503, "Loading model", "unavailable_error"));
        } else {
            send_json(res, 200, {{"status", "ok"}});
        }
    });
    server.Post("/tokenize", handle_tokenize);
    // Capturing options by reference holds because serve_api stays in listen_after_bind, with the
    // caller's object alive, for as long as handlers run.
    server.Get("/props",
               [&options](const httplib::Request& req, httplib::Response& res) { handle_props(req, res, options); });
    server.Post("/v1/chat/completions",
                [&options](const httplib::Request& req, httplib::Response& res) { handle_chat(req, res, options); });

    int port = options.port;
    if (port == 0) {
        // Returns the port the system chose, or a negative number on failure, which the check
        // after this block turns into exit code 1.
        port = server.bind_to_any_port(options.host);
    } else if (!server.bind_to_port(options.host, port)) {
        std::fprintf(stderr, "error: couldn't bind HTTP server socket, hostname: %s, port: %d\n", options.host.c_str(),
                     port);
        return 1;
    }
    if (port <= 0) return 1;
    // Written only after the bind, because with port 0 the number isn't known earlier. The
    // temporary stream closes here, so the file is complete before the server starts to accept.
    if (!options.port_file.empty()) std::ofstream(options.port_file) << port;
    std::fprintf(stderr, "main: server is listening on http://%s:%d - starting the main loop\n", options.host.c_str(),
                 port);

    // A GPU whose driver fails while the model loads takes the process down.
    const Scenario scenario = Scenario::current();
    print_load_report(options, scenario);
    if (options.gpu && scenario.flag("die_on_gpu_start")) {
        // Needs its own thread because listen_after_bind blocks this one; until it fires, clients
        // get 503 from loading(). The delay is copied into the detached thread and is at least 50
        // ms, so a value of 0 still leaves a short time in which the server can be reached.
        std::thread([delay = scenario.number("load_delay_ms")] {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max<std::int64_t>(delay, 50)));
            std::fprintf(stderr, "ggml_backend: GPU device lost while loading the model (stand-in)\n");
            std::fflush(stderr);
            ::_exit(1);
        }).detach();
    }
    // Blocks until the server stops; a failed accept loop gives exit code 1.
    return server.listen_after_bind() ? 0 : 1;
}

}  // namespace stand_in
