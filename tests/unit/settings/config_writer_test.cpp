// Writing settings text: the exact form of the defaults, the layout rules, how
// texts and floats are written, and that reading the text gives the Config back.
#include "settings/config_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace brivo::settings {
namespace {

using namespace std::string_literals;

// This is a raw string, so it stands exactly as serialize_config must produce it: two spaces per
// level, sections and keys in this order, unset optional values as null, and no line break after
// the last brace. The text must not contain a closing parenthesis directly followed by a double
// quote, which would end the literal early. A changed default, a new key or a moved section has to
// be repeated here.
const std::string DEFAULT_TEXT = R"({
  "model": {
    "url": "https://huggingface.co/mistralai/Ministral-3-3B-Instruct-2512-GGUF/resolve/fc774f009f0c62a186f48e870fd6295b36f63779/Ministral-3-3B-Instruct-2512-Q4_K_M.gguf",
    "sha256": "9ed150d4367e68df0ac8e1540f6ddc65b42d0ee26378329d1ecbca60f93fc5f8",
    "size": 2147023008,
    "file_name": "Ministral-3-3B-Instruct-2512-Q4_K_M.gguf"
  },
  "llm": {
    "ctx_size": 4096,
    "gpu": "auto",
    "gpu_failed": false,
    "idle_shutdown_secs": 600,
    "temperature": 0.1,
    "seed": 42,
    "mmap": true
  },
  "extract": {
    "max_chars": 6000,
    "max_pages": 2
  },
  "organizer": {
    "destination_root": null,
    "destinations": {},
    "move_files": false,
    "host_paths_machine": null,
    "folder_language": null
  },
  "pet": {
    "sleep_idle_minutes": 5,
    "night_start": "23:00",
    "night_end": "07:00",
    "tricks": true,
    "climb_windows": true,
    "hide_edges": true,
    "seasonal": true,
    "size": "normale",
    "activity": "normale"
  },
  "chat": {
    "personality": "Sei Brivo, una ketta rossa adulta che vive sul desktop dell'utente e lo aiuta a tenere in ordine i documenti. Parli in italiano con tono sobrio e cordiale, con un filo di ironia, mai infantile. Rispondi in 2-4 frasi brevi e utili, senza elenchi lunghi, senza markdown e senza emoji. Se non sai una cosa lo dici chiaramente: non inventi fatti, nomi, numeri, date o link.",
    "max_tokens": 220
  },
  "watch": {
    "enabled": false,
    "folder": null,
    "extensions": [
      "pdf"
    ]
  },
  "reminders": {
    "from_time": "08:30",
    "morning_brief": true
  },
  "search": {
    "roots": [],
    "read_contents": true,
    "max_depth": 8,
    "max_files": 20000,
    "max_seconds": 15,
    "max_results": 30,
    "content_max_files": 40,
    "content_max_bytes": 20971520,
    "roots_machine": null
  },
  "focus": {
    "minutes": 25,
    "break_minutes": 5
  },
  "sound": {
    "enabled": false,
    "volume": 0.5
  },
  "hardware": {
    "allow_low_ram": false,
    "model_proposed": false
  },
  "ocr": {
    "enabled": true,
    "languages": [
      "it",
      "en"
    ]
  },
  "system": {
    "autostart_proposed": false,
    "autostart_wanted": false
  },
  "pause": {
    "enabled": false,
    "minutes": 50
  },
  "shortcut": {
    "enabled": true,
    "keys": "Ctrl+Alt+F"
  },
  "ui": {
    "language": "auto",
    "welcome_done": null
  }
})";

// A Config that can't be written fails the running test, but the test goes on with an empty text
// instead of dereferencing a missing result. The error detail is read only in the failing case,
// because gtest evaluates the streamed part only then.
std::string serialized(const Config& config) {
    auto text = serialize_config(config);
    EXPECT_TRUE(text) << text.error().detail;
    return text ? *text : std::string();
}

