// The chat's requests through the supervised stand-in: the schema-constrained
// request and the streamed answer, whose pieces may be cut inside characters.
#include "llm/chat_requests.h"

#include "llm/http_calls.h"
#include "stand_in_fixture.h"
#include "support/eventually.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace brivo::llm {
namespace {

using testing::StandInTest;

class ChatRequestsTest : public StandInTest {
protected:
    // The same answer from two sides: stream_chat_completion fills text itself, while
    // joined_pieces grows in the callback it runs for each piece. Comparing both with the answer
    // shows that no piece was lost or doubled on either way.
    struct Streamed {
        std::expected<void, LlmError> result;
        std::string text;
        std::string joined_pieces;
        std::size_t piece_count = 0;
    };

    // The ModelRequest is created before the call and ends with this function, so a caller that
    // then finds requests_in_flight at zero knows that the stream did not leave the server marked
    // as busy.
    Streamed stream(LlmServer& server) {
        Streamed streamed;
        ModelRequest request(server);
        const auto body = streaming_request_body({{"user", "raccontami"}}, 256, 0.7f);
        streamed.result = stream_chat_completion(server, platform_, body, streamed.text, [&](std::string_view piece) {
            streamed.joined_pieces += piece;
            ++streamed.piece_count;
        });
        return streamed;
    }
};

TEST_F(ChatRequestsTest, StreamedPiecesCutInsideCharactersAreReassembled) {
    const std::string answer = "Città è più bella già 😀 così";
    // Three-byte writes cut "à", "è", "ù" and the four-byte emoji apart.
    set_scenario({{"content", answer}, {"piece_chars", 3}, {"chunk_bytes", 3}, {"chunk_delay_ms", 1}});
    auto server = make_server();
    Streamed streamed = stream(*server);
    ASSERT_TRUE(streamed.result.has_value()) << streamed.result.error().text();
    EXPECT_EQ(streamed.text, answer);
    EXPECT_EQ(streamed.joined_pieces, answer);
    // The answer has 28 characters: nine pieces of three and a last one holding just "ì". Another
    // count would mean that fragments were passed on as pieces or that pieces were merged, which
    // the joined text alone would not show.
    EXPECT_EQ(streamed.piece_count, 10u);
    EXPECT_EQ(server->requests_in_flight.load(), 0u);
}

TEST_F(ChatRequestsTest, StreamEndingsAndErrors) {
    auto server = make_server();
    // A stream that stops without its closing marker still counts as a complete answer, with the
    // text received so far.
    set_scenario({{"content", "ciao a te"}, {"stream_no_done", true}});
    Streamed no_done = stream(*server);
    ASSERT_TRUE(no_done.result.has_value()) << no_done.result.error().text();
    EXPECT_EQ(no_done.text, "ciao a te");

    // One piece, "ciao", gets through before the error. Since the stream had already begun, the
    // error text carries the model's own JSON and no HTTP status, unlike the refused request below
    // with its 400.
    set_scenario({{"content", "ciao a te"}, {"stream_error_after", 1}});
    Streamed broken = stream(*server);
    ASSERT_FALSE(broken.result.has_value());
    EXPECT_EQ(broken.result.error().text(),
              R"(errore HTTP: errore del modello: {"code":500,"message":"stand-in: errore a metà risposta","type":"server_error"})");
    EXPECT_EQ(broken.text, "ciao") << "what arrived before the error stays";

    set_scenario({{"http_status", 400}, {"http_body", R"({"error":{"code":400,"message":"no"}})"}});
    Streamed refused = stream(*server);
    ASSERT_FALSE(refused.result.has_value());
    EXPECT_EQ(refused.result.error().text(), R"(errore HTTP: 400 Bad Request: {"error":{"code":400,"message":"no"}})");
}

TEST_F(ChatRequestsTest, StructuredRequestAnswersAndMarksTheChatAsLastUser) {
    auto server = make_server();
    const auto schema = nlohmann::json::parse(
        R"({"type":"object","properties":{"intento":{"type":"string","enum":["cerca","chiacchiera"]}},"required":["intento"]})");
    const auto body = structured_request_body({"system", "Classifica la richiesta."}, {"user", "trova la bolletta"},
                                              "intento", schema, 64, 0.0f);
    auto answer = structured_chat_request(*server, platform_, body);
    ASSERT_TRUE(answer.has_value()) << answer.error().text();
    EXPECT_EQ(*answer, R"({"intento":"cerca"})");
    EXPECT_TRUE(server->chat_last_user);
    EXPECT_EQ(server->requests_in_flight.load(), 0u);
    EXPECT_TRUE(server->request_lock.try_lock()) << "the request lock was released";
    server->request_lock.unlock();

    const auto requests = recorded("request");
    // Starting the server can leave requests of its own in the record, so the chat's is taken from
    // the end. Comparing parsed JSON ignores spacing and key order.
    const auto sent = nlohmann::json::parse(requests.back()["body"].get<std::string>());
    EXPECT_EQ(sent, body);
}

TEST_F(ChatRequestsTest, CancellingAHungRequestReleasesTheRequestLockAtOnce) {
    auto server = make_server();
    // The server is brought up before the hang is set, so that the start's own requests are
    // answered and the hang is left for the chat request.
    ASSERT_TRUE(ensure_server(*server, platform_).has_value());
    set_scenario({{"hang", true}});
    const auto body = structured_request_body({"system", "Classifica."}, {"user", "ciao"}, "intento",
                                              nlohmann::json::object(), 16, 0.0f);
    CancelFlag cancel;
    std::atomic<bool> waiter_in{false};
    std::thread waiter;
    Clock::time_point cancelled_at;
    std::thread canceller([&] {
        // Once the hung request reached the stand-in, a second request queues behind
        // it (it may or may not be waiting yet when the cancel comes: either way it
        // must get the lock), then the hung one is cancelled.
        const bool reached = brivo::testing::eventually([&] {
            for (const auto& request : recorded("request")) {
                if (request.value("path", "").ends_with("/chat/completions")) return true;
            }
            return false;
        });
        // This is an EXPECT because an ASSERT would leave the lambda here: the flag would never be
        // raised and the hung request would run to its time-out.
        EXPECT_TRUE(reached) << "the request never reached the stand-in";
        waiter = std::thread([&] {
            ModelRequest next(*server);
            waiter_in = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancelled_at = Clock::now();
        cancel.cancel();
    });
    auto answer = structured_chat_request(*server, platform_, body, &cancel);
    const auto ended = Clock::now();
    // The canceller is joined first because it assigns waiter and cancelled_at, which this thread
    // may read only once it has ended. The second join would block for good if the hung request
    // had kept the lock.
    canceller.join();
    waiter.join();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, LlmErrorKind::Http) << answer.error().text();
    // Far sooner than the request's own time-out (180 s), with room for a busy machine.
    EXPECT_LT(ended - cancelled_at, std::chrono::seconds(10));
    EXPECT_TRUE(waiter_in) << "the queued request got the lock";
    EXPECT_EQ(server->requests_in_flight.load(), 0u);
    EXPECT_TRUE(server->slot.has_value()) << "a cancel is no stall: the server stays";
}

TEST_F(ChatRequestsTest, ModelMissingReachesTheChat) {
    auto server = make_server();
    set_model_path_and_ctx(*server, dir_ / "models/none.gguf", 4096);
    // An empty body is enough here, since the missing model file decides the result. The in-flight
    // count must return to zero on this early exit too.
    auto answer = structured_chat_request(*server, platform_, nlohmann::json::object());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, LlmErrorKind::ModelMissing);
    EXPECT_EQ(server->requests_in_flight.load(), 0u);
}

}  // namespace
}  // namespace brivo::llm
