// One transfer of the model download on its own libcurl handle.
//
// Redirects are followed here, not by libcurl: the model hub answers its pinned
// addresses with a redirect to its download host, and every hop must pass the
// plain-HTTP rule before anything is sent to it. At most ten hops; the range
// header goes with each; status, length and "content-range" are read from the
// final answer only (a redirect's own headers and body are ignored).
//
// Invariant: the marker never holds more than was written and forced with fsync.
#include "llm/download/download.h"

#include "common/fileops.h"
#include "common/files.h"
#include "llm/http_client.h"

#include <curl/curl.h>
#include <fmt/core.h>

#include <cerrno>
#include <strings.h>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace brivo::llm {
namespace fs = std::filesystem;

namespace {

// The time half of the reporting rule in Transfer::take(); the byte half reports each time at
// least 1/200 of the model has arrived.
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

// Frees the handle on every return path. `easy` is null when libcurl could not create it, so
// http_download() tests it before use.
struct EasyHandle {
    CURL* easy = curl_easy_init();
    ~EasyHandle() {
        if (easy) curl_easy_cleanup(easy);
    }
};

// Owns the request's extra headers. An empty list stays null, which both libcurl's option and its
// free function accept.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The first "content-length" header decides. A missing or empty value, a sign, any other non-digit
// or a number above 64 bits gives nullopt, so accept() cannot mistake it for a real size.
std::optional<std::uint64_t> announced_length(const std::vector<HeaderField>& headers) {
    for (const HeaderField& header : headers) {
        if (header.name.size() != 14 || strncasecmp(header.name.c_str(), "content-length", 14) != 0) continue;
        std::string_view value = header.value;
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        std::uint64_t length = 0;
        for (char c : value) {
            // Builds the number digit by digit: "123" goes 1, 12, 123. Without the checks a very
            // long value would wrap round and could equal the model's size by chance.
            if (__builtin_mul_overflow(length, 10u, &length) || __builtin_add_overflow(length, c - '0', &length))
                return std::nullopt;
        }
        return length;
    }
    return std::nullopt;
}

// Sorts a refused answer by kind: 503, 408 or 429 become network failures, 404 a bad response. 206
// counts as network because it only gets here when its range did not fit, after accept() has
// deleted the partial file.
DownloadError status_failure(long status) {
    const bool network = (status >= 500 && status <= 599) || status == 206 || status == 408 || status == 429;
    std::string text = fmt::format("il server ha risposto {}", status_text(status));
    return network ? DownloadError::network(std::move(text)) : DownloadError::bad_response(std::move(text));
}

// Reads errno, so it must be called straight after the failing call, before anything else can
// change it.
DownloadError io_failure() { return DownloadError::io_error(IoError::from_errno(errno)); }

// Stores the count as decimal text. The temporary name is the marker's own path plus ".tmp", so it
// lies in the same directory.
IoResult<void> write_marker(const fs::path& partial, std::uint64_t count) {
    const fs::path marker = marker_path(partial);
    return atomic_replace(marker, std::to_string(count), fs::path(marker.string() + ".tmp"));
}

// The state of one transfer, shared with libcurl's callbacks (all on this thread).
struct Transfer {
    // Keeps references, not copies: the path, callback, model section and options must outlive the
    // transfer.
    Transfer(const fs::path& partial_file, const DownloadProgress& report_progress, const settings::ModelConfig& model_section,
             const DownloadOptions& download_options, std::uint64_t start)
        : partial(partial_file), progress(report_progress), model(model_section), options(download_options),
          offset(start) {}

    const fs::path& partial;
    const DownloadProgress& progress;
    const settings::ModelConfig& model;
    const DownloadOptions& options;
    // The byte the request asked to start from. accept() sets it to 0 when the server sends the
    // whole file instead.
    std::uint64_t offset;

    // The response being received (a redirect's, or the final one).
    long status = 0;
    // Fields of the latest response only; on_header() empties the list at each status line.
    std::vector<HeaderField> headers;
    bool redirecting = false;

