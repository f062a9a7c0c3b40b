/*
 * Checks how the configured model is found on disk and when it counts as ready. The configured
 * name is first reduced to one that stays inside the models folder, or replaced by the default;
 * then the file must have the configured size, and the machine enough memory unless the config
 * waives that. The last test looks up entries of the model table by their SHA-256 digest. Files
 * are created in a temporary folder owned by the fixture.
 */
#include "llm/model_files.h"

#include "common/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brivo::llm {
namespace {

constexpr const char* kDefaultName = "Ministral-3-3B-Instruct-2512-Q4_K_M.gguf";

// The order of the members matters: lines is built before the capture and destroyed after it, so
// the callback, which holds this, never writes to a dead vector. Warnings from other targets are
// dropped.
struct Warnings {
    std::vector<std::string> lines;
    ScopedLogCapture capture{[this](LogLevel level, std::string_view target, std::string_view message) {
        if (level == LogLevel::Warn && target == "brivo_lib::llm::download") lines.emplace_back(message);
    }};
};

settings::ModelConfig model_named(std::string name, std::uint64_t size = 10) {
    settings::ModelConfig model;
    model.file_name = std::move(name);
    model.size = size;
    return model;
}

TEST(ValidatedModelFileNameTest, KeepsOnePlainComponentElseFallsBackWithAWarning) {
    struct Case {
        const char* configured;
        const char* expected;
        bool warned;
    };
    // A trailing "/" or "/." still leaves one component, and such a name is returned as written,
    // not tidied up. "./model.gguf" is refused even though it names a file in the same folder, and
    // so is anything absolute, nested, empty or with "..".
    const Case cases[] = {
        {"custom.gguf", "custom.gguf", false},
        {"custom.gguf/", "custom.gguf/", false},
        {"custom.gguf/.", "custom.gguf/.", false},
        {"custom.gguf//./", "custom.gguf//./", false},
        {"", kDefaultName, true},
        {"/etc/passwd", kDefaultName, true},
        {"../outside.gguf", kDefaultName, true},
        {"sub/model.gguf", kDefaultName, true},
        {"model.gguf/..", kDefaultName, true},
        {".", kDefaultName, true},
        {"..", kDefaultName, true},
        {"./model.gguf", kDefaultName, true},
    };
    for (const Case& c : cases) {
        Warnings warnings;
        EXPECT_EQ(validated_model_file_name(model_named(c.configured)), c.expected) << c.configured;
        if (c.warned) {
            ASSERT_EQ(warnings.lines.size(), 1u) << c.configured;
            EXPECT_EQ(warnings.lines[0],
                      std::string("nome del modello non valido in config.json (") + c.configured +
                          "): uso quello di default");
        } else {
            EXPECT_TRUE(warnings.lines.empty()) << c.configured;
        }
    }
}

class ModelFilePresentTest : public ::testing::Test {
protected:
    settings::Config config_with(std::string name, std::uint64_t size) {
        settings::Config config;
        config.model = model_named(std::move(name), size);
        return config;
    }
    testing::TempDir dir_;
};

// The size must match exactly: 10 bytes pass, 9 and 11 don't, so a partial download is not taken
// for the model. A symbolic link is judged by its target. The folder is given 4096, a size that
// directories often report, so that the file type has to reject it.
TEST_F(ModelFilePresentTest, OnlyARegularFileOfExactlyTheConfiguredSizeCounts) {
    dir_.write("models/exact.gguf", "0123456789");
    std::filesystem::create_directories(dir_ / "models/folder.gguf");
    std::filesystem::create_symlink(dir_ / "models/exact.gguf", dir_ / "models/link.gguf");
    const auto models = dir_ / "models";
    EXPECT_TRUE(model_file_present(config_with("exact.gguf", 10), models));
    EXPECT_FALSE(model_file_present(config_with("exact.gguf", 9), models));
    EXPECT_FALSE(model_file_present(config_with("exact.gguf", 11), models));
    EXPECT_TRUE(model_file_present(config_with("link.gguf", 10), models));
    EXPECT_FALSE(model_file_present(config_with("folder.gguf", 4096), models));
    EXPECT_FALSE(model_file_present(config_with("missing.gguf", 10), models));
}

TEST_F(ModelFilePresentTest, AnInvalidNameIsLookedUpUnderTheDefaultName) {
    dir_.write(std::string("models/") + kDefaultName, "abc");
    dir_.write("elsewhere.gguf", "abc");
    EXPECT_TRUE(model_file_present(config_with("../elsewhere.gguf", 3), dir_ / "models"));
}

TEST_F(ModelFilePresentTest, ReadinessNeedsEnoughMemoryUnlessLowMemoryIsAllowed) {
    dir_.write("models/m.gguf", "abc");
    struct Case {
        std::uint64_t total_ram;
        bool allow_low_ram;
        bool file_there;
        bool ready;
    };
    // 5.5 GiB is 5.5 × 1,073,741,824 = 5905580032 bytes, and the limit itself is enough. Allowing
    // low memory waives only the memory check: in the last row 16 GiB don't make up for a missing
    // file.
    const Case cases[] = {
        {5905580032, false, true, true},   // exactly 5.5 GiB is enough
        {5905580031, false, true, false},  // one byte less is low
        {5905580031, true, true, true},
        {0, false, true, true},            // unknown memory: the file decides
        {0, false, false, false},
        {16ull << 30, false, false, false},
    };
    for (const Case& c : cases) {
        settings::Config config = config_with(c.file_there ? "m.gguf" : "other.gguf", 3);
        config.hardware.allow_low_ram = c.allow_low_ram;
        desktop::HardwareInfo hardware;
        hardware.total_ram = c.total_ram;
        EXPECT_EQ(model_ready(config, hardware, dir_ / "models"), c.ready) << c.total_ram << " " << c.allow_low_ram;
    }
}

TEST(TableEntryForSha256Test, MatchesTrimmedDigestsIgnoringAsciiCase) {
    const std::string small(settings::MODEL_TABLE[0].sha256);
    const std::string large(settings::MODEL_TABLE[1].sha256);
    std::string upper = large;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Addresses are compared, so the result has to point into MODEL_TABLE itself and not to a
    // copy.
    EXPECT_EQ(table_entry_for_sha256(small), &settings::MODEL_TABLE[0]);
    EXPECT_EQ(table_entry_for_sha256(upper + " "), &settings::MODEL_TABLE[1]);
    EXPECT_EQ(table_entry_for_sha256("\t " + small + "\n"), &settings::MODEL_TABLE[0]);
    EXPECT_EQ(table_entry_for_sha256("\xC2\xA0" + small), &settings::MODEL_TABLE[0]);  // no-break space is white space
    // A digest has 64 hex digits; one fewer or one more must not match, so neither a prefix nor a
    // longer string is accepted.
    EXPECT_EQ(table_entry_for_sha256(small.substr(0, 63)), nullptr);
    EXPECT_EQ(table_entry_for_sha256(small + "0"), nullptr);
    EXPECT_EQ(table_entry_for_sha256(""), nullptr);
}

}  // namespace
}  // namespace brivo::llm
