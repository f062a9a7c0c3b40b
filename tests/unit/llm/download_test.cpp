// The model download against the stand-in file server: resume points, the
// server's many ways of answering, redirects, space, verification, cancelling a
// stalled transfer, and disk failures injected through the file seam.
#include "download_fixture.h"

#include "common/fileops.h"
#include "common/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

namespace brivo::llm {
namespace {

using namespace std::chrono_literals;
using testing::DownloadTest;
using brivo::testing::read_all;
using Progress = std::pair<std::uint64_t, std::uint64_t>;
namespace fs = std::filesystem;

// Names the three files of one download, all derived from the section's file name: the partial
// file with the bytes, the marker with a decimal count of those known to be on disk, and the
// target, which appears only after the digest matched. The helpers lay an interrupted state and
// check a finished one.
class ModelDownloadTest : public DownloadTest {
protected:
    fs::path partial() const { return models_ / "model.gguf.part"; }
    fs::path marker() const { return models_ / "model.gguf.part.ok"; }
    fs::path target() const { return models_ / "model.gguf"; }
    // Leaves the folder as an interrupted run would. The marker is raw text, not a number, so a
    // test can lay odd spellings such as " +3000\n" or a count that disagrees with the length of
    // the bytes.
    void lay_partial(const std::string& bytes, const std::string& marker_text) {
        fs::create_directories(models_);
        dir_.write("data/models/model.gguf.part", bytes);
        dir_.write("data/models/model.gguf.part.ok", marker_text);
    }
    std::string range_of(const nlohmann::json& request) const {
        // On a const json, operator[] with a missing key is undefined behaviour, hence the
        // contains() test; an empty string stands for a request from the first byte.
        return request["headers"].contains("Range") ? request["headers"]["Range"].get<std::string>() : "";
    }
    void expect_done(const std::expected<fs::path, DownloadError>& result) {
        // The ASSERT lines guard the dereference and back() below, but they leave only this
        // helper: the calling test goes on. progress_ grows over all downloads of a test, so clear
        // it first where an earlier run could satisfy the last check.
        ASSERT_TRUE(result.has_value()) << fmt_download_error(result.error());
        EXPECT_EQ(*result, target());
        EXPECT_EQ(read_all(target()), content_);
        EXPECT_FALSE(fs::exists(partial()));
        EXPECT_FALSE(fs::exists(marker()));
        ASSERT_FALSE(progress_.empty());
        EXPECT_EQ(progress_.back(), (Progress{content_.size(), content_.size()}));
    }
};

TEST_F(ModelDownloadTest, FreshDownloadReportsProgressAndVerifies) {
    auto result = download(model_for());
    expect_done(result);
    const auto requests = file_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(range_of(requests[0]), "");
    EXPECT_EQ(progress_.front(), (Progress{0, content_.size()}));
    for (std::size_t i = 1; i < progress_.size(); ++i) EXPECT_GE(progress_[i].first, progress_[i - 1].first);
    // 0.5 % of 307,217 bytes is about 1,536, so some 200 reports are expected; 10 is a loose lower
    // bound.
    EXPECT_GE(progress_.size(), 10u) << "about every 0.5 % of the size";
}

TEST_F(ModelDownloadTest, PresentModelIsNotFetched) {
    fs::create_directories(models_);
    dir_.write("data/models/model.gguf", content_);
    auto result = download(model_for());
    ASSERT_TRUE(result.has_value());
    // Exactly one report, already complete, so a caller showing progress still reaches 100 %
    // without any transfer.
    EXPECT_EQ(progress_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{content_.size(), content_.size()}}));
    EXPECT_TRUE(file_requests().empty());
}

