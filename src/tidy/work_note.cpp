/*
 * Keeps a small append-only file about work in progress and finds it again after a run that died.
 * WorkNote::begin takes a free slot, writes the header and locks the file; add() appends records,
 * then end() removes the file or keep() leaves it. At a start take_left_notes opens the notes that
 * nobody has locked and returns them as LeftNotes, which hold the lock until finish() or
 * set_aside(). While one is obeyed, a FollowingNote renames it on a fatal signal, so that the next
 * start sets it aside instead of crashing on it again.
 */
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
#include <csignal>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCrashedSuffix = ".crashed";
// Where earlier builds kept a note during its clean-up: followed where they lie.
constexpr std::string_view kOlderSuffixes[] = {".cleanup-2", ".cleanup"};
// Every name under which a slot counts as taken. A suffix left out here would let begin() reuse a
// slot whose old note still lies there.
constexpr std::string_view kStageSuffixes[] = {kCrashedSuffix, ".cleanup-2", ".cleanup"};
constexpr std::string_view kAsideTag = "rovinato";
constexpr int kAsideNames = 999;
// A run that dies leaves its slot taken and the next work moves on to another. With all nine
// taken, begin() writes no note.
constexpr int kSlots = 9;
// In a damaged note a "key" can run on for as long as the file, so the error message shows just
// its start.
constexpr std::size_t kShownKeyBytes = 40;

std::string shown(const fs::path& path) { return printable(path.native()); }

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += std::string(suffix);
    return out;
}

// The note's own name in slot `n` (1 to kSlots).
fs::path slot_path(const fs::path& data_dir, std::string_view name, int n) {
    std::string slot(name);
    // Slot 1 of "undo-in-progress" is that very name, slot 2 is "undo-in-progress-2".
    if (n > 1) slot += "-" + std::to_string(n);
    return data_dir / slot;
}

// Its name without the suffix of a clean-up's stage.
fs::path stem_of(const fs::path& path) {
    std::string stem = path.native();
    // One suffix at most is cut: "undo-in-progress-2.crashed" becomes "undo-in-progress-2",
    // keeping its slot number.
    for (std::string_view suffix : kStageSuffixes)
        if (stem.ends_with(suffix)) {
            stem.resize(stem.size() - suffix.size());
            break;
        }
    return stem;
}

// No note of the slot is there, at any stage.
bool slot_is_free(const fs::path& path) {
    if (!name_is_free(path)) return false;
    for (std::string_view suffix : kStageSuffixes)
        if (!name_is_free(with_suffix(path, suffix))) return false;
    return true;
}

// The open note is still the file under `path`: nobody removed it and put another
// one under its name since it was opened.
bool still_named(int fd, const fs::path& path) {
    struct stat open_file {}, named {};
    // An inode number is unique only within its device, hence both are compared. lstat keeps a
    // link to the same file from passing as the file.
    return fileops::fstat(fd, &open_file) == 0 && open_file.st_nlink > 0 &&
           fileops::lstat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// Where the system offers no unnamed files (some file systems of a portable drive).
bool no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// The lock belongs to the open file and the kernel drops it when the process dies, however that
// happens. This is how a note in use is told from one left behind.
bool lock_now(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The bytes of an open note, unless it is too long to be one.
std::expected<std::string, std::string> read_note(int fd) {
    struct stat info {};
    if (fileops::fstat(fd, &info) != 0) return std::unexpected(IoError::from_errno(errno).text());
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("non è un file"));
    // Checked before the buffer is allocated, so a huge file under the note's name costs no
    // memory.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxNoteBytes)
        return std::unexpected(fmt::format("troppo lunga ({} byte)", info.st_size));
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    // A read may return less than was asked for, so it is repeated until the size is reached. If
    // the file shrank meanwhile, the zero read ends the loop and the buffer is cut to what came.
    while (got < bytes.size()) {
        const ssize_t n = fileops::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) return std::unexpected(IoError::from_errno(errno).text());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Renames `from` to `to` without replacing anything there.
bool rename_aside(const fs::path& from, const fs::path& to) {
    if (fileops::rename_noreplace(from.c_str(), to.c_str()) == 0) return true;
    int error = errno;
    // Some file systems and kernels cannot rename without replacing. Only for those errors is a
    // plain rename used, after a look at the target, because it would overwrite what it finds.
    if ((error == EINVAL || error == ENOSYS) && name_is_free(to)) {
        if (fileops::rename(from.c_str(), to.c_str()) == 0) return true;
        error = errno;
    }
    log_warn(core::kCommandsLog, "nota {} non spostata in {}: {}", shown(from), shown(to),
             IoError::from_errno(error).text());
    return false;
}

}  // namespace

// A record is its key and values, each closed by a zero byte, which no path can contain: "done"
// with the value 7 takes 7 bytes. The number of values is not stored, so a reader needs the key
// table.
std::string encode_record(const NoteRecord& record) {
    std::string out(record.key);
    out.push_back('\0');
    for (const std::string& value : record.values) {
        out.append(value);
        out.push_back('\0');
    }
    return out;
}

// Calls `read` for each complete record in order and stops at its first error. A tail cut short is
// no error, since a kill can land in the middle of a write; the records before it have been heard
// by then.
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
    // One buffer, as long as the longest record, serves all of them. The span given to `read` is
    // overwritten by the next record, though the views in it point into the note's bytes.
    std::vector<std::string_view> values(most_values);
    while (!bytes.empty()) {
        const auto key = next_field();
        if (!key) break;
        const auto known = std::find_if(keys.begin(), keys.end(), [&](const NoteKey& k) { return k.key == *key; });
        // An unknown key cannot be skipped, because nothing tells how many fields belong to it.
        if (known == keys.end())
            return std::unexpected(fmt::format("chiave sconosciuta «{}»", printable(key->substr(0, kShownKeyBytes))));
        for (std::size_t i = 0; i < known->values; ++i) {
            const auto value = next_field();
            // The unfinished record is dropped whole: a last value "1" without its end might have
            // been the start of "12".
            if (!value) return {};
            values[i] = *value;
        }
        if (auto heard = read(NoteRecordView{*key, std::span(values.data(), known->values)}); !heard) return heard;
    }
    return {};
}

