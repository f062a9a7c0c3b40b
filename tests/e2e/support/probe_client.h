// The client of the test probe (test builds of brivo, BRIVO_TEST_PROBE=<socket>).
// One JSON object per line each way; every request gets an "id" and the answer
// echoes it:
//
//   {"id": 1, "op": "eval", "window": "kessa", "script": "return document.title"}
//   {"id": 1, "ok": true, "value": "Brivo"}        {"id": 1, "ok": false, "error": "..."}
//
// "eval" runs `script` as the body of an async function in the window's page and
// answers its awaited return value; "invoke" {"window", "cmd", "args"} makes a page
// call as that window (permission check, then facility or router), answering the
// command's result or its rejection text. The other operations (windows, show,
// hide, focus, close, move, resize, load, create, open, emit, granted, drag_source, drag_state, calls)
// are listed at the top of src/shell/probe.cpp.
//
// Header-only, so that any e2e test can use it without another library.
#pragma once

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace brivo::e2e {

struct ProbeAnswer {
    bool ok = false;
    nlohmann::json value;  // the result when ok
    std::string error;     // the rejection or failure text otherwise
};

class ProbeClient {
public:
    using Duration = std::chrono::steady_clock::duration;

    // Connects to the program's probe, retrying while the program starts.
    // Throws std::runtime_error when nothing answers within `timeout`.
    explicit ProbeClient(const std::filesystem::path& socket_path, Duration timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
            if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return;
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("test probe not reachable at " + socket_path.string());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~ProbeClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    // Sends one request and waits for its answer (a failed answer when none comes).
    ProbeAnswer request(nlohmann::json request, Duration timeout = std::chrono::seconds(60)) {
        const auto id = ++next_id_;
        request["id"] = id;
        const std::string line = request.dump() + "\n";
        if (!write_all(line)) return ProbeAnswer{false, nullptr, "probe: write failed"};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            std::string reply;
            if (!read_line(reply, deadline)) return ProbeAnswer{false, nullptr, "probe: no answer"};
            auto answer = nlohmann::json::parse(reply, nullptr, false);
            if (!answer.is_object() || answer.value("id", -1) != id) continue;  // a late answer to an old request
            if (answer.value("ok", false)) return ProbeAnswer{true, answer.value("value", nlohmann::json()), {}};
            return ProbeAnswer{false, nullptr, answer.value("error", std::string("probe: failed"))};
        }
    }

    ProbeAnswer eval(const std::string& window, const std::string& script) {
        return request({{"op", "eval"}, {"window", window}, {"script", script}});
    }

    // Clicks what `selector` finds in the window's page once the evaluation has
    // answered. For a click that closes the window: on a busy machine the page can
    // still go before its answer comes back (WebKit then says "Unsupported result
    // type"), so no answer is expected; the caller checks what the click did.
    void click_soon(const std::string& window, const std::string& selector) {
        eval(window, "setTimeout(() => document.querySelector(" + nlohmann::json(selector).dump() +
                         ").click(), 0); return null;");
    }

    ProbeAnswer invoke(const std::string& window, const std::string& command,
                       nlohmann::json args = nlohmann::json::object()) {
        return request({{"op", "invoke"}, {"window", window}, {"cmd", command}, {"args", std::move(args)}});
    }

    // Evaluates `script` until it returns true; false when it never did in time.
    bool wait_until(const std::string& window, const std::string& script,
                    Duration timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto answer = eval(window, script);
            if (answer.ok && answer.value == true) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    bool write_all(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const auto n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline) {
        while (true) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[4096];
            const auto n = ::recv(fd_, chunk, sizeof(chunk), 0);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int fd_ = -1;
    long next_id_ = 0;
    std::string buffer_;
};

}  // namespace brivo::e2e
