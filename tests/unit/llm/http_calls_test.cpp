/*
 * Checks the HTTP calls to a llama-server against a local fixture that returns literal answers:
 * chat completion, streaming, token counting and reading the context size. A fixture test sets a
 * reply for a path, makes the call through a real client with a key, then compares the value or
 * the error, and in some tests the recorded request or the log too. The tests at the end need no
 * fixture: they pin which addresses are allowed, the status texts and the JSON request bodies.
 */
#include "llm/http_calls.h"

#include "common/log.h"
#include "fixture_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace brivo::llm {
namespace {

using testing::FixtureReply;
using testing::FixtureServer;
using namespace std::chrono_literals;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// Leaves pieces empty, so the fixture sends the body whole, as application/json, rather than in
// chunks.
FixtureReply answer(std::string body, int status = 200, std::chrono::milliseconds delay = 0ms) {
    FixtureReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.delay = delay;
    return reply;
}

// Literal answers of a real llama-server.
constexpr const char* kOneAnswer =
    R"({"choices":[{"finish_reason":"stop","index":0,"message":{"role":"assistant","content":"{ \"categoria\" :\"personale\",\"nome_cartella\" : \"\"}"}}],"created":1767225600,"model":"Ministral-3-3B-Instruct-2512-Q4_K_M.gguf","system_fingerprint":"b7000","object":"chat.completion","usage":{"completion_tokens":14,"prompt_tokens":1380,"total_tokens":1394},"id":"chatcmpl-abc","timings":{"prompt_n":1380,"prompt_ms":812.5,"predicted_n":14,"predicted_ms":240.1}})";
// The content stops inside a JSON string and finish_reason is "length" instead of "stop": the
// shape of an answer that ran out of max_tokens.
constexpr const char* kCutAnswer =
    R"({"choices":[{"finish_reason":"length","index":0,"message":{"role":"assistant","content":"{\"file\":[{\"origi"}}],"created":1767225600,"model":"m","object":"chat.completion","usage":{"completion_tokens":16,"prompt_tokens":1380,"total_tokens":1396},"id":"chatcmpl-abd","timings":{}})";
constexpr const char* kUnauthorized =
    R"({"error":{"message":"Invalid API Key","type":"authentication_error","code":401}})";
constexpr const char* kContextOverflow =
    R"({"error":{"code":400,"message":"request (16477 tokens) exceeds the available context size (4096 tokens), try increasing it","type":"exceed_context_size_error","n_prompt_tokens":16477,"n_ctx":4096}})";

// A real server's "/props" for a model trained on 2,048 tokens, started with "-c 4096".
constexpr const char* kProps =
    R"({"default_generation_settings":{"id":0,"id_task":-1,"n_ctx":2048,"speculative":false,"is_processing":false,"params":{"seed":4294967295,"temperature":0.800000011920929,"top_k":40,"top_p":0.949999988079071,"min_p":0.05000000074505806,"n_predict":-1,"n_keep":0,"stream":true,"samplers":["penalties","dry","top_n_sigma","top_k","typ_p","top_p","min_p","xtc","temperature"],"reasoning_format":"none"},"prompt":"","next_token":{"has_next_token":true,"has_new_line":false,"n_remain":-1,"n_decoded":0}},"total_slots":1,"model_alias":"custom-2k.gguf","model_path":"/home/u/.local/share/brivo/models/custom-2k.gguf","modalities":{"vision":false,"audio":false},"endpoint_slots":false,"endpoint_props":false,"endpoint_metrics":false,"webui":false,"chat_template":"{%- for message in messages %}{{ message['content'] }}{%- endfor %}","bos_token":"<s>","eos_token":"</s>","build_info":"b7400-1a2b3c4d","is_sleeping":false})";
constexpr const char* kNotFound = R"({"error":{"code":404,"message":"File Not Found","type":"not_found_error"}})";

// GoogleTest builds a new fixture object for each TEST_F, so every test has its own server and
// port and starts with no replies and no recorded requests.
class HttpCallsTest : public ::testing::Test {
protected:
    // Makes a new client for each call and points it at this test's port. The check is EXPECT_TRUE
    // because a fatal ASSERT can only be used in a function that returns void.
    ServerEndpoint endpoint() {
        auto client = HttpClient::create({});
        EXPECT_TRUE(client.has_value());
        return {server_.base_url(), kKey, *client};
    }
    FixtureServer server_;
};