// ---------------------------------------------------------------- the run's note

WorkNote WorkNote::begin(const fs::path& data_dir, std::string_view name, std::span<const NoteRecord> header) {
    // On any failure the caller still gets a note, one that records nothing: the work must not
    // depend on it.
    WorkNote note;
    if (data_dir.empty()) return note;
    std::optional<fs::path> free_slot;
    for (int n = 1; n <= kSlots && !free_slot; ++n)
        if (const fs::path candidate = slot_path(data_dir, name, n); slot_is_free(candidate)) free_slot = candidate;
    if (!free_slot) {
        log_warn(core::kCommandsLog, "nota {} non scritta: {}", shown(data_dir / std::string(name)),
                 "troppe note lasciate da lavori interrotti");
        return note;
    }
    const fs::path path = *free_slot;
    std::string bytes;
    for (const NoteRecord& record : header) bytes += encode_record(record);

    // Written whole and flushed while it has no name, then named: a start never
    // meets a note without its header.
    bool named = false;
    int fd = fileops::open(data_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && no_unnamed_files(errno)) {
        // O_EXCL makes this fail when the name has been taken since the slot was looked at, rather
        // than write into another run's note.
        fd = fileops::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        named = fd >= 0;
    }
    if (fd < 0) {
        log_warn(core::kCommandsLog, "nota {} non scritta: {}", shown(path), IoError::from_errno(errno).text());
        return note;
    }
    note.fd_ = fd;
    // The path is set only once the file has a name of its own, because end() unlinks whatever the
    // path says.
    if (named) note.path_ = path;
    // For an unnamed file the lock comes before the name, so a start that can see the note already
    // finds it held.
    lock_now(fd);
    if (fileops::write_all(fd, bytes.data(), bytes.size()) < 0) {
        note.give_up("scritta", errno);
        return note;
    }
    // Flushed before the naming below, or a power cut could leave the name pointing at a file
    // without its header.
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
    // Flushing the file does not flush its entry in the folder. If this fails the note is used all
    // the same, as it still covers a kill.
    if (auto synced = sync_folder(data_dir); !synced)
        log_warn(core::kCommandsLog, "nota {}: cartella non sincronizzata: {}", shown(path), synced.error().text());
    return note;
}

WorkNote::WorkNote(WorkNote&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    // The source must give up the descriptor, or its destructor would close it and release the
    // lock under the new owner.
    other.path_.clear();
    other.fd_ = -1;
}

WorkNote& WorkNote::operator=(WorkNote&& other) noexcept {
    if (this != &other) {
        // The note held until now is closed but its file stays, just as if it had been destroyed.
        keep();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.path_.clear();
        other.fd_ = -1;
    }
    return *this;
}

// Work abandoned by an exception leaves its note for the next start; only end() removes it.
WorkNote::~WorkNote() { keep(); }