    // Set once the final answer's headers were accepted.
    bool receiving = false;
    // Is -1 until accept() opens the partial file, and again after take() closes it, so the
    // destructor never closes a descriptor twice.
    int fd = -1;
    // All three are positions in the whole file, so on a resume they start at the offset, not at
    // 0.
    std::uint64_t downloaded = 0, last_sync = 0, last_report = 0;
    Clock::time_point last_time;

    std::optional<DownloadError> failure;  // set by a callback that stopped the transfer
    bool cancelled = false;

    ~Transfer() {
        if (fd >= 0) fileops::close(fd);
    }

    // Restarts both halves of the reporting rule, bytes and time.
    void report() {
        progress(downloaded, model.size);
        last_report = downloaded;
        last_time = Clock::now();
    }

    // Flush (nothing is buffered above the descriptor), force, then mark.
    std::expected<void, DownloadError> force_and_mark() {
        // The order matters: with the marker written first, a crash before fsync could leave it
        // counting bytes the disk never got. A crash between the two steps only leaves an older,
        // smaller count, and the bytes after it are fetched again.
        if (fileops::fsync(fd) != 0) return std::unexpected(io_failure());
        if (auto marked = write_marker(partial, downloaded); !marked)
            return std::unexpected(DownloadError::io_error(marked.error()));
        last_sync = downloaded;
        return {};
    }

    // The final answer's headers are in: resume, start over or fail.
    std::expected<void, DownloadError> accept() {
        const auto range = parse_content_range(headers);
        bool truncate = false;
        // A resume needs both numbers to fit: with offset 1000 and a model of 5000 bytes, the
        // range must start at 1000 and give a total of 5000. Otherwise the new bytes would be
        // joined to a different file or place.
        if (status == 206 && range && range->first == offset && range->second == model.size) {
            // resume at offset
        } else if (status < 200 || status > 299) {
            // The partial file and its marker are left as they are, so a server error does not
            // cost the bytes already fetched.
            return std::unexpected(status_failure(status));
        } else if (status == 206) {
            // The server's range does not match what is on disk, so the partial download is
            // dropped rather than continued.
            remove_partial_download(partial);
            return std::unexpected(status_failure(status));
        } else {
            // Any other 2xx carries the whole file, even if a range was asked for. The length must
            // be announced and exact, and it is checked before the old partial file is truncated;
            // a missing length is shown as 0 in the message.
            const auto length = announced_length(headers);
            if (!length || *length != model.size)
                return std::unexpected(DownloadError::bad_response(
                    fmt::format("risposta inattesa: {} byte invece di {}", length.value_or(0), model.size)));
            offset = 0;
            truncate = true;
        }
        // Without O_TRUNC on a resume, the bytes below the offset survive. Bytes beyond it,
        // written but never marked, are overwritten from the offset on.
        fd = fileops::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
        if (fd < 0) return std::unexpected(io_failure());
        if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(io_failure());
        // When starting over, this puts the marker back to 0, as the truncated file no longer
        // holds the bytes it counted.
        if (auto marked = write_marker(partial, offset); !marked)
            return std::unexpected(DownloadError::io_error(marked.error()));
        downloaded = last_sync = last_report = offset;
        last_time = Clock::now();
        progress(downloaded, model.size);
        // Set last, once the descriptor and counters are ready: on_body() drops data until then,
        // and http_download() takes this flag as leave to force and mark.
        receiving = true;
        return {};
    }