// The model's content is itself JSON text inside a JSON string. It must come back unescaped but
// otherwise untouched, odd spacing included, so the expected value keeps the blanks around
// "categoria".
TEST_F(HttpCallsTest, ChatCompletionSendsKeyAndBodyAndReadsTheRealAnswer) {
    server_.reply("/v1/chat/completions", answer(kOneAnswer));
    auto content = chat_completion(endpoint(), R"({"messages":[]})", 5s);
    ASSERT_TRUE(content.has_value()) << content.error().text();
    EXPECT_EQ(*content, R"({ "categoria" :"personale","nome_cartella" : ""})");
    const auto seen = server_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers.at("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(seen[0].headers.at("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, R"({"messages":[]})");
}

// Running out of tokens is not an error for the caller: the partial text comes back as a success,
// and only a warning with the usage object tells that it was cut.
TEST_F(HttpCallsTest, ACutAnswerIsReturnedAndItsUsageLogged) {
    std::vector<std::string> warnings;
    // The capture must exist before the call, as the warning is logged while the answer is being
    // read. Comparing the whole vector below also proves that there is exactly one warning.
    ScopedLogCapture capture([&](LogLevel level, std::string_view, std::string_view message) {
        if (level == LogLevel::Warn) warnings.emplace_back(message);
    });
    server_.reply("/v1/chat/completions", answer(kCutAnswer));
    auto content = chat_completion(endpoint(), "{}", 5s);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(*content, R"({"file":[{"origi)");
    EXPECT_EQ(warnings, std::vector<std::string>{
                            R"(risposta del modello troncata da max_tokens ({"completion_tokens":16,"prompt_tokens":1380,"total_tokens":1396}))"});
}

// An error status gives an Http error made of the status text and the start of the body. A 200
// that is not JSON is an Http error too, while JSON without usable content is a Json error.
TEST_F(HttpCallsTest, FailedAnswersBecomeTheirErrors) {
    struct Case {
        const char* name;
        FixtureReply reply;
        LlmErrorKind kind;
        std::string text;
    };
    const std::string long_body(1000, 'x');
    // Error bodies are quoted up to 300 characters: of the 1000 x's, 300 remain. The context
    // overflow body is shorter than that, so substr(0, 300) leaves it whole.
    const Case cases[] = {
        {"wrong key", answer(kUnauthorized, 401), LlmErrorKind::Http,
         std::string("errore HTTP: 401 Unauthorized: ") + kUnauthorized},
        {"context overflow", answer(kContextOverflow, 400), LlmErrorKind::Http,
         std::string("errore HTTP: 400 Bad Request: ") + std::string(kContextOverflow).substr(0, 300)},
        {"long error body", answer(long_body, 500), LlmErrorKind::Http,
         "errore HTTP: 500 Internal Server Error: " + std::string(300, 'x')},
        {"not JSON", answer("<html>"), LlmErrorKind::Http, "errore HTTP: risposta non JSON: "},
        {"no content", answer(R"({"choices":[{"message":{"content":null}}]})"), LlmErrorKind::Json,
         "JSON non valido: risposta senza contenuto"},
        {"no choices", answer(R"({"choices":[]})"), LlmErrorKind::Json, "JSON non valido: risposta senza contenuto"},
    };
    for (const Case& c : cases) {
        server_.reply("/v1/chat/completions", c.reply);
        auto content = chat_completion(endpoint(), "{}", 5s);
        ASSERT_FALSE(content.has_value()) << c.name;
        EXPECT_EQ(content.error().kind, c.kind) << c.name;
        EXPECT_TRUE(content.error().text().starts_with(c.text)) << c.name << ": " << content.error().text();
        // A prefix check alone would miss a body quoted beyond its limit, so the status errors are
        // compared in full as well. "not JSON" is left out because its text goes on after the
        // expected prefix. Wrapping the literal in std::string makes this compare characters, not
        // pointers.
        if (c.kind == LlmErrorKind::Http && c.name != std::string("not JSON")) {
            EXPECT_EQ(content.error().text(), c.text) << c.name;
        }
    }
}