TEST_F(ModelDownloadTest, ResumesFromTheForcedCountOverwritingTheUnforcedTail) {
    // The file has 102,400 bytes, of which the last 36,864 are wrong. Resuming from the file's
    // length would keep them and fail the digest; only resuming from the marker, 65,536, replaces
    // them.
    std::string partial_bytes = content_.substr(0, 100 * 1024);
    std::fill(partial_bytes.begin() + 65536, partial_bytes.end(), '?');  // written but never forced
    lay_partial(partial_bytes, "65536");
    expect_done(download(model_for()));
    const auto requests = file_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(range_of(requests[0]), "bytes=65536-");
    EXPECT_EQ(progress_.front(), (Progress{65536, content_.size()}));
}

TEST_F(ModelDownloadTest, MarkerTexts) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"+5", 5}, {"-5", 0}, {"5 MB", 0}, {"", 0}, {"+", 0}, {"-", 0}, {"123456789012345678901", 0},
        {" 5\n", 5}, {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0},
        {"\u00a07\u3000", 7}, {"++5", 0}, {"0x10", 0},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(parse_marker(text), count) << text;
    // Read through a real marker: the resume point is the smaller of length and marker.
    lay_partial(content_.substr(0, 4000), " +3000\n");
    expect_done(download(model_for()));
    EXPECT_EQ(range_of(file_requests().at(0)), "bytes=3000-");
}

TEST_F(ModelDownloadTest, ContentRangeHeaders) {
    using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // The result is the first byte and the total; the last byte may be missing, as in "bytes
    // 5/10". The header name matches in any case but the unit only as lower-case "bytes", and the
    // first of two such headers wins. An asterisk on either side, a negative start, a stray
    // control character or a number beyond 64 bits gives no range.
    const std::pair<std::vector<HeaderField>, Range> cases[] = {
        {{{"Content-Range", "bytes 5-9/10"}}, std::make_pair(5ull, 10ull)},
        {{{"content-range", "bytes  +5 -9/ 10 "}}, std::make_pair(5ull, 10ull)},
        {{{"CONTENT-RANGE", "bytes 5/10"}}, std::make_pair(5ull, 10ull)},
        {{{"Content-Range", "bytes 5-9/10"}, {"Content-Range", "bytes 1-2/3"}}, std::make_pair(5ull, 10ull)},
        {{{"Content-Range", "bytes */10"}}, std::nullopt},
        {{{"Content-Range", "bytes 5-9/*"}}, std::nullopt},
        {{{"Content-Range", "Bytes 5-9/10"}}, std::nullopt},
        {{{"Content-Range", "bytes 5-9"}}, std::nullopt},
        {{{"Content-Range", "bytes -5-9/10"}}, std::nullopt},
        {{{"Content-Range", "bytes 5-9/10\x01"}}, std::nullopt},
        {{{"Content-Range", "bytes 99999999999999999999-1/10"}}, std::nullopt},
        {{{"Content-Length", "10"}}, std::nullopt},
    };
    for (const auto& [headers, expected] : cases) EXPECT_EQ(parse_content_range(headers), expected) << headers[0].value;
}

