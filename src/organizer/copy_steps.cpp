// The disk steps of the verified copy: the hidden temporary file, the hashed copy
// into it, placing it under a free name without ever replacing an entry, the
// metadata, leftovers of interrupted copies, and folders a tidy-up created.
#include "organizer/copy_steps.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::organizer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "brivo_lib::organizer";
constexpr std::string_view TEMP_PREFIX = ".";
constexpr std::string_view TEMP_SUFFIX = ".brivo-tmp";
constexpr std::array<std::string_view, 3> CLUTTER = {".DS_Store", "Thumbs.db", "desktop.ini"};

IoError last_error() {
    return IoError::from_errno(errno);
}

std::string shown(const fs::path& path) {
    return utf8::lossy(path.native());
}

// Closes the descriptor on every path out of a step.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) fileops::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void remove_temporary(const fs::path& temporary) {
    if (fileops::unlink(temporary.c_str()) != 0) {
        const IoError error = last_error();
        log_warn(kLog, "temporaneo {} non rimosso: {}", shown(temporary), error.text());
    }
}

// link refuses these where the file system has no hard links (vfat and exFAT give EPERM).
bool no_hard_links(int error) {
    return error == EPERM || error == ENOTSUP || error == EMLINK;
}

enum class Placed { Done, Taken };

// One attempt at `final_path`: a hard link; without hard links a rename that
// refuses an existing name; where that flag is unsupported, a check then a rename.
IoResult<Placed> place_once(const fs::path& temporary, const fs::path& final_path) {
    if (fileops::link(temporary.c_str(), final_path.c_str()) == 0) {
        remove_temporary(temporary);
        return Placed::Done;
    }
    int error = errno;
    if (error == EEXIST) return Placed::Taken;
    if (!no_hard_links(error)) return std::unexpected(IoError::from_errno(error));

    if (fileops::rename_noreplace(temporary.c_str(), final_path.c_str()) == 0) return Placed::Done;
    error = errno;
    if (error == EEXIST) return Placed::Taken;
    if (error != EINVAL && error != ENOSYS) return std::unexpected(IoError::from_errno(error));

    // Only here can a file another program creates between the check and the
    // rename be replaced: the system offers nothing better on this file system.
    struct stat info {};
    if (fileops::lstat(final_path.c_str(), &info) == 0) return Placed::Taken;
    if (errno != ENOENT) return std::unexpected(last_error());
    if (fileops::rename(temporary.c_str(), final_path.c_str()) == 0) return Placed::Done;
    if (errno == EEXIST) return Placed::Taken;
    return std::unexpected(last_error());
}

#ifdef BRIVO_TEST_PROBE
// Test builds: BRIVO_TEST_COPY_BYTES_PER_SECOND holds every copy to that pace, so
// that an end-to-end test can quit in the middle of one.
std::uint64_t test_copy_pace() {
    static const std::uint64_t pace = [] {
        std::uint64_t value = 0;
        if (const char* text = std::getenv("BRIVO_TEST_COPY_BYTES_PER_SECOND"); text != nullptr)
            std::from_chars(text, text + std::char_traits<char>::length(text), value);
        return value;
    }();
    return pace;
}

void keep_test_pace(std::chrono::steady_clock::time_point start, std::uint64_t copied) {
    const std::uint64_t pace = test_copy_pace();
    if (pace == 0) return;
    std::this_thread::sleep_until(start + std::chrono::microseconds(copied * 1000000 / pace));
}
#endif

// A copy asked to stop goes on only for a short rest.
bool stops_here(const std::atomic<bool>* stop, std::uint64_t copied, std::uint64_t size, const fs::path& source) {
    if (stop == nullptr || !stop->load()) return false;
    const std::uint64_t left = size > copied ? size - copied : 0;
    if (left > STOP_FINISH_BYTES) return true;
    log_info(kLog, "chiusura: copia di {} quasi finita ({} byte mancanti), la completo", shown(source.filename()), left);
    return false;
}

struct timespec valid_or_omit(const struct timespec& time) {
    if (time.tv_nsec >= 0 && time.tv_nsec < 1000000000) return time;
    return {0, UTIME_OMIT};
}

}  // namespace

std::string temporary_name(std::string_view name) {
    const std::size_t room = NAME_MAX_BYTES - TEMP_PREFIX.size() - TEMP_SUFFIX.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    std::string temporary(TEMP_PREFIX);
    temporary += name;
    temporary += TEMP_SUFFIX;
    return temporary;
}

bool is_leftover_name(std::string_view name) {
    return name.size() >= 10 && name.starts_with(TEMP_PREFIX) && name.ends_with(TEMP_SUFFIX);
}

void remove_leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    if (fileops::list(folder.c_str(), names) != 0) return;
    for (const std::string& name : names) {
        if (!is_leftover_name(name)) continue;
        const fs::path path = folder / name;
        struct stat info {};
        if (fileops::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        remove_temporary(path);
    }
}

