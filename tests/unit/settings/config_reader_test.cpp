// Reading settings text: what is rejected (with the place reading stopped),
// what is accepted, and how bytes that are not UTF-8 are judged.
#include "settings/config_file.h"

#include "support/decimal_comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace brivo::settings {
namespace {

using namespace std::string_literals;

// One settings text that both readers must refuse, with the place they must report. A new row
// needs its column counted by hand on the unescaped bytes.
struct Rejection {
    const char* name;
    std::string text;
    std::size_t line;
    // In {"llm": null} the brace is byte 1, the key fills 2 to 6, the colon is 7 and the space 8,
    // so the fault is at 9. When the text ends too early the column is one past the last byte: "{"
    // gives 2. Inside a string it is the offending byte or escape, not the opening quote. The deep
    // nesting row opens its brackets at byte 7, so column 135 is the 129th bracket.
    std::size_t column;
    // Left empty where the wording does not matter; the reason must then merely not be blank.
    std::vector<std::string> reason_mentions;  // fragments the reason must hold
};

// Columns count bytes from 1; the place is where the faulty token starts.
const std::vector<Rejection> REJECTIONS = {
    {"empty", "", 1, 1, {}},
    {"whitespace only", "  \n\t \r\n", 3, 1, {}},
    {"byte-order mark", "\xEF\xBB\xBF{}", 1, 1, {}},
    {"null settings", "null", 1, 1, {"null", "struct Config"}},
    {"array settings", "[]", 1, 1, {"struct Config"}},
    {"section null", R"({"llm": null})", 1, 9, {"null", "struct LlmConfig"}},
    {"section as array", R"({"llm": []})", 1, 9, {"struct LlmConfig"}},
    {"section as string", R"({"pet": "x"})", 1, 9, {"struct PetConfig"}},
    {"same section twice", R"({"llm": {}, "llm": {}})", 1, 13, {"llm"}},
    {"same key twice", R"({"llm": {"seed": 1, "seed": 2}})", 1, 21, {"seed"}},
    {"u32 with fraction", R"({"llm": {"ctx_size": 4096.0}})", 1, 22, {"4096.0"}},
    {"u32 with exponent", R"({"llm": {"ctx_size": 4e3}})", 1, 22, {}},
    {"u32 negative", R"({"llm": {"ctx_size": -1}})", 1, 22, {"-1"}},
    {"u32 too large", R"({"llm": {"ctx_size": 4294967296}})", 1, 22, {"4294967296"}},
    {"u32 leading zero", R"({"llm": {"ctx_size": 01}})", 1, 22, {}},
    {"u64 negative", R"({"extract": {"max_chars": -1}})", 1, 27, {}},
    {"u64 too large", R"({"extract": {"max_chars": 18446744073709551616}})", 1, 27, {}},
    {"i64 too large", R"({"llm": {"seed": 9223372036854775808}})", 1, 18, {}},
    {"i64 too small", R"({"llm": {"seed": -9223372036854775809}})", 1, 18, {}},
    {"i64 with fraction", R"({"llm": {"seed": 1.5}})", 1, 18, {}},
    {"gpu in capitals", R"({"llm": {"gpu": "GPU"}})", 1, 17, {"GPU", "auto", "off"}},
    {"gpu unknown", R"({"llm": {"gpu": "maybe"}})", 1, 17, {"auto", "off"}},
    {"gpu null", R"({"llm": {"gpu": null}})", 1, 17, {}},
    {"folder language unknown", R"({"organizer": {"folder_language": "fr"}})", 1, 35, {"`it`", "`en`"}},
    {"folder language number", R"({"organizer": {"folder_language": 1}})", 1, 35, {}},
    {"ui language null", R"({"ui": {"language": null}})", 1, 21, {}},
    {"ui language number", R"({"ui": {"language": 2}})", 1, 21, {}},
    {"pet size number", R"({"pet": {"size": 1}})", 1, 18, {}},
    {"pet size null", R"({"pet": {"size": null}})", 1, 18, {}},
    {"pet activity boolean", R"({"pet": {"activity": true}})", 1, 22, {}},
    {"destinations capital key", R"({"organizer": {"destinations": {"Lavoro": "x"}}})", 1, 33,
     {"Lavoro", "lavoro", "viaggio", "scuola", "fatture", "personale", "altro"}},
    {"destinations template number", R"({"organizer": {"destinations": {"lavoro": 5}}})", 1, 43, {}},
    {"destinations null", R"({"organizer": {"destinations": null}})", 1, 32, {}},
    {"destinations as list", R"({"organizer": {"destinations": []}})", 1, 32, {}},
    {"list holding a number", R"({"watch": {"extensions": [1]}})", 1, 27, {}},
    {"list given as text", R"({"search": {"roots": "a"}})", 1, 22, {}},
    {"list null", R"({"ocr": {"languages": null}})", 1, 23, {}},
    {"bool as number", R"({"llm": {"mmap": 1}})", 1, 18, {}},
    {"bool as text", R"({"llm": {"mmap": "true"}})", 1, 18, {}},
    {"optional bool as text", R"({"ui": {"welcome_done": "yes"}})", 1, 25, {}},
    {"text null", R"({"pet": {"night_start": null}})", 1, 25, {}},
    {"text as number", R"({"model": {"sha256": 5}})", 1, 22, {}},
    {"f32 as text", R"({"llm": {"temperature": "0.5"}})", 1, 25, {}},
    {"f32 without leading digit", R"({"llm": {"temperature": .5}})", 1, 25, {}},
    {"text after the record", "{}x", 1, 3, {}},
    {"second record", "{} {}", 1, 4, {}},
    {"stray comma after the record", "{},", 1, 3, {}},
    {"trailing comma in a section", R"({"llm": {"seed": 1,}})", 1, 20, {}},
    {"missing comma", R"({"ui": {"language": "it"} "x": 1})", 1, 27, {}},
    {"key without quotes", R"({llm: {}})", 1, 2, {}},
    {"ends inside the record", "{", 1, 2, {}},
    {"ends after a key", R"({"llm":)", 1, 8, {}},
    {"ends inside a string", R"({"chat": {"personality": "abc)", 1, 30, {}},
    {"raw line feed in a string", "{\"chat\": {\"personality\": \"a\nb\"}}", 1, 28, {}},
    {"raw control character in a skipped string", "{\"x\": \"\x01\"}", 1, 8, {}},
    {"unknown escape", R"({"chat": {"personality": "a\qb"}})", 1, 28, {}},
    {"short hex escape", R"({"chat": {"personality": "\u12"}})", 1, 27, {}},
    {"lone leading surrogate", R"({"chat": {"personality": "\ud800"}})", 1, 27, {}},
    {"lone trailing surrogate", R"({"chat": {"personality": "\udc00"}})", 1, 27, {}},
    {"malformed skipped value", R"({"x": [1,}})", 1, 10, {}},
    {"misspelt literal in a skipped value", R"({"x": nul})", 1, 7, {}},
    {"skipped value nested too deep", "{\"x\": " + std::string(200, '[') + std::string(200, ']') + "}", 1, 135, {}},
    {"fault on a later line", "{\n  \"llm\": {\n    \"ctx_size\": 4096.0\n  }\n}", 3, 17, {}},
};

// Sends each row through both readers, which must agree on the place as well as on the refusal.
TEST(ConfigReader, RejectsWithReasonLineAndColumn) {
    for (const Rejection& row : REJECTIONS) {
        SCOPED_TRACE(row.name);
        // Both functions must keep the same signature, since the list deduces a single pointer
        // type from them.
        for (auto read : {&config_from_str, &config_from_slice}) {
            auto result = read(row.text);
            // Stops the whole test rather than the row, because error() below may only be used
            // when the read failed.
            ASSERT_FALSE(result);
            const ConfigReadError& error = result.error();
            EXPECT_FALSE(error.reason.empty());
            EXPECT_EQ(error.line, row.line) << error.text();
            EXPECT_EQ(error.column, row.column) << error.text();
            for (const std::string& fragment : row.reason_mentions) {
                // Looks for fragments only, so the rest of the reason can be reworded without
                // touching the table.
                EXPECT_NE(error.reason.find(fragment), std::string::npos) << error.reason << " / " << fragment;
            }
        }
    }
}

// Fixes the full form of the message: the reason, then the place in words. Column 9 is where null
// starts.
TEST(ConfigReader, ErrorTextNamesThePlace) {
    auto result = config_from_str(R"({"llm": null})");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), result.error().reason + " at line 1 column 9");
}

