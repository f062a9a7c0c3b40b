/*
 * Holds the classification request to its exact bytes: classify_messages builds the system and
 * user messages, classify_request_body wraps them into the JSON body, and split_body cuts that
 * body so that the long schema is checked by digest and what surrounds it as plain text. The UI
 * language picks the prompt, the labels and the category list. It is not passed as an argument, so
 * each test sets it through a ScopedUiLanguage that has to outlive the calls it governs.
 */
#include "llm/classify_request.h"

#include "common/files.h"
#include "common/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace brivo::llm {
namespace {

// Lengths and SHA-256 digests of the exact texts: the two system prompts and the
// answer schema (Italian category list, and with the English list in its place).
constexpr std::size_t kPromptItBytes = 3549;
constexpr std::size_t kPromptEnBytes = 3464;
constexpr std::size_t kSchemaItBytes = 1685;
// One added space in a prompt or schema changes its digest and its length. The Italian length also
// feeds kFixedPart in classify_document_test.cpp: 3,549 + 1 + 50 bytes are 3,600, or 900 tokens.
constexpr const char* kPromptItSha = "0a08a6bce72987dedec510297971aa0ab4d58d7e83fdcbcb777fb6eeab0374cc";
constexpr const char* kPromptEnSha = "db5420ee7df7dcf3a96bd6e2ee06a06e32f794883ed7d580cc42a3a40989ec48";
constexpr const char* kSchemaItSha = "5c02020d9b75ab9fb947f32f171d828cf7d11a40aa18af162d2071af70ebea16";
constexpr const char* kSchemaEnSha = "72495bb61a1e65fa892904e1d676b4c57399c7650f173f2700c5a33258cde394";

struct BodyParts {
    std::string before_schema;
    std::string schema;
    std::string after_schema;
};

// The body around the inserted schema text, which is not compact JSON.
BodyParts split_body(const std::string& body) {
    // Both markers must occur in the body. Message text cannot imitate them, because JSON writes a
    // quote inside a string as \". Each marker stays with its outer part, which leaves the schema
    // alone in the middle.
    const std::string open = R"("strict":true,"schema":)";
    const std::string close = R"(}},"temperature":)";
    const std::size_t start = body.find(open) + open.size();
    const std::size_t end = body.rfind(close);
    return {body.substr(0, start), body.substr(start, end - start), body.substr(end)};
}

TEST(ClassifyRequestTest, ItalianBodyByteForByte) {
    ScopedUiLanguage italian(UiLanguage::Italian);
    // The lowest 64-bit seed is written as a subtraction because its digits alone do not fit a
    // long long. 0.1f widened to double gives the 0.10000000149011612 expected below.
    const std::string body = classify_request_body(classify_messages("fattura \"luce\".pdf", "  Totale\t117,80 €\n"),
                                                   -9223372036854775807LL - 1, 1200, 0.1f);
    const BodyParts parts = split_body(body);

    EXPECT_TRUE(parts.before_schema.starts_with(R"({"messages":[{"content":"Sei un archivista preciso. Ricevi il nome)"));
    EXPECT_TRUE(parts.before_schema.ends_with(
        R"(","role":"system"},{"content":"Nome del file: fattura \"luce\".pdf\n\nTesto del documento:\nTotale\t117,80 €","role":"user"}],"response_format":{"type":"json_schema","json_schema":{"name":"classificazione","strict":true,"schema":)"))
        << parts.before_schema.substr(parts.before_schema.size() - 300);
    EXPECT_EQ(sha256_hex(parts.schema), kSchemaItSha);
    EXPECT_EQ(parts.schema.size(), kSchemaItBytes);
    EXPECT_EQ(parts.after_schema,
              R"(}},"temperature":0.10000000149011612,"seed":-9223372036854775808,"max_tokens":1200,"cache_prompt":true,"stream":false})");

    // The first 12 bytes are {"messages": and a length of the bracket's position minus 11 keeps
    // the closing ]. Parsing undoes the escapes, so the prompt's own bytes are measured.
    const auto messages = nlohmann::json::parse(parts.before_schema.substr(12, parts.before_schema.find(R"(],"response_format")") - 11));
    const std::string system = messages[0]["content"];
    EXPECT_EQ(system.size(), kPromptItBytes);
    EXPECT_EQ(sha256_hex(system), kPromptItSha);
}

TEST(ClassifyRequestTest, EnglishUiChangesPromptLabelsAndCategoryList) {
    std::string italian_body;
    {
        ScopedUiLanguage italian(UiLanguage::Italian);
        italian_body = classify_request_body(classify_messages("a.txt", "x"), 42, 16, 0.0f);
    }
    ScopedUiLanguage english(UiLanguage::English);
    // This seed is odd and above 2^53, so a detour through double would change it. NaN has no JSON
    // form and comes out as null.
    const std::string body = classify_request_body(classify_messages("bill.pdf", "Total due"), 18446744073709551LL, 16,
                                                   std::numeric_limits<float>::quiet_NaN());
    const BodyParts parts = split_body(body);
    EXPECT_TRUE(parts.before_schema.starts_with(R"({"messages":[{"content":"You are a precise archivist.)"));
    EXPECT_TRUE(parts.before_schema.ends_with(
        R"(","role":"system"},{"content":"File name: bill.pdf\n\nDocument text:\nTotal due","role":"user"}],"response_format":{"type":"json_schema","json_schema":{"name":"classificazione","strict":true,"schema":)"));
    EXPECT_EQ(sha256_hex(parts.schema), kSchemaEnSha);
    EXPECT_NE(parts.schema.find(R"("enum": ["work", "travel", "school", "invoices", "personal", "other"])"),
              std::string::npos);
    EXPECT_EQ(parts.after_schema,
              R"(}},"temperature":null,"seed":18446744073709551,"max_tokens":16,"cache_prompt":true,"stream":false})");
    const auto messages = classify_messages("bill.pdf", "Total due");
    EXPECT_EQ(messages[0]["content"].get<std::string>().size(), kPromptEnBytes);
    EXPECT_EQ(sha256_hex(messages[0]["content"].get<std::string>()), kPromptEnSha);

    // The same call back in Italian uses the Italian texts again.
    EXPECT_NE(italian_body.find(R"(,"temperature":0.0,"seed":42,"max_tokens":16,)"), std::string::npos);
    EXPECT_NE(italian_body.find("Nome del file: a.txt"), std::string::npos);
}

TEST(ClassifyRequestTest, TextIsTrimmedAndCutToSixThousandCharacters) {
    ScopedUiLanguage italian(UiLanguage::Italian);
    // Trimming comes before the cut: the other way round, the three leading blanks would use up
    // places and leave 5,997 characters, 11,994 bytes.
    std::string long_text = "\xC2\xA0\n ";  // no-break space and blanks first
    for (int i = 0; i < 7000; ++i) long_text += "è";
    const auto messages = classify_messages("lungo.txt", long_text);
    const std::string user = messages[1]["content"];
    const std::string prefix = "Nome del file: lungo.txt\n\nTesto del documento:\n";
    ASSERT_TRUE(user.starts_with(prefix));
    EXPECT_EQ(user.size() - prefix.size(), 6000u * 2);  // 6,000 two-byte characters
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[1]["role"], "user");
}

}  // namespace
}  // namespace brivo::llm