// Splits at each line break and keeps what follows the last one as a final piece, even when it is
// empty: "a\nb" gives "a" and "b", while "a\n" gives "a" and "". That empty last piece is what
// lets a test notice a line break at the end of the text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The text after `"key": ` on the first line that holds it inside `section`,
// without a final comma.
std::string written_value(const std::string& text, const std::string& section, const std::string& key) {
    // Set at the section's opening line and not cleared at its end. This skips keys of the same
    // name in earlier sections, such as "size" in "model" when "pet" is asked for. The key must be
    // one the section really holds, or the value from a later section comes back.
    bool in_section = false;
    for (std::string line : lines_of(text)) {
        if (line == "  \"" + section + "\": {") in_section = true;
        if (!in_section) continue;
        // The four spaces and the closing quote are part of the match. "language" therefore
        // doesn't stop at "languages", and a key one level deeper is rejected because the marker
        // is then found at position 2 instead of 0.
        const std::string marker = "    \"" + key + "\": ";
        const std::size_t at = line.find(marker);
        if (at != 0) continue;
        std::string value = line.substr(at + marker.size());
        // Only the separator between members can be removed here: a comma inside a written text is
        // still followed by its closing quote. A list or object that spans several lines yields
        // just its opening bracket.
        if (!value.empty() && value.back() == ',') value.pop_back();
        return value;
    }
    return "<missing>";
}

TEST(ConfigWriter, DefaultsAreWrittenExactly) {
    // This also pins the float width: the temperature 0.1f, widened to double before writing,
    // would come out as 0.10000000149011612 instead of 0.1.
    EXPECT_EQ(serialized(default_config()), DEFAULT_TEXT);
}

TEST(ConfigWriter, LayoutOfTheDefaults) {
    const std::vector<std::string> lines = lines_of(serialized(default_config()));
    // Protects the fixed indexes below. After a failed write the text is empty and lines_of
    // returns a single empty line.
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[0], "{");
    EXPECT_EQ(lines[1], "  \"model\": {");
    EXPECT_TRUE(lines[2].starts_with("    \"url\": \""));
    EXPECT_EQ(lines[lines.size() - 2], "  }");
    EXPECT_EQ(lines.back(), "}");  // and no line break after it

    std::size_t extensions = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "    \"extensions\": [") extensions = i;
    }
    ASSERT_NE(extensions, 0u);
    EXPECT_EQ(lines[extensions + 1], "      \"pdf\"");
    EXPECT_EQ(lines[extensions + 2], "    ]");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    \"destinations\": {},"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    \"roots\": [],"), lines.end());
}

TEST(ConfigWriter, ValuesOfEveryKind) {
    Config config = default_config();
    config.llm.seed = -7;
    config.llm.gpu = GpuMode::Off;
    config.organizer.folder_language = UiLanguage::English;
    config.organizer.destination_root = "/home/anna/Ordinati";
    // The literal holds one backslash. The writer must double it, which is why the expected
    // literal further down has four.
    config.organizer.host_paths_machine = "mac-0123456789abcdef\\anna";
    config.organizer.destinations = {{Category::Altro, "Varie/{anno}"}, {Category::Lavoro, "Lavoro/{anno}-{mese}"}};
    config.ui.welcome_done = false;
    config.ui.language = LanguageSetting::Italian;
    config.pet.size = PetSize::Small;
    config.pet.activity = PetActivity::Lively;
    const std::string text = serialized(config);

    EXPECT_EQ(written_value(text, "llm", "seed"), "-7");
    EXPECT_EQ(written_value(text, "llm", "gpu"), "\"off\"");
    EXPECT_EQ(written_value(text, "organizer", "folder_language"), "\"en\"");
    EXPECT_EQ(written_value(text, "organizer", "destination_root"), "\"/home/anna/Ordinati\"");
    EXPECT_EQ(written_value(text, "organizer", "host_paths_machine"), "\"mac-0123456789abcdef\\\\anna\"");
    EXPECT_EQ(written_value(text, "ui", "welcome_done"), "false");
    EXPECT_EQ(written_value(text, "ui", "language"), "\"it\"");
    EXPECT_EQ(written_value(text, "pet", "size"), "\"piccola\"");
    EXPECT_EQ(written_value(text, "pet", "activity"), "\"vivace\"");
    // Category order, whatever the order of insertion.
    EXPECT_NE(text.find("    \"destinations\": {\n"
                        "      \"lavoro\": \"Lavoro/{anno}-{mese}\",\n"
                        "      \"altro\": \"Varie/{anno}\"\n"
                        "    },\n"),
              std::string::npos)
        << text;

    // A second set of values, so that a writer with one fixed spelling can't pass. Together with
    // the default text, the two passes see "auto", "it" and "en" for the language, and "normale",
    // "piccola" and "grande" for the size.
    config.ui.language = LanguageSetting::English;
    config.organizer.folder_language = UiLanguage::Italian;
    config.pet.size = PetSize::Large;
    config.pet.activity = PetActivity::Calm;
    config.ui.welcome_done = true;
    const std::string second = serialized(config);
    EXPECT_EQ(written_value(second, "ui", "language"), "\"en\"");
    EXPECT_EQ(written_value(second, "organizer", "folder_language"), "\"it\"");
    EXPECT_EQ(written_value(second, "pet", "size"), "\"grande\"");
    EXPECT_EQ(written_value(second, "pet", "activity"), "\"calma\"");
    EXPECT_EQ(written_value(second, "ui", "welcome_done"), "true");
}