// One text that both readers must accept, paired with the settings it must produce.
struct Acceptance {
    const char* name;
    std::string text;
    // Describes the result as a difference from the defaults, so a row also demands that each
    // setting it does not touch keeps its default. An empty function means the text changes
    // nothing, as with an unknown pet size.
    std::function<void(Config&)> expected_change;  // applied to default_config()
};

// Read together with the rejections, these rows draw the line between lenient and strict. Unknown
// keys may repeat, while a known key given twice is refused. An unknown pet size, pet activity or
// interface language falls back to the default, but an unknown gpu mode or folder language is
// refused. A repeated destination category keeps its later text. Null is accepted for the two
// optional settings, folder_language and welcome_done.
const std::vector<Acceptance> ACCEPTANCES = {
    {"empty object", "{}", [](Config&) {}},
    {"empty sections", R"({"llm": {}, "ui": {}, "organizer": {}})", [](Config&) {}},
    {"one key of a section", R"({"llm": {"gpu": "off"}})", [](Config& c) { c.llm.gpu = GpuMode::Off; }},
    {"whitespace around everything", " {\r\n\t\"llm\" :\t{ \"seed\" : 3 } } \t\r\n",
     [](Config& c) { c.llm.seed = 3; }},
    {"unknown keys, repeated and nested",
     R"({"zzz": {"a": [1, {"b": null}], "c": "\u00e8", "d": -1.5e3}, "llm": {"foo": 1, "foo": [], "gpu": "off"}, "zzz": true})",
     [](Config& c) { c.llm.gpu = GpuMode::Off; }},
    {"section key in capitals is unknown", R"({"Llm": {"gpu": "off"}, "LLM": null})", [](Config&) {}},
    {"key through an escape", R"({"llm": {"ctx\u005fsize": 8192}})", [](Config& c) { c.llm.ctx_size = 8192; }},
    {"pet size piccola", R"({"pet": {"size": "piccola"}})", [](Config& c) { c.pet.size = PetSize::Small; }},
    {"pet size grande", R"({"pet": {"size": "grande", "activity": "grande"}})",
     [](Config& c) { c.pet.size = PetSize::Large; }},
    {"pet size unknown reads normale", R"({"pet": {"size": "PICCOLA"}})", [](Config&) {}},
    {"pet size empty reads normale", R"({"pet": {"size": ""}})", [](Config&) {}},
    {"pet activity calma", R"({"pet": {"activity": "calma"}})", [](Config& c) { c.pet.activity = PetActivity::Calm; }},
    {"pet activity vivace", R"({"pet": {"activity": "vivace"}})",
     [](Config& c) { c.pet.activity = PetActivity::Lively; }},
    {"pet activity unknown reads normale", R"({"pet": {"activity": "sleepy"}})", [](Config&) {}},
    {"ui language it", R"({"ui": {"language": "it"}})", [](Config& c) { c.ui.language = LanguageSetting::Italian; }},
    {"ui language en", R"({"ui": {"language": "en"}})", [](Config& c) { c.ui.language = LanguageSetting::English; }},
    {"ui language fr reads auto", R"({"ui": {"language": "fr"}})", [](Config&) {}},
    {"folder language it", R"({"organizer": {"folder_language": "it"}})",
     [](Config& c) { c.organizer.folder_language = UiLanguage::Italian; }},
    {"folder language en", R"({"organizer": {"folder_language": "en"}})",
     [](Config& c) { c.organizer.folder_language = UiLanguage::English; }},
    {"folder language null", R"({"organizer": {"folder_language": null}})", [](Config&) {}},
    {"welcome done true", R"({"ui": {"welcome_done": true}})", [](Config& c) { c.ui.welcome_done = true; }},
    {"welcome done false", R"({"ui": {"welcome_done": false}})", [](Config& c) { c.ui.welcome_done = false; }},
    {"welcome done null", R"({"ui": {"welcome_done": null}})", [](Config&) {}},
    {"negative seed", R"({"llm": {"seed": -7}})", [](Config& c) { c.llm.seed = -7; }},
    {"seed at the i64 limits", R"({"llm": {"seed": -9223372036854775808}, "extract": {"max_chars": 9223372036854775807}})",
     [](Config& c) {
         // Taken from numeric_limits because C++ has no negative literals: 9223372036854775808
         // would have to fit a signed 64-bit type before the minus applied. One less is in the
         // rejected table.
         c.llm.seed = std::numeric_limits<std::int64_t>::min();
         // The largest signed 64-bit value, given to an unsigned setting. The full unsigned limit
         // has its own row.
         c.extract.max_chars = 9223372036854775807u;
     }},
    {"u32 at its limits", R"({"llm": {"ctx_size": 4294967295}, "focus": {"minutes": 0}})",
     [](Config& c) {
         // This is 2^32 - 1, the last value that fits; 4294967296 is among the rejections.
         c.llm.ctx_size = 4294967295u;
         // Zero is kept as written: the reader sets no lower bound of its own on minutes.
         c.focus.minutes = 0;
     }},
    {"minus zero is zero", R"({"pause": {"minutes": -0}})", [](Config& c) { c.pause.minutes = 0; }},
    {"u64 at its limit", R"({"search": {"content_max_bytes": 18446744073709551615}})",
     [](Config& c) { c.search.content_max_bytes = 18446744073709551615u; }},
    {"f32 from an integer", R"({"llm": {"temperature": 1}})", [](Config& c) { c.llm.temperature = 1.0f; }},
    {"f32 not clamped", R"({"sound": {"volume": 2.5E0}})", [](Config& c) { c.sound.volume = 2.5f; }},
    {"f32 rounds to nearest", R"({"sound": {"volume": 0.30000001192092896}})", [](Config& c) { c.sound.volume = 0.3f; }},
    {"f32 underflows to zero", R"({"sound": {"volume": 1e-50}})", [](Config& c) { c.sound.volume = 0.0f; }},
    {"empty list stays empty", R"({"watch": {"extensions": []}, "ocr": {"languages": []}})",
     [](Config& c) {
         // An empty list that is present replaces the default list, unlike a missing key, which
         // keeps it. Clearing both here states that difference.
         c.watch.extensions.clear();
         c.ocr.languages.clear();
     }},
    {"list replaces the default", R"({"watch": {"extensions": ["PDF", ".txt"]}})",
     [](Config& c) { c.watch.extensions = {"PDF", ".txt"}; }},
    {"paths", R"({"organizer": {"destination_root": "/dati/ordinati"}, "watch": {"folder": "/x"}, "search": {"roots": ["/a", "b c"]}})",
     [](Config& c) {
         // Paths are kept exactly as written: a relative one such as "b c" is neither resolved nor
         // trimmed at its space.
         c.organizer.destination_root = "/dati/ordinati";
         c.watch.folder = "/x";
         c.search.roots = {"/a", "b c"};
     }},
    {"destinations keep the later of a repeated category",
     R"({"organizer": {"destinations": {"altro": "A", "lavoro": "L", "altro": "B"}}})",
     [](Config& c) { c.organizer.destinations = {{Category::Lavoro, "L"}, {Category::Altro, "B"}}; }},
    {"night start that is not a time", R"({"pet": {"night_start": "25:99"}})",
     [](Config& c) { c.pet.night_start = "25:99"; }},
    {"escapes", R"({"chat": {"personality": "\"\\\/\b\f\n\r\t\u00e8\ud83d\ude00\u0000!"}})",
     [](Config& c) { c.chat.personality = "\"\\/\b\f\n\r\t\xC3\xA8\xF0\x9F\x98\x80\0!"s; }},
    {"raw UTF-8", "{\"chat\": {\"personality\": \"\xC3\xA8 \xF0\x9F\x98\x80\"}}",
     [](Config& c) { c.chat.personality = "\xC3\xA8 \xF0\x9F\x98\x80"; }},
};