// With `durable`, the record is on the device when this returns, unless the note was given up.
// After a failure nothing more is appended: a record following a torn one would be read as part of
// it.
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
    // Closing also releases the lock. The path is kept, so end() can still remove the file if the
    // work finishes well.
    fileops::close(fd_);
    fd_ = -1;
}

void WorkNote::keep() {
    // The closed note is unlocked but still named, which is what take_left_notes looks for.
    if (fd_ >= 0) fileops::close(fd_);
    fd_ = -1;
    path_.clear();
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
    // Only one object may own the descriptor, and with it the lock. A moved-from note does nothing
    // in finish() or set_aside().
    other.fd_ = -1;
}

// A note neither finished nor set aside keeps its file, so a later start finds it again.
LeftNote::~LeftNote() {
    if (fd_ >= 0) fileops::close(fd_);
}

// The note has been obeyed in full and goes, removed while still locked. Calling this or
// set_aside() again does nothing, as the descriptor is already gone.
void LeftNote::finish() {
    if (fd_ < 0) return;
    if (fileops::unlink(path_.c_str()) != 0 && errno != ENOENT)
        log_warn(core::kCommandsLog, "nota {} non rimossa: {}", shown(path_), IoError::from_errno(errno).text());
    fileops::close(fd_);
    fd_ = -1;
}

void LeftNote::set_aside(std::string_view why) {
    if (fd_ < 0) return;
    // Every stage of "<name>" is set aside as "<name>.rovinato-N".
    const fs::path base = stem_of(path_);
    const auto aside = first_free_name([&](int n) { return tagged_candidate(base, kAsideTag, n); }, kAsideNames);
    if (aside && rename_aside(path_, *aside)) {
        log_warn(core::kCommandsLog, "nota {} messa da parte come {}: {}", shown(path_), shown(aside->filename()),
                 printable(why));
    } else {
        // Never obeyed again, even where it cannot be kept.
        log_warn(core::kCommandsLog, "nota {} rimossa senza seguirla: {}", shown(path_), printable(why));
        fileops::unlink(path_.c_str());
    }
    fileops::close(fd_);
    fd_ = -1;
}

namespace {

// Sets aside what lies under a note's name but is no file to read: a link (never
// followed), so that it is logged once, not at every start.
void set_aside_unreadable(const fs::path& path, std::string_view why) {
    // The rename moves the link itself, not its target. Unlike LeftNote::set_aside, nothing is
    // deleted when the rename fails.
    const fs::path base = stem_of(path);
    const auto aside = first_free_name([&](int n) { return tagged_candidate(base, kAsideTag, n); }, kAsideNames);
    if (aside && rename_aside(path, *aside))
        log_warn(core::kCommandsLog, "nota {} messa da parte come {}: {}", shown(path), shown(aside->filename()), why);
}

// Opens and locks the note at `path` when it is there and no running Brivo holds it.
std::optional<int> open_unheld(const fs::path& path) {
    // O_NOFOLLOW turns a link into the ELOOP handled below. O_NONBLOCK keeps a pipe under this
    // name from blocking the start; read_note refuses it later as not a regular file.
    const int fd = fileops::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) set_aside_unreadable(path, "è un collegamento");
        else if (error != ENOENT)
            log_warn(core::kCommandsLog, "nota {} non aperta: {}", shown(path), IoError::from_errno(error).text());
        return std::nullopt;
    }
    // The lock also conflicts between two opens in the same process, so a note this program is
    // writing itself is passed over too.
    if (!lock_now(fd)) {
        log_info(core::kCommandsLog, "nota {} in uso da un'altra Brivo aperta: non la tocco", shown(path));
        fileops::close(fd);
        return std::nullopt;
    }
    // Locked only after its run removed it: another run may have written a new note
    // under the name since, which is not this one.
    if (!still_named(fd, path)) {
        fileops::close(fd);
        return std::nullopt;
    }
    return fd;
}

}  // namespace