TEST(ConfigWriter, TextEscapes) {
    struct Row {
        std::string text;
        std::string written;
    };
    const Row rows[] = {
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"/", R"("/")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\0"s, R"("\u0000")"},
        {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    };
    for (const Row& row : rows) {
        Config config = default_config();
        config.shortcut.keys = row.text;
        EXPECT_EQ(written_value(serialized(config), "shortcut", "keys"), row.written);
    }
}

// Sends the value through the volume setting and returns its written form. The rows below include
// -2.5 and infinity, so this relies on serialize_config writing the volume as given, without a
// range check.
std::string written_f32(float value) {
    Config config = default_config();
    config.sound.volume = value;
    return written_value(serialized(config), "sound", "volume");
}

TEST(ConfigWriter, FloatsTakeTheShortestTextWithWholeValuesMarked) {
    struct Row {
        float value;
        const char* written;
    };
    // The digits are the fewest that still read back as the same float, so one third stops at
    // 0.33333334. A whole number written without an exponent gets ".0", and zero keeps its sign.
    // JSON has no infinity, so it is written as 1e39, which lies above the largest float,
    // 3.4028235e38.
    const Row rows[] = {
        {0.1f, "0.1"},
        {0.5f, "0.5"},
        {0.3f, "0.3"},
        {1.0f / 3.0f, "0.33333334"},
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-2.5f, "-2.5"},
        {100000.0f, "100000.0"},
        {16777216.0f, "16777216.0"},
        {123456.7f, "123456.7"},
        {1e12f, "1000000000000.0"},       // the largest power of ten still written in full
        {1e13f, "1e13"},                  // from here on with an exponent
        {1.5e20f, "1.5e20"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {0.000001f, "0.000001"},          // the smallest power of ten still written in full
        {1.5e-7f, "1.5e-7"},
        {1e-7f, "1e-7"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "1e39"},
        {-std::numeric_limits<float>::infinity(), "-1e39"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(written_f32(row.value), row.written) << row.value;
    }
}

TEST(ConfigWriter, InfinityIsWrittenSoThatItReadsBack) {
    // 1e40 is too large for a float and is expected to read as infinity, not as an error. The
    // second reading has to do the same with the 1e39 that the writer puts in its place.
    auto config = config_from_str(R"({"llm": {"temperature": 1e40}})");
    ASSERT_TRUE(config);
    auto again = config_from_str(serialized(*config));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *config);
    // Equality alone would also hold if both readings had cut the value down to the same finite
    // number.
    EXPECT_TRUE(std::isinf(again->llm.temperature));
}

TEST(ConfigWriter, EveryFiniteFloatReadsBackBitForBit) {
    std::vector<float> samples;
    // Walks the bit patterns from zero up to, but not including, 0x7f800000, which is positive
    // infinity. The step is 2139095040 / 400 + 7 = 5347744, giving 400 patterns and 800 samples
    // spread over the whole range of exponents, subnormal values included.
    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 0x7f800000u / 400u + 7u) {
        samples.push_back(std::bit_cast<float>(bits));
        // The step is even, so setting the lowest bit gives a neighbouring value, not just the
        // negative of the sample above. For pattern 0 it gives the smallest subnormal, negated.
        samples.push_back(-std::bit_cast<float>(bits | 0x1u));
    }
    for (float value : samples) {
        Config config = default_config();
        config.llm.temperature = value;
        auto back = config_from_str(serialized(config));
        ASSERT_TRUE(back);
        // Bits are compared because 0.0 and -0.0 are equal as floats, so a lost or added sign on
        // zero would go unnoticed.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back->llm.temperature), std::bit_cast<std::uint32_t>(value))
            << written_value(serialized(config), "llm", "temperature");
    }
}

