/*
 * Runs a file server in a child process and points model downloads at it. Starting the server
 * stores the content, and the model section takes its digest and size from that copy, so a section
 * built before a restart no longer fits. Each download goes through one call that fakes the free
 * space and appends to a shared progress list.
 */
#include "download_fixture.h"

#include "common/files.h"

#include <csignal>
#include <sys/wait.h>

namespace brivo::llm::testing {

std::string served_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // Xorshift never leaves zero, so the seed must not be zero; a shorter result is a prefix of a
    // longer one.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

void DownloadTest::SetUp() {
    StandInTest::SetUp();
    models_ = dir_ / "data/models";
    options_.sync_interval = 65536;
    serve(served_bytes(300 * 1024 + 17));
}

void DownloadTest::TearDown() {
    // The pid starts at -1, and kill(-1) would signal every process the user may signal.
    if (server_pid_ > 0) {
        ::kill(server_pid_, SIGKILL);
        ::waitpid(server_pid_, nullptr, 0);
    }
    StandInTest::TearDown();
}

void DownloadTest::serve(const std::string& content) {
    if (server_pid_ > 0) {
        ::kill(server_pid_, SIGKILL);
        ::waitpid(server_pid_, nullptr, 0);
    }
    content_ = content;
    const auto file = dir_.write("served/model.bin", content);
    const auto port_file = dir_ / "served/port";
    // A leftover port file would be read at once and give the previous server's port.
    std::filesystem::remove(port_file);
    server_pid_ = spawn_quietly({stand_in_executable().string(), "--brivo-serve-file", file.string(), "--port", "0",
                                 "--port-file", port_file.string()});
    ASSERT_GT(server_pid_, 0);
    port_ = static_cast<int>(wait_for_number_file(port_file));
    ASSERT_GT(port_, 0);
}

settings::ModelConfig DownloadTest::model_for(const std::string& path) const {
    return settings::ModelConfig{.url = base_url() + path,
                       .sha256 = sha256_hex(content_),
                       .size = content_.size(),
                       .file_name = "model.gguf"};
}

std::expected<std::filesystem::path, DownloadError> DownloadTest::download(const settings::ModelConfig& model,
                                                                           std::uint64_t free) {
    return download_model(
        models_, model, [free](const std::filesystem::path&) -> IoResult<std::uint64_t> { return free; },
        [this](std::uint64_t done, std::uint64_t total) {
            std::lock_guard lock(progress_mutex_);
            progress_.emplace_back(done, total);
        },
        options_);
}

std::vector<nlohmann::json> DownloadTest::file_requests() const {
    std::vector<nlohmann::json> out;
    for (const auto& request : recorded("request"))
        if (request["method"] == "GET") out.push_back(request);
    return out;
}

}  // namespace brivo::llm::testing
