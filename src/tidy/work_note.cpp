#include "tidy/work_note.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"
#include "core/command_texts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCleanupSuffix = ".cleanup";
constexpr std::string_view kSecondCleanupSuffix = ".cleanup-2";
constexpr std::string_view kAsideTag = "rovinato";
constexpr int kAsideNames = 999;
constexpr std::size_t kShownKeyBytes = 40;

std::string shown(const fs::path& path) { return utf8::lossy(path.native()); }

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += std::string(suffix);
    return out;
}

// Where the system offers no unnamed files (some file systems of a portable drive).
bool no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

bool lock_now(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The bytes of an open note, unless it is too long to be one.
std::expected<std::string, std::string> read_note(int fd) {
    struct stat info {};
    if (fileops::fstat(fd, &info) != 0) return std::unexpected(IoError::from_errno(errno).text());
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("non è un file"));
    if (static_cast<std::uint64_t>(info.st_size) > kMaxNoteBytes)
        return std::unexpected(fmt::format("troppo lunga ({} byte)", info.st_size));
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = fileops::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) return std::unexpected(IoError::from_errno(errno).text());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Opens and locks the note at `path` when it is there and no running Brivo holds it.
std::optional<int> open_unheld(const fs::path& path) {
    const int fd = fileops::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            log_warn(core::kCommandsLog, "nota {} non aperta: {}", shown(path), IoError::from_errno(errno).text());
        return std::nullopt;
    }
    if (!lock_now(fd)) {
        log_info(core::kCommandsLog, "nota {} in uso da un'altra Brivo aperta: non la tocco", shown(path));
        fileops::close(fd);
        return std::nullopt;
    }
    return fd;
}

// Renames `from` to `to` without replacing anything there.
bool rename_aside(const fs::path& from, const fs::path& to) {
    if (fileops::rename_noreplace(from.c_str(), to.c_str()) == 0) return true;
    int error = errno;
    if ((error == EINVAL || error == ENOSYS) && name_is_free(to)) {
        if (fileops::rename(from.c_str(), to.c_str()) == 0) return true;
        error = errno;
    }
    log_warn(core::kCommandsLog, "nota {} non spostata in {}: {}", shown(from), shown(to),
             IoError::from_errno(error).text());
    return false;
}

}  // namespace

std::string encode_record(const NoteRecord& record) {
    std::string out(record.key);
    out.push_back('\0');
    for (const std::string& value : record.values) {
        out.append(value);
        out.push_back('\0');
    }
    return out;
}

std::expected<void, std::string> parse_note(std::string_view bytes, std::span<const NoteKey> keys,
                                            const NoteReader& read) {
    // The next field, or none when the run died before its end was written.
    const auto next_field = [&bytes]() -> std::optional<std::string_view> {
        const std::size_t end = bytes.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view field = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        return field;
    };
    std::size_t most_values = 0;
    for (const NoteKey& key : keys) most_values = std::max(most_values, key.values);
    std::vector<std::string_view> values(most_values);
    while (!bytes.empty()) {
        const auto key = next_field();
        if (!key) break;
        const auto known = std::find_if(keys.begin(), keys.end(), [&](const NoteKey& k) { return k.key == *key; });
        if (known == keys.end())
            return std::unexpected(fmt::format("chiave sconosciuta «{}»", utf8::lossy(key->substr(0, kShownKeyBytes))));
        for (std::size_t i = 0; i < known->values; ++i) {
            const auto value = next_field();
            if (!value) return {};
            values[i] = *value;
        }
        if (auto heard = read(NoteRecordView{*key, std::span(values.data(), known->values)}); !heard) return heard;
    }
    return {};
}

// ---------------------------------------------------------------- the run's note

WorkNote WorkNote::begin(const fs::path& data_dir, std::string_view name, std::span<const NoteRecord> header) {
    WorkNote note;
    if (data_dir.empty()) return note;
    const fs::path path = data_dir / std::string(name);
    std::string bytes;
    for (const NoteRecord& record : header) bytes += encode_record(record);

    // Written whole and flushed while it has no name, then named: a start never
    // meets a note without its header.
    bool named = false;
    int fd = fileops::open(data_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && no_unnamed_files(errno)) {
        fd = fileops::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        named = fd >= 0;
    }
    if (fd < 0) {
        log_warn(core::kCommandsLog, "nota {} non scritta: {}", shown(path), IoError::from_errno(errno).text());
        return note;
    }
    note.fd_ = fd;
    if (named) note.path_ = path;
    lock_now(fd);
    if (fileops::write_all(fd, bytes.data(), bytes.size()) < 0) {
        note.give_up("scritta", errno);
        return note;
    }
    if (fileops::fsync(fd) != 0) {
        note.give_up("scritta", errno);
        return note;
    }
    if (!named) {
        if (fileops::link_open_file(fd, path.c_str()) != 0) {
            note.give_up("scritta", errno);
            return note;
        }
        note.path_ = path;
    }
    if (auto synced = sync_folder(data_dir); !synced)
        log_warn(core::kCommandsLog, "nota {}: cartella non sincronizzata: {}", shown(path), synced.error().text());
    return note;
}

