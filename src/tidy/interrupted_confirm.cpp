#include "tidy/interrupted_confirm.h"

#include "common/fileops.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "core/command_texts.h"
#include "store/history.h"
#include "tidy/confirm_journal.h"
#include "tidy/confirm_note.h"

#include <sys/stat.h>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

constexpr TextPair kInterrupted{"Il riordino in {} si era interrotto: avevo copiato {} file su {}. Puoi annullarlo dal menu.",
                                "The tidy-up in {} was interrupted: I had copied {} of {} files. You can undo it from the menu."};

std::string shown(const fs::path& path) { return utf8::lossy(path.native()); }

// The file under the name the copy was giving it is the one it wrote: the same
// file (a link or a rename keeps it) and still its size.
bool placed_by_the_copy(const fs::path& destination, const NotedPlacing& placing) {
    struct stat info {};
    const fs::path path = destination / placing.name;
    return fileops::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == placing.device &&
           info.st_ino == placing.inode && static_cast<std::uint64_t>(info.st_size) == placing.size;
}

// The archive's documents of the files placed, in the order they were placed.
std::vector<store::TidyupFile> placed_documents(const ConfirmNote& note) {
    std::vector<store::TidyupFile> placed;
    std::vector<bool> used(note.files.size(), false);
    for (const NotedCopy& copy : note.copies) {
        if (!copy.placing || !placed_by_the_copy(note.destination, *copy.placing)) continue;
        const NotedPlacing& placing = *copy.placing;
        store::TidyupFile document;
        document.source_path = placing.source;
        document.category = note.category;
        for (std::size_t i = 0; i < note.files.size(); ++i) {
            if (used[i] || note.files[i].source_path != placing.source) continue;
            used[i] = true;
            document = note.files[i];
            break;
        }
        document.dest_name = placing.name;
        document.sha256 = placing.sha256;
        document.size = placing.size;
        placed.push_back(std::move(document));
    }
    return placed;
}

// Puts the placed files on record unless the note's tidy-up already is; the
// operation's id when it was recorded now.
std::optional<std::int64_t> record_placed(const ConfirmNote& note, std::vector<store::TidyupFile> placed,
                                          store::Store* store, const std::string& machine, const std::string& today) {
    const std::string where = shown(note.destination);
    if (store == nullptr) {
        log_warn(core::kCommandsLog, "riordino interrotto in {}: {} file copiati restano senza storico: {}", where,
                 placed.size(), "archivio non disponibile");
        return std::nullopt;
    }
    const auto recorded = store::tidy_note_recorded(*store, note.id);
    if (!recorded) {
        log_error(core::kCommandsLog, "riordino interrotto in {}: storico non letto: {}", where,
                  store::display_store_error(recorded.error()));
        return std::nullopt;
    }
    if (*recorded) {
        log_info(core::kCommandsLog, "riordino interrotto in {}: era già nello storico", where);
        return std::nullopt;
    }
    store::TidyupRecord record;
    record.move_files = false;  // every original stayed where it was
    record.category = note.category;
    record.dest_dir = note.destination;
    record.created_dir = note.levels;
    record.machine = machine;
    record.today = today;
    record.files = std::move(placed);
    record.note_id = note.id;
    const auto id = store::record_tidyup_task(*store, record);
    if (!id) {
        log_error(core::kCommandsLog, "riordino interrotto in {}: storico non scritto: {}", where,
                  store::display_store_error(id.error()));
        return std::nullopt;
    }
    return *id;
}

}  // namespace

std::vector<InterruptedTidyup> recover_interrupted_confirms(const fs::path& data_dir, store::Store* store,
                                                            const std::string& machine, const std::string& today) {
    std::vector<InterruptedTidyup> recovered;
    for (LeftNote& left : take_left_notes(data_dir, kConfirmJournalName)) {
        const auto note = read_confirm_note(left.bytes());
        if (!note) {
            left.set_aside(note.error());
            continue;
        }
        const std::string where = shown(note->destination);
        // On record first: the files stay either way, and a clean-up cut short is
        // tried again by the next start, which then finds them on record.
        std::vector<store::TidyupFile> placed = placed_documents(*note);
        const std::size_t copied = placed.size(), total = note->files.size();
        if (!placed.empty()) {
            if (const auto id = record_placed(*note, std::move(placed), store, machine, today)) {
                log_info(core::kCommandsLog, "riordino interrotto in {}: {} file copiati su {}, registrati come copia "
                         "(operazione {})", where, copied, total, *id);
                recovered.push_back({note->destination, copied, total});
            }
        }
        std::vector<std::string> temporaries;
        temporaries.reserve(note->copies.size());
        for (const NotedCopy& copy : note->copies) temporaries.push_back(copy.temporary);
        const Cleared cleared = clear_copy_leftovers(note->destination, note->levels, temporaries);
        log_info(core::kCommandsLog, "riordino interrotto in {}: rimossi {} file temporanei e {} cartelle vuote", where,
                 cleared.files, cleared.folders);
        left.finish();
    }
    return recovered;
}

std::string interrupted_tidyup_line(const InterruptedTidyup& tidyup) {
    std::string folder = utf8::lossy(tidyup.destination.filename().native());
    if (folder.empty()) folder = shown(tidyup.destination);
    return fill(kInterrupted, folder, tidyup.copied, tidyup.total);
}

}  // namespace brivo::tidy
