// The notes a confirmation and an undo keep in the data folder while they change
// the user's disk, so that the start after a kill or a power cut can finish or take
// back what they left half done.
//
// A note is a run of records, each a key and a fixed number of values (the key
// decides how many), every key and value ended by a NUL. It only ever grows: each
// step appends one record, so writing it costs the same for the first file of a
// batch as for the last. A step that must be known after a power cut before it
// happens (a temporary file about to be created, a name about to be given) is
// flushed to the device before the step; the rest is not.
//
// A note goes only when its run says the work is over (or, once the archive knows
// everything it held, when a start has finished with it): a run that fails or
// throws halfway leaves it for the next start, like one that dies. A note left in
// the data folder keeps its name, so a later run in the same program writes its
// own under the first free slot: "<name>", then "<name>-2" up to "<name>-9".
//
// While its run lives, the note is locked (flock): a start that finds it locked
// leaves it alone, since another running Brivo owns it. A start follows a note
// where it lies, as often as it takes: a quit, a kill or a power cut in the middle
// of a start's clean-up leaves the note to the next start, since every step the
// clean-up takes may be taken again. A clean-up that crashes the program (a fatal
// signal) renames the note "<name>.crashed" on its way out, and the next start sets
// it aside instead of following it again; a note that does not make sense is set
// aside at once. Set aside means kept under "<name>.rovinato-N" and never obeyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::tidy {

struct NoteRecord {
    std::string key;
    std::vector<std::string> values;  // no value holds a NUL
};

// A key a note may hold and how many values its records carry.
struct NoteKey {
    std::string_view key;
    std::size_t values;
};

// The largest note a start reads; anything longer did not come from a run.
inline constexpr std::uint64_t kMaxNoteBytes = 16u << 20;

// The note of a run at work. A note that cannot be begun or written is logged once
// and the work goes on without it: it only helps a start after a crash.
class WorkNote {
public:
    WorkNote() = default;  // inactive: writes nothing
    // Writes the header and puts the note in the data folder under `name`, locked
    // and flushed, or logs why not. Never replaces a note already there.
    static WorkNote begin(const std::filesystem::path& data_dir, std::string_view name,
                          std::span<const NoteRecord> header);
    WorkNote(WorkNote&& other) noexcept;
    WorkNote& operator=(WorkNote&& other) noexcept;
    WorkNote(const WorkNote&) = delete;
    WorkNote& operator=(const WorkNote&) = delete;
    // A run that did not say its work is over leaves the note for the next start.
    ~WorkNote();

    bool active() const { return fd_ >= 0; }
    // Appends the record; `durable` flushes it to the device before returning.
    void add(const NoteRecord& record, bool durable);
    // The work is over and the archive knows all of it: the note goes.
    void end();
    // The archive does not know all of it yet: the note stays for the next start.
    void keep();

private:
    void give_up(std::string_view what, int error);

    std::filesystem::path path_;
    int fd_ = -1;
};

// The bytes of a record as a note holds them.
std::string encode_record(const NoteRecord& record);

// One record as the note holds it: views into the note's bytes.
struct NoteRecordView {
    std::string_view key;
    std::span<const std::string_view> values;  // as many as the key carries
};
// Hears each record in turn; an error stops the reading and makes the note senseless.
using NoteReader = std::function<std::expected<void, std::string>(const NoteRecordView& record)>;

// Reads the records of a note in order, keeping none: linear in its size, and in
// memory only what `read` keeps. A record cut short at the end (the run died while
// writing it) is dropped; a key not in `keys` makes the note senseless.
std::expected<void, std::string> parse_note(std::string_view bytes, std::span<const NoteKey> keys,
                                            const NoteReader& read);

// A note an interrupted run left, taken for its clean-up: renamed to its clean-up
// name and locked until finished.
class LeftNote {
public:
    LeftNote(std::filesystem::path path, int fd, std::string bytes);
    LeftNote(LeftNote&& other) noexcept;
    LeftNote& operator=(LeftNote&&) = delete;
    LeftNote(const LeftNote&) = delete;
    ~LeftNote();  // unlocks; the file stays unless finished or set aside

    const std::filesystem::path& path() const { return path_; }
    const std::string& bytes() const { return bytes_; }
    // The clean-up is done: the note goes.
    void finish();
    // The note makes no sense: it is kept aside, never obeyed, and the log says why.
    void set_aside(std::string_view why);

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::string bytes_;
};

// The notes named `name` (in any slot) that earlier runs left in the data folder,
// each taken for its clean-up (a note still locked by a running Brivo is left
// alone). A note whose clean-up crashed the program, that is too long to be one, or
// that is not a plain file (a link under its name) is set aside.
std::vector<LeftNote> take_left_notes(const std::filesystem::path& data_dir, std::string_view name);
// Whether `data_dir` holds a note named `name` in any slot, at any stage of its
// clean-up (one take_left_notes would follow or set aside), without opening it.
bool left_notes_exist(const std::filesystem::path& data_dir, std::string_view name);

// While it lives, a crash of the program renames the note being followed
// "<name>.crashed" before the program dies. One at a time.
class FollowingNote {
public:
    explicit FollowingNote(const LeftNote& note);
    FollowingNote(const FollowingNote&) = delete;
    FollowingNote& operator=(const FollowingNote&) = delete;
    ~FollowingNote();
};

// Checks shared by the notes' readers: a whole number, an absolute path the system
// accepts with no "." or ".." among its names (so it leads where it says), a single
// name the system accepts.
std::optional<std::uint64_t> note_number(std::string_view text);
bool is_usable_absolute_path(std::string_view path);
bool is_usable_name(std::string_view name);

// A note's bytes as a log line may show them: invalid UTF-8 replaced, control
// characters written as "\xNN".
std::string printable(std::string_view bytes);

}  // namespace brivo::tidy