WorkNote::WorkNote(WorkNote&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.path_.clear();
    other.fd_ = -1;
}

WorkNote& WorkNote::operator=(WorkNote&& other) noexcept {
    if (this != &other) {
        end();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.path_.clear();
        other.fd_ = -1;
    }
    return *this;
}

WorkNote::~WorkNote() { end(); }

void WorkNote::add(const NoteRecord& record, bool durable) {
    if (fd_ < 0) return;
    const std::string bytes = encode_record(record);
    if (fileops::write_all(fd_, bytes.data(), bytes.size()) < 0) return give_up("scritta", errno);
    if (durable && fileops::fsync(fd_) != 0) return give_up("scritta", errno);
}

void WorkNote::give_up(std::string_view what, int error) {
    // The work goes on without it; what the note holds so far still helps a start.
    log_warn(core::kCommandsLog, "nota {} non {}: {}", path_.empty() ? std::string("nuova") : shown(path_), what,
             IoError::from_errno(error).text());
    fileops::close(fd_);
    fd_ = -1;
}

void WorkNote::end() {
    // Removed while still locked, so no start takes it in between.
    if (!path_.empty() && fileops::unlink(path_.c_str()) != 0 && errno != ENOENT)
        log_warn(core::kCommandsLog, "nota {} non rimossa: {}", shown(path_), IoError::from_errno(errno).text());
    path_.clear();
    if (fd_ >= 0) fileops::close(fd_);
    fd_ = -1;
}

// ---------------------------------------------------------------- notes left behind

LeftNote::LeftNote(fs::path path, int fd, std::string bytes)
    : path_(std::move(path)), fd_(fd), bytes_(std::move(bytes)) {}

LeftNote::LeftNote(LeftNote&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), bytes_(std::move(other.bytes_)) {
    other.fd_ = -1;
}

LeftNote::~LeftNote() {
    if (fd_ >= 0) fileops::close(fd_);
}

void LeftNote::finish() {
    if (fd_ < 0) return;
    if (fileops::unlink(path_.c_str()) != 0 && errno != ENOENT)
        log_warn(core::kCommandsLog, "nota {} non rimossa: {}", shown(path_), IoError::from_errno(errno).text());
    fileops::close(fd_);
    fd_ = -1;
}

void LeftNote::set_aside(std::string_view why) {
    if (fd_ < 0) return;
    // "<name>.cleanup" and "<name>.cleanup-2" are both set aside as "<name>.rovinato-N".
    std::string base = path_.native();
    for (std::string_view suffix : {kSecondCleanupSuffix, kCleanupSuffix})
        if (base.ends_with(suffix)) base.resize(base.size() - suffix.size());
    const auto aside = first_free_name([&](int n) { return tagged_candidate(fs::path(base), kAsideTag, n); },
                                       kAsideNames);
    if (aside && rename_aside(path_, *aside)) {
        log_warn(core::kCommandsLog, "nota {} messa da parte come {}: {}", shown(path_), shown(aside->filename()), why);
    } else {
        // Never obeyed again, even where it cannot be kept.
        log_warn(core::kCommandsLog, "nota {} rimossa senza seguirla: {}", shown(path_), why);
        fileops::unlink(path_.c_str());
    }
    fileops::close(fd_);
    fd_ = -1;
}

std::vector<LeftNote> take_left_notes(const fs::path& data_dir, std::string_view name) {
    const fs::path base = data_dir / std::string(name);
    const fs::path first = with_suffix(base, kCleanupSuffix), second = with_suffix(base, kSecondCleanupSuffix);
    std::vector<LeftNote> taken;
    bool renamed = false;
    const auto take = [&](const fs::path& at, int fd) {
        auto bytes = read_note(fd);
        LeftNote note(at, fd, bytes ? std::move(*bytes) : std::string());
        if (!bytes) return note.set_aside(bytes.error());
        taken.push_back(std::move(note));
    };
    if (const auto fd = open_unheld(second)) {
        LeftNote(second, *fd, {}).set_aside("la pulizia dopo l'interruzione si è fermata due volte");
    }
    if (const auto fd = open_unheld(first)) {
        if (rename_aside(first, second)) {
            renamed = true;
            log_warn(core::kCommandsLog, "la pulizia della nota {} si era fermata: ci riprovo una volta", shown(first));
            take(second, *fd);
        } else {
            fileops::close(*fd);
        }
    }
    if (const auto fd = open_unheld(base)) {
        if (rename_aside(base, first)) {
            renamed = true;
            take(first, *fd);
        } else {
            fileops::close(*fd);
        }
    }
    // The clean-up name must be on the device before the clean-up acts.
    if (renamed)
        if (auto synced = sync_folder(data_dir); !synced)
            log_warn(core::kCommandsLog, "cartella dei dati non sincronizzata: {}", synced.error().text());
    return taken;
}

// ---------------------------------------------------------------- checks

std::optional<std::uint64_t> note_number(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.size() > 20) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_usable_name(std::string_view name) {
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

bool is_usable_absolute_path(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX) return false;
    std::size_t start = 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end - start > NAME_MAX) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace brivo::tidy
