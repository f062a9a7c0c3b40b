// The move phase of a confirmed tidy-up in move mode: after the copies were
// placed and the tidy-up recorded, each source file is deleted, one after the
// other, only when its copy and the source itself still hash to the SHA-256
// taken while copying. Anything that cannot be proven identical stays where it
// is and is reported with its cause. A quit stops it between pieces of a read:
// the file being checked and the rest stay where they are, and the next start
// finishes the move. Blocking: run it on the blocking pool.
#pragma once

#include "core/conventions.h"
#include "organizer/file_issue.h"
#include "organizer/verified_copy.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivo::tidy {

inline constexpr TextPair kStillThere{"Copiato, ma l'originale è ancora lì ({}).",
                                      "Copied, but the original is still there ({})."};
inline constexpr TextPair kCopyUnreadable{"copia non rileggibile: {}", "the copy can't be read back: {}"};
inline constexpr TextPair kCopyDiffers{"la copia non risulta identica", "the copy doesn't match"};
inline constexpr TextPair kSourceUnreadable{"originale non rileggibile: {}", "the original can't be read back: {}"};
inline constexpr TextPair kSourceChanged{"è cambiato durante la copia", "it changed during the copy"};
inline constexpr TextPair kNotRecorded{"registrazione nello storico non riuscita",
                                       "it couldn't be recorded in the history"};
inline constexpr TextPair kMoveJobFailed{"qualcosa è andato storto: controlla la cartella di partenza",
                                         "something went wrong: check the source folder"};

// What checking and removing one source came to.
struct SourceOutcome {
    std::optional<organizer::FileIssue> issue;  // none: the source is gone
    bool stopped = false;                       // a stop came first: the source stays, no issue
};

// Deletes the source of one copied file, or answers why it stays (the cause in
// the interface language, wrapped in kStillThere).
SourceOutcome check_and_remove_source(const organizer::CopiedFile& file, const std::filesystem::path& destination,
                                      const std::atomic<bool>* stop = nullptr);

struct MovePhase {
    std::vector<organizer::FileIssue> not_moved;  // the sources left, with their causes
    bool stopped = false;  // a stop came: the source being checked and the rest were left
};

// check_and_remove_source for each file in order, until a stop.
MovePhase move_sources(const std::vector<organizer::CopiedFile>& files, const std::filesystem::path& destination,
                       const std::atomic<bool>* stop = nullptr);

// One issue per copied file with `cause` wrapped: when the phase cannot run.
std::vector<organizer::FileIssue> not_moved_issues(const std::vector<organizer::CopiedFile>& files, const std::string& cause);

}  // namespace brivo::tidy