TEST(ConfigWriter, ReadingTheWrittenTextGivesTheSameConfig) {
    // Collects the 32 control characters, the zero byte among them, then adds 0x7f, quote,
    // backslash and slash. Appending one char at a time keeps the zero byte, which a C string
    // would cut off.
    std::string every_control;
    for (char c = 0; c < 0x20; ++c) every_control += c;
    every_control += "\x7f\"\\/";

    Config config;
    config.model = model_config_from_spec(MODEL_TABLE[1]);
    config.llm = {.ctx_size = 8192, .gpu = GpuMode::Off, .gpu_failed = true, .idle_shutdown_secs = 0,
                  .temperature = 0.7f, .seed = std::numeric_limits<std::int64_t>::min(), .mmap = false};
    // The largest 64-bit value shows that integers don't pass through a double on the way, which
    // would round 18446744073709551615 up by one.
    config.extract = {.max_chars = std::numeric_limits<std::uint64_t>::max(), .max_pages = 0};
    config.organizer = {.destination_root = "/Volumes/Chiavetta/Archivio \xC3\xA8",
                        .destinations = {{Category::Fatture, ""}, {Category::Viaggio, "Viaggi/{anno}"}},
                        .move_files = true,
                        .host_paths_machine = "mac-00ff\\luca",
                        .folder_language = UiLanguage::English};
    config.pet = {.sleep_idle_minutes = 0, .night_start = "", .night_end = every_control, .tricks = false,
                  .climb_windows = false, .hide_edges = false, .seasonal = false, .size = PetSize::Large,
                  .activity = PetActivity::Calm};
    config.chat = {.personality = std::string(DEFAULT_PERSONA_EN) + " \xF0\x9F\x90\xBE", .max_tokens = 4294967295u};
    // The empty list has to come back empty. A reader that took it for a missing key would fill in
    // the default "pdf".
    config.watch = {.enabled = true, .folder = "/tmp/in arrivo", .extensions = {}};
    config.reminders = {.from_time = "06:00", .morning_brief = false};
    config.search = {.roots = {"/a", "/b/\xE2\x82\xAC"}, .read_contents = false, .max_depth = 1, .max_files = 2,
                     .max_seconds = 3, .max_results = 4, .content_max_files = 5, .content_max_bytes = 6,
                     .roots_machine = "old\\user"};
    config.focus = {.minutes = 50, .break_minutes = 10};
    config.sound = {.enabled = true, .volume = 1.0f};
    config.hardware = {.allow_low_ram = true, .model_proposed = true};
    config.ocr = {.enabled = false, .languages = {"en"}};
    config.system = {.autostart_proposed = true, .autostart_wanted = true};
    config.pause = {.enabled = true, .minutes = 1};
    config.shortcut = {.enabled = false, .keys = "Ctrl+Shift+\""};
    config.ui = {.language = LanguageSetting::English, .welcome_done = true};

    const std::string text = serialized(config);
    // Both readers must give the same Config. Listing them in one braced list also requires their
    // pointer types to be identical.
    for (auto read : {&config_from_str, &config_from_slice}) {
        auto back = read(text);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, config);
    }
    // Writing what was read must reproduce the text exactly. The result is dereferenced unchecked
    // because the loop above has already asserted that this text can be read.
    EXPECT_EQ(serialized(*config_from_str(text)), text);
    // Makes sure the round trip proves something: a reader that ignored its input and returned the
    // defaults would fail.
    EXPECT_NE(config, default_config());
}

TEST(ConfigWriter, WrittenFormDropsUnknownKeysAndNormalises) {
    // One unknown key sits at the top level and one inside a known section, since both levels have
    // to ignore them on reading. The temperature is given as the integer 1 and must come out as
    // "1.0", while the seed stays an integer.
    auto config = config_from_str(R"({"zzz": 1, "llm": {"temperature": 1, "seed": -7, "obsolete_zz": true}})");
    ASSERT_TRUE(config);
    const std::string text = serialized(*config);
    EXPECT_EQ(text.find("zzz"), std::string::npos);
    EXPECT_EQ(text.find("obsolete_zz"), std::string::npos);
    EXPECT_EQ(written_value(text, "llm", "temperature"), "1.0");
    EXPECT_EQ(written_value(text, "llm", "seed"), "-7");
}

TEST(ConfigWriter, PathsThatAreNotUtf8CannotBeWritten) {
    // The bytes 0xFF and 0xFE can't occur in UTF-8, so this path has no faithful form in JSON
    // text.
    const std::string bad = "/home/anna/\xFF\xFE";
    Config root = default_config();
    root.organizer.destination_root = bad;
    Config folder = default_config();
    folder.watch.folder = bad;
    Config roots = default_config();
    // The bad path comes second, so checking only the first element of the list would not be
    // enough.
    roots.search.roots = {"/ok", bad};
    for (const Config& config : {root, folder, roots}) {
        // One bad path makes the whole write fail; no text with a replaced or dropped path is
        // returned.
        auto text = serialize_config(config);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().code, 0);
        EXPECT_EQ(text.error().detail, "path contains invalid UTF-8 characters");
    }
}

}  // namespace
}  // namespace brivo::settings