// Compares whole Config values, so a reader that touched a setting the text never names would fail
// here too.
TEST(ConfigReader, AcceptsAndTakesDefaultsForWhatIsAbsent) {
    for (const Acceptance& row : ACCEPTANCES) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, since the row's function edits it and a change left over would
        // spoil the rows after it.
        Config expected = default_config();
        row.expected_change(expected);
        for (auto read : {&config_from_str, &config_from_slice}) {
            auto result = read(row.text);
            // The message is evaluated only when the check fails, which is also the only time
            // error() may be used.
            ASSERT_TRUE(result) << result.error().text();
            EXPECT_EQ(*result, expected);
        }
    }
}

// Checks some defaults against literal values, because comparing with default_config() alone would
// still pass if a default were changed by mistake.
TEST(ConfigReader, EmptyObjectIsTheDefaultWithBothOptionsUnset) {
    auto config = config_from_str("{}");
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, default_config());
    // Unset is a state of its own: a folder language the user never chose differs from either
    // explicit language.
    EXPECT_EQ(config->organizer.folder_language, std::nullopt);
    // Likewise, never having answered is not the same as an explicit false, which the accepted
    // rows keep as false.
    EXPECT_EQ(config->ui.welcome_done, std::nullopt);
    EXPECT_EQ(config->model.file_name, "Ministral-3-3B-Instruct-2512-Q4_K_M.gguf");
    EXPECT_EQ(config->llm.ctx_size, 4096u);
    // 20 * 1024 * 1024 bytes.
    EXPECT_EQ(config->search.content_max_bytes, 20971520u);
}

