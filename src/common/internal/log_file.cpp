/*
 * Appends lines to a current log file and, when the next line would pass the size limit, renames
 * that file to a name carrying the date and time and starts a new one. LogFile keeps the
 * descriptor and a running byte count; write() checks the count, rotates if needed, and reopens
 * the file if it has no descriptor. Rotation first prunes older dated files, recognised purely by
 * the shape of their names, so the name builder and the name test must stay in step. There is no
 * locking here.
 */
#include "common/internal/log_file.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brivo::inline common::internal {
namespace fs = std::filesystem;

namespace {

// 'd' stands for one digit and any other character for itself; must match the format in
// dated_log_name.
constexpr std::string_view kDatePattern = "dddd-dd-dd_dd-dd-dd";

// Loops because write() may accept only part of the bytes; false means the line may be partly
// written.
bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// Zero padding keeps the date text at 19 characters, which both is_dated_log_name and the sort in
// drop_oldest_dated rely on.
std::string dated_log_name(std::string_view base_name, const LocalDateTime& when) {
    return fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", base_name, when.date.year,
                       when.date.month, when.date.day, when.time.hour, when.time.minute, when.time.second);
}

bool is_dated_log_name(std::string_view base_name, std::string_view file_name) {
    std::string prefix = std::string(base_name) + "_";
    constexpr std::string_view suffix = ".log";
    // The exact length check comes first, so the substr below is always in range and covers the
    // whole date text.
    if (file_name.size() != prefix.size() + kDatePattern.size() + suffix.size()) return false;
    if (!file_name.starts_with(prefix) || !file_name.ends_with(suffix)) return false;
    std::string_view date = file_name.substr(prefix.size(), kDatePattern.size());
    for (std::size_t i = 0; i < date.size(); ++i) {
        bool want_digit = kDatePattern[i] == 'd';
        bool is_digit = date[i] >= '0' && date[i] <= '9';
        if (want_digit ? !is_digit : date[i] != kDatePattern[i]) return false;
    }
    return true;
}

IoResult<std::unique_ptr<LogFile>> LogFile::open(LogFileConfig config) {
    std::unique_ptr<LogFile> file(new LogFile(std::move(config)));
    if (auto opened = file->open_current(); !opened) return std::unexpected(opened.error());
    return file;
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

fs::path LogFile::current_path() const {
    return config_.folder / (config_.base_name + ".log");
}

IoResult<void> LogFile::open_current() {
    int fd = ::open(current_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    struct stat info {};
    // Starting from the existing size makes a log continued from an earlier run count towards the
    // limit.
    size_ = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    fd_ = fd;
    return {};
}

void LogFile::write(std::string_view line) {
    // With a limit of 1000 and 990 bytes written, a 10-byte line still fits and a 20-byte line
    // rotates. An empty file never rotates, so a line longer than the limit is written whole.
    if (size_ > 0 && size_ + line.size() > config_.max_bytes) rotate();
    if (fd_ < 0 && !open_current()) return;  // lines are dropped while the file cannot be opened
    if (write_fully(fd_, line)) size_ += line.size();
}

void LogFile::drop_oldest_dated() {
    std::vector<std::string> dated;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(config_.folder, ec)) {
        std::string name = entry.path().filename().string();
        if (is_dated_log_name(config_.base_name, name)) dated.push_back(std::move(name));
    }
    // The names differ only in their date text, so name order is date order.
    std::sort(dated.begin(), dated.end());
    // One place is left for the file about to be renamed: with kept_files 5 and 7 dated files, the
    // 3 oldest go, 4 stay, and the rotation makes 5.
    std::size_t keep = config_.kept_files > 0 ? static_cast<std::size_t>(config_.kept_files - 1) : 0;
    for (std::size_t i = 0; i + keep < dated.size(); ++i) ::unlink((config_.folder / dated[i]).c_str());
}

void LogFile::rotate() {
    drop_oldest_dated();
    fs::path dated = config_.folder / dated_log_name(config_.base_name, config_.now());
    struct stat info {};
    // Names have one-second resolution, so a second rotation within the same second would
    // overwrite the earlier file; that one is moved to ".bak" first.
    if (::lstat(dated.c_str(), &info) == 0) {
        fs::path aside = dated;
        aside += ".bak";
        ::rename(dated.c_str(), aside.c_str());
    }
    bool moved = ::rename(current_path().c_str(), dated.c_str()) == 0;
    if (!moved) return;  // keep appending to the current file rather than lose lines
    // The descriptor follows the renamed file, so it must be closed for new lines to reach a new
    // one. With fd_ at -1, write() tries again if the reopening below fails.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    (void)open_current();
}

}  // namespace brivo::common::internal
