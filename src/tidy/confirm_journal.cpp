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

// A folder Brivo never removes, whatever a note says: one of `kept`, the same
// folder under another name, or a folder above one of them.
class KeptFolders {
public:
    explicit KeptFolders(const std::vector<fs::path>& kept) {
        for (const fs::path& folder : kept) {
            std::string text = folder.lexically_normal().native();
            while (text.size() > 1 && text.back() == '/') text.pop_back();
            texts_.push_back(std::move(text));
            struct stat info {};
            if (fileops::stat(folder.c_str(), &info) == 0) identities_.emplace_back(info.st_dev, info.st_ino);
        }
    }
    bool holds(std::string_view level, const struct stat& info) const {
        for (const auto& [device, inode] : identities_)
            if (info.st_dev == device && info.st_ino == inode) return true;
        for (const std::string& kept : texts_)
            if (kept == level || (kept.starts_with(level) && (level == "/" || kept[level.size()] == '/'))) return true;
        return false;
    }

private:
    std::vector<std::string> texts_;
    std::vector<std::pair<dev_t, ino_t>> identities_;
};

}  // namespace

ConfirmJournal::ConfirmJournal(const fs::path& data_dir, const fs::path& destination, settings::Category category,
                               const std::vector<store::TidyupFile>& files, bool move)
    : id_(random_hex(kIdBytes)), destination_(destination) {
    note_ = WorkNote::begin(data_dir, kConfirmJournalName, confirm_note_header(id_, destination, category, files, move));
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
        .placed = {},
        .stop = stop,
    };
}

void ConfirmJournal::moving(std::int64_t operation_id) { note_.add(moving_record(operation_id), true); }

Cleared clear_copy_leftovers(const fs::path& destination, std::uint32_t levels,
                             const std::vector<std::string>& temporaries, const std::vector<fs::path>& kept) {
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
    const KeptFolders never(kept);
    std::string level = destination.native();
    bool met_one = false;
    for (const std::size_t end : level_ends(level, levels)) {
        const char cut = level[end];
        level[end] = '\0';
        struct stat info {};
        const bool seen = fileops::lstat(level.c_str(), &info) == 0;
        const int error = errno;
        const bool allowed = seen && S_ISDIR(info.st_mode) && !never.holds(std::string_view(level.c_str(), end), info);
        const bool removed = allowed && fileops::rmdir(level.c_str()) == 0;
        level[end] = cut;
        if (!seen && error == ENOENT && !met_one) continue;
        if (!removed) break;
        met_one = true;
        ++cleared.folders;
    }
    return cleared;
}

}  // namespace brivo::tidy
