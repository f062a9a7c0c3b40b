/*
 * Reads a server's start log and decides from its wording whether layers went to a GPU. The reader
 * returns the text from a byte offset, so a caller can skip what earlier runs wrote, and the check
 * then searches that text for fixed phrases.
 */
#include "llm/internal/gpu_offload.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <optional>

namespace brivo::llm {
namespace {

constexpr std::string_view kNoUsableGpu = "no usable GPU found";
constexpr std::string_view kOffloaded = "offloaded ";
constexpr std::string_view kLayersToGpu = " layers to GPU";
// The start's lines come long before this; a server that logs more is read only this far.
constexpr std::size_t kMaxStartLog = 4u << 20;

// The N of "offloaded N/M layers to GPU" at `text`'s start; none for any other text.
std::optional<unsigned long> offloaded_count(std::string_view text) {
    unsigned long count = 0;
    auto [after_count, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // Parsing stops at the first non-digit, which has to be the slash. For "29/29 layers to GPU"
    // the count is 29, the total is 29 and the rest must begin with the fixed words.
    if (error != std::errc() || after_count == text.data() + text.size() || *after_count != '/') return std::nullopt;
    unsigned long total = 0;
    const char* end = text.data() + text.size();
    auto [after_total, total_error] = std::from_chars(after_count + 1, end, total);
    if (total_error != std::errc()) return std::nullopt;
    if (!std::string_view(after_total, static_cast<std::size_t>(end - after_total)).starts_with(kLayersToGpu))
        return std::nullopt;
    return count;
}

}  // namespace

// The warning overrules any count. Otherwise one line with a count above zero is enough:
// "offloaded 0/29 layers to GPU" alone gives false.
bool start_log_reports_gpu_layers(std::string_view start_log) {
    if (start_log.find(kNoUsableGpu) != std::string_view::npos) return false;
    bool offloaded = false;
    for (std::size_t at = start_log.find(kOffloaded); at != std::string_view::npos;
         at = start_log.find(kOffloaded, at + 1)) {
        const auto count = offloaded_count(start_log.substr(at + kOffloaded.size()));
        if (count && *count > 0) offloaded = true;
    }
    return offloaded;
}

std::string read_start_log(const std::filesystem::path& log_file, std::uint64_t offset) {
    const int fd = ::open(log_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[1 << 16];
    auto at = static_cast<off_t>(offset);
    // The limit is tested before each read, so the result can pass it by less than one buffer. A
    // read error ends the loop like the end of the file, keeping what was read so far.
    while (text.size() < kMaxStartLog) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    ::close(fd);
    return text;
}

}  // namespace brivo::llm
