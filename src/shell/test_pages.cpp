#include "shell/internal/test_pages.h"

#ifdef BRIVO_TEST_PROBE
#include "common/files.h"

#include <cstdlib>
#include <filesystem>
#endif

namespace brivo::shell::detail {

#ifdef BRIVO_TEST_PROBE
namespace {
constexpr std::string_view kPrefix = "/__test__/";

bool plain_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}
}  // namespace

std::optional<std::string> read_test_page(std::string_view path) {
    const char* folder = std::getenv("BRIVO_TEST_PAGES");
    if (folder == nullptr || !path.starts_with(kPrefix)) return std::nullopt;
    const auto name = path.substr(kPrefix.size());
    if (!plain_name(name)) return std::nullopt;
    auto bytes = read_file(std::filesystem::path(folder) / name);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}
#else
std::optional<std::string> read_test_page(std::string_view) { return std::nullopt; }
#endif

}  // namespace brivo::shell::detail
