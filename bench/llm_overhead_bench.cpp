// The language-model client's own cost per request, with the stand-in server
// answering at once. Baseline: the same request written and read on a raw
// keep-alive socket. Measured: chat_completion (libcurl, JSON parsing) and
// structured_chat_request (request lock, server check, body writing as well).
// Goal: at most 5 ms of overhead per request.
#include "desktop/linux/linux_platform.h"
#include "llm/chat_requests.h"
#include "llm/http_calls.h"
#include "llm/server.h"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace brivo;
using BenchClock = std::chrono::steady_clock;

// Measures how much time the language-model client adds to a request by sending the same chat
// request three ways to one local server. main starts the server, builds the body once, then
// passes each way as a callable to ms_per_call, beginning with the raw socket whose time is
// subtracted from the others. The exit status is 0 only when the larger of the two differences
// stays within the goal, so a script can act on it.
constexpr int kRounds = 300;

// Returns the mean, not the median: 300 rounds taking 60 ms in total give 0.2 ms. Results of the
// 20 warm-up calls are ignored, but one failed timed call ends the program.
double ms_per_call(const std::function<bool()>& call) {
    for (int i = 0; i < 20; ++i) call();  // warm connections and caches
    const auto start = BenchClock::now();
    for (int i = 0; i < kRounds; ++i) {
        if (!call()) {
            fmt::print(stderr, "richiesta fallita\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count() / kRounds;
}

// One HTTP/1.1 exchange on a kept-alive socket, reading exactly Content-Length bytes.
class RawClient {
public:
    explicit RawClient(int port) : port_(port) {}
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The first call opens the connection and later ones reuse it, so with ms_per_call the
    // connection cost falls in the warm-up. A short send counts as a failure.
    bool post(const std::string& request) {
        if (fd_ < 0 && !connect()) return false;
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return false;
        std::string data;
        char buffer[65536];
        std::size_t head_end;
        // One recv may bring part of the headers or headers and body together, so data keeps
        // everything read so far.
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t at = data.find("Content-Length: ");
        if (at == std::string::npos) return false;
        // 16 is the length of the header name with its colon and space; stoul stops at the
        // carriage return after the digits.
        const std::size_t length = std::stoul(data.substr(at + 16));
        // The 4 counts the blank-line marker. With head_end at 120 and a length of 300, reading
        // goes on until data holds 424 bytes, so no part of this answer is left for the next call
        // to read.
        while (data.size() < head_end + 4 + length) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        // The status is checked after the body has been read, so an error answer is consumed as
        // well.
        return data.starts_with("HTTP/1.1 200");
    }

private:
    bool connect() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Turns off Nagle's algorithm, which could hold back small writes and inflate the
        // baseline.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    int port_;
    // -1 means not connected yet; both post and the destructor test for it.
    int fd_ = -1;
};

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("brivo-llm-bench-{}", ::getpid());
    std::filesystem::create_directories(folder / "models");
    std::ofstream(folder / "models/model.gguf") << "GGUF stand-in";
    ::unsetenv("BRIVO_FAKE_LLM_RECORD");
    ::unsetenv("BRIVO_FAKE_LLM_SCENARIO");

    settings::LlmConfig settings;
    settings.gpu = settings::GpuMode::Off;
    llm::LlmServer server(llm::LlmServerSetup{.executable = LLAMA_STAND_IN_PATH,
                                              .library_dir = folder,
                                              .log_file = folder / "llama-server.log",
                                              .pid_file = folder / "llama-server.pid",
                                              .settings = settings,
                                              .model_path = folder / "models/model.gguf",
                                              .ctx_size = 4096});
    desktop::LinuxPlatform platform;
    // The server is started before any timing, so its launch isn't charged to the first
    // measurement.
    auto endpoint = llm::ensure_server(server, platform);
    if (!endpoint) {
        fmt::print(stderr, "server non avviato: {}\n", endpoint.error().text());
        return 1;
    }

    const auto schema = nlohmann::json::parse(R"({"type":"object","properties":{"intento":{"type":"string",
        "enum":["cerca","chiacchiera"]}},"required":["intento"]})");
    const nlohmann::json body_json = llm::structured_request_body(
        {"system", "Classifica la richiesta."}, {"user", "trova la bolletta della luce di marzo"}, "intento", schema, 64,
        0.0f);
    const std::string body = llm::body_text(body_json);
    // Takes the digits after the last colon: a base URL ending in ":8080" gives 8080.
    const int port = std::stoi(endpoint->base_url.substr(endpoint->base_url.rfind(':') + 1));
    const std::string raw_request = fmt::format(
        "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n"
        "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
        port, endpoint->api_key, body.size(), body);

    RawClient raw(port);
    const double baseline = ms_per_call([&] { return raw.post(raw_request); });
    const double client = ms_per_call([&] {
        return llm::chat_completion(*endpoint, body, std::chrono::seconds(60)).has_value();
    });
    const double full = ms_per_call([&] {
        return llm::structured_chat_request(server, platform, body_json).has_value();
    });

    fmt::print("richieste per misura: {}\n", kRounds);
    fmt::print("socket grezzo (riferimento):     {:8.3f} ms/richiesta\n", baseline);
    fmt::print("chat_completion:                 {:8.3f} ms/richiesta  (x{:.2f}, costo proprio {:+.3f} ms)\n", client,
               client / baseline, client - baseline);
    fmt::print("structured_chat_request:         {:8.3f} ms/richiesta  (x{:.2f}, costo proprio {:+.3f} ms)\n", full,
               full / baseline, full - baseline);
    // With a baseline of 0.2 ms, a client time of 0.9 and a full time of 1.4, this is 1.2 ms.
    const double worst = std::max(client, full) - baseline;
    fmt::print("obiettivo <= 5 ms di costo proprio: {}\n", worst <= 5.0 ? "rispettato" : "NON rispettato");

    // The server is stopped before its folder goes, since its log and pid file paths are in there.
    llm::stop_server(server);
    std::filesystem::remove_all(folder);
    return worst <= 5.0 ? 0 : 1;
}
