// One document's classification against the stand-in llama-server: how the text
// is fitted into the context (read back from the /tokenize requests the stand-in
// recorded; it counts one token per 4 bytes, rounded up), the retry at
// temperature 0 for an unreadable answer, and the errors that are not retried.
#include "llm/classify.h"

#include "common/text.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace brivo::llm {
namespace {

using namespace std::chrono_literals;
using testing::StandInTest;

std::uint64_t stand_in_tokens(const std::string& text) { return (text.size() + 3) / 4; }

// 6,000 characters in 9,600 bytes: 2,400 tokens for the stand-in (short words,
// so that its answer stays well under max_tokens).
std::string long_text() {
    std::string text;
    for (int i = 0; i < 1200; ++i) text += "èèè b";
    return text;
}

class ClassifyDocumentTest : public StandInTest {
protected:
    // Starts the server, then leaves the stand-in's record to the classification.
    std::unique_ptr<LlmServer> started(std::uint32_t ctx) {
        auto server = make_server(settings::GpuMode::Off, true, ctx);
        auto endpoint = ensure_server(*server, platform_);
        EXPECT_TRUE(endpoint.has_value()) << endpoint.error().text();
        skip_ = recorded("request").size();
        return server;
    }
    std::vector<nlohmann::json> requests_to(const std::string& path) const {
        const auto all = recorded("request");
        std::vector<nlohmann::json> out;
        for (std::size_t i = skip_; i < all.size(); ++i)
            if (all[i]["path"] == path) out.push_back(nlohmann::json::parse(all[i]["body"].get<std::string>()));
        return out;
    }
    std::vector<std::string> tokenized() const {
        std::vector<std::string> texts;
        for (const auto& body : requests_to("/tokenize")) texts.push_back(body["content"]);
        return texts;
    }

    settings::LlmConfig settings_ = [] {
        settings::LlmConfig s;
        s.seed = 777;
        s.temperature = 0.5f;
        return s;
    }();
    std::size_t skip_ = 0;
};

// The Italian system prompt (3,549 bytes), a line feed and "Nome del file:
// bolletta.pdf\n\nTesto del documento:\n" (50 bytes) make 900 tokens; with the
// reserve of 1,264, the fixed part of a classification of "bolletta.pdf" is 2,164
// tokens, and it needs one more for its text. The warm-up's "prova.txt" is as long.
constexpr std::uint32_t kFixedPart = 2164;

TEST_F(ClassifyDocumentTest, NoRoomForTheTextIsAContextTooSmallAndAnyRoomIsFilled) {
    ScopedUiLanguage italian(UiLanguage::Italian);
    auto server = started(4096);
    const auto endpoint_with = [&](std::uint32_t context) {
        auto endpoint = ensure_server(*server, platform_);
        EXPECT_TRUE(endpoint.has_value());
        endpoint->context = context;
        return *endpoint;
    };
    // Exactly the prompt and the reserve: the text would be cut to nothing.
    auto none = fit_classification_text(endpoint_with(kFixedPart), "bolletta.pdf", long_text());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), LlmError::context_too_small(kFixedPart, kFixedPart + 1));
    EXPECT_TRUE(logged(LogLevel::Warn,
                       "il contesto di 2164 token tiene il prompt di bolletta.pdf ma non lascia spazio al suo testo"));
    auto texts = tokenized();
    ASSERT_EQ(texts.size(), 1u) << "only the prompt is measured";
    const std::string prompt = texts[0];
    EXPECT_NE(prompt.find("bolletta.pdf"), std::string::npos);
    EXPECT_EQ(stand_in_tokens(prompt), 900u);

    // One token more: the text is cut to one token, ⌊6,000 × 1 × 95 / 240,000⌋ = 2 characters.
    auto least = fit_classification_text(endpoint_with(kFixedPart + 1), "bolletta.pdf", "  " + long_text() + "\n");
    ASSERT_TRUE(least.has_value()) << least.error().text();
    EXPECT_EQ(*least, "èè");
    texts = tokenized();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], prompt);
    EXPECT_EQ(texts[2], long_text());  // trimmed
    EXPECT_EQ(texts[3], "èè");
    EXPECT_TRUE(logged(LogLevel::Info, "testo di bolletta.pdf ridotto da 6000 a 2 caratteri (2400 token, budget 1)"));
    stop_server(*server);

    // A server whose context leaves 1,832 tokens for the text.
    server = started(kFixedPart + 1832);
    auto result = classify_document(*server, platform_, settings_, "bolletta.pdf", long_text());
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->analysis.originale, "bolletta.pdf");
    texts = tokenized();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], prompt);
    EXPECT_EQ(texts[2], long_text().substr(0, 870 * 8 + 2));  // 4,351 characters: 870 patterns and one "è"
    EXPECT_TRUE(logged(LogLevel::Info, "testo di bolletta.pdf ridotto da 6000 a 4351 caratteri (2400 token, budget 1832)"));
    const auto chats = requests_to("/v1/chat/completions");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_NE(chats[0]["messages"][1]["content"].get<std::string>().find(texts[2]), std::string::npos);
    EXPECT_EQ(chats[0]["seed"], 777);
    EXPECT_EQ(chats[0]["max_tokens"], 1200);
}