TEST_F(ModelDownloadTest, ServerAnswersAndResumePoints) {
    struct Case {
        const char* name;
        nlohmann::json scenario;
        std::string partial;  // laid with the marker below when not empty
        std::string marker;
        std::optional<DownloadErrorKind> error;  // none: success
        std::string error_text;
        // Covers the marker as well. Where the case lays no partial file, false also says that the
        // failed answer left none behind.
        bool partial_kept;  // after a failure
        std::string range = "";  // the request's range header
    };
    const std::string size = std::to_string(content_.size());
    // Four bytes longer than the model, with a marker that agrees: such a file cannot be a prefix
    // of it, so the expected request has no Range header.
    const std::string longer = content_ + "tail";
    // A 200 to a ranged request carries the whole body, so it must replace the 70,000 bytes and
    // not follow them. A 206 that does not confirm the requested first byte drops the partial
    // file, while a 404 says nothing about the bytes and keeps it. Statuses 408, 429 and 503 count
    // as network errors, 404 as a bad response. An altered byte passes the size check and is
    // caught only by the digest; the file goes, or the next attempt would resume on bad bytes.
    const Case cases[] = {
        {"range ignored: restart from 0", {{"file_ignore_range", true}}, content_.substr(0, 70000), "70000", {}, "", false,
         "bytes=70000-"},
        {"partial and marker past the size", {}, longer, std::to_string(longer.size()), {}, "", false},
        {"no length announced", {{"file_no_length", true}}, "", "", DownloadErrorKind::BadResponse,
         "risposta del server non utilizzabile: risposta inattesa: 0 byte invece di " + size, false},
        {"206 for another first byte", {{"file_range_shift", 3}}, content_.substr(0, 70000), "70000",
         DownloadErrorKind::Network, "errore di rete: il server ha risposto 206 Partial Content", false},
        {"206 with an asterisk", {{"file_range_star", true}}, content_.substr(0, 70000), "70000",
         DownloadErrorKind::Network, "errore di rete: il server ha risposto 206 Partial Content", false},
        {"404", {{"file_status", 404}}, content_.substr(0, 1000), "1000", DownloadErrorKind::BadResponse,
         "risposta del server non utilizzabile: il server ha risposto 404 Not Found", true},
        {"503", {{"file_status", 503}}, "", "", DownloadErrorKind::Network,
         "errore di rete: il server ha risposto 503 Service Unavailable", false},
        {"408", {{"file_status", 408}}, "", "", DownloadErrorKind::Network,
         "errore di rete: il server ha risposto 408 Request Timeout", false},
        {"429", {{"file_status", 429}}, "", "", DownloadErrorKind::Network,
         "errore di rete: il server ha risposto 429 Too Many Requests", false},
        {"announced length differs", {{"file_extra_bytes", 1}, {"file_ignore_range", true}}, "", "", DownloadErrorKind::BadResponse,
         "risposta del server non utilizzabile: risposta inattesa: " + std::to_string(content_.size() + 1) +
             " byte invece di " + size,
         false},
        {"an altered byte", {{"file_alter_byte", 123456}}, "", "", DownloadErrorKind::ChecksumMismatch,
         "SHA-256 non corrispondente", false},
    };
    for (const Case& c : cases) {
        // Each case needs an empty folder and progress list, or the files of the previous one
        // would decide its resume point.
        fs::remove_all(models_);
        progress_.clear();
        // A scenario written as {} in the table is a null json, and is sent as an empty object.
        set_scenario(c.scenario.is_null() ? nlohmann::json::object() : c.scenario);
        if (!c.partial.empty()) lay_partial(c.partial, c.marker);
        auto result = download(model_for());
        if (!c.error) {
            expect_done(result);
            // Requests pile up over the cases, so only the last one belongs to this case.
            EXPECT_EQ(range_of(file_requests().back()), c.range) << c.name;
            continue;
        }
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, *c.error) << c.name;
        EXPECT_EQ(fmt_download_error(result.error()), c.error_text) << c.name;
        EXPECT_EQ(fs::exists(partial()), c.partial_kept) << c.name;
        EXPECT_EQ(fs::exists(marker()), c.partial_kept) << c.name;
        EXPECT_FALSE(fs::exists(target())) << c.name;
    }
}

TEST_F(ModelDownloadTest, ABodyLongerThanTheModelRemovesThePartialFile) {
    // A 206 with the right range and no length whose body runs one byte on.
    set_scenario({{"file_no_length", true}, {"file_body_extra", 1}});
    lay_partial(content_.substr(0, 5000), "5000");
    // With no announced length to compare beforehand, the excess shows only while the body
    // arrives. The surplus byte makes the whole file doubtful, so the 5,000 good bytes laid before
    // go too.
    auto result = download(model_for());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(fmt_download_error(result.error()),
              "risposta del server non utilizzabile: il file scaricato è più grande del previsto");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(ModelDownloadTest, DropMarksTheReceivedBytesAndTheNextAttemptResumes) {
    set_scenario({{"file_cut_after", 100000}});
    auto first = download(model_for());
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().kind, DownloadErrorKind::Network);
    // The marker holds 100,000 and not 65,536, the last multiple of the sync interval: when the
    // connection drops, the bytes received since then are forced and counted too, so the next
    // attempt does not fetch them again.
    EXPECT_EQ(read_all(marker()), "100000");
    EXPECT_EQ(fs::file_size(partial()), 100000u);
    set_scenario(nlohmann::json::object());
    expect_done(download(model_for()));
    EXPECT_EQ(range_of(file_requests().back()), "bytes=100000-");
}

