#include "tidy/interrupted_work.h"

#include "common/log.h"
#include "core/command_texts.h"
#include "tidy/confirm_journal.h"
#include "tidy/interrupted_undo.h"
#include "tidy/undo_journal.h"

#include <exception>

namespace brivo::tidy {

namespace {

// Follows the note, or sets it aside: nothing in it may throw its start away.
template <typename Recover>
void follow(LeftNote& left, const RecoveryPlace& place, const Recover& recover) {
    Recovered recovered;
    try {
        const FollowingNote following(left);
        recovered = recover(left.bytes());
    } catch (const std::exception& error) {
        recovered = {Recovered::State::Aside, error.what(), {}};
    }
    switch (recovered.state) {
        case Recovered::State::Aside:
            left.set_aside(recovered.why);
            break;
        case Recovered::State::Pending:
            break;  // followed again by the next start
        case Recovered::State::Done:
            left.finish();
            // The note first, then its link in the archive: a kill in between leaves
            // only a link nothing reads.
            if (place.store != nullptr && !recovered.note_id.empty())
                if (auto forgotten = store::forget_note_task(*place.store, recovered.note_id); !forgotten)
                    log_warn(core::kCommandsLog, "storico: nota {} non dimenticata: {}", recovered.note_id,
                             store::display_store_error(forgotten.error()));
            break;
    }
}

}  // namespace

bool interrupted_work_left(const std::filesystem::path& data_dir) {
    return left_notes_exist(data_dir, kUndoJournalName) || left_notes_exist(data_dir, kConfirmJournalName);
}

void recover_interrupted_work(const desktop::DesktopPlatform& platform, const std::filesystem::path& data_dir,
                              const RecoveryPlace& place) {
    for (LeftNote& left : take_left_notes(data_dir, kUndoJournalName))
        follow(left, place, [&](std::string_view bytes) { return recover_undo_note(bytes, platform, place); });
    for (LeftNote& left : take_left_notes(data_dir, kConfirmJournalName))
        follow(left, place, [&](std::string_view bytes) { return recover_confirm_note(bytes, place); });
}

}  // namespace brivo::tidy
