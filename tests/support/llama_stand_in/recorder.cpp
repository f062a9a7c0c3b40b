/*
 * Builds a JSON object for a start, a request or a closed stream and passes it to one shared
 * writer. That writer looks up the target path on each call and opens and closes the file around a
 * single line, so no descriptor is held between events.
 */
#include "recorder.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

extern char** environ;

namespace stand_in {
namespace {

// Keeps lines from threads of this process from mixing when a write takes several rounds.
std::mutex record_mutex;

void append_line(const nlohmann::json& record) {
    const char* path = std::getenv("BRIVO_FAKE_LLM_RECORD");
    if (!path || !*path) return;
    // Bytes that aren't valid UTF-8 would make dump throw; the replace handler substitutes them.
    // Line breaks inside strings are escaped, so a record stays on one line.
    const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(record_mutex);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

void record_start(int argc, char** argv) {
    nlohmann::json record = {{"event", "start"}, {"pid", ::getpid()}};
    record["argv"] = nlohmann::json::array();
    for (int i = 0; i < argc; ++i) record["argv"].push_back(argv[i]);
    record["env"] = nlohmann::json::object();
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        record["env"][text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    // With an error code, a working directory that can't be read doesn't throw.
    std::error_code error;
    record["cwd"] = std::filesystem::current_path(error).string();
    append_line(record);
}

void record_request(const std::string& method, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
    nlohmann::json record = {{"event", "request"}, {"pid", ::getpid()}, {"method", method}, {"path", path}};
    record["headers"] = nlohmann::json::object();
    // A repeated header name keeps only its last value.
    for (const auto& [name, value] : headers) record["headers"][name] = value;
    record["body"] = body;
    append_line(record);
}

void record_closed(std::size_t pieces) {
    append_line({{"event", "closed"}, {"pid", ::getpid()}, {"pieces", pieces}});
}

}  // namespace stand_in
