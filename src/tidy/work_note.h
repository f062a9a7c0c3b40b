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
// While its run lives, the note is locked (flock): a start that finds it locked
// leaves it alone, since another running Brivo owns it. A start takes an unlocked
// note by renaming it to its clean-up name before acting on it, so that a clean-up
// cut short is tried once more and then set aside, never at every start; a note
// that does not make sense is set aside at once. Set aside means kept under
// "<name>.rovinato-N" and never obeyed.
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
    // A run that returns, however it returns, is over: the note goes. Only a run
    // that dies leaves it.
    ~WorkNote();

    bool active() const { return fd_ >= 0; }
    // Appends the record; `durable` flushes it to the device before returning.
    void add(const NoteRecord& record, bool durable);
    // The work is over: the note goes.
    void end();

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

// The notes named `name` that earlier runs left in the data folder, each taken for
// its clean-up (a note still locked by a running Brivo is left alone). A note whose
// clean-up was already cut short twice, or that is too long to be one, is set aside.
std::vector<LeftNote> take_left_notes(const std::filesystem::path& data_dir, std::string_view name);

// Checks shared by the notes' readers: a whole number, an absolute path the system
// accepts, a single name the system accepts.
std::optional<std::uint64_t> note_number(std::string_view text);
bool is_usable_absolute_path(std::string_view path);
bool is_usable_name(std::string_view name);

}  // namespace brivo::tidy
