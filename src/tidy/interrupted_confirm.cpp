#include "tidy/interrupted_confirm.h"

#include "common/fileops.h"
#include "common/log.h"
#include "common/utf8.h"
#include "core/command_texts.h"
#include "organizer/file_digest.h"
#include "store/history.h"
#include "tidy/confirm_journal.h"
#include "tidy/confirm_note.h"
#include "tidy/move_phase.h"
#include "tidy/stop_notices.h"

#include <cerrno>
#include <sys/stat.h>

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return printable(path.native()); }

bool stop_asked(const RecoveryPlace& place) { return place.stop != nullptr && place.stop->load(); }

Recovered pending() { return {Recovered::State::Pending, {}, {}}; }

// Whether the file under a placing's name is the one the copy wrote.
enum class Placed { No, Yes, ToRead };

Placed placed_by_the_copy(const fs::path& path, const NotedPlacing& placing) {
    struct stat info {};
    if (fileops::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != placing.size)
        return Placed::No;
    // A link or a rename keeps the file's numbers; FAT and exFAT hand out new ones
    // at each mount, so another number may still be the same file.
    if (info.st_dev == placing.device && info.st_ino == placing.inode) return Placed::Yes;
    return Placed::ToRead;
}

class NoteRecorder {
public:
    NoteRecorder(const ConfirmNote& note, const RecoveryPlace& place, store::NotedOperation noted)
        : note_(note), place_(place), noted_(std::move(noted)), used_(note.files.size(), false) {}

    bool on_record(const std::string& name) const {
        return std::find(noted_.names.begin(), noted_.names.end(), name) != noted_.names.end();
    }
    // Puts the placed file on record; false when the archive refused.
    bool record(const NotedPlacing& placing) {
        store::TidyupRecord record;
        record.move_files = false;  // every original stayed where it was
        record.category = note_.category;
        record.dest_dir = note_.destination;
        record.created_dir = note_.levels;
        record.machine = place_.machine;
        record.today = place_.today;
        record.note_id = note_.id;
        record.files.push_back(placed_document(note_.files, used_, note_.category, placing.source, placing.name,
                                                  placing.sha256, placing.size));
        if (!noted_.id) {
            auto id = store::record_tidyup_task(*place_.store, record);
            if (!id) return refused(id.error());
            noted_.id = *id;
        } else if (auto added = store::add_tidyup_documents_task(*place_.store, *noted_.id, record); !added) {
            return refused(added.error());
        }
        noted_.names.push_back(placing.name);
        ++recorded_now_;
        return true;
    }
    const store::NotedOperation& noted() const { return noted_; }
    std::size_t recorded_now() const { return recorded_now_; }

private:
    bool refused(const store::StoreError& error) {
        log_error(core::kCommandsLog, "riordino interrotto in {}: storico non scritto: {}", shown(note_.destination),
                  store::display_store_error(error));
        return false;
    }

    const ConfirmNote& note_;
    const RecoveryPlace& place_;
    store::NotedOperation noted_;
    std::vector<bool> used_;
    std::size_t recorded_now_ = 0;
};

// The placed files not on record yet, each put on record once known for the copy's
// own; false when the archive refused or a stop came.
bool record_placed_files(const ConfirmNote& note, NoteRecorder& recorder, const RecoveryPlace& place) {
    if (recorder.noted().recorded_whole) return true;  // an older build recorded it whole
    std::vector<const NotedPlacing*> to_read;
    for (const NotedCopy& copy : note.copies) {
        if (!copy.placing || recorder.on_record(copy.placing->name)) continue;
        switch (placed_by_the_copy(note.destination / copy.placing->name, *copy.placing)) {
            case Placed::No:
                break;
            case Placed::Yes:
                if (!recorder.record(*copy.placing)) return false;
                break;
            case Placed::ToRead:
                to_read.push_back(&*copy.placing);
                break;
        }
    }
    for (const NotedPlacing* placing : to_read) {
        const auto digest = organizer::sha256_file_hex(note.destination / placing->name, place.stop);
        if (stop_asked(place)) return false;
        if (digest && digest->sha256 == placing->sha256 && digest->size == placing->size)
            if (!recorder.record(*placing)) return false;
    }
    return true;
}

// What finishing a move phase came to.
struct MoveFinished {
    bool on_record = true;  // false: its operation is no longer in the history, nothing was moved
    std::size_t left = 0;   // originals left where they were
};

