// Reading call arguments by key: each type accepts what it should, and every
// failure is the argument error naming key, command and the reader's reason.
#include "shell/command_args.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace brivo::shell {
namespace {

using nlohmann::json;

// The error is the whole message, compared exactly, so a change of wording, quoting or backticks
// in the readers shows up here.
struct Rejected {
    const char* args;  // JSON text
    const char* error;
};

// `read` is a callable that takes the parsed arguments and returns a result with has_value() and
// error(). The function returns void because ASSERT_FALSE needs it: a row that is wrongly accepted
// ends this call and skips its remaining rows, while the calling test goes on.
template <typename Read>
void expect_rejections(Read read, std::initializer_list<Rejected> cases) {
    for (const auto& c : cases) {
        const auto result = read(json::parse(c.args));
        ASSERT_FALSE(result.has_value()) << c.args;
        EXPECT_EQ(result.error(), c.error) << c.args;
    }
}

// Nothing is converted to a boolean: "yes" and 1 are type errors. A key that is present with null
// is a type error too, while an absent key is reported as missing. Arguments that are not an
// object at all, such as 5, count as a missing key.
TEST(CommandArgs, BooleansAndTheirErrors) {
    auto read = [](const json& args) { return read_bool(args, "hold", "bubble_hold"); };
    EXPECT_EQ(read(json::parse(R"({"hold": true})")), true);
    expect_rejections(read, {
        {R"({"hold": "yes"})", "invalid args `hold` for command `bubble_hold`: invalid type: string \"yes\", expected a boolean"},
        {R"({})", "invalid args `hold` for command `bubble_hold`: command bubble_hold missing required key hold"},
        {R"({"hold": null})", "invalid args `hold` for command `bubble_hold`: invalid type: null, expected a boolean"},
        {R"({"hold": 1})", "invalid args `hold` for command `bubble_hold`: invalid type: integer `1`, expected a boolean"},
        {R"(5)", "invalid args `hold` for command `bubble_hold`: command bubble_hold missing required key hold"},
    });
}

// Two kinds of refusal are kept apart. A whole number outside the range is an "invalid value", as
// 4294967296 is for u32, one above the maximum. Something that is not a whole number is an
// "invalid type", and that includes 3.0, although its value would fit, and the text "50".
TEST(CommandArgs, WholeNumbersByWidthAndSign) {
    EXPECT_EQ(read_u32(json::parse(R"({"limit": 4294967295})"), "limit", "list_notes"), 4294967295u);
    // This is 2^64 - 1, which no signed 64-bit integer holds: a reader that passed through int64_t
    // or double on the way would lose it.
    EXPECT_EQ(read_u64(json::parse(R"({"id": 18446744073709551615})"), "id", "answer_ask"), 18446744073709551615ull);
    EXPECT_EQ(read_i64(json::parse(R"({"id": -9223372036854775808})"), "id", "delete_note"), INT64_MIN);
    expect_rejections([](const json& a) { return read_u32(a, "limit", "list_notes"); }, {
        {R"({"limit": 4294967296})", "invalid args `limit` for command `list_notes`: invalid value: integer `4294967296`, expected u32"},
        {R"({"limit": -1})", "invalid args `limit` for command `list_notes`: invalid value: integer `-1`, expected u32"},
        {R"({"limit": 3.0})", "invalid args `limit` for command `list_notes`: invalid type: floating point `3.0`, expected u32"},
        {R"({"limit": "50"})", "invalid args `limit` for command `list_notes`: invalid type: string \"50\", expected u32"},
    });
    // Keys are matched exactly as the page writes them: batch_id does not stand in for batchId and
    // gives the missing key error.
    expect_rejections([](const json& a) { return read_u64(a, "batchId", "reclassify_item"); }, {
        {R"({"batchId": -3})", "invalid args `batchId` for command `reclassify_item`: invalid value: integer `-3`, expected u64"},
        {R"({"batch_id": 3})", "invalid args `batchId` for command `reclassify_item`: command reclassify_item missing required key batchId"},
    });
    // 9223372036854775808 is 2^63, one above the largest i64. The JSON library keeps it as an
    // unsigned number, so the reader has to check the range before converting, or it would wrap to
    // a negative id.
    expect_rejections([](const json& a) { return read_i64(a, "id", "delete_note"); }, {
        {R"({"id": 9223372036854775808})", "invalid args `id` for command `delete_note`: invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id": 1.5})", "invalid args `id` for command `delete_note`: invalid type: floating point `1.5`, expected i64"},
    });
}