TEST_F(ModelDownloadTest, ShortBodyIsAnIncompleteDownloadKeptForLater) {
    // A 206 without a length that ends cleanly after 1,000 bytes.
    set_scenario({{"file_no_length", true}, {"file_cut_after", 1000}});
    lay_partial(content_.substr(0, 10), "10");
    auto result = download(model_for());
    ASSERT_FALSE(result.has_value());
    // The count includes what was there before: 10 bytes laid plus 1,000 received. A clean end of
    // the body is therefore no proof of completeness; the total is checked against the section's
    // size.
    EXPECT_EQ(fmt_download_error(result.error()),
              fmt::format("errore di rete: download incompleto: 1010 di {} byte", content_.size()));
    EXPECT_EQ(read_all(marker()), "1010");
    EXPECT_EQ(read_all(partial()), content_.substr(0, 1010));
}

TEST_F(ModelDownloadTest, FreeSpaceIsCheckedAgainstWhatIsStillMissing) {
    lay_partial(content_.substr(0, 1000), "1000");
    // Bytes already on disk are not asked for twice: 307,217 - 1,000 = 306,217, plus the margin.
    // One byte less is refused before any request and leaves the partial file as it was; exactly
    // this amount is enough.
    const std::uint64_t needed = content_.size() - 1000 + DOWNLOAD_SPACE_MARGIN;
    auto refused = download(model_for(), needed - 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, DownloadErrorKind::NoSpace);
    EXPECT_EQ(refused.error().needed, needed);
    EXPECT_EQ(refused.error().free, needed - 1);
    EXPECT_EQ(fmt_download_error(refused.error()),
              fmt::format("spazio su disco insufficiente: servono {} byte, liberi {}", needed, needed - 1));
    EXPECT_EQ(read_all(partial()), content_.substr(0, 1000));
    EXPECT_TRUE(file_requests().empty());
    expect_done(download(model_for(), needed));
}

TEST_F(ModelDownloadTest, UnreadableFreeSpaceIsLoggedAndTheDownloadGoesOn) {
    // Calls download_model directly because the fixture's helper can only report a number, not a
    // failing probe. Its progress function records nothing, so expect_done, which wants a last
    // report, cannot be used here.
    auto result = download_model(
        models_, model_for(), [](const fs::path&) -> IoResult<std::uint64_t> { return std::unexpected(IoError::from_errno(EIO)); },
        [](std::uint64_t, std::uint64_t) {}, options_);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(logged(LogLevel::Warn, "spazio libero non disponibile: " + IoError::from_errno(EIO).text()));
}

TEST_F(ModelDownloadTest, DigestComparison) {
    settings::ModelConfig model = model_for();
    std::string upper = model.sha256;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper case and a trailing space must not matter when digests are compared.
    model.sha256 = upper + " ";
    lay_partial(content_, std::to_string(content_.size()));
    expect_done(download(model));
    EXPECT_TRUE(file_requests().empty()) << "a complete partial file is only hashed";

    model.sha256 = std::string(64, '0');
    progress_.clear();
    // The first download consumed the partial file, so with the target gone the second one starts
    // from nothing and reaches the digest check with a full set of correct bytes.
    fs::remove(target());
    auto wrong = download(model);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind, DownloadErrorKind::ChecksumMismatch);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_TRUE(logged(LogLevel::Error, "SHA-256 del modello errato: atteso " + std::string(64, '0') + ", ottenuto " +
                                            sha256_hex(content_)));
}