// Finishes a move phase a stop cut short: the operation is a move, and each source
// that still hashes as its copy goes. None after a stop or a failed read or write.
std::optional<MoveFinished> finish_move(const ConfirmNote& note, std::int64_t operation_id, const RecoveryPlace& place) {
    const auto operation = store::operation_by_id(*place.store, operation_id);
    if (!operation) {
        log_error(core::kCommandsLog, "riordino interrotto in {}: storico non letto: {}", shown(note.destination),
                  store::display_store_error(operation.error()));
        return std::nullopt;
    }
    // Only a tidy-up on record may lose its sources: the archive is what undoes it.
    if (!*operation) return MoveFinished{false, 0};
    if ((*operation)->kind != store::OperationKind::Move)
        if (auto kind = store::set_operation_kind_task(*place.store, operation_id, store::OperationKind::Move); !kind) {
            log_error(core::kCommandsLog, "riordino interrotto in {}: storico non scritto: {}", shown(note.destination),
                      store::display_store_error(kind.error()));
            return std::nullopt;
        }
    std::size_t left = 0;
    for (const store::DocumentRecord& document : (*operation)->live_documents) {
        if (!document.source_path) continue;
        struct stat info {};
        if (fileops::lstat(document.source_path->c_str(), &info) != 0 && errno == ENOENT) continue;  // moved
        const SourceOutcome outcome = check_and_remove_source(
            organizer::CopiedFile{*document.source_path, document.dest_name, document.sha256, document.size},
            note.destination, place.stop);
        if (outcome.stopped) return std::nullopt;
        if (outcome.issue) {
            log_info(core::kCommandsLog, "riordino interrotto in {}: {}: {}", shown(note.destination),
                     printable(outcome.issue->name), outcome.issue->reason);
            ++left;
        }
    }
    return MoveFinished{true, left};
}

}  // namespace

Recovered recover_confirm_note(std::string_view bytes, const RecoveryPlace& place) {
    const auto note = read_confirm_note(bytes);
    if (!note) return {Recovered::State::Aside, note.error(), {}};
    const std::string where = shown(note->destination);

    // The temporary files go first: nothing else may ever need them.
    std::vector<std::string> temporaries;
    temporaries.reserve(note->copies.size());
    for (const NotedCopy& copy : note->copies) temporaries.push_back(copy.temporary);
    const Cleared temporaries_cleared = clear_copy_leftovers(note->destination, 0, temporaries, place.kept_folders);
    if (place.store == nullptr) {
        log_warn(core::kCommandsLog, "riordino interrotto in {}: {}", where,
                 "archivio non disponibile, la nota resta per il prossimo avvio");
        return pending();
    }

    auto noted = store::operation_of_note(*place.store, note->id);
    if (!noted) {
        log_error(core::kCommandsLog, "riordino interrotto in {}: storico non letto: {}", where,
                  store::display_store_error(noted.error()));
        return pending();
    }
    if (noted->cleared) {
        // The user cleared its tidy-up from the history since: the files placed stay
        // where they are, and so does every original still there; nothing is put on
        // record, and the move phase is not finished, since the archive that could
        // undo it no longer knows it.
        const Cleared cleared = clear_copy_leftovers(note->destination, note->levels, {}, place.kept_folders);
        log_info(core::kCommandsLog, "riordino interrotto in {}: storico cancellato nel frattempo, i file restano dove "
                 "sono; rimossi {} file temporanei e {} cartelle vuote", where, temporaries_cleared.files,
                 cleared.folders);
        return {Recovered::State::Done, {}, note->id};
    }
    NoteRecorder recorder(*note, place, std::move(*noted));
    if (!record_placed_files(*note, recorder, place)) return pending();
    const std::size_t copied = recorder.noted().names.size(), total = note->files.size();
    if (recorder.recorded_now() > 0)
        log_info(core::kCommandsLog, "riordino interrotto in {}: {} file copiati su {}, registrati come copia "
                 "(operazione {})", where, copied, total, *recorder.noted().id);

    std::optional<StopNotice> notice;
    if (note->moving) {
        const auto moved = finish_move(*note, *note->moving, place);
        if (!moved) return pending();
        if (moved->on_record) {
            log_info(core::kCommandsLog, "riordino interrotto in {}: spostamento finito, {} originali rimasti", where,
                     moved->left);
            notice = StopNotice{StopNotice::Kind::Moved, note->destination, 0, 0, moved->left, *note->moving};
        } else {
            log_info(core::kCommandsLog, "riordino interrotto in {}: operazione {} non più nello storico, gli originali "
                     "restano dove sono", where, *note->moving);
        }
    } else if (copied > 0) {
        notice = StopNotice{StopNotice::Kind::Copied, note->destination, copied, total, 0, recorder.noted().id,
                            note->move};
    }
    if (notice && !keep_stop_notice(*place.store, note->id, *notice)) return pending();

    const Cleared cleared = clear_copy_leftovers(note->destination, note->levels, {}, place.kept_folders);
    log_info(core::kCommandsLog, "riordino interrotto in {}: rimossi {} file temporanei e {} cartelle vuote", where,
             temporaries_cleared.files, cleared.folders);
    return {Recovered::State::Done, {}, note->id};
}

}  // namespace brivo::tidy
