// A download killed with SIGKILL at many points: whatever the moment, the marker
// never runs ahead of the partial file, the bytes it vouches for are the served
// ones, and the next download resumes there and ends with the right digest.
#include "download_fixture.h"

#include "common/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace brivo::llm {
namespace {

using namespace std::chrono_literals;
using brivo::testing::read_all;
namespace fs = std::filesystem;

class DownloadKillTest : public testing::DownloadTest {};

// The error_code overload does not throw, so a partial file that does not exist yet counts as 0,
// as before the first round.
std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

TEST_F(DownloadKillTest, KilledDownloadsResumeFromTheirMarker) {
    serve(testing::served_bytes(2 * 1024 * 1024 + 321));
    set_scenario({{"file_chunk_delay_ms", 15}});
    // Built after serve(), because the section copies the digest, size and port of the running
    // server.
    const settings::ModelConfig model = model_for();
    const fs::path partial = models_ / "model.gguf.part";
    const fs::path marker = models_ / "model.gguf.part.ok";
    std::uint64_t last_marker = 0;
    int kills = 0;
    for (int round = 0; round < 8; ++round) {
        const std::uint64_t start = size_or_zero(partial);
        const pid_t child = testing::spawn_quietly({LLM_DOWNLOAD_HELPER_PATH, models_.string(), model.url, model.sha256,
                                                   std::to_string(model.size), "100000"});
        ASSERT_GT(child, 0);
        // Kill points spread over a chunk: after 30, 100 or 170 KiB more.
        const std::uint64_t goal = start + 30 * 1024 + static_cast<std::uint64_t>(round % 3) * 70 * 1024;
        // The poll gives up after 3,000 sleeps of 2 ms, at least 6 s, and the child is then killed
        // even short of its goal. A child that ended by itself was already reaped by waitpid, so
        // its pid must not be signalled again.
        int status = 0;
        bool exited = false;
        for (int i = 0; i < 3000 && size_or_zero(partial) < goal; ++i) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        if (!exited) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ++kills;
        }
        // No marker means nothing is vouched for yet. Bytes past the marked count may be there but
        // are not compared, since the marker makes no promise about them.
        const std::uint64_t marked = fs::exists(marker) ? parse_marker(read_all(marker)) : 0;
        const std::string bytes = read_all(partial);
        EXPECT_LE(marked, bytes.size()) << "round " << round;
        EXPECT_GE(marked, last_marker) << "round " << round;
        EXPECT_EQ(bytes.substr(0, marked), content_.substr(0, marked)) << "round " << round;
        last_marker = marked;
    }
    // Eight kills prove that no helper failed or finished by itself. The goals add up to 730 KiB
    // beyond the starting sizes, well below the 2 MiB served.
    EXPECT_EQ(kills, 8);
    ASSERT_FALSE(fs::exists(models_ / "model.gguf")) << "every round was killed before the end";
    set_scenario(nlohmann::json::object());
    // The resume point is the smaller of the two counts, and must be above 0 or the Range check
    // below would prove nothing.
    const std::uint64_t resume = std::min(size_or_zero(partial), last_marker);
    ASSERT_GT(resume, 0u);
    auto result = download(model);
    ASSERT_TRUE(result.has_value()) << fmt_download_error(result.error());
    EXPECT_EQ(sha256_file(*result).value_or(""), model.sha256);
    EXPECT_EQ(recorded("request").back()["headers"]["Range"], "bytes=" + std::to_string(resume) + "-");
}

}  // namespace
}  // namespace brivo::llm