TEST_F(ModelDownloadTest, Redirects) {
    struct Case {
        const char* name;
        nlohmann::json scenario;
        bool works;
        std::size_t requests;  // reaching the server
    };
    // Ten hops are followed, which makes eleven requests with the first. With eleven hops the
    // count is eleven as well, because the last redirect is received but not followed. The hop to
    // localhost leads to the same port, so following it would be recorded as a second request.
    const Case cases[] = {
        {"one hop", {{"file_redirect_hops", 1}}, true, 2},
        {"ten hops", {{"file_redirect_hops", 10}, {"file_redirect_status", 307}}, true, 11},
        {"eleven hops", {{"file_redirect_hops", 11}}, false, 11},
        {"bogus headers on the redirect", {{"file_redirect_hops", 2}, {"file_redirect_bogus", true}}, true, 3},
        {"absolute hop on 127.0.0.1", {{"file_redirect_hops", 1}, {"file_redirect_base", base_url()}}, true, 2},
        {"hop to plain HTTP elsewhere",
         {{"file_redirect_hops", 1}, {"file_redirect_base", "http://localhost:" + std::to_string(port_)}}, false, 1},
    };
    for (const Case& c : cases) {
        fs::remove_all(models_);
        // Without removing the record, the request counts would add up over the cases.
        std::filesystem::remove(record_path_);
        set_scenario(c.scenario);
        lay_partial(content_.substr(0, 2000), "2000");
        auto result = download(model_for());
        const auto requests = file_requests();
        EXPECT_EQ(requests.size(), c.requests) << c.name;
        if (c.works) {
            expect_done(result);
            // The Range header has to go out again on each hop, or the final answer would start at
            // byte 0.
            for (const auto& request : requests) EXPECT_EQ(range_of(request), "bytes=2000-") << c.name;
            continue;
        }
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, DownloadErrorKind::BadResponse) << c.name;
        EXPECT_EQ(read_all(partial()), content_.substr(0, 2000)) << c.name;
        for (const auto& request : requests)
            EXPECT_TRUE(request["headers"]["Host"].get<std::string>().starts_with("127.0.0.1")) << c.name;
    }
}

TEST_F(ModelDownloadTest, PlainHttpToAnotherHostIsRefusedBeforeSending) {
    settings::ModelConfig model = model_for();
    model.url = "http://localhost:" + std::to_string(port_) + "/model.gguf";
    auto result = download(model);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, DownloadErrorKind::BadResponse);
    EXPECT_TRUE(file_requests().empty());
}

