#include "tidy/confirm_journal.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"
#include "core/command_texts.h"
#include "organizer/copy_steps.h"

#include <cerrno>
#include <sys/stat.h>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kIdBytes = 16;

// Where each folder from `path` up ends in it: `levels` of them at most, deepest
// first, never the root.
std::vector<std::size_t> level_ends(std::string_view path, std::uint32_t levels) {
    std::vector<std::size_t> ends;
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    while (ends.size() < levels && end > 1) {
        ends.push_back(end);
        const std::size_t slash = path.rfind('/', end - 1);
        if (slash == std::string_view::npos) break;
        end = slash;
        while (end > 1 && path[end - 1] == '/') --end;
    }
    return ends;
}

}  // namespace

ConfirmJournal::ConfirmJournal(const fs::path& data_dir, const fs::path& destination, settings::Category category,
                               const std::vector<store::TidyupFile>& files)
    : id_(random_hex(kIdBytes)), destination_(destination) {
    note_ = WorkNote::begin(data_dir, kConfirmJournalName, confirm_note_header(id_, destination, category, files));
}

std::string ConfirmJournal::id() const { return note_.active() ? id_ : std::string(); }

organizer::CopyWatch ConfirmJournal::watch(const std::atomic<bool>* stop) {
    return organizer::CopyWatch{
        .making_folders =
            [this](std::uint32_t levels) {
                levels_ = levels;
                note_.add(levels_record(levels), true);
            },
        // Each step is flushed before it is made: no folder, temporary file or name
        // the copy makes is ever unknown to the note, even after a power cut.
        .making_temporary =
            [this](const std::string& temporary) {
                temporaries_.push_back(temporary);
                note_.add(temporary_record(temporary), true);
            },
        .placing =
            [this](const organizer::Placing& placing) {
                struct stat info {};
                if (fileops::lstat(placing.temporary.c_str(), &info) != 0) return;
                note_.add(placing_record(NotedPlacing{placing.name, placing.source, placing.sha256, placing.size,
                                                      info.st_dev, info.st_ino}),
                          true);
            },
        .stop = stop,
    };
}

void ConfirmJournal::clear_leftovers() {
    const Cleared cleared = clear_copy_leftovers(destination_, levels_, temporaries_);
    if (cleared.files > 0 || cleared.folders > 0)
        log_info(core::kCommandsLog, "copia interrotta in {}: rimossi {} file temporanei e {} cartelle vuote",
                 utf8::lossy(destination_.native()), cleared.files, cleared.folders);
}

Cleared clear_copy_leftovers(const fs::path& destination, std::uint32_t levels,
                             const std::vector<std::string>& temporaries) {
    Cleared cleared;
    if (!destination.is_absolute()) return cleared;
    for (const std::string& name : temporaries) {
        if (!organizer::is_leftover_name(name) || name.find('/') != std::string::npos) continue;
        const fs::path path = destination / name;
        struct stat info {};
        if (fileops::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (fileops::unlink(path.c_str()) == 0) {
            ++cleared.files;
        } else {
            const IoError error = IoError::from_errno(errno);
            log_warn(core::kCommandsLog, "temporaneo {} non rimosso: {}", utf8::lossy(path.native()), error.text());
        }
    }
    // Deepest first; a crash may have come before the deepest were made. Only a
    // folder holding nothing at all goes: what anyone put there, clutter included,
    // keeps it and the folders above it.
    // Each level is the destination cut short in place: no copies, linear in its length.
    std::string level = destination.native();
    bool met_one = false;
    for (const std::size_t end : level_ends(level, levels)) {
        const char cut = level[end];
        level[end] = '\0';
        struct stat info {};
        const bool seen = fileops::lstat(level.c_str(), &info) == 0;
        const int error = errno;
        const bool removed = seen && S_ISDIR(info.st_mode) && fileops::rmdir(level.c_str()) == 0;
        level[end] = cut;
        if (!seen && error == ENOENT && !met_one) continue;
        if (!removed) break;
        met_one = true;
        ++cleared.folders;
    }
    return cleared;
}

}  // namespace brivo::tidy