TEST_F(ClassifyDocumentTest, AModelTrainedOnFewerTokensGetsTheTextFittedToItsOwnContext) {
    ScopedUiLanguage italian(UiLanguage::Italian);
    // Asked for 4,096 tokens, the server holds 2,300: 136 are left for the text.
    set_scenario({{"n_ctx_train", 2300}});
    auto server = started(4096);
    auto result = classify_document(*server, platform_, settings_, "bolletta.pdf", long_text());
    ASSERT_TRUE(result.has_value()) << result.error().text();
    const auto texts = tokenized();
    ASSERT_EQ(texts.size(), 3u);
    // ⌊6,000 × 136 × 95 / 240,000⌋ = 323 characters: 64 patterns and "èèè", 130 tokens.
    EXPECT_EQ(texts[2], long_text().substr(0, 64 * 8 + 6));
    EXPECT_TRUE(logged(LogLevel::Info, "testo di bolletta.pdf ridotto da 6000 a 323 caratteri (2400 token, budget 136)"));
    const auto chats = requests_to("/v1/chat/completions");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]["messages"][1]["content"], "Nome del file: bolletta.pdf\n\nTesto del documento:\n" + texts[2]);
}

TEST_F(ClassifyDocumentTest, WhenThePromptAndTheReserveDoNotFitNothingIsAsked) {
    ScopedUiLanguage italian(UiLanguage::Italian);
    // The warm-up's "prova.txt" fits; a name 20 bytes longer (5 tokens) needs more
    // than there is, or leaves no token for the text.
    const std::string name = "bolletta_della_luce_di_marzo.pdf";
    for (const std::uint32_t context : {kFixedPart + 1, kFixedPart + 5}) {
        auto server = started(context);
        auto result = classify_document(*server, platform_, settings_, name, long_text());
        ASSERT_FALSE(result.has_value()) << context;
        EXPECT_EQ(result.error(), LlmError::context_too_small(context, kFixedPart + 6)) << context;
        EXPECT_EQ(tokenized().size(), 1u) << "only the prompt is measured";
        EXPECT_TRUE(requests_to("/v1/chat/completions").empty()) << context;
        EXPECT_EQ(logged(LogLevel::Warn, "il contesto di 2169 token tiene il prompt di " + name +
                                             " ma non lascia spazio al suo testo"),
                  context == kFixedPart + 5);
        stop_server(*server);
    }
}

TEST_F(ClassifyDocumentTest, UnreadableAnswerIsRetriedOnceAtTemperatureZeroWithTheSameSeed) {
    auto server = started(4096);
    set_scenario({{"answer", "malformed"}, {"answer_times", 1}});
    auto result = classify_document(*server, platform_, settings_, "fattura.txt", "Fattura n. 12 del 15/03/2024");
    ASSERT_TRUE(result.has_value()) << result.error().text();
    const auto chats = requests_to("/v1/chat/completions");
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_NEAR(chats[0]["temperature"].get<double>(), 0.5, 1e-6);
    EXPECT_EQ(chats[1]["temperature"], 0.0);
    EXPECT_EQ(chats[0]["seed"], 777);
    EXPECT_EQ(chats[1]["seed"], 777);
    EXPECT_EQ(chats[0]["messages"], chats[1]["messages"]);
    const auto warnings = log_lines(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("JSON non valido per fattura.txt (")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("): riprovo a temperatura 0")) << warnings[0];
}

TEST_F(ClassifyDocumentTest, SecondUnreadableAnswerIsTheError) {
    auto server = started(4096);
    set_scenario({{"answer", "malformed"}});
    auto result = classify_document(*server, platform_, settings_, "a.txt", "testo");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, LlmErrorKind::Json);
    EXPECT_EQ(requests_to("/v1/chat/completions").size(), 2u);
}

TEST_F(ClassifyDocumentTest, HttpAndTimeoutErrorsAreNotRetried) {
    struct Case {
        nlohmann::json scenario;
        LlmErrorKind kind;
    };
    const Case cases[] = {
        {{{"http_status", 500}, {"http_body", R"({"error":{"code":500,"message":"boom"}})"}}, LlmErrorKind::Http},
        {{{"hang", true}}, LlmErrorKind::Timeout},
    };
    for (const Case& c : cases) {
        auto server = started(4096);
        set_scenario(c.scenario);
        auto result = classify_document(*server, platform_, settings_, "a.txt", "testo", 1500ms);
        ASSERT_FALSE(result.has_value()) << c.scenario.dump();
        EXPECT_EQ(result.error().kind, c.kind) << c.scenario.dump();
        EXPECT_EQ(requests_to("/v1/chat/completions").size(), 1u) << c.scenario.dump();
        set_scenario(nlohmann::json::object());
        stop_server(*server);
    }
}

TEST_F(ClassifyDocumentTest, RaisingTheCancelFlagEndsAHangingRequestAtOnce) {
    auto server = started(4096);
    set_scenario({{"hang", true}});
    CancelFlag cancel;
    std::thread stopper([&] {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (requests_to("/v1/chat/completions").empty() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(10ms);
        cancel.cancel();
    });
    const auto started_at = std::chrono::steady_clock::now();
    auto result = classify_document(*server, platform_, settings_, "a.txt", "testo", CLASSIFICATION_TIMEOUT, &cancel);
    const auto took = std::chrono::steady_clock::now() - started_at;
    stopper.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().kind, LlmErrorKind::Timeout);
    EXPECT_LT(took, 70s);  // far from the 300 s time-out: the transfer ended on the flag
    EXPECT_EQ(requests_to("/v1/chat/completions").size(), 1u);
    set_scenario(nlohmann::json::object());
    stop_server(*server);
}

}  // namespace
}  // namespace brivo::llm