// The largest float is about 3.4e38, so both numbers are out of range. They are neither refused
// nor clamped, whereas integers beyond their range are rejected.
TEST(ConfigReader, FloatsBeyondTheRangeReadAsInfinity) {
    auto config = config_from_str(R"({"llm": {"temperature": 1e39}, "sound": {"volume": -3.5e38}})");
    ASSERT_TRUE(config) << config.error().text();
    // isinf accepts either sign, so the sign is checked separately.
    EXPECT_TRUE(std::isinf(config->llm.temperature) && config->llm.temperature > 0);
    EXPECT_TRUE(std::isinf(config->sound.volume) && config->sound.volume < 0);
}

// config.json is read after GTK has set the user's locale: on an Italian desktop
// every float still reads to the nearest float of its text, beyond the range too.
TEST(ConfigReader, FloatsReadTheSameUnderADecimalCommaLocale) {
    // Must be a named object: a temporary would be destroyed at the end of this statement, before
    // any number is read.
    const brivo::testing::DecimalCommaLocale italian;
    // Fails instead of skipping, since without such a locale the cases below would pass and prove
    // nothing about it.
    ASSERT_TRUE(italian.active()) << brivo::testing::kNoDecimalCommaLocale;
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // Covers plain fractions and both ends of the range. 1e-40 is below the smallest normal float
    // but must survive as a subnormal, while 1e-50 becomes 0. Sixty zeros and a 1 after the point
    // make 1e-61, an underflow written without an exponent. The 42-digit integer, about 1.2e41,
    // overflows without an exponent too. In the last row the exponent itself does not fit a signed
    // 64-bit integer.
    const std::pair<std::string, float> cases[] = {
        {"0.35", 0.35f},
        {"0.5", 0.5f},
        {"-0.2", -0.2f},
        {"2.5E0", 2.5f},
        {"7e-1", 0.7f},
        {"0.30000001192092896", 0.3f},
        {"1e-40", 1e-40f},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"1e-50", 0.0f},
        {"0." + std::string(60, '0') + "1", 0.0f},
        {"1e-99999", 0.0f},
        {"1e39", kInfinity},
        {"-3.5e38", -kInfinity},
        {"1e400", kInfinity},
        {"123456789012345678901234567890123456789012", kInfinity},
        {"1e99999999999999999999", kInfinity},
    };
    for (const auto& [text, expected] : cases) {
        // Splices the number in unquoted, so each text must be a valid JSON number.
        auto config = config_from_str(R"({"sound": {"volume": )" + text + "}}");
        ASSERT_TRUE(config) << text << ": " << config.error().text();
        // Exact equality is intended, as the rule is the nearest float and not a close one;
        // infinities compare equal too. A conversion that follows the locale, such as strtof,
        // would stop at the point and read 0.35 as 0.
        EXPECT_EQ(config->sound.volume, expected) << text;
    }
}