IoResult<FileDigest> copy_with_sha256(const fs::path& source, const fs::path& target,
                                      const std::atomic<bool>* stop) {
    // O_NONBLOCK: a FIFO put under the source's name must not block the job.
    FileHandle in(fileops::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) return std::unexpected(last_error());
    struct stat info {};
    if (fileops::fstat(in.get(), &info) != 0) return std::unexpected(last_error());
    if (!S_ISREG(info.st_mode)) return std::unexpected(IoError::from_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));

    if (fileops::unlink(target.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
    FileHandle out(fileops::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0) return std::unexpected(last_error());

    Sha256 hash;
    FileDigest digest;
    const std::unique_ptr<char[]> buffer(new char[COPY_BUFFER_BYTES]);
    const auto size = static_cast<std::uint64_t>(info.st_size);
#ifdef BRIVO_TEST_PROBE
    const auto start = std::chrono::steady_clock::now();
#endif
    for (;;) {
        if (stops_here(stop, digest.size, size, source)) return std::unexpected(IoError::from_errno(ECANCELED));
        // Past the decision to finish, nothing stops the rest.
        if (stop != nullptr && stop->load()) stop = nullptr;
#ifdef BRIVO_TEST_PROBE
        keep_test_pace(start, digest.size);
#endif
        const ssize_t n = fileops::read(in.get(), buffer.get(), COPY_BUFFER_BYTES);
        if (n < 0) return std::unexpected(last_error());
        if (n == 0) break;
        hash.update(buffer.get(), static_cast<std::size_t>(n));
        if (fileops::write_all(out.get(), buffer.get(), static_cast<std::size_t>(n)) < 0)
            return std::unexpected(last_error());
        digest.size += static_cast<std::uint64_t>(n);
    }
    if (digest.size != size)
        return std::unexpected(IoError::other(std::string(CHANGED_DURING_COPY)));

    copy_file_metadata(in.get(), out.get());
    // Delayed allocation reports a full disk here, so this error counts like a write's.
    if (fileops::fsync(out.get()) != 0) return std::unexpected(last_error());
    // The data is on the device: drop the cached pages, so that whoever reads the
    // copy next (the move check, the undo's re-read) hashes what the device holds.
    ::posix_fadvise(out.get(), 0, 0, POSIX_FADV_DONTNEED);
    digest.sha256 = hash.finish_hex();
    return digest;
}

IoResult<std::string> place_without_overwrite(const fs::path& temporary, const fs::path& folder,
                                              std::string_view name, TakenNames& taken,
                                              const std::function<void(const std::string&)>& before_attempt) {
    std::string candidate = unique_name(name, taken);
    for (int attempt = 0; attempt < PLACE_ATTEMPTS; ++attempt) {
        taken.insert(name_key(candidate));
        if (before_attempt) before_attempt(candidate);
        auto placed = place_once(temporary, folder / candidate);
        if (!placed) return std::unexpected(placed.error());
        if (*placed == Placed::Done) return candidate;
        candidate = unique_name(name, taken);
    }
    return std::unexpected(IoError::from_errno(EEXIST));
}

void copy_file_metadata(int source_fd, int target_fd) {
    if (fileops::copy_user_xattrs(source_fd, target_fd) != 0)
        log_warn(kLog, "attributi estesi non copiati: {}", last_error().text());
    struct stat info {};
    if (fileops::fstat(source_fd, &info) != 0) {
        log_warn(kLog, "date dell'originale non lette: {}", last_error().text());
        return;
    }
    // Linux cannot set a creation time; access and modification times only.
    const struct timespec times[2] = {valid_or_omit(info.st_atim), valid_or_omit(info.st_mtim)};
    if (fileops::futimens(target_fd, times) != 0) log_warn(kLog, "date non copiate: {}", last_error().text());
}

void remove_empty_folders(const fs::path& folder, std::uint32_t count) {
    fs::path current = folder;
    for (std::uint32_t counted = 0; counted < count;) {
        struct stat info {};
        if (fileops::lstat(current.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
        std::vector<std::string> names;
        if (fileops::list(current.c_str(), names) != 0) return;
        ++counted;
        std::vector<fs::path> clutter;
        for (const std::string& name : names) {
            const fs::path entry = current / name;
            struct stat entry_info {};
            const bool is_clutter = std::find(CLUTTER.begin(), CLUTTER.end(), name) != CLUTTER.end() &&
                                    fileops::lstat(entry.c_str(), &entry_info) == 0 && S_ISREG(entry_info.st_mode);
            if (!is_clutter) return;
            clutter.push_back(entry);
        }
        for (const fs::path& entry : clutter)
            if (fileops::unlink(entry.c_str()) != 0) return;
        if (fileops::rmdir(current.c_str()) != 0) {
            const IoError error = last_error();
            log_warn(kLog, "cartella {} non rimossa: {}", shown(current), error.text());
            return;
        }
        const fs::path parent = current.parent_path();
        if (parent == current || parent.empty()) return;
        current = parent;
    }
}

}  // namespace brivo::organizer
