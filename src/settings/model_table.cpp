#include "settings/model_table.h"

#ifdef BRIVO_TEST_PROBE
#include <cstdlib>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#endif

namespace brivo::settings {

#ifdef BRIVO_TEST_PROBE
namespace {

// The table with BRIVO_TEST_MODEL_TABLE's entries laid over it; nullopt when unset.
// Unknown ids and malformed entries are skipped: a test sees its download fail.
std::optional<std::vector<ModelSpec>> test_model_table() {
    const char* value = std::getenv("BRIVO_TEST_MODEL_TABLE");
    if (value == nullptr || *value == '\0') return std::nullopt;
    static std::deque<std::string> texts;  // the replaced fields' storage, for the program's life
    std::vector<ModelSpec> table(MODEL_TABLE.begin(), MODEL_TABLE.end());
    std::istringstream entries(value);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        std::istringstream fields(entry);
        std::string id, url, sha256;
        std::uint64_t size = 0, min_memory = 0;
        if (!(fields >> id >> url >> sha256 >> size >> min_memory)) continue;
        for (ModelSpec& spec : table) {
            if (spec.id != id) continue;
            spec.url = texts.emplace_back(url);
            spec.sha256 = texts.emplace_back(sha256);
            spec.size = size;
            spec.min_memory = min_memory;
        }
    }
    return table;
}

}  // namespace
#endif

std::span<const ModelSpec> model_table() {
#ifdef BRIVO_TEST_PROBE
    static const std::optional<std::vector<ModelSpec>> replaced = test_model_table();
    if (replaced) return *replaced;
#endif
    return MODEL_TABLE;
}

bool model_spec_eq(const ModelSpec& a, const ModelSpec& b) {
    return a.id == b.id && a.name == b.name && a.url == b.url && a.sha256 == b.sha256 &&
           a.file_name == b.file_name && a.license == b.license && a.size == b.size &&
           a.min_memory == b.min_memory && a.ctx == b.ctx;
}

}  // namespace brivo::settings