// Bytes that are not UTF-8 in places the reader skips do not count against the
// raw-bytes reader; anywhere else they reject both readers.
TEST(ConfigReader, InvalidUtf8IsJudgedWhereItIsDecoded) {
    // Needs one flag only, because the text reader must refuse each of these rows.
    struct Row {
        const char* name;
        std::string text;
        // What the raw-bytes reader does. It is true just where the bad bytes lie inside the value
        // of an unknown key, however deep.
        bool slice_accepts;
    };
    // An unknown key is itself decoded, so bad bytes in its name are refused even though its value
    // would be skipped. The kept texts cover separate ways to break UTF-8: C3 28 lacks a
    // continuation byte, C0 AF is a two-byte form of a one-byte character, ED A0 80 encodes the
    // surrogate U+D800, F4 90 80 80 encodes U+110000, and E2 82 lacks its third byte.
    const Row rows[] = {
        {"in the value of an unknown key", "{\"x\": \"\xFF\xFE\", \"llm\": {\"y\": [\"\xC3\x28\"]}}", true},
        {"in a key inside the value of an unknown key", "{\"x\": {\"\xFF\": 1}, \"llm\": {\"y\": {\"\xC3\": []}}}", true},
        {"in an unknown key", "{\"x\xFF\": 1}", false},
        {"in a kept text", "{\"chat\": {\"personality\": \"\xC3\x28\"}}", false},
        {"overlong form in a kept text", "{\"pet\": {\"night_end\": \"\xC0\xAF\"}}", false},
        {"encoded surrogate in a kept text", "{\"pet\": {\"night_end\": \"\xED\xA0\x80\"}}", false},
        {"beyond U+10FFFF in a kept text", "{\"pet\": {\"night_end\": \"\xF4\x90\x80\x80\"}}", false},
        {"truncated sequence in a path", "{\"watch\": {\"folder\": \"/a\xE2\x82\"}}", false},
        {"outside any string", "{}\xFF", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This reader judges the text as a whole, so bytes in a skipped value count against it as
        // well.
        EXPECT_FALSE(config_from_str(row.text));
        // A new kind of skipped place needs a row here, or the two readers could drift apart
        // unnoticed.
        EXPECT_EQ(config_from_slice(row.text).has_value(), row.slice_accepts);
    }
}

}  // namespace
}  // namespace brivo::settings
