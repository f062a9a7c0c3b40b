/*
 * Holds the built-in model table to values typed out here, then checks the two functions that work
 * on its entries: model_spec_eq, which compares them, and model_config_from_spec, which turns one
 * into the model section of the settings. The order of the table matters, because the default
 * Config takes its model from entry 0. The tests share only MODEL_TABLE, which they read or copy
 * but don't change, so they can run in any order.
 */
#include "settings/config.h"
#include "settings/model_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace brivo::settings {
namespace {

TEST(ModelTable, HoldsTheTwoModelsSmallFirst) {
    const ModelSpec expected[] = {
        {"ministral-3b", "Ministral 3 3B",
         "https://huggingface.co/mistralai/Ministral-3-3B-Instruct-2512-GGUF/resolve/"
         "fc774f009f0c62a186f48e870fd6295b36f63779/Ministral-3-3B-Instruct-2512-Q4_K_M.gguf",
         "9ed150d4367e68df0ac8e1540f6ddc65b42d0ee26378329d1ecbca60f93fc5f8",
         "Ministral-3-3B-Instruct-2512-Q4_K_M.gguf", "Apache-2.0", 2147023008u, 0u, 4096u},
        {"ministral-8b", "Ministral 3 8B",
         "https://huggingface.co/mistralai/Ministral-3-8B-Instruct-2512-GGUF/resolve/"
         "0102285ad796bd99af90f58de616092e5630e970/Ministral-3-8B-Instruct-2512-Q4_K_M.gguf",
         "33e7a72cf5e6e2cfc2f2847075acc013d68bba023e35310cef86b5cf8fdca761",
         "Ministral-3-8B-Instruct-2512-Q4_K_M.gguf", "Apache-2.0", 5198911904u, 15569256448u, 8192u},
    };
    // Has to stop the test on a mismatch, because the loop runs to the size of the table and
    // indexes expected with the same counter. Fields are compared one by one so that a failure
    // names the field.
    ASSERT_EQ(MODEL_TABLE.size(), 2u);
    for (std::size_t i = 0; i < MODEL_TABLE.size(); ++i) {
        const ModelSpec& entry = MODEL_TABLE[i];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(entry.id, expected[i].id);
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.url, expected[i].url);
        EXPECT_EQ(entry.sha256, expected[i].sha256);
        EXPECT_EQ(entry.file_name, expected[i].file_name);
        EXPECT_EQ(entry.license, expected[i].license);
        EXPECT_EQ(entry.size, expected[i].size);
        EXPECT_EQ(entry.min_memory, expected[i].min_memory);
        EXPECT_EQ(entry.ctx, expected[i].ctx);
    }
}

TEST(ModelTable, UrlsHaveThePinnedShape) {
    // Runs parallel to MODEL_TABLE: a new table entry needs its repository here, or the index goes
    // past the end.
    const char* repositories[] = {"Ministral-3-3B-Instruct-2512-GGUF", "Ministral-3-8B-Instruct-2512-GGUF"};
    for (std::size_t i = 0; i < MODEL_TABLE.size(); ++i) {
        const std::string url(MODEL_TABLE[i].url);
        SCOPED_TRACE(url);
        // Both addresses add up alike: 33 characters up to the owner, 33 for the repository, 9 for
        // "/resolve/", 40 for the revision, then a slash and a 40-character file name, 156 in
        // total.
        EXPECT_EQ(url.size(), 156u);
        const std::string prefix = std::string("https://huggingface.co/mistralai/") + repositories[i] + "/resolve/";
        // The substr calls below count from the end of this prefix, so the test must not go on
        // without it.
        ASSERT_TRUE(url.starts_with(prefix));
        const std::string revision = url.substr(prefix.size(), 40);
        EXPECT_EQ(revision.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(url.substr(prefix.size() + 40), "/" + std::string(MODEL_TABLE[i].file_name));
        EXPECT_EQ(MODEL_TABLE[i].sha256.size(), 64u);
        EXPECT_EQ(MODEL_TABLE[i].sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(ModelTable, EqualityComparesEveryField) {
    EXPECT_TRUE(model_spec_eq(MODEL_TABLE[0], MODEL_TABLE[0]));
    EXPECT_FALSE(model_spec_eq(MODEL_TABLE[0], MODEL_TABLE[1]));

    // Texts compared byte for byte: a copy in other storage is still equal.
    const std::string id_copy(MODEL_TABLE[0].id);
    ModelSpec copy = MODEL_TABLE[0];
    copy.id = id_copy;
    EXPECT_TRUE(model_spec_eq(copy, MODEL_TABLE[0]));

    // One change per field, in the order of the expected entries above, so "field 3" in a failure
    // means sha256. The id, name and sha256 changes differ only in letter case, which must count
    // as different. A field added to ModelSpec needs its own line here.
    const std::function<void(ModelSpec&)> changes[] = {
        [](ModelSpec& m) { m.id = "ministral-3B"; },
        [](ModelSpec& m) { m.name = "Ministral 3 3b"; },
        [](ModelSpec& m) { m.url = "https://example.invalid/"; },
        [](ModelSpec& m) { m.sha256 = "9ED150D4367E68DF0AC8E1540F6DDC65B42D0EE26378329D1ECBCA60F93FC5F8"; },
        [](ModelSpec& m) { m.file_name = "other.gguf"; },
        [](ModelSpec& m) { m.license = "MIT"; },
        [](ModelSpec& m) { m.size += 1; },
        [](ModelSpec& m) { m.min_memory = 1; },
        [](ModelSpec& m) { m.ctx = 8192; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        ModelSpec changed = MODEL_TABLE[0];
        changes[i](changed);
        // Compared in both directions, so that a comparison that looks only at the left side's
        // length, for example, is caught.
        EXPECT_FALSE(model_spec_eq(changed, MODEL_TABLE[0])) << "field " << i;
        EXPECT_FALSE(model_spec_eq(MODEL_TABLE[0], changed)) << "field " << i;
    }
}

TEST(ModelTable, ModelConfigCopiesFourFieldsOfTheEntry) {
    // Uses entry 1 because entry 0 is already the default, and a function that ignored its
    // argument could pass with that one.
    const ModelConfig config = model_config_from_spec(MODEL_TABLE[1]);
    EXPECT_EQ(config.url, MODEL_TABLE[1].url);
    EXPECT_EQ(config.sha256, "33e7a72cf5e6e2cfc2f2847075acc013d68bba023e35310cef86b5cf8fdca761");
    EXPECT_EQ(config.file_name, "Ministral-3-8B-Instruct-2512-Q4_K_M.gguf");
    EXPECT_EQ(config.size, 5198911904u);
    EXPECT_EQ(default_config().model, model_config_from_spec(MODEL_TABLE[0]));
}

}  // namespace
}  // namespace brivo::settings
