// download_model: the resume point, the free-space check, the transfer, and the
// verification that alone lets a partial file become the model file. Also the
// small readers of the marker and of "content-range".
#include "llm/download/download.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"
#include "llm/model_files.h"

#include <fmt/core.h>

#include <cerrno>
#include <charconv>
#include <system_error>

namespace brivo::llm {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "brivo_lib::llm::download";

// An unsigned decimal with one optional leading "+"; none for anything else.
std::optional<std::uint64_t> read_count(std::string_view text) {
    // Only one sign is dropped: "+5" gives 5, "++5" fails the digit check and "+" alone is caught
    // as empty.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With only digits left, what can still fail is the range: 18446744073709551616, one more than
    // 64 bits hold, gives none instead of a wrapped value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An unreadable or missing file counts as empty, which suits the resume point. The length check
// after the transfer calls file_size itself, because there an error has to be reported.
std::uint64_t file_length(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);  // follows links
    return error ? 0 : static_cast<std::uint64_t>(size);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, by adding 32 ('C' 67 becomes 'c' 99), so the result does not
        // depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string fmt_download_error(const DownloadError& error) {
    switch (error.kind) {
        case DownloadErrorKind::NoSpace:
            return fmt::format("spazio su disco insufficiente: servono {} byte, liberi {}", error.needed, error.free);
        case DownloadErrorKind::Network: return fmt::format("errore di rete: {}", error.detail);
        case DownloadErrorKind::BadResponse: return fmt::format("risposta del server non utilizzabile: {}", error.detail);
        case DownloadErrorKind::ChecksumMismatch: return "SHA-256 non corrispondente";
        case DownloadErrorKind::Io: return fmt::format("errore di I/O: {}", error.io.text());
    }
    // Reached only by a value outside the enumerators; a new kind needs its own case above or it
    // is logged as an empty text.
    return {};
}

// "67108864\n" gives 67108864, while "12 MB" gives 0, which makes download_model start again from
// the first byte.
std::uint64_t parse_marker(std::string_view text) { return read_count(utf8::trim(text)).value_or(0); }

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_content_range(const std::vector<HeaderField>& headers) {
    const HeaderField* field = nullptr;
    for (const HeaderField& header : headers) {
        if (equal_ignoring_ascii_case(header.name, "content-range")) {
            field = &header;
            // The first match decides: if its value is malformed the result is none, even when a
            // later header of the same name would parse.
            break;
        }
    }
    if (!field) return std::nullopt;
    for (unsigned char c : field->value)
        if ((c < 32 || c > 126) && c != '\t') return std::nullopt;
    std::string_view value = field->value;
    if (!value.starts_with("bytes ")) return std::nullopt;
    value.remove_prefix(6);
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = value.substr(0, slash);
    const auto trim = [](std::string_view text) {
        const std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos) return std::string_view();
        return text.substr(start, text.find_last_not_of(" \t") - start + 1);
    };
    const auto first = read_count(trim(range.substr(0, range.find('-'))));
    const auto length = read_count(trim(value.substr(slash + 1)));
    if (!first || !length) return std::nullopt;
    return std::make_pair(*first, *length);
}

IoResult<std::string> sha256_file_task(const fs::path& path) { return sha256_file(path, DOWNLOAD_HASH_BLOCK); }

void remove_partial_download(const fs::path& partial) {
    std::error_code ignored;
    // A marker left behind without its partial file does not move the resume point, because the
    // missing file's length of 0 wins the minimum in download_model.
    fs::remove(partial, ignored);
    fs::remove(marker_path(partial), ignored);
}

fs::path partial_download_path(const fs::path& models_dir, const settings::ModelConfig& model) {
    return models_dir / (validated_model_file_name(model) + ".part");
}

// The suffix is appended, not exchanged: "m.part" becomes "m.part.ok", where replace_extension
// would give "m.ok".
fs::path marker_path(const fs::path& partial) { return fs::path(partial.string() + ".ok"); }

