// A model download against the stand-in's file server on 127.0.0.1, into a real
// models folder: the served file (bytes of our own making), the model section that
// names it, and what the progress function and the server saw.
#pragma once

#include "llm/download/download.h"
#include "stand_in_fixture.h"

#include <sys/types.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brivo::llm::testing {

// `size` deterministic bytes (a small generator, not a repeating pattern).
std::string served_bytes(std::size_t size);

class DownloadTest : public StandInTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)starts the file server on `content`.
    void serve(const std::string& content);
    // The section for the served file at `path` of the server.
    settings::ModelConfig model_for(const std::string& path = "/models/resolve/rev/model.gguf") const;
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::expected<std::filesystem::path, DownloadError> download(const settings::ModelConfig& model,
                                                                 std::uint64_t free = 1ull << 50);
    std::vector<nlohmann::json> file_requests() const;  // what the file server received, in order

    std::filesystem::path models_;
    std::string content_;
    DownloadOptions options_;
    std::mutex progress_mutex_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
    pid_t server_pid_ = -1;
    int port_ = 0;
};

}  // namespace brivo::llm::testing
