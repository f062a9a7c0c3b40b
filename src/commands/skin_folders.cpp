/*
 * Loads a skin whole or not at all: the manifest is parsed first, then each file it lists is
 * checked by name, kind and size and read into memory, and the first failure drops what was read
 * and returns a reason. The search over several folders turns those reasons into log lines and
 * gives its caller one fixed sentence instead. Durations are taken in a separate pass over a
 * manifest already parsed, where a bad entry is skipped without failing the rest.
 */
#include "commands/skin_folders.h"

#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"
#include "core/command_texts.h"

#include <fmt/core.h>

#include <cmath>
#include <system_error>

namespace brivo::commands {
namespace {

constexpr std::size_t kMaxFiles = 64;
constexpr std::uintmax_t kMaxFileBytes = 524288;
constexpr double kMaxDurationMs = 60000;

// The file as text; bytes that are not UTF-8 fail like an unreadable file.
IoResult<std::string> read_text(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (text && !utf8::is_valid(*text)) return std::unexpected(IoError::other("stream did not contain valid UTF-8"));
    return text;
}

// One path component that names a file in the folder itself.
bool plain_svg_name(const std::string& name) {
    // Names come from the manifest and are joined to the folder, so a slash would lead elsewhere:
    // "sub/a.svg" is refused. A NUL is refused because system calls end a path there:
    // "a.png\0.svg" has the right ending but would open "a.png".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    // Must come before the substr below, where size() - 4 would wrap round for a shorter name.
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return tail == ".svg";
}

std::expected<std::string, std::string> read_listed_file(const std::filesystem::path& folder,
                                                         const std::string& name) {
    const auto path = folder / name;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", name, IoError::from_errno(ec.value()).text()));
    // One text serves both a non-regular file and one over the limit; 524288 / 1024 makes it say
    // 512 KB. A file of exactly 524288 bytes is accepted.
    const auto too_big = [&] { return fmt::format("{}: non è un file regolare entro {} KB", name, kMaxFileBytes / 1024); };
    if (!std::filesystem::is_regular_file(status)) return std::unexpected(too_big());
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", name, IoError::from_errno(ec.value()).text()));
    // Checked before reading, so a file already over the limit is not loaded into memory.
    if (size > kMaxFileBytes) return std::unexpected(too_big());
    auto text = read_text(path);
    if (!text) return std::unexpected(fmt::format("{}: {}", name, text.error().text()));
    // The file may have grown since its size was read.
    if (text->size() > kMaxFileBytes) return std::unexpected(too_big());
    return std::move(*text);
}

}  // namespace

std::expected<SkinRead, std::string> read_skin_folder(const std::filesystem::path& folder) {
    auto text = read_text(folder / "manifest.json");
    if (!text) return std::unexpected(fmt::format("manifest: {}", text.error().text()));
    SkinRead skin;
    try {
        skin.manifest = nlohmann::ordered_json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(fmt::format("manifest non valido: {}", e.what()));
    }
    const auto files = skin.manifest.is_object() ? skin.manifest.find("files") : skin.manifest.end();
    // A manifest that is not an object, has no "files" or holds something other than an array
    // there gives the same reason. An empty array passes and makes a skin with no files.
    if (!skin.manifest.is_object() || files == skin.manifest.end() || !files->is_array()) {
        return std::unexpected(std::string("manifest senza \"files\""));
    }
    if (files->size() > kMaxFiles) return std::unexpected(fmt::format("troppi file nel manifest ({})", files->size()));
    for (const auto& entry : *files) {
        // The type test must stay first: get<std::string>() throws on any other type, and this
        // loop is outside the try block.
        if (!entry.is_string() || !plain_svg_name(entry.get<std::string>())) {
            return std::unexpected(fmt::format("nome di file non valido: {}", entry.dump()));
        }
        const auto name = entry.get<std::string>();
        auto content = read_listed_file(folder, name);
        if (!content) return std::unexpected(content.error());
        // A name listed twice is read twice and keeps one entry, the later content.
        skin.files.insert_or_assign(name, std::move(*content));
    }
    return skin;
}

std::expected<SkinRead, std::string> read_skin_folders(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        auto skin = read_skin_folder(folder);
        if (skin) {
            log_info(core::kCommandsLog, "skin caricata da {}", folder.string());
            return skin;
        }
        log_error(core::kCommandsLog, "skin in {}: {}", folder.string(), skin.error());
    }
    // Also reached with an empty list of folders, and then nothing has been logged.
    return std::unexpected(core::kSkinMissing.str());
}

std::map<pet::Anim, std::uint64_t> skin_durations(const nlohmann::ordered_json& manifest) {
    std::map<pet::Anim, std::uint64_t> durations;
    if (!manifest.is_object()) return durations;
    const auto animations = manifest.find("animations");
    if (animations == manifest.end() || !animations->is_object()) return durations;
    for (const auto& [name, animation] : animations->items()) {
        const auto anim = pet::parse_anim_name(name);
        if (!anim || !animation.is_object()) continue;
        const auto duration = animation.find("duration");
        if (duration == animation.end() || !duration->is_number()) continue;
        const double ms = duration->get<double>();
        // The range is checked before the cast below, since converting a negative or oversized
        // double to an unsigned integer is undefined. With the rounding, 1200.5 becomes 1201 and
        // 1200.4 becomes 1200.
        if (!std::isfinite(ms) || ms <= 0 || ms > kMaxDurationMs) continue;
        durations[*anim] = static_cast<std::uint64_t>(std::floor(ms + 0.5));
    }
    return durations;
}

}  // namespace brivo::commands