    // Counts the chunk before writing it. After a failed write `downloaded` is therefore too high,
    // so the transfer must end without another force_and_mark(); http_download() ensures this by
    // returning on `failure` first.
    std::expected<void, DownloadError> take(std::string_view chunk) {
        downloaded += chunk.size();
        // Tested before the write, so nothing beyond the expected size reaches the disk. With a
        // size of 100, 96 bytes received and a chunk of 8, the count is 104 and the whole partial
        // download is removed.
        if (downloaded > model.size) {
            fileops::close(fd);
            fd = -1;
            remove_partial_download(partial);
            return std::unexpected(DownloadError::bad_response("il file scaricato è più grande del previsto"));
        }
        if (fileops::write_all(fd, chunk.data(), chunk.size()) < 0) return std::unexpected(io_failure());
        // Limits how much a crash can cost, without paying for an fsync on each chunk.
        if (downloaded - last_sync >= options.sync_interval) {
            if (auto forced = force_and_mark(); !forced) return forced;
        }
        // The byte rule in 128 bits: (downloaded − last_report) × 200 overflows near 2^56.
        if (static_cast<unsigned __int128>(downloaded - last_report) * 200 >= model.size ||
            Clock::now() - last_time >= kProgressInterval)
            report();
        return {};
    }
};

// libcurl calls this once per complete header line, status line and closing blank line included.
// Returning anything but the full length aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A status line opens a new response, be it an interim 1xx, a redirect or the final answer, so
    // what the previous one left is cleared.
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear();
        transfer->redirecting = false;
        const std::size_t space = line.find(' ');
        // "HTTP/1.1 206 Partial Content" gives 206. The three characters are copied because strtol
        // needs a terminated string and `line` is not one; a line without a space gives 0, which
        // accept() refuses.
        transfer->status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        return length;
    }
    if (!line.empty()) {
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            transfer->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
        }
        return length;
    }
    // The blank line: this response's headers are complete.
    if (transfer->status >= 100 && transfer->status <= 199) return length;
    // A redirect status without a Location is not followed: it goes on to accept(), which fails it
    // by its status.
    if (is_redirect(transfer->status)) {
        for (const HeaderField& header : transfer->headers)
            if (strcasecmp(header.name.c_str(), "location") == 0) transfer->redirecting = true;
        if (transfer->redirecting) return length;
    }
    if (auto accepted = transfer->accept(); !accepted) {
        // The callback can only return a size, so the real cause is kept here for http_download()
        // to return in place of libcurl's generic write error.
        transfer->failure = accepted.error();
        return 0;  // stops the transfer
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer->redirecting || !transfer->receiving) return length;  // a redirect's body
    if (auto taken = transfer->take(std::string_view(data, length)); !taken) {
        transfer->failure = taken.error();
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// Runs about once a second even while no byte arrives, so a cancel is seen at once.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // The flag is optional. A non-zero return makes libcurl abort, and `cancelled` tells that
    // abort apart from a broken connection.
    if (transfer->options.cancel && transfer->options.cancel->cancelled()) {
        transfer->cancelled = true;
        return 1;
    }
    return 0;
}

// Loopback downloads never go through a proxy; the hub's may (the environment's).
std::string no_proxy_list() {
    std::string list;
    // Setting CURLOPT_NOPROXY replaces the environment's list, so that list has to be carried over
    // by hand. The first non-empty variable wins, lower case before upper case.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value && *value) {
            list = value;
            break;
        }
    }
    return list.empty() ? "127.0.0.1" : list + ",127.0.0.1";
}

// The Location of a redirect, resolved against the address that answered it.
std::optional<std::string> redirect_target(const std::string& from, const std::vector<HeaderField>& headers) {
    const HeaderField* location = nullptr;
    // The first Location wins if there are several. The pointer leads into `headers`, which must
    // stay unchanged until it has been used.
    for (const HeaderField& header : headers)
        if (strcasecmp(header.name.c_str(), "location") == 0) location = location ? location : &header;
    if (!location) return std::nullopt;
    CURLU* parsed = curl_url();
    if (!parsed) return std::nullopt;
    std::optional<std::string> target;
    char* text = nullptr;
    // Setting a second URL on the same handle resolves it against the first: a Location of
    // "/b/file" keeps the scheme and host of `from`. CURLU_URLENCODE lets a Location with spaces
    // through by encoding them.
    if (curl_url_set(parsed, CURLUPART_URL, from.c_str(), 0) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_URL, location->value.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK)
        target = text;
    // `target` already holds its own copy. When a step above failed `text` is still null, which
    // curl_free accepts.
    curl_free(text);
    curl_url_cleanup(parsed);
    return target;
}