// The count is the length of the "tokens" array, so three ids give 3. An empty array is a valid
// count of 0, while a null or absent member is an error, so a malformed answer can't pass for an
// empty text.
TEST_F(HttpCallsTest, TokenCountReadsTheLengthOfTokens) {
    struct Case {
        FixtureReply reply;
        std::optional<std::uint64_t> count;
        std::string error;
    };
    const Case cases[] = {
        {answer(R"({"tokens":[274,29653,18629]})"), 3, ""},
        {answer(R"({"tokens":[]})"), 0, ""},
        {answer(R"({"tokens":null})"), std::nullopt, "errore HTTP: /tokenize senza tokens"},
        {answer(R"({})"), std::nullopt, "errore HTTP: /tokenize senza tokens"},
        {answer("tokens"), std::nullopt, "errore HTTP: /tokenize non JSON: "},
        {answer(kUnauthorized, 401), std::nullopt,
         std::string("errore HTTP: /tokenize 401 Unauthorized: ") + kUnauthorized},
    };
    for (const Case& c : cases) {
        server_.reply("/tokenize", c.reply);
        auto count = count_tokens(endpoint(), "ciao mondo");
        // Tests whether a count is expected, not its value: an optional holding 0 is true, so the
        // empty array case takes the success branch.
        if (c.count) {
            ASSERT_TRUE(count.has_value()) << count.error().text();
            EXPECT_EQ(*count, *c.count);
        } else {
            ASSERT_FALSE(count.has_value());
            EXPECT_TRUE(count.error().text().starts_with(c.error)) << count.error().text();
        }
    }
    // The request is the same in every round, so checking the last one is enough to pin the body
    // sent to "/tokenize".
    EXPECT_EQ(server_.seen().back().body, R"({"content":"ciao mondo"})");
}

// The context is read from n_ctx inside default_generation_settings. With the real answer that
// gives 2048, the size the server reports for use, and not the 4096 it was started with.
TEST_F(HttpCallsTest, TheServersContextIsReadFromItsProps) {
    struct Case {
        const char* name;
        FixtureReply reply;
        std::optional<std::uint32_t> context;
        std::string error;
    };
    // Only a JSON integer from 1 to 4294967295 is taken. 4294967296 is 2 to the 32nd, which would
    // become 0 if it were narrowed to 32 bits unchecked, and the string "2048" is not converted.
    // Such values give the same error as a missing n_ctx.
    const Case cases[] = {
        {"real answer", answer(kProps), 2048u, ""},
        {"wrong key", answer(kUnauthorized, 401), std::nullopt,
         std::string("errore HTTP: /props 401 Unauthorized: ") + kUnauthorized},
        {"no such path", answer(kNotFound, 404), std::nullopt,
         std::string("errore HTTP: /props 404 Not Found: ") + kNotFound},
        {"not JSON", answer("<html>"), std::nullopt, "errore HTTP: /props non JSON: "},
        {"no settings", answer(R"({"total_slots":1})"), std::nullopt, "errore HTTP: /props senza n_ctx"},
        {"zero", answer(R"({"default_generation_settings":{"n_ctx":0}})"), std::nullopt,
         "errore HTTP: /props senza n_ctx"},
        {"negative", answer(R"({"default_generation_settings":{"n_ctx":-1}})"), std::nullopt,
         "errore HTTP: /props senza n_ctx"},
        {"text", answer(R"({"default_generation_settings":{"n_ctx":"2048"}})"), std::nullopt,
         "errore HTTP: /props senza n_ctx"},
        {"beyond 32 bits", answer(R"({"default_generation_settings":{"n_ctx":4294967296}})"), std::nullopt,
         "errore HTTP: /props senza n_ctx"},
    };
    for (const Case& c : cases) {
        server_.reply("/props", c.reply);
        auto context = server_context(endpoint());
        if (c.context) {
            ASSERT_TRUE(context.has_value()) << c.name << ": " << context.error().text();
            EXPECT_EQ(*context, *c.context) << c.name;
        } else {
            ASSERT_FALSE(context.has_value()) << c.name;
            EXPECT_EQ(context.error().kind, LlmErrorKind::Http) << c.name;
            EXPECT_TRUE(context.error().text().starts_with(c.error)) << c.name << ": " << context.error().text();
        }
    }
    const auto seen = server_.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().method, "GET");  // a POST to "/props" would ask to change the server's settings
    EXPECT_EQ(seen.back().path, "/props");
    EXPECT_EQ(seen.back().headers.at("Authorization"), std::string("Bearer ") + kKey);
}

