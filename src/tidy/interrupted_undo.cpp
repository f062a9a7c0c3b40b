#include "tidy/interrupted_undo.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"
#include "core/command_texts.h"
#include "organizer/copy_steps.h"
#include "organizer/undo_checks.h"
#include "store/history.h"
#include "tidy/confirm_journal.h"
#include "tidy/undo_journal.h"

#include <cerrno>
#include <sys/stat.h>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return utf8::lossy(path.native()); }

enum class OnDisk { Gone, There, Unknown };

OnDisk copy_on_disk(const fs::path& path) {
    struct stat info {};
    if (fileops::lstat(path.c_str(), &info) == 0) return OnDisk::There;
    return errno == ENOENT ? OnDisk::Gone : OnDisk::Unknown;
}

// The file at the put-back's final path is the one the undo wrote there: the same
// file (a link or a rename keeps it) and the document's size.
bool put_back_by_the_undo(const NotedPutBack& put_back, std::uint64_t size) {
    struct stat info {};
    return fileops::lstat(put_back.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_dev == put_back.device && info.st_ino == put_back.inode &&
           static_cast<std::uint64_t>(info.st_size) == size;
}

// A file put back whose copy the kill left in place: both are read back and
// checked, then the copy goes, as the undo would have done it.
bool finish_put_back(const desktop::DesktopPlatform& platform, const store::DocumentRecord& document,
                     const NotedPutBack& put_back, bool portable) {
    const organizer::UndoFile file{document.id,          document.source_path, document.dest_path,
                                   document.dest_name,   document.sha256,      document.size};
    const auto verified = organizer::verify_restored_file(put_back.path, document.size, document.sha256);
    if (!verified || !*verified || organizer::check_moved_file(file)) {
        log_warn(core::kCommandsLog, "annullamento interrotto: {} e la sua copia restano entrambi", shown(put_back.path));
        return false;
    }
    if (auto synced = sync_folder(put_back.path.parent_path()); !synced) return false;
    if (auto failure = organizer::remove_copy(platform, *document.dest_path, portable)) {
        log_warn(core::kCommandsLog, "annullamento interrotto: copia {} non tolta: {}", shown(*document.dest_path),
                 failure->text);
        return false;
    }
    return true;
}

// The live documents of the note's operation that the undo had finished, or
// finishes now.
std::vector<std::int64_t> finished_documents(const desktop::DesktopPlatform& platform, const UndoNote& note,
                                             const store::OperationRecord& operation, bool portable) {
    std::vector<std::int64_t> finished;
    for (const store::DocumentRecord& document : operation.live_documents) {
        if (!document.dest_path) continue;
        const auto placing = note.placing.find(document.id);
        const bool put_back = placing != note.placing.end() && put_back_by_the_undo(placing->second, document.size);
        const bool touched = put_back || note.removing.contains(document.id) || note.done.contains(document.id);
        if (!touched) continue;
        switch (copy_on_disk(*document.dest_path)) {
            case OnDisk::Gone:
                finished.push_back(document.id);
                break;
            case OnDisk::There:
                if (put_back && finish_put_back(platform, document, placing->second, portable))
                    finished.push_back(document.id);
                break;
            case OnDisk::Unknown:
                break;
        }
    }
    return finished;
}

std::size_t remove_temporaries(const UndoNote& note) {
    std::size_t removed = 0;
    for (const fs::path& temporary : note.temporaries) {
        struct stat info {};
        if (fileops::lstat(temporary.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (fileops::unlink(temporary.c_str()) == 0) {
            ++removed;
        } else {
            log_warn(core::kCommandsLog, "temporaneo {} non rimosso: {}", shown(temporary),
                     IoError::from_errno(errno).text());
        }
    }
    return removed;
}

// Tells the archive what the undo had done; the number of documents retired.
std::size_t record_finished(const desktop::DesktopPlatform& platform, const UndoNote& note, store::Store& store,
                            bool portable) {
    const auto last = store::last_undoable_operation(store);
    if (!last) {
        log_error(core::kCommandsLog, "annullamento interrotto: storico non letto: {}",
                  store::display_store_error(last.error()));
        return 0;
    }
    // Only the last undoable operation is ever undone: any other was finished since.
    if (!*last || (*last)->id != note.operation_id) return 0;
    const store::OperationRecord& operation = **last;
    const std::vector<std::int64_t> finished = finished_documents(platform, note, operation, portable);
    const bool whole = finished.size() == operation.live_documents.size();
    if (finished.empty() && !whole) return 0;
    if (auto marked = store::mark_undone_task(store, operation.id, finished, whole); !marked) {
        log_error(core::kCommandsLog, "annullamento interrotto: storico non aggiornato: {}",
                  store::display_store_error(marked.error()));
        return 0;
    }
    // Undone whole: the folders the tidy-up made go as the undo would have taken
    // them, but only while they hold nothing at all.
    if (whole && operation.dest_dir) clear_copy_leftovers(*operation.dest_dir, operation.created_dir, {});
    return finished.size();
}

}  // namespace

void recover_interrupted_undos(const fs::path& data_dir, const desktop::DesktopPlatform& platform, store::Store* store,
                               bool portable) {
    for (LeftNote& left : take_left_notes(data_dir, kUndoJournalName)) {
        const auto note = read_undo_note(left.bytes());
        if (!note) {
            left.set_aside(note.error());
            continue;
        }
        // The archive first: a clean-up cut short is tried again, and the put-back
        // files are still there for it to recognise.
        std::size_t retired = 0;
        if (store != nullptr) retired = record_finished(platform, *note, *store, portable);
        else log_warn(core::kCommandsLog, "annullamento interrotto dell'operazione {}: {}", note->operation_id,
                      "archivio non disponibile");
        const std::size_t removed = remove_temporaries(*note);
        log_info(core::kCommandsLog,
                 "annullamento interrotto dell'operazione {}: {} documenti registrati come annullati, rimossi {} file "
                 "temporanei",
                 note->operation_id, retired, removed);
        left.finish();
    }
}

}  // namespace brivo::tidy