TEST_F(ModelDownloadTest, StalledTransferStopsSoonAfterACancel) {
    set_scenario({{"file_stall_after", 80000}});
    CancelFlag cancel;
    // The download reads the flag through this pointer, so the flag has to live until download()
    // has returned.
    options_.cancel = &cancel;
    std::atomic<Clock::rep> cancelled_at{0};
    std::thread canceller([&] {
        std::error_code error;
        const auto written = [&] {
            const auto size = fs::file_size(partial(), error);
            return error ? 0 : size;
        };
        // Waits for the stall itself, when no more data arrives to wake the reader. The loop ends
        // after about 30 s at the latest and cancels anyway, so download() is not left waiting on
        // the stalled server.
        for (int i = 0; i < 3000 && written() < 80000; ++i) std::this_thread::sleep_for(10ms);
        cancelled_at = Clock::now().time_since_epoch().count();
        cancel.cancel();
    });
    auto result = download(model_for());
    // Taken before the join, so the thread's own end is not counted in the delay.
    const auto returned_at = Clock::now();
    // Joined before the first ASSERT: leaving the test with a joinable thread would call
    // std::terminate.
    canceller.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_LT(returned_at - Clock::time_point(Clock::duration(cancelled_at.load())), 2s);
    EXPECT_EQ(result.error().kind, DownloadErrorKind::Network);
    EXPECT_EQ(fs::file_size(partial()), 80000u);
    // Unlike a dropped connection, a cancel need not force the tail: the 14,464 bytes after 65,536
    // may stay unmarked although they are in the file.
    const std::uint64_t marked = parse_marker(read_all(marker()));
    EXPECT_GE(marked, 65536u) << "the last forced count, nothing renamed";
    EXPECT_LE(marked, 80000u);
    EXPECT_EQ(read_all(partial()), content_.substr(0, 80000));
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ModelDownloadTest, DiskFailuresMidWriteKeepThePartialFileAndTheForcedCount) {
    for (int error : {ENOSPC, EFBIG, EIO}) {
        fs::remove_all(models_);
        fileops::Faults faults;
        // Large enough for two sync points, 65,536 and 131,072, before the failure, so a marker
        // above 0 must exist.
        faults.write_budget = 150000;  // body bytes; markers are written through the same seam
        faults.error = error;
        std::expected<fs::path, DownloadError> result;
        {
            // The faults end with this block, so the checks below run on a working disk layer.
            fileops::ScopedFaults scoped(faults);
            result = download(model_for());
        }
        ASSERT_FALSE(result.has_value()) << error;
        EXPECT_EQ(result.error().kind, DownloadErrorKind::Io) << error;
        EXPECT_EQ(result.error().io.code, error);
        ASSERT_TRUE(fs::exists(partial()));
        const std::uint64_t marked = parse_marker(read_all(marker()));
        EXPECT_GT(marked, 0u);
        EXPECT_LE(marked, fs::file_size(partial()));
        EXPECT_EQ(read_all(partial()).substr(0, marked), content_.substr(0, marked));
    }
    // A failing forced write is an I/O error too.
    fs::remove_all(models_);
    fileops::Faults faults;
    faults.fail_fsync = true;
    fileops::ScopedFaults scoped(faults);
    auto result = download(model_for());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, DownloadErrorKind::Io);
}

TEST_F(ModelDownloadTest, HandEditedSectionsStayInsideTheModelsFolder) {
    // Lists all that is neither in the models folder nor one of its parents. The parents are left
    // out because a download may create them on the way to the models folder, which is no escape.
    const auto outside_before = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            if (!entry.path().string().starts_with(models_.string()) && !models_.string().starts_with(entry.path().string()))
                found.push_back(entry.path());
        return found;
    };
    struct Case {
        const char* name;
        std::function<void(settings::ModelConfig&)> edit;
        DownloadErrorKind error;
    };
    const Case cases[] = {
        {"file name with a folder",
         [](settings::ModelConfig& m) {
             // The digest cannot match the served bytes, so the case ends at the hash check and no
             // target is put in place; what counts is that nothing appeared outside the folder on
             // the way there.
             m.file_name = "../evil.gguf";
             m.sha256 = std::string(64, 'a');
         },
         DownloadErrorKind::ChecksumMismatch},
        {"file name ..",
         [](settings::ModelConfig& m) {
             m.file_name = "..";
             m.sha256 = std::string(64, 'a');
         },
         DownloadErrorKind::ChecksumMismatch},
        {"plain HTTP elsewhere", [](settings::ModelConfig& m) { m.url = "http://example.invalid/m.gguf"; },
         DownloadErrorKind::BadResponse},
        {"size 0", [](settings::ModelConfig& m) { m.size = 0; }, DownloadErrorKind::Io},
        {"digest of 63 characters", [](settings::ModelConfig& m) { m.sha256.pop_back(); }, DownloadErrorKind::ChecksumMismatch},
    };
    for (const Case& c : cases) {
        fs::remove_all(models_);
        // Taken after the models folder was removed and before the download, so each case is
        // compared with its own starting state.
        const auto before = outside_before();
        settings::ModelConfig model = model_for();
        c.edit(model);
        auto result = download(model);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.error) << c.name;
        EXPECT_EQ(outside_before(), before) << c.name;
    }
}

}  // namespace
}  // namespace brivo::llm