// This is the raw length, not limited by the marker, so it can exceed the point from which
// download_model resumes.
std::uint64_t partial_download_size(const fs::path& models_dir, const settings::ModelConfig& model) {
    return file_length(partial_download_path(models_dir, model));
}

// After an error the caller may simply call again: except for a wrong digest, the failures handled
// here leave the partial file and its marker in place, so the next call works out the resume point
// from them.
std::expected<fs::path, DownloadError> download_model(const fs::path& models_dir, const settings::ModelConfig& model,
                                                      const FreeSpace& free_space, const DownloadProgress& progress,
                                                      const DownloadOptions& options) {
    const fs::path target = models_dir / validated_model_file_name(model);
    // model_file_present takes a whole Config, so the model is wrapped in a default one.
    settings::Config configured;
    configured.model = model;
    if (model_file_present(configured, models_dir)) {
        progress(model.size, model.size);
        return target;
    }
    std::error_code error;
    fs::create_directories(models_dir, error);
    if (error) return std::unexpected(DownloadError::io_error(IoError::from_errno(error.value())));

    const fs::path partial = partial_download_path(models_dir, model);
    const auto marker_text = read_file(marker_path(partial));
    // Bytes past the marker may be lost in a power cut, and a marker past the file's end describes
    // bytes that are gone, so the smaller count is used. A length of 100000000 with a marker of
    // 67108864 resumes at 67108864.
    std::uint64_t have = std::min(file_length(partial), marker_text ? parse_marker(*marker_text) : 0);
    // More bytes than the model has cannot be the start of it. Resetting here also keeps the
    // unsigned subtraction below from wrapping.
    if (have > model.size) {
        remove_partial_download(partial);
        have = 0;
    }

    if (auto free = free_space(models_dir); !free) {
        // An unknown amount of free space does not stop the download; only a measured shortage
        // does.
        log_warn(kLog, "spazio libero non disponibile: {}", free.error().text());
    } else {
        // For a model of 1000000000 bytes with 400000000 kept, 600000000 + 209715200 = 809715200
        // bytes must be free.
        const std::uint64_t needed = model.size - have + DOWNLOAD_SPACE_MARGIN;
        if (needed > *free) return std::unexpected(DownloadError::no_space(needed, *free));
    }

    // When the trusted bytes already equal the full size, for example after a stop just before
    // verification, no request is made and the checks below run at once.
    if (have < model.size) {
        if (auto fetched = http_download(partial, progress, have, model, options); !fetched)
            return std::unexpected(fetched.error());
    }

    std::error_code size_error;
    const std::uintmax_t length = fs::file_size(partial, size_error);
    if (size_error) return std::unexpected(DownloadError::io_error(IoError::from_errno(size_error.value())));
    // http_download can succeed with a body that ended early, so the length is checked here. The
    // partial file is kept for the next call to continue.
    if (length != model.size)
        return std::unexpected(
            DownloadError::network(fmt::format("download incompleto: {} di {} byte", length, model.size)));

    // The digest covers the whole file from its first byte, including what earlier runs fetched,
    // not just this transfer.
    auto digest = sha256_file_task(partial);
    if (!digest) return std::unexpected(DownloadError::io_error(digest.error()));
    if (!same_model_digest(*digest, model.sha256)) {
        log_error(kLog, "SHA-256 del modello errato: atteso {}, ottenuto {}", model.sha256, *digest);
        // Without this removal the next call could find a full-length partial file, skip the
        // transfer and fail on the same digest again.
        remove_partial_download(partial);
        return std::unexpected(DownloadError::checksum_mismatch());
    }
    // Both names are in the same folder, so this is a plain rename without a copy, and the final
    // name appears only once length and digest have passed.
    if (fileops::rename(partial.c_str(), target.c_str()) != 0)
        return std::unexpected(DownloadError::io_error(IoError::from_errno(errno)));
    // The marker goes after the rename: removed earlier, a failed rename would leave the complete
    // partial file with a resume point of 0. An error here is ignored, since the model is already
    // in place.
    fs::remove(marker_path(partial), error);
    progress(model.size, model.size);
    return target;
}

}  // namespace brivo::llm
