// The two language models the program knows and can download. The table is
// compiled in; the settings' `model` section holds a copy of four fields of the
// chosen entry, and it is that copy, not the table, that names the model in use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace brivo::settings {

struct ModelSpec {
    std::string_view id;         // stable identifier used by pages and commands
    std::string_view name;       // display name
    std::string_view url;        // pinned HTTPS download address
    std::string_view sha256;     // 64 lower-case hex digits of the pinned file
    std::string_view file_name;  // name in the models folder
    std::string_view license;
    std::uint64_t size = 0;        // exact file length in bytes
    std::uint64_t min_memory = 0;  // least total memory in bytes; 0 means no minimum
    std::uint32_t ctx = 0;         // context size in tokens
};

// Order matters: the first entry is the default model of fresh settings and the
// fallback file name.
inline constexpr std::array<ModelSpec, 2> MODEL_TABLE{{
    {
        .id = "ministral-3b",
        .name = "Ministral 3 3B",
        .url = "https://huggingface.co/mistralai/Ministral-3-3B-Instruct-2512-GGUF/resolve/"
               "fc774f009f0c62a186f48e870fd6295b36f63779/Ministral-3-3B-Instruct-2512-Q4_K_M.gguf",
        .sha256 = "9ed150d4367e68df0ac8e1540f6ddc65b42d0ee26378329d1ecbca60f93fc5f8",
        .file_name = "Ministral-3-3B-Instruct-2512-Q4_K_M.gguf",
        .license = "Apache-2.0",
        .size = 2147023008,
        .min_memory = 0,
        .ctx = 4096,
    },
    {
        .id = "ministral-8b",
        .name = "Ministral 3 8B",
        .url = "https://huggingface.co/mistralai/Ministral-3-8B-Instruct-2512-GGUF/resolve/"
               "0102285ad796bd99af90f58de616092e5630e970/Ministral-3-8B-Instruct-2512-Q4_K_M.gguf",
        .sha256 = "33e7a72cf5e6e2cfc2f2847075acc013d68bba023e35310cef86b5cf8fdca761",
        .file_name = "Ministral-3-8B-Instruct-2512-Q4_K_M.gguf",
        .license = "Apache-2.0",
        .size = 5198911904,
        .min_memory = 15569256448,
        .ctx = 8192,
    },
}};

// The table the program goes by: MODEL_TABLE. Test builds (BRIVO_TEST_PROBE) lay
// BRIVO_TEST_MODEL_TABLE over it when set, entries separated by ";", each
// "<id> <url> <sha256> <size> <min_memory>", so that end-to-end tests can serve a
// built-in model's download from a local server.
std::span<const ModelSpec> model_table();

// True when all nine fields are equal (texts byte for byte).
bool model_spec_eq(const ModelSpec& a, const ModelSpec& b);

}  // namespace brivo::settings
