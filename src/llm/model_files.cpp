/*
 * Decides which model file the configuration means and whether it can be used. The configured name
 * is checked before it is joined to the models folder, so it cannot lead elsewhere; readiness then
 * combines the memory rule with a look at the file on disk. The digest helpers compare text only
 * and do not read the file.
 */
#include "llm/model_files.h"

#include "common/log.h"
#include "common/utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace brivo::llm {
namespace {

constexpr const char* kLog = "brivo_lib::llm::download";

// One plain name as the path's only component, with the usual component rules:
// a leading "/" is a root, "." first is the current folder, ".." a parent, and
// empty or "." components after the first are dropped.
bool is_single_plain_component(std::string_view text) {
    if (text.empty() || text.front() == '/') return false;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running up to and including the text's size gives a final empty part after a trailing slash.
    // So "m.gguf/" splits into "m.gguf" and "", which passes, while "a/b" fails on its second
    // part.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (parts.front() == "." || parts.front() == "..") return false;
    return std::all_of(parts.begin() + 1, parts.end(),
                       [](std::string_view part) { return part.empty() || part == "."; });
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal takes no end for b. The casts matter as
    // std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string validated_model_file_name(const settings::ModelConfig& model) {
    if (is_single_plain_component(model.file_name)) return model.file_name;
    log_warn(kLog, "nome del modello non valido in config.json ({}): uso quello di default", model.file_name);
    return std::string(settings::model_table()[0].file_name);
}

bool model_file_present(const settings::Config& config, const std::filesystem::path& models_dir) {
    const std::filesystem::path path = models_dir / validated_model_file_name(config.model);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    // The size must match to the byte, so a partly written file does not count as present. The
    // content is not checked here.
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == config.model.size;
}

bool model_ready(const settings::Config& config, const desktop::HardwareInfo& hardware, const std::filesystem::path& models_dir) {
    // A total of 0 is not treated as low memory, so it does not block the model.
    const bool low_memory = hardware.total_ram > 0 && hardware.total_ram < LOW_MEMORY_BYTES;
    if (low_memory && !config.hardware.allow_low_ram) return false;
    return model_file_present(config, models_dir);
}

bool same_model_digest(std::string_view a, std::string_view b) {
    return equal_ignoring_ascii_case(utf8::trim(a), utf8::trim(b));
}

const settings::ModelSpec* table_entry_for_sha256(std::string_view configured_sha256) {
    const std::string_view digest = utf8::trim(configured_sha256);
    // A SHA-256 digest is 32 bytes, hence 64 hex digits; text of another length cannot match and
    // skips the search.
    if (digest.size() != 64) return nullptr;
    for (const settings::ModelSpec& spec : settings::model_table())
        if (equal_ignoring_ascii_case(digest, spec.sha256)) return &spec;
    return nullptr;
}

}  // namespace brivo::llm
