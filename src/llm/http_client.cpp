/*
 * Runs HTTP exchanges over libcurl and pools connections for reuse. Both public request methods go
 * through exchange, which checks the URL, borrows a connection from the idle list, drives the
 * transfer on the calling thread and gives the connection back. During a transfer libcurl hands
 * body pieces to on_body, which either feeds the caller's sink or fills the response. The idle
 * list is the state that concurrent requests change, and its mutex is held just for taking and
 * returning, so transfers can run side by side.
 */
#include "llm/http_client.h"

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace brivo::llm {
namespace {

// Bounds what is kept, not how many requests run at once: with six finishing together, four
// connections stay and two are closed.
constexpr std::size_t kMaxIdleConnections = 4;

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What on_body needs to know about its exchange. It lives on exchange's stack, and libcurl holds a
// raw pointer to it while the transfer runs.
struct Transfer {
    CURL* easy = nullptr;
    const BodySink* sink = nullptr;
    HttpResponse response;
    bool status_known = false;
    bool stopped_by_sink = false;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

// Called by libcurl for each piece of the body. The status is looked up on the first piece, since
// the headers have been read by then, and it decides where the whole body goes: a 200 with a sink
// is passed on, while a 404 is collected so the caller can read the error text.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!transfer->status_known) {
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &transfer->response.status);
        transfer->status_known = true;
    }
    if (transfer->sink && is_success(transfer->response.status)) {
        bool more = false;
        try {
            more = (*transfer->sink)(std::string_view(data, length));
        } catch (...) {
            // An exception must not unwind through libcurl's C frames, so a throwing sink counts
            // as one that asked to stop.
            more = false;
        }
        if (!more) {
            transfer->stopped_by_sink = true;
            return 0;  // ends the transfer with a write error, which we read as a stop
        }
        return length;
    }
    transfer->response.body.append(data, length);
    return length;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    // libcurl copies the line, so the string may go away afterwards. The list itself must outlive
    // the transfer, which is why its owner is a local of exchange.
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

struct HttpClient::Connection {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;  // owns the connection cache this easy handle uses
    Connection() : easy(curl_easy_init()), multi(curl_multi_init()) {}
    ~Connection() {
        // The easy handle goes first, then the multi handle. By this time exchange has already
        // detached one from the other.
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
    bool usable() const { return easy != nullptr && multi != nullptr; }
};

HttpClient::HttpClient(Options options) : options_(options) {}

HttpClient::~HttpClient() = default;

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(Options options) {
    global_init_once();
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<HttpClient> client(new HttpClient(options));
    // One trial take makes a libcurl that cannot start show up here rather than at the first
    // request. The probe then waits in the idle list for that request.
    auto probe = client->take_connection();
    if (!probe->usable()) return std::unexpected(std::string("inizializzazione di libcurl fallita"));
    client->give_back(std::move(probe));
    return client;
}

std::unique_ptr<HttpClient::Connection> HttpClient::take_connection() {
    {
        std::lock_guard lock(idle_mutex_);
        if (!idle_.empty()) {
            // The most recently returned connection is reused first, as its server link is the
            // likeliest to be still open.
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    return std::make_unique<Connection>();
}

void HttpClient::give_back(std::unique_ptr<Connection> connection) {
    // A connection that is not stored, either here or because the list is full, is destroyed with
    // the parameter.
    if (!connection->usable()) return;
    std::lock_guard lock(idle_mutex_);
    if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(connection));
}

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) {
    return exchange(request, nullptr);
}

std::expected<HttpResponse, HttpFailure> HttpClient::stream(const HttpRequest& request, const BodySink& sink) {
    return exchange(request, &sink);
}

// Sets up the handle, loops until the transfer ends or is cancelled, then turns libcurl's result
// into a response or a failure. An answer such as 500 is still a response; failures are for
// exchanges that did not complete.
std::expected<HttpResponse, HttpFailure> HttpClient::exchange(const HttpRequest& request, const BodySink* sink) {
    if (!url_allowed(request.url))
        return std::unexpected(HttpFailure{false, fmt::format("indirizzo HTTP in chiaro rifiutato: {}", request.url)});
    auto connection = take_connection();
    if (!connection->usable()) return std::unexpected(HttpFailure{false, "inizializzazione di libcurl fallita"});
    CURL* easy = connection->easy;
    // The options of the previous request point at objects of a call that has returned, so they
    // are cleared before new ones are set.
    curl_easy_reset(easy);  // keeps the open connections

    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.easy = easy;
    transfer.sink = sink;
    HeaderList headers;
    for (const std::string& line : request.headers) headers.add(line);
    headers.add("Expect:");  // no 100-continue round trip before a large body

    const auto ms = [](Duration d) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which would be unsound in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never a proxy, whatever the environment says
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms(options_.connect_timeout));
    // Zero means no time-out to libcurl, so a duration below one millisecond, which the cast turns
    // into 0, is raised to 1.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, ms(request.timeout)));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    if (request.post) {
        // libcurl does not copy the body, so the request must stay alive until the transfer ends.
        // The explicit size lets the body contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    CURLM* multi = connection->multi;
    curl_multi_add_handle(multi, easy);
    bool cancelled = false;
    for (;;) {
        int running = 0;
        // Completion is tested before the cancel flag, so a transfer that has just ended keeps its
        // result even if the flag was raised meanwhile.
        if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
        if (request.cancel && request.cancel->cancelled()) {
            cancelled = true;
            break;
        }
        // Wakes early on network activity. The upper limit sets how late a raised flag is noticed:
        // 50 ms with one, while without one nothing needs checking and 1000 ms will do.
        curl_multi_poll(multi, nullptr, 0, request.cancel ? 50 : 1000, nullptr);
    }
    CURLcode result = CURLE_OK;
    bool finished = false;
    int queued = 0;
    // The result is copied out here because a message does not survive removing the handle from
    // the multi handle.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            result = message->data.result;
            finished = true;
        }
    }
    curl_multi_remove_handle(multi, easy);
    // The buffer is on this stack frame, while the handle goes back to the pool and outlives it.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

    if (cancelled || !finished) {
        give_back(std::move(connection));
        return std::unexpected(HttpFailure{
            false, cancelled ? curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK) : "trasferimento interrotto da libcurl"});
    }
    // A write error is a success only when the sink asked for the stop; without that flag it stays
    // a failure.
    if (result == CURLE_WRITE_ERROR && transfer.stopped_by_sink) result = CURLE_OK;
    if (result != CURLE_OK) {
        HttpFailure failure{result == CURLE_OPERATION_TIMEDOUT,
                            error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(result))};
        give_back(std::move(connection));
        return std::unexpected(std::move(failure));
    }
    // An answer without a body, such as a 204, never reaches on_body, so its status is fetched
    // here, before the handle is given back.
    if (!transfer.status_known) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    give_back(std::move(connection));
    return std::move(transfer.response);
}

bool url_allowed(std::string_view url) {
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    const std::string text(url);
    bool allowed = false;
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            const std::string_view s(scheme);
            allowed = s == "https" || (s == "http" && std::string_view(host) == "127.0.0.1");
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return allowed;
}

}  // namespace brivo::llm
