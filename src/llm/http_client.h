// The HTTP client of the language-model code, on libcurl. One client is shared
// (by reference count) by everything that talks to one running server; it keeps
// its connections open between requests. It never uses a proxy, gives up
// connecting after its connect time-out, and refuses plain-HTTP addresses except
// to the host 127.0.0.1.
//
// Every exchange has a time-out covering all of it, from connecting until the
// body was read, and may be given a cancel flag: raising it ends the transfer
// within about 50 ms, so that whoever waits on it (and holds the request lock)
// gets control back at once.
#pragma once

#include "common/runtime.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::llm {

// A failed exchange in the client's own words.
struct HttpFailure {
    bool timed_out = false;  // the exchange's time-out elapsed
    std::string description;
};

struct HttpResponse {
    long status = 0;
    std::string body;  // for a streamed 2xx answer: empty (the sink had it)
};

struct HttpRequest {
    bool post = false;  // GET otherwise
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    Duration timeout = std::chrono::seconds(30);
    const CancelFlag* cancel = nullptr;
};

// Takes the body of a 2xx answer piece by piece, in order; false stops reading
// (the exchange then ends as a success).
using BodySink = std::function<bool(std::string_view piece)>;

class HttpClient {
public:
    struct Options {
        Duration connect_timeout = std::chrono::seconds(5);
    };

    // The error is the library's description of what failed.
    static std::expected<std::shared_ptr<HttpClient>, std::string> create(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The whole answer, whatever its status.
    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request);
    // A 2xx body goes to `sink`; any other status's body is kept in the response.
    std::expected<HttpResponse, HttpFailure> stream(const HttpRequest& request, const BodySink& sink);

private:
    struct Connection;
    explicit HttpClient(Options options);
    std::unique_ptr<Connection> take_connection();
    void give_back(std::unique_ptr<Connection> connection);
    std::expected<HttpResponse, HttpFailure> exchange(const HttpRequest& request, const BodySink* sink);

    Options options_;
    std::mutex idle_mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;  // kept for their open connections
};

// "200 OK", "400 Bad Request", "503 Service Unavailable": the number and its
// standard reason phrase.
std::string status_text(long status);

// A URL the client may fetch: https, or http to the host 127.0.0.1 exactly.
bool url_allowed(std::string_view url);

}  // namespace brivo::llm