// The fixture answers after 1500 ms but the call allows 300 ms, so it must end as Timeout. The
// second call goes to port 1, where no listener is expected: a refused connection fails well
// within its 5 s and must be an Http error instead.
TEST_F(HttpCallsTest, TimeOutAndRefusedConnectionAreTellApart) {
    server_.reply("/v1/chat/completions", answer(kOneAnswer, 200, 1500ms));
    auto slow = chat_completion(endpoint(), "{}", 300ms);
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().kind, LlmErrorKind::Timeout) << slow.error().text();

    ServerEndpoint nowhere = endpoint();
    nowhere.base_url = "http://127.0.0.1:1";
    auto refused = chat_completion(nowhere, "{}", 5s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, LlmErrorKind::Http) << refused.error().text();
}

// The flag is set from another thread after about 100 ms, while the reply is due at 1500 ms and
// the time limit is 60 s. Ending in under 700 ms can therefore come only from the cancellation,
// with room for a slow machine. A cancelled call is reported as Http, not as Timeout.
TEST_F(HttpCallsTest, CancellingEndsAWaitingRequestAtOnce) {
    server_.reply("/v1/chat/completions", answer(kOneAnswer, 200, 1500ms));
    CancelFlag cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel.cancel();
    });
    const auto started = Clock::now();
    auto answer = chat_completion(endpoint(), "{}", 60s, &cancel);
    const auto waited = Clock::now() - started;
    // Joined before the first ASSERT, because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable terminates the process.
    canceller.join();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, LlmErrorKind::Http);
    EXPECT_LT(waited, 700ms);
}

// Text must be handed on per event and not per network chunk. Of the four JSON events, the first
// has null content and the last an empty delta, so only two pieces reach the callback, and joined
// they equal the collected text.
TEST_F(HttpCallsTest, StreamedAnswerArrivesPieceByPiece) {
    const std::string stream =
        "data: {\"choices\":[{\"finish_reason\":null,\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":null}}],"
        "\"object\":\"chat.completion.chunk\"}\n\n"
        "data: {\"choices\":[{\"finish_reason\":null,\"index\":0,\"delta\":{\"content\":\"Perché \"}}],"
        "\"object\":\"chat.completion.chunk\"}\n\n"
        "data: {\"choices\":[{\"finish_reason\":null,\"index\":0,\"delta\":{\"content\":\"sì\"}}],"
        "\"object\":\"chat.completion.chunk\"}\n\n"
        "data: {\"choices\":[{\"finish_reason\":\"stop\",\"index\":0,\"delta\":{}}],\"object\":"
        "\"chat.completion.chunk\",\"timings\":{}}\n\ndata: [DONE]\n\n";
    // Cut inside "é" (two bytes) and inside the end marker.
    const std::size_t in_accent = stream.find("Perch") + 6;
    const std::size_t in_done = stream.find("[DONE]") + 3;
    FixtureReply pieces_reply;
    pieces_reply.content_type = "text/event-stream";
    // The first chunk ends after "Perch" and one byte of "é" (5 + 1 = 6), the second after "[DO",
    // and the third starts with "NE]". The reader has to keep an unfinished line until the rest
    // arrives: decoding each chunk alone would break the accent and miss the end marker.
    pieces_reply.pieces = {stream.substr(0, in_accent), stream.substr(in_accent, in_done - in_accent),
                           stream.substr(in_done)};
    server_.reply("/v1/chat/completions", pieces_reply);
    std::string text;
    std::vector<std::string> pieces;
    auto result = post_streamed_chat(endpoint(), "{}", 5s, text,
                                     [&](std::string_view piece) { pieces.emplace_back(piece); });
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(text, "Perché sì");
    EXPECT_EQ(pieces, (std::vector<std::string>{"Perché ", "sì"}));

    // An error status on a streamed call carries a plain JSON body, not events, and must give the
    // same error text as the call that doesn't stream. The callback may be null, at least on this
    // path.
    server_.reply("/v1/chat/completions", answer(kContextOverflow, 400));
    std::string none;
    auto refused = post_streamed_chat(endpoint(), "{}", 5s, none, nullptr);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), std::string("errore HTTP: 400 Bad Request: ") +
                                          std::string(kContextOverflow).substr(0, 300));
}