std::vector<LeftNote> take_left_notes(const fs::path& data_dir, std::string_view name) {
    std::vector<LeftNote> taken;
    const auto take = [&](const fs::path& at, int fd) {
        auto bytes = read_note(fd);
        // Built before the result is checked, so the descriptor has an owner on both paths. An
        // unreadable note is set aside and not returned.
        LeftNote note(at, fd, bytes ? std::move(*bytes) : std::string());
        if (!bytes) return note.set_aside(bytes.error());
        taken.push_back(std::move(note));
    };
    // All slots are visited, even after an empty one: the work in slot 1 may have ended well while
    // the one in slot 2 was killed.
    for (int n = 1; n <= kSlots; ++n) {
        const fs::path base = slot_path(data_dir, name, n);
        // A note with this suffix is never handed back, since following it already brought the
        // program down once.
        if (const auto fd = open_unheld(with_suffix(base, kCrashedSuffix)))
            LeftNote(with_suffix(base, kCrashedSuffix), *fd, {}).set_aside("la sua pulizia ha fatto chiudere Brivo");
        if (const auto fd = open_unheld(base)) take(base, *fd);
        for (std::string_view suffix : kOlderSuffixes)
            if (const auto fd = open_unheld(with_suffix(base, suffix))) take(with_suffix(base, suffix), *fd);
    }
    return taken;
}

// Looks at names alone, without opening or locking. Notes of work still running count as well, so
// a true answer does not promise that take_left_notes will return any.
bool left_notes_exist(const fs::path& data_dir, std::string_view name) {
    for (int n = 1; n <= kSlots; ++n)
        if (!slot_is_free(slot_path(data_dir, name, n))) return true;
    return false;
}

// ---------------------------------------------------------------- crashes

namespace {

// What the crash handler renames, set while a note is followed. Fixed buffers: a
// signal handler may not allocate.
char following_path[PATH_MAX];
char crashed_path[PATH_MAX];
// Faults of the program itself. A kill or a power cut does not pass through here: the note keeps
// its name and is followed again at the next start.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// There is one set of paths and saved handlers, so only one FollowingNote may exist at a time. A
// second would save on_fatal_signal as the handler to go back to.
struct sigaction handlers_before[std::size(kFatalSignals)];

void on_fatal_signal(int signal) {
    // rename and sigaction are async-signal-safe; then the program dies as it would have.
    if (following_path[0] != '\0') ::rename(following_path, crashed_path);
    // The earlier handler must be back before the raise. The signal is blocked while its handler
    // runs, so the raised one waits until this returns and then meets the old handler; otherwise
    // it would land here again without end.
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        if (kFatalSignals[i] == signal) ::sigaction(signal, &handlers_before[i], nullptr);
    ::raise(signal);
}

void copy_path(char* to, const std::string& from) {
    // One byte is held back for the terminator, so the copy always ends inside the buffer.
    const std::size_t n = std::min(from.size(), static_cast<std::size_t>(PATH_MAX) - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

FollowingNote::FollowingNote(const LeftNote& note) {
    // The target is filled in first and the handlers are installed last: a non-empty
    // following_path is what makes the handler rename, and by then both paths must be complete.
    copy_path(crashed_path, with_suffix(stem_of(note.path()), kCrashedSuffix).native());
    copy_path(following_path, note.path().native());
    struct sigaction ours {};
    ours.sa_handler = on_fatal_signal;
    sigemptyset(&ours.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) ::sigaction(kFatalSignals[i], &ours, &handlers_before[i]);
}

FollowingNote::~FollowingNote() {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) ::sigaction(kFatalSignals[i], &handlers_before[i], nullptr);
    // An empty path is the sign that no note is being followed.
    following_path[0] = '\0';
}

// ---------------------------------------------------------------- checks

std::optional<std::uint64_t> note_number(std::string_view text) {
    std::uint64_t value = 0;
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so anything longer is refused
    // unread.
    if (text.empty() || text.size() > 20) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12x" stops before its end, and "-1" or " 1" does not parse
    // at all. A value too large is reported as an error, while "007" passes as 7.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One path component, not a path: with no slash and no dot names, joining it to a folder cannot
// lead out of that folder.
bool is_usable_name(std::string_view name) {
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

bool is_usable_absolute_path(std::string_view path) {
    // PATH_MAX counts the terminating zero, so a path of exactly that length is already too long.
    if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX) return false;
    std::size_t start = 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        // "/a/../b" is refused, so an accepted path reads as it is written. Empty components pass,
        // as in "/a//b", and so does "/" alone.
        if (component.size() > NAME_MAX || component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string printable(std::string_view bytes) {
    // Invalid UTF-8 is replaced first, so that the loop only has to deal with control characters.
    const std::string text = utf8::lossy(bytes);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A newline in a file name comes out as the four characters \x0a, which keeps a log entry
        // on one line. Bytes from 0x80 up belong to longer UTF-8 characters and are copied
        // unchanged.
        if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\x{:02x}", byte);
        else out.push_back(c);
    }
    return out;
}

}  // namespace brivo::tidy
