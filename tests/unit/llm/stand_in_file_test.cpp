// The stand-in's download mode, which later download tests stand on: ranges,
// and the faults a download must survive.
#include "stand_in_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace brivo::llm {
namespace {

using namespace std::chrono_literals;
using testing::StandInTest;
using testing::stand_in_executable;

class StandInFileTest : public StandInTest {
protected:
    // The base SetUp goes first because it exports the scenario and record paths that the child
    // needs from its start.
    void SetUp() override {
        StandInTest::SetUp();
        file_ = dir_.write("served.bin", "0123456789abcdefghij");
        // Port 0 lets the kernel pick a free port, so parallel runs do not collide. The child
        // reports the chosen one through this file, and waiting for it also waits until the child
        // is up.
        const auto port_file = dir_ / "file.port";
        pid_ = testing::spawn_quietly({stand_in_executable().string(), "--brivo-serve-file", file_.string(), "--port",
                                       "0", "--port-file", port_file.string()});
        ASSERT_GT(pid_, 0);
        port_ = static_cast<int>(testing::wait_for_number_file(port_file));
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        // A fatal failure in SetUp still leads here with pid_ at -1, and kill(-1, SIGKILL) would
        // signal every process the user may signal. The waitpid reaps the child before the base
        // class clears its environment.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        StandInTest::TearDown();
    }
    httplib::Result get(const std::string& range) {
        httplib::Client client("127.0.0.1", port_);
        httplib::Headers headers;
        // An empty range sends no Range header at all, which is how the table asks for the whole
        // file.
        if (!range.empty()) headers.emplace("Range", range);
        return client.Get("/mistralai/model/resolve/rev/model.gguf", headers);
    }

    std::filesystem::path file_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST_F(StandInFileTest, ServesRangesAndFaults) {
    struct Case {
        const char* name;
        nlohmann::json scenario;
        std::string range;
        int status;
        std::string content_range;
        std::string body;
    };
    // The served file has 20 bytes, so "bytes=15-" covers 15 to 19, "fghij". With a shift of 3
    // only the header moves, to 18-19, while the body still starts at byte 15: a client has to
    // compare the header with what it asked for.
    const Case cases[] = {
        {"whole file", {}, "", 200, "", "0123456789abcdefghij"},
        {"open range", {}, "bytes=15-", 206, "bytes 15-19/20", "fghij"},
        {"closed range", {}, "bytes=2-4", 206, "bytes 2-4/20", "234"},
        {"range past the end", {}, "bytes=20-", 416, "bytes */20", ""},
        {"range ignored", {{"file_ignore_range", true}}, "bytes=15-", 200, "", "0123456789abcdefghij"},
        {"shifted range", {{"file_range_shift", 3}}, "bytes=15-", 206, "bytes 18-19/20", "fghij"},
        {"star range", {{"file_range_star", true}}, "bytes=15-", 206, "bytes */20", "fghij"},
        {"one byte more", {{"file_extra_bytes", 1}}, "", 200, "", "0123456789abcdefghijx"},
        {"chosen status", {{"file_status", 503}}, "", 503, "", "stand-in: status scelto dallo scenario\n"},
    };
    for (const Case& c : cases) {
        // A row's {} becomes a JSON null, so it is replaced by an empty object. Writing a scenario
        // for every row also ends the fault of the row before.
        set_scenario(c.scenario.is_null() ? nlohmann::json::object() : c.scenario);
        auto result = get(c.range);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
        // httplib gives an empty string for a header that is absent, so "" in the table means no
        // Content-Range.
        EXPECT_EQ(result->get_header_value("Content-Range"), c.content_range) << c.name;
        EXPECT_EQ(result->body, c.body) << c.name;
    }
    const auto requests = recorded("request");
    ASSERT_FALSE(requests.empty());
    // Index 1 is the second row, "open range"; a row added before it would shift this check.
    EXPECT_EQ(requests[1]["headers"]["Range"], "bytes=15-");
    EXPECT_EQ(requests[1]["path"], "/mistralai/model/resolve/rev/model.gguf");

    set_scenario({{"file_cut_after", 7}});
    auto cut = get("");
    // The client may report a cut as an error or as a short body. Only a complete 200 answer with
    // all 20 bytes is wrong here.
    EXPECT_FALSE(cut && cut->status == 200 && cut->body.size() == 20) << "the connection drops after 7 bytes";
    set_scenario({{"file_no_length", true}});
    auto unannounced = get("");
    ASSERT_TRUE(unannounced);
    EXPECT_FALSE(unannounced->has_header("Content-Length"));
    EXPECT_EQ(unannounced->body, "0123456789abcdefghij");
}

}  // namespace
}  // namespace brivo::llm
