#include "tidy/interrupted_undo.h"

#include "common/fileops.h"
#include "common/files.h"
#include "common/log.h"
#include "core/command_texts.h"
#include "organizer/undo_checks.h"
#include "store/history.h"
#include "tidy/confirm_journal.h"
#include "tidy/stop_notices.h"
#include "tidy/undo_journal.h"

#include <cerrno>
#include <sys/stat.h>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return printable(path.native()); }

Recovered pending() { return {Recovered::State::Pending, {}, {}}; }

enum class OnDisk { Gone, There, Unknown };

OnDisk on_disk(const fs::path& path) {
    struct stat info {};
    if (fileops::lstat(path.c_str(), &info) == 0) return OnDisk::There;
    return errno == ENOENT ? OnDisk::Gone : OnDisk::Unknown;
}

// The file at the put-back's final path is the one the undo wrote there: the same
// file (a link or a rename keeps it), or where the file system hands out new
// numbers at each mount, a file of the document's size to read back.
enum class PutBack { No, Yes, ToRead };

PutBack put_back_by_the_undo(const NotedPutBack& put_back, std::uint64_t size) {
    struct stat info {};
    if (fileops::lstat(put_back.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != size)
        return PutBack::No;
    return info.st_dev == put_back.device && info.st_ino == put_back.inode ? PutBack::Yes : PutBack::ToRead;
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

// What finishing a put-back whose copy the stop left in place came to.
enum class Finish { Done, Kept, Stopped };

// Both read back and checked, then the copy goes, as the undo would have done it.
Finish finish_put_back(const desktop::DesktopPlatform& platform, const store::DocumentRecord& document,
                       const NotedPutBack& put_back, const RecoveryPlace& place) {
    const auto back = organizer::verify_restored_file(put_back.path, document.size, document.sha256, place.stop);
    const auto copy = back && *back ? organizer::verify_restored_file(*document.dest_path, document.size,
                                                                      document.sha256, place.stop)
                                    : back;
    if (place.stop != nullptr && place.stop->load()) return Finish::Stopped;
    if (!back || !*back || !copy || !*copy) {
        log_warn(core::kCommandsLog, "annullamento interrotto: {} e la sua copia restano entrambi", shown(put_back.path));
        return Finish::Kept;
    }
    if (auto synced = sync_folder(put_back.path.parent_path()); !synced) return Finish::Kept;
    if (auto failure = organizer::remove_copy(platform, *document.dest_path, place.portable)) {
        log_warn(core::kCommandsLog, "annullamento interrotto: copia {} non tolta: {}", shown(*document.dest_path),
                 failure->text);
        return Finish::Kept;
    }
    return Finish::Done;
}

}  // namespace

Recovered recover_undo_note(std::string_view bytes, const desktop::DesktopPlatform& platform,
                            const RecoveryPlace& place) {
    const auto note = read_undo_note(bytes);
    if (!note) return {Recovered::State::Aside, note.error(), {}};
    const std::size_t removed = remove_temporaries(*note);
    if (place.store == nullptr) {
        log_warn(core::kCommandsLog, "annullamento interrotto dell'operazione {}: {}", note->operation_id,
                 "archivio non disponibile, la nota resta per il prossimo avvio");
        return pending();
    }
    const auto read = store::operation_by_id(*place.store, note->operation_id);
    if (!read) {
        log_error(core::kCommandsLog, "annullamento interrotto: storico non letto: {}",
                  store::display_store_error(read.error()));
        return pending();
    }
    // No such operation (the history was cleared since), or already undone whole.
    if (!*read || (*read)->undone) return {};
    const store::OperationRecord& operation = **read;

    std::size_t retired = 0;
    // What the stopped undo and this start did between them: the documents the
    // undo retired itself, then those this start retires.
    std::unordered_set<std::int64_t> undone = note->done;
    for (const store::DocumentRecord& document : operation.live_documents) undone.erase(document.id);
    const auto retire = [&](std::int64_t id) {
        if (auto marked = store::mark_undone_task(*place.store, operation.id, {id}, false); !marked) {
            log_error(core::kCommandsLog, "annullamento interrotto: storico non aggiornato: {}",
                      store::display_store_error(marked.error()));
            return false;
        }
        ++retired;
        undone.insert(id);
        return true;
    };
    for (const store::DocumentRecord& document : operation.live_documents) {
        if (!document.dest_path) continue;
        const auto placing = note->placing.find(document.id);
        const bool put_back_tried = placing != note->placing.end();
        const bool touched = put_back_tried || note->removing.contains(document.id) || note->done.contains(document.id);
        if (!touched) continue;
        switch (on_disk(*document.dest_path)) {
            case OnDisk::Gone:
                if (!retire(document.id)) return pending();
                break;
            case OnDisk::There: {
                if (!put_back_tried || put_back_by_the_undo(placing->second, document.size) == PutBack::No) break;
                const Finish finished = finish_put_back(platform, document, placing->second, place);
                if (finished == Finish::Stopped) return pending();
                if (finished == Finish::Done && !retire(document.id)) return pending();
                break;
            }
            case OnDisk::Unknown:
                break;
        }
    }
    // Nothing of it left: undone whole, and the folders the tidy-up made go as the
    // undo would have taken them, only while they hold nothing at all.
    if (retired == operation.live_documents.size()) {
        if (auto marked = store::mark_undone_task(*place.store, operation.id, {}, true); !marked) {
            log_error(core::kCommandsLog, "annullamento interrotto: storico non aggiornato: {}",
                      store::display_store_error(marked.error()));
            return pending();
        }
        if (operation.dest_dir) clear_copy_leftovers(*operation.dest_dir, operation.created_dir, {}, place.kept_folders);
    } else if (const auto notice = stopped_undo_notice(operation.id, operation.kind == store::OperationKind::Move,
                                                       operation.dest_dir.value_or(""), undone.size(),
                                                       undone.size() + operation.live_documents.size() - retired)) {
        if (!keep_stop_notice(*place.store, undo_notice_key(operation.id), *notice)) return pending();
    }
    log_info(core::kCommandsLog,
             "annullamento interrotto dell'operazione {}: {} documenti registrati come annullati, rimossi {} file "
             "temporanei",
             note->operation_id, retired, removed);
    return {};
}

}  // namespace brivo::tidy
