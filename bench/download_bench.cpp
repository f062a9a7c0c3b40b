// The model download's cost against plain tools. A 512 MiB file is served by the
// stand-in on 127.0.0.1 and fetched three ways in the same run:
//   baseline   `curl -s -o` then `sha256sum` of the file
//   measured   download_model (forced write and marker every 64 MiB, verification, rename)
//   hashing    sha256_file_task against `sha256sum` alone
// Goal: download_model at most 1.3 times the baseline.
#include "common/files.h"
#include "llm/download/download.h"

#include <fmt/core.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Times fetches of one file from a local HTTP server, first through command-line tools and then
// through download_model, and prints how they compare. main writes random bytes, hashes them and
// starts the server as a child process, whose port it learns from a file. The timed steps then run
// one after another against that server, so none competes with another. The exit status reports
// only whether the run completed, not whether the goal was met.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

constexpr std::uint64_t kSize = 512ull << 20;

// args is taken by value because posix_spawnp wants mutable char pointers: they point into these
// strings, which must stay unchanged until the call returns. The null entry ends the list. Returns
// -1 when the process can't be started.
pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

double seconds_of(const std::function<void()>& work) {
    const auto start = BenchClock::now();
    work();
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// Ends the whole benchmark on a non-zero status, so the time of a failed command never reaches the
// ratios.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        fmt::print(stderr, "fallito: {}\n", command);
        std::exit(1);
    }
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / fmt::format("brivo-download-bench-{}", ::getpid());
    fs::create_directories(dir / "models");
    const fs::path served = dir / "served.bin";
    run(fmt::format("head -c {} /dev/urandom > '{}'", kSize, served.string()));
    const std::string digest = brivo::sha256_file(served).value();

    const fs::path port_file = dir / "port";
    const pid_t server = spawn({LLAMA_STAND_IN_PATH, "--brivo-serve-file", served.string(), "--port", "0",
                                "--port-file", port_file.string()});
    long port = 0;
    // Waits up to 500 x 10 ms, about 5 seconds. While the port file is missing or still empty the
    // extraction fails and port stays 0, which keeps the loop going.
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::ifstream(port_file) >> port;
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (server < 0 || port == 0) {
        fmt::print(stderr, "il server di prova non parte\n");
        return 1;
    }
    const std::string url = fmt::format("http://127.0.0.1:{}/model.gguf", port);

    // Warm the page cache for the served file, as each round reads it.
    run(fmt::format("cat '{}' > /dev/null", served.string()));
    const fs::path copy = dir / "curl.bin";
    const double curl_only = seconds_of([&] { run(fmt::format("curl -s -o '{}' '{}'", copy.string(), url)); });
    const double copy_sha = seconds_of([&] { run(fmt::format("sha256sum '{}' > /dev/null", copy.string())); });
    // The two parts are timed separately so that curl's share can also be compared alone at the
    // end.
    const double baseline = curl_only + copy_sha;
    fs::remove(copy);

    // The digest and size describe the served file itself, so they have to match what the server
    // sends.
    brivo::settings::ModelConfig model{.url = url, .sha256 = digest, .size = kSize, .file_name = "model.gguf"};
    const double measured = seconds_of([&] {
        auto result = brivo::llm::download_model(
            dir / "models", model, [](const fs::path&) -> brivo::IoResult<std::uint64_t> { return 1ull << 50; },
            [](std::uint64_t, std::uint64_t) {});
        if (!result) {
            fmt::print(stderr, "{}\n", brivo::llm::fmt_download_error(result.error()));
            std::exit(1);
        }
    });

    const fs::path model_file = dir / "models/model.gguf";
    const double sha_tool = seconds_of([&] { run(fmt::format("sha256sum '{}' > /dev/null", model_file.string())); });
    // Hashes the same file as the sha256sum run just before it, so both read identical bytes.
    const double sha_ours = seconds_of([&] { (void)brivo::llm::sha256_file_task(model_file); });

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(dir);

    fmt::print("download di 512 MiB da 127.0.0.1\n");
    fmt::print("  curl -s -o + sha256sum: {:.2f} s  (curl {:.2f} s, sha256sum {:.2f} s)\n", baseline, curl_only,
               copy_sha);
    fmt::print("  download_model:         {:.2f} s  (rapporto {:.2f}, obiettivo <= 1.30)\n", measured, measured / baseline);
    fmt::print("  sha256sum:              {:.2f} s\n", sha_tool);
    fmt::print("  sha256_file_task:       {:.2f} s  (rapporto {:.2f})\n", sha_ours, sha_ours / sha_tool);
    fmt::print("  download_model rispetto a curl da solo: {:.2f}\n", measured / curl_only);
    return 0;
}
