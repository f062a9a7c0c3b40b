// A small HTTP server inside the test process that answers fixed bytes per path
// (the literal shapes a real llama-server sends) and remembers what it was sent.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace brivo::llm::testing {

struct FixtureReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::string> pieces;         // when set: a chunked body, one piece at a time
    std::chrono::milliseconds delay{0};      // before answering
};

struct SeenRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
};

class FixtureServer {
public:
    FixtureServer();
    ~FixtureServer();

    void reply(const std::string& path, FixtureReply reply);
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<SeenRequest> seen() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, FixtureReply> replies_;
    std::vector<SeenRequest> seen_;
};

}  // namespace brivo::llm::testing