// These codes mean the request itself could not be made, so the failure is reported as a bad
// response and not as a network one.
bool request_not_built(CURLcode code) {
    return code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_FAILED_INIT;
}

}  // namespace

std::expected<void, DownloadError> http_download(const fs::path& partial, const DownloadProgress& progress,
                                                 std::uint64_t offset, const settings::ModelConfig& model,
                                                 const DownloadOptions& options) {
    static std::once_flag curl_ready;
    // Global set-up must happen once per process, even when several downloads start on different
    // threads.
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    EasyHandle handle;
    if (!handle.easy) return std::unexpected(DownloadError::bad_response("inizializzazione di libcurl fallita"));
    CURL* easy = handle.easy;

    // libcurl keeps only the pointer to this list, as it does with the error buffer, so both are
    // declared outside the loop and live through every hop.
    HeaderList headers;
    // From 0 no range is asked for, and a plain 200 is the expected answer. An offset of 1048576
    // sends "bytes=1048576-", meaning from there to the end.
    if (offset > 0) headers.list = curl_slist_append(headers.list, fmt::format("Range: bytes={}-", offset).c_str());
    const std::string no_proxy = no_proxy_list();
    // libcurl wants whole seconds as a long, and 0 would mean its default or no limit at all. 400
    // ms would round down to 0, so it becomes 1.
    const auto seconds = [](Duration d) {
        return std::max(1L, static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count()));
    };
    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer transfer{partial, progress, model, options, offset};

    std::string url = model.url;
    // With a limit of ten, `hop` runs from 0 to 10: ten redirects are followed, and an eleventh
    // fails the test below.
    for (int hop = 0;; ++hop) {
        if (!url_allowed(url))
            return std::unexpected(DownloadError::bad_response(fmt::format("indirizzo rifiutato: {}", url)));
        // libcurl may leave the buffer untouched, and a text from an earlier hop would then
        // describe the wrong failure.
        error_buffer[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, seconds(options.connect_timeout));
        // Together with the next option: under 1 byte per second for the stall time-out ends the
        // transfer. No limit is set on the total time, as a large model may rightly take hours.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds(options.stall_timeout));
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        // Progress calls are off by default; without this on_progress() would not run and a cancel
        // would go unnoticed.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

        const CURLcode code = curl_easy_perform(easy);
        // Must come before the `receiving` branch: after a failed callback the descriptor may be
        // closed, or `downloaded` may count bytes that were not written.
        if (transfer.failure) return std::unexpected(*transfer.failure);
        const std::string description = error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(code);
        // Bytes written since the last forced count stay in the file but are not marked, so a
        // resume from the marker fetches them again.
        if (transfer.cancelled) return std::unexpected(DownloadError::network(description));  // marker untouched
        if (transfer.receiving) {
            // The body ended, or broke off: either way what arrived is forced and marked.
            if (auto forced = transfer.force_and_mark(); !forced) return forced;
            // A last report with the exact count, since the reporting rule in take() may have
            // skipped the final chunks.
            transfer.progress(transfer.downloaded, model.size);
            if (code != CURLE_OK) return std::unexpected(DownloadError::network(description));
            return {};
        }
        if (!transfer.redirecting) {
            if (code == CURLE_OK) return std::unexpected(DownloadError::network("risposta incompleta"));
            if (request_not_built(code)) return std::unexpected(DownloadError::bad_response(description));
            return std::unexpected(DownloadError::network(description));
        }
        // A redirect: its body, and a failure reading it, do not matter.
        if (hop + 1 > DOWNLOAD_MAX_REDIRECTS)
            return std::unexpected(
                DownloadError::bad_response(fmt::format("più di {} reindirizzamenti", DOWNLOAD_MAX_REDIRECTS)));
        // Resolved against this hop's address, not model.url, because a relative Location refers
        // to the host that sent it.
        auto next = redirect_target(url, transfer.headers);
        if (!next) return std::unexpected(DownloadError::bad_response("reindirizzamento senza destinazione valida"));
        url = std::move(*next);
    }
}

}  // namespace brivo::llm
