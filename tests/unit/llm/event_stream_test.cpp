/*
 * Feeds server-sent chat streams to the reader and checks the text, the pieces passed on and the
 * final result. Bodies are built from JSON chunks, cut at chosen offsets and fed part by part
 * until the reader asks to stop; finish() then gives the verdict. Because the parts may end
 * anywhere, the reader has to keep unfinished lines, and even half characters, between calls.
 */
#include "llm/event_stream.h"

#include "common/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::llm {
namespace {

// The shape of a real llama-server stream: a first chunk whose delta content is
// null, the pieces, a last chunk with finish_reason, an empty delta and timings,
// then the end marker; blocks separated by a blank line.
std::string chunk(const std::string& delta, const std::string& finish = "null") {
    // Both arguments go in as raw JSON, so a finish reason must bring its own quotes, as in
    // "\"length\"", while the default is a bare null.
    return "data: {\"choices\":[{\"finish_reason\":" + finish + ",\"index\":0,\"delta\":" + delta +
           "}],\"created\":1767225600,\"id\":\"chatcmpl-7\",\"model\":\"Ministral-3-3B-Instruct-2512-Q4_K_M.gguf\","
           "\"system_fingerprint\":\"b7000\",\"object\":\"chat.completion.chunk\"}\n\n";
}

// Seven data blocks but only three pieces of text: the null content, the empty content and the
// empty delta add nothing, and the end marker is not JSON at all.
const std::string kRealStream =
    chunk(R"({"role":"assistant","content":null})") + chunk(R"({"content":"Ciao"})") +
    chunk(R"({"content":", la città"})") + chunk(R"({"content":" è più bella"})") + chunk(R"({"content":""})") +
    "data: {\"choices\":[{\"finish_reason\":\"stop\",\"index\":0,\"delta\":{}}],\"created\":1767225600,"
    "\"id\":\"chatcmpl-7\",\"model\":\"m\",\"object\":\"chat.completion.chunk\",\"timings\":{\"prompt_n\":12,"
    "\"predicted_n\":9}}\n\n"
    "data: [DONE]\n\n";

struct Outcome {
    std::string text;
    std::vector<std::string> pieces;
    std::expected<void, LlmError> result;
    bool stopped = false;  // feed() asked to stop reading
};

// The cuts are ascending offsets into the body; its end is added as the last one. For 10 bytes and
// a cut at 4, the reader gets bytes 0 to 3, then 4 to 9. After feed() returns false the rest is
// withheld, but finish() is still called, since errors are reported only there.
Outcome read_in_parts(const std::string& body, const std::vector<std::size_t>& cuts) {
    Outcome outcome;
    EventStreamReader reader(outcome.text, [&](std::string_view piece) { outcome.pieces.emplace_back(piece); });
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(body.size());
    for (std::size_t end : ends) {
        if (!reader.feed(std::string_view(body).substr(from, end - from))) {
            outcome.stopped = true;
            break;
        }
        from = end;
    }
    outcome.result = reader.finish();
    return outcome;
}

TEST(EventStreamTest, ReadsTheRealServerShapeCutAtAnyByte) {
    const std::vector<std::string> expected_pieces = {"Ciao", ", la città", " è più bella"};
    // Cut 0 makes the first part empty. Other cuts fall inside the two-byte accented letters, the
    // JSON or the end marker, and none may change the pieces.
    for (std::size_t cut = 0; cut <= kRealStream.size(); ++cut) {
        Outcome outcome = read_in_parts(kRealStream, {cut});
        ASSERT_TRUE(outcome.result.has_value()) << "cut at " << cut << ": " << outcome.result.error().text();
        EXPECT_EQ(outcome.text, "Ciao, la città è più bella");
        EXPECT_EQ(outcome.pieces, expected_pieces);
        EXPECT_TRUE(outcome.stopped) << "[DONE] ends the reading";
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < kRealStream.size(); ++i) every_byte.push_back(i);
    Outcome byte_by_byte = read_in_parts(kRealStream, every_byte);
    EXPECT_EQ(byte_by_byte.text, "Ciao, la città è più bella");
    EXPECT_EQ(byte_by_byte.pieces, expected_pieces);
}

TEST(EventStreamTest, EndMarkerAndLineRules) {
    struct Case {
        const char* name;
        std::string body;
        bool ok;
        std::string text_or_error;
    };
    const std::string hello = chunk(R"({"content":"ciao"})");
    const std::string world = chunk(R"({"content":" mondo"})");
    // The space after "data:" is optional, but a blank after [DONE] makes it an ordinary event
    // that fails as JSON. Text before a missing end marker is still a success, whereas no text is
    // an error even with the marker. A last line without a newline is dropped, and an error event
    // fails the whole answer despite earlier text.
    const Case cases[] = {
        {"done without a blank", hello + "data:[DONE]\n" + world, true, "ciao"},
        {"done with carriage return", hello + "data: [DONE]\r\n" + world, true, "ciao"},
        {"done followed by a blank is no end", hello + "data: [DONE] \n", false,
         "errore HTTP: evento di streaming non JSON: "},
        {"comments, names and blank lines ignored",
         ": keep-alive\nevent: message\nid: 4\n\n" + hello + "retry: 10\n" + world + "data: [DONE]\n", true,
         "ciao mondo"},
        {"no end marker with text", hello + world, true, "ciao mondo"},
        {"unterminated last line ignored", hello + "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", true,
         "ciao"},
        {"no text at all", chunk(R"({"role":"assistant","content":null})") + chunk(R"({"content":""})") +
                               "data: [DONE]\n",
         false, "errore HTTP: risposta in streaming vuota"},
        {"empty body", "", false, "errore HTTP: risposta in streaming vuota"},
        {"error event", hello + "data: {\"error\":{\"code\":500,\"message\":\"boom\",\"type\":\"server_error\"}}\n\n" +
                            world,
         false, R"(errore HTTP: errore del modello: {"code":500,"message":"boom","type":"server_error"})"},
        {"not JSON", hello + "data: {not json\n", false, "errore HTTP: evento di streaming non JSON: "},
        {"carriage returns stripped", "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\r\n", true, "a"},
    };
    for (const Case& c : cases) {
        Outcome outcome = read_in_parts(c.body, {});
        ASSERT_EQ(outcome.result.has_value(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(outcome.text, c.text_or_error) << c.name;
        } else {
            // Only the beginning is compared, because the table's text for events that are not
            // JSON stops at the colon, before the variable detail.
            EXPECT_TRUE(outcome.result.error().text().starts_with(c.text_or_error))
                << c.name << ": " << outcome.result.error().text();
            EXPECT_EQ(outcome.result.error().kind, LlmErrorKind::Http) << c.name;
        }
    }
}

TEST(EventStreamTest, InvalidUtf8IsReplacedAndTruncationIsLoggedAtInfo) {
    std::vector<std::string> infos;
    ScopedLogCapture capture([&](LogLevel level, std::string_view target, std::string_view message) {
        // Filtering by level and target keeps unrelated log lines out of the exact comparison
        // below.
        if (level == LogLevel::Info && target == "brivo_lib::llm") infos.emplace_back(message);
    });
    // A lone E9 byte starts a three-byte UTF-8 sequence that the closing quote breaks off, so it
    // becomes U+FFFD, the bytes EF BF BD. The finish reason "length" is only logged: its text is
    // kept and the result stays a success.
    const std::string body = "data: {\"choices\":[{\"delta\":{\"content\":\"caf\xE9\"}}]}\n" +
                             chunk(R"({"content":"!"})", "\"length\"") + "data: [DONE]\n";
    Outcome outcome = read_in_parts(body, {});
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(outcome.text, "caf\xEF\xBF\xBD!");
    EXPECT_EQ(infos, std::vector<std::string>{"risposta della chat troncata da max_tokens"});
}

}  // namespace
}  // namespace brivo::llm