TEST(HttpClientTest, PlainHttpOnlyToTheLoopbackAddress) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://huggingface.co/mistralai/x.gguf", true},
        {"http://127.0.0.1:8080/v1/chat/completions", true},
        {"http://127.0.0.1/", true},
        {"http://localhost:8080/", false},
        {"http://127.0.0.2/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://example.com/", false},
        {"ftp://127.0.0.1/file", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(url_allowed(c.url), c.allowed) << c.url;

    auto client = HttpClient::create({});
    ASSERT_TRUE(client.has_value());
    // The rule holds for the calls themselves, not just for url_allowed. The exact text proves
    // that the address was refused by the rule and not by a failed connection, and it names the
    // full URL with the path added to the base.
    auto refused = chat_completion({"http://localhost:9", kKey, *client}, "{}", 5s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "errore HTTP: indirizzo HTTP in chiaro rifiutato: http://localhost:9/v1/chat/completions");
}

// A code without a standard reason, such as 599, keeps its number and gets a placeholder, so the
// text never lacks a second part.
TEST(HttpClientTest, StatusTextCarriesTheStandardReason) {
    EXPECT_EQ(status_text(200), "200 OK");
    EXPECT_EQ(status_text(401), "401 Unauthorized");
    EXPECT_EQ(status_text(503), "503 Service Unavailable");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

// A float has no exact 0.7: widened to double it is 0.699999988079071, and 0.1f is
// 0.10000000149011612. The expected bodies hold those values, as a plain 0.7 or 0.1 would compare
// unequal. Both bodies set cache_prompt, but only the structured one turns streaming off and
// carries a strict schema, under the name passed in.
TEST(RequestBodiesTest, StreamingAndStructuredBodiesCarryTheirMembers) {
    const auto streamed = streaming_request_body({{"system", "Sei Brivo."}, {"user", "ciao"}}, 512, 0.7f);
    EXPECT_EQ(streamed, nlohmann::json::parse(R"({"messages":[{"role":"system","content":"Sei Brivo."},
        {"role":"user","content":"ciao"}],"stream":true,"cache_prompt":true,"max_tokens":512,
        "temperature":0.699999988079071})"));

    const auto schema = nlohmann::json::parse(R"({"type":"object","properties":{"intento":{"type":"string"}}})");
    const auto structured = structured_request_body({"system", "Classifica."}, {"user", "che ore sono"}, "intento",
                                                    schema, 64, 0.1f);
    EXPECT_EQ(structured, nlohmann::json::parse(R"({"messages":[{"role":"system","content":"Classifica."},
        {"role":"user","content":"che ore sono"}],"response_format":{"type":"json_schema","json_schema":
        {"name":"intento","strict":true,"schema":{"type":"object","properties":{"intento":{"type":"string"}}}}},
        "stream":false,"cache_prompt":true,"max_tokens":64,"temperature":0.10000000149011612})"));
    // These lines check the serialised text rather than the JSON value. JSON has no infinity or
    // NaN, so both must be written as null to keep the body valid.
    EXPECT_EQ(body_text(temperature_value(0.1f)), "0.10000000149011612");
    EXPECT_EQ(body_text(temperature_value(std::numeric_limits<float>::infinity())), "null");
    EXPECT_EQ(body_text(temperature_value(std::numeric_limits<float>::quiet_NaN())), "null");
}

}  // namespace
}  // namespace brivo::llm
