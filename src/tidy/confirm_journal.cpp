#include "tidy/confirm_journal.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"
#include "core/command_texts.h"
#include "organizer/copy_steps.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDestination = "destination";
constexpr std::string_view kLevels = "levels";
constexpr std::string_view kTemporary = "temporary";

struct Leftovers {
    fs::path destination;
    std::uint32_t levels = 0;
    std::vector<std::string> temporaries;
};

void add_field(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    out.push_back('\0');
    out.append(value);
    out.push_back('\0');
}

std::string encode(const Leftovers& note) {
    std::string out;
    add_field(out, kDestination, note.destination.native());
    add_field(out, kLevels, std::to_string(note.levels));
    for (const std::string& name : note.temporaries) add_field(out, kTemporary, name);
    return out;
}

Leftovers decode(std::string_view bytes) {
    std::vector<std::string_view> fields;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\0');
        if (end == std::string_view::npos) break;  // a field cut short by a crash
        fields.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    Leftovers note;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        const std::string_view key = fields[i], value = fields[i + 1];
        if (key == kDestination) {
            note.destination = fs::path(std::string(value));
        } else if (key == kLevels) {
            std::from_chars(value.data(), value.data() + value.size(), note.levels);
        } else if (key == kTemporary) {
            note.temporaries.emplace_back(value);
        }
    }
    return note;
}

fs::path temp_of(const fs::path& path) {
    fs::path temp = path;
    temp += ".tmp";
    return temp;
}

bool exists_as_folder(const fs::path& path) {
    struct stat info {};
    return fileops::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool missing(const fs::path& path) {
    struct stat info {};
    return fileops::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

struct Cleared {
    std::size_t files = 0;
    std::size_t folders = 0;
};

// Only names of the temporary form, inside the destination, that are regular files.
Cleared clear(const Leftovers& note) {
    Cleared cleared;
    if (note.destination.empty() || !note.destination.is_absolute()) return cleared;
    for (const std::string& name : note.temporaries) {
        if (!organizer::is_leftover_name(name) || name.find('/') != std::string::npos) continue;
        const fs::path path = note.destination / name;
        struct stat info {};
        if (fileops::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (fileops::unlink(path.c_str()) == 0) {
            ++cleared.files;
        } else {
            const IoError error = IoError::from_errno(errno);
            log_warn(core::kCommandsLog, "temporaneo {} non rimosso: {}", utf8::lossy(path.native()), error.text());
        }
    }
    // The levels the copy meant to make, deepest first; a crash may have come
    // before the deepest were made.
    std::vector<fs::path> levels;
    for (fs::path level = note.destination; levels.size() < note.levels; level = level.parent_path()) {
        levels.push_back(level);
        if (level.parent_path() == level) break;
    }
    std::size_t first = 0;
    while (first < levels.size() && missing(levels[first])) ++first;
    std::size_t before = 0;
    for (std::size_t i = first; i < levels.size(); ++i) before += exists_as_folder(levels[i]) ? 1 : 0;
    if (first < levels.size())
        organizer::remove_empty_folders(levels[first], static_cast<std::uint32_t>(levels.size() - first));
    std::size_t after = 0;
    for (std::size_t i = first; i < levels.size(); ++i) after += exists_as_folder(levels[i]) ? 1 : 0;
    cleared.folders = before - after;
    return cleared;
}

void remove_note(const fs::path& path) {
    fileops::unlink(temp_of(path).c_str());
    if (fileops::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const IoError error = IoError::from_errno(errno);
        log_warn(core::kCommandsLog, "nota del riordino {} non rimossa: {}", utf8::lossy(path.native()), error.text());
    }
}

}  // namespace

ConfirmJournal::ConfirmJournal(fs::path data_dir, fs::path destination)
    : path_(data_dir.empty() ? fs::path() : data_dir / kConfirmJournalName), destination_(std::move(destination)) {}

ConfirmJournal::~ConfirmJournal() {
    if (!path_.empty()) remove_note(path_);
}

organizer::CopyWatch ConfirmJournal::watch(const std::atomic<bool>* stop) {
    return organizer::CopyWatch{
        .making_folders =
            [this](std::uint32_t levels) {
                levels_ = levels;
                write();
            },
        .making_temporary =
            [this](const std::string& temporary) {
                temporaries_.push_back(temporary);
                write();
            },
        .stop = stop,
    };
}

void ConfirmJournal::write() {
    if (path_.empty()) return;
    const std::string bytes = encode(Leftovers{destination_, levels_, temporaries_});
    if (auto written = atomic_replace(path_, bytes, temp_of(path_)); !written && !warned_) {
        // The copy goes on: the note only helps a start after a crash.
        warned_ = true;
        log_warn(core::kCommandsLog, "nota del riordino non scritta: {}", written.error().text());
    }
}

void ConfirmJournal::clear_leftovers() {
    const Cleared cleared = clear(Leftovers{destination_, levels_, temporaries_});
    if (cleared.files > 0 || cleared.folders > 0)
        log_info(core::kCommandsLog, "copia interrotta in {}: rimossi {} file temporanei e {} cartelle vuote",
                 utf8::lossy(destination_.native()), cleared.files, cleared.folders);
}

void clear_interrupted_confirm(const fs::path& data_dir) {
    const fs::path path = data_dir / kConfirmJournalName;
    auto bytes = read_file(path);
    if (!bytes) {
        if (bytes.error().code != ENOENT)
            log_warn(core::kCommandsLog, "nota del riordino {} non letta: {}", utf8::lossy(path.native()),
                     bytes.error().text());
        fileops::unlink(temp_of(path).c_str());
        return;
    }
    const Leftovers note = decode(*bytes);
    const Cleared cleared = clear(note);
    log_info(core::kCommandsLog, "riordino interrotto in {}: rimossi {} file temporanei e {} cartelle vuote",
             utf8::lossy(note.destination.native()), cleared.files, cleared.folders);
    remove_note(path);
}

}  // namespace brivo::tidy