// The conversion goes one way only: 120 is read as 120.0, while the whole-number readers refuse
// 3.0. Text that looks like a number is still refused.
TEST(CommandArgs, FloatsTakeIntegersToo) {
    EXPECT_EQ(read_f64(json::parse(R"({"height": 120})"), "height", "chat_resize"), 120.0);
    EXPECT_EQ(read_f64(json::parse(R"({"height": 120.5})"), "height", "chat_resize"), 120.5);
    expect_rejections([](const json& a) { return read_f64(a, "height", "chat_resize"); }, {
        {R"({"height": "120"})", "invalid args `height` for command `chat_resize`: invalid type: string \"120\", expected f64"},
    });
}

// For an optional text, an absent key and null both mean "no value", unlike read_bool, where both
// are errors. A value of the wrong type remains an error and is not quietly taken as absent, as
// 830 shows.
TEST(CommandArgs, TextsOptionalTextsAndLists) {
    EXPECT_EQ(read_string(json::parse(R"({"text": "ciao"})"), "text", "add_note"), "ciao");
    EXPECT_EQ(read_optional_string(json::parse(R"({})"), "time", "add_reminder"), std::nullopt);
    EXPECT_EQ(read_optional_string(json::parse(R"({"time": null})"), "time", "add_reminder"), std::nullopt);
    EXPECT_EQ(read_optional_string(json::parse(R"({"time": "08:30"})"), "time", "add_reminder"), "08:30");
    const auto paths = read_string_list(json::parse(R"({"paths": ["/a", "/b c"]})"), "paths", "drop_files");
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (std::vector<std::string>{"/a", "/b c"}));
    expect_rejections([](const json& a) { return read_optional_string(a, "time", "add_reminder"); }, {
        {R"({"time": 830})", "invalid args `time` for command `add_reminder`: invalid type: integer `830`, expected a string"},
    });
    // A single text is not taken as a list of one. One bad element fails the whole list, and the
    // message then speaks of the element (integer `2`, expected a string) under the key of the
    // list, without its position.
    expect_rejections([](const json& a) { return read_string_list(a, "paths", "drop_files"); }, {
        {R"({})", "invalid args `paths` for command `drop_files`: command drop_files missing required key paths"},
        {R"({"paths": "/a"})", "invalid args `paths` for command `drop_files`: invalid type: string \"/a\", expected a sequence"},
        {R"({"paths": ["/a", 2]})", "invalid args `paths` for command `drop_files`: invalid type: integer `2`, expected a string"},
    });
}

// The allowed names are handed in by the caller and compared with their case, so "File" is not
// "file". The refusal lists them in the order of the array.
TEST(CommandArgs, EnumerationsAndRecords) {
    constexpr std::array<std::string_view, 3> kinds{"document", "file", "note"};
    EXPECT_EQ(read_one_of(json::parse(R"({"kind": "file"})"), "kind", "chat_open_hit", kinds), "file");
    expect_rejections([&](const json& a) { return read_one_of(a, "kind", "chat_open_hit", kinds); }, {
        {R"({"kind": "File"})", "invalid args `kind` for command `chat_open_hit`: unknown variant `File`, expected one of `document`, `file`, `note`"},
    });
    // With exactly two names the sentence changes from "expected one of" and a comma list to
    // "`site` or `releases`".
    constexpr std::array<std::string_view, 2> two{"site", "releases"};
    expect_rejections([&](const json& a) { return read_one_of(a, "page", "open_project_page", two); }, {
        {R"({"page": "x"})", "invalid args `page` for command `open_project_page`: unknown variant `x`, expected `site` or `releases`"},
    });
    // Only the outer shape is checked here: the value must be a JSON object. An array is refused
    // and named a sequence.
    EXPECT_TRUE(read_object(json::parse(R"({"edit": {"a": 1}})"), "edit", "confirm_batch"));
    expect_rejections([](const json& a) { return read_object(a, "edit", "confirm_batch"); }, {
        {R"({"edit": [1]})", "invalid args `edit` for command `confirm_batch`: invalid type: sequence, expected a map"},
    });
}

}  // namespace
}  // namespace brivo::shell
