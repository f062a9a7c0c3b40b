/*
 * Serves canned replies on a loopback port from a thread of its own, so that a test can run real
 * client code against it in the same process. The test sets replies by path while server threads
 * look them up and record requests, so one mutex guards both containers. The port is bound in the
 * constructor, before listening starts, which makes the base URL usable as soon as the object
 * exists.
 */
#include "fixture_server.h"

#include <httplib.h>

namespace brivo::llm::testing {

FixtureServer::FixtureServer() : server_(std::make_unique<httplib::Server>()) {
    server_->set_tcp_nodelay(true);
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        FixtureReply reply;
        {
            std::lock_guard lock(mutex_);
            SeenRequest seen{req.method, req.path, {}, req.body};
            for (const auto& [name, value] : req.headers) seen.headers[name] = value;
            seen_.push_back(std::move(seen));
            auto found = replies_.find(req.path);
            if (found == replies_.end()) {
                res.status = 404;
                return;
            }
            // Copied under the lock so that the delay and the writing below run without it, and a
            // test can call reply() or seen() meanwhile.
            reply = found->second;
        }
        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        res.status = reply.status;
        if (reply.pieces.empty()) {
            res.set_content(reply.body, reply.content_type.c_str());
            return;
        }
        // The pieces are captured by value because the provider runs after this handler has
        // returned, when the local reply is gone.
        res.set_chunked_content_provider(reply.content_type, [pieces = reply.pieces](std::size_t, httplib::DataSink& sink) {
            for (const std::string& piece : pieces) {
                sink.write(piece.data(), piece.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            sink.done();
            return true;
        });
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FixtureServer::~FixtureServer() {
    server_->stop();
    thread_.join();
}

void FixtureServer::reply(const std::string& path, FixtureReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

std::vector<SeenRequest> FixtureServer::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

}  // namespace brivo::llm::testing
