// restore_files: per document, the checks of undo_checks.h, then removing the
// tidied copy or putting the file back through a hidden temporary file.
#include "organizer/undo_on_disk.h"

#include "common/fileops.h"
#include "common/log.h"
#include "common/files.h"
#include "common/text.h"
#include "common/utf8.h"
#include "organizer/copy_steps.h"
#include "organizer/file_errors.h"
#include "organizer/folder_names.h"
#include "organizer/names.h"
#include "organizer/undo_checks.h"

#include <cerrno>
#include <sys/stat.h>
#include <variant>

namespace brivo::organizer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "brivo_lib::organizer";
constexpr TextPair SOURCE_FOLDER_GONE{"La cartella di partenza non c'è più: lo lascio qui.",
                                      "The source folder is gone: I'm leaving it here."};
constexpr TextPair SOURCE_INVALID{"Il percorso di partenza non è valido: lo lascio qui.",
                                  "The source path isn't valid: I'm leaving it here."};
constexpr TextPair PUT_BACK_FAILED{"Non sono riuscita a rimetterlo al suo posto ({}): lo lascio qui.",
                                   "I couldn't put it back where it was ({}): I'm leaving it here."};
constexpr TextPair CHANGED_WHILE_PUTTING_BACK{"È cambiato mentre lo rimettevo a posto: lo lascio qui.",
                                              "It changed while I was putting it back: I'm leaving it here."};
constexpr TextPair NOT_IDENTICAL{"L'ho rimesso come {}, ma non risulta identico: tengo anche questo.",
                                 "I put it back as {}, but it doesn't match: I'm keeping this one too."};
constexpr TextPair BACK_BUT_COPY_STAYS{"È di nuovo al suo posto come {}, ma questa copia resta: {}.",
                                       "It's back in place as {}, but this copy stays: {}."};

// Both names are kept as raw bytes so they can still be compared and used in paths; they are
// converted only for display. They differ when the source name was already taken in the folder.
struct PutBack {
    std::string source_name;
    std::string final_name;
};

// The tidied copy has not been touched when this is used, so `gone` is false, and a later try is
// suggested only for a busy file.
UndoIssue put_back_failed(const IoError& error) {
    return {fill(PUT_BACK_FAILED, error.text()), is_busy(error), false};
}

// The put-back of a document stopped by the quit: its temporary file is gone and
// nothing else changed.
struct Stopped {};

// Copies the tidied file back to its source folder under a free name; the copy
// is removed only once the file put back reads back identical and its name is on
// the device.
std::expected<PutBack, std::variant<UndoIssue, Stopped>> put_back(const desktop::DesktopPlatform& platform,
                                                                 const UndoFile& file, bool portable,
                                                                 const RestoreWatch& watch) {
    // A path ending in "/" has no file name, and there would be nothing to call the file put back.
    if (!file.source_path || !file.source_path->has_filename()) return std::unexpected(UndoIssue{SOURCE_INVALID.str()});
    const fs::path& source = *file.source_path;
    const fs::path& copy = *file.copy_path;  // check_moved_file passed, so it is there
    const fs::path folder = source.parent_path();
    struct stat info {};
    // stat follows links, so a source folder reached through a symbolic link is accepted.
    if (fileops::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::unexpected(UndoIssue{SOURCE_FOLDER_GONE.str()});

    // A put-back is a copy into the folder like any other: it clears the leftovers
    // an interrupted one left there.
    remove_leftovers(folder);
    PutBack result{source.filename().string(), {}};
    // Read after the leftovers are cleared, so that the names they held do not count as taken.
    TakenNames taken = folder_name_keys(folder);
    // The temporary file lies in the target folder itself, hence on the same file system as its
    // final path, and giving it that path needs no second copy.
    const fs::path temporary = folder / temporary_name(unique_name(result.source_name, taken));
    // Announced before the file exists: after a crash at any later moment the caller already knows
    // which path to look for.
    if (watch.making_temporary) watch.making_temporary(temporary);
    auto copied = copy_with_sha256(copy, temporary, watch.stop);
    if (!copied) {
        // ENOENT counts as removed, since the copying may have failed before it created the file.
        // errno is read only when unlink has just failed.
        const bool removed = fileops::unlink(temporary.c_str()) == 0 || errno == ENOENT;
        // ECANCELED counts as a quit only while the stop is really raised; otherwise it is
        // reported like any other failed copy.
        if (copied.error().code == ECANCELED && watch.stop != nullptr && watch.stop->load()) {
            const std::string shown = utf8::lossy(result.source_name);
            if (removed) log_info(kLog, "chiusura: rimessa a posto di {} fermata, temporaneo rimosso", shown);
            else log_warn(kLog, "chiusura: rimessa a posto di {} fermata, temporaneo non rimosso", shown);
            return std::unexpected(Stopped{});
        }
        return std::unexpected(put_back_failed(copied.error()));
    }
    // The tidied file may have changed between check_moved_file and the copying. The digest taken
    // while copying reveals this before anything has a final name, so dropping the temporary file
    // is enough.
    if (copied->sha256 != file.sha256) {
        fileops::unlink(temporary.c_str());
        return std::unexpected(UndoIssue{CHANGED_WHILE_PUTTING_BACK.str()});
    }
    // Called for each candidate name, so the last path the caller heard is the one being tried
    // when a crash comes.
    const auto before_attempt = [&](const std::string& candidate) {
        if (watch.placing) watch.placing(file.id, temporary, folder / candidate);
    };
    auto placed = place_without_overwrite(temporary, folder, result.source_name, taken, before_attempt);
    if (!placed) {
        fileops::unlink(temporary.c_str());
        return std::unexpected(put_back_failed(placed.error()));
    }
    result.final_name = *placed;
    const std::string shown_name = utf8::lossy(result.final_name);

    // No stop is passed: the file already has its final name, and a quit must not leave it
    // unverified.
    auto verified = verify_restored_file(folder / result.final_name, file.size, file.sha256);
    // A failed read and a mismatch end alike: both files stay, and the user is told under which
    // name the new one lies.
    if (!verified || !*verified) return std::unexpected(UndoIssue{fill(NOT_IDENTICAL, shown_name)});
    // The copy is the only other instance: its removal waits until the name put
    // back survives a power cut.
    if (auto synced = sync_folder(folder); !synced)
        return std::unexpected(UndoIssue{fill(BACK_BUT_COPY_STAYS, shown_name, file_error_text(synced.error()))});
    // Comes after the verification and the folder sync, so hearing it tells the caller that the
    // file put back was already proven and on the device.
    if (watch.removing) watch.removing(file.id);
    if (auto failure = remove_copy(platform, copy, portable))
        return std::unexpected(UndoIssue{fill(BACK_BUT_COPY_STAYS, shown_name, failure->text)});
    return result;
}

}  // namespace

// Each document passes the same sequence: prove the copy, compare the original, then discard the
// copy, keep it with a reason, or put it back. A problem with one document goes into `kept` and
// the loop moves on; only a stop ends it early. The callbacks run on the calling thread, before or
// after the step they announce.
RestoreOutcome restore_files(const desktop::DesktopPlatform& platform, const UndoRequest& request,
                             const RestoreWatch& watch) {
    RestoreOutcome outcome;
    const auto stop_asked = [&watch] { return watch.stop != nullptr && watch.stop->load(); };
    for (std::size_t index = 0; index < request.files.size(); ++index) {
        const UndoFile& file = request.files[index];
        if (stop_asked()) {
            outcome.stopped = true;
            break;
        }
        const std::string name =
            file.copy_path ? utf8::lossy(file.copy_path->filename().native()) : utf8::lossy(file.copy_name);
        if (watch.starting) watch.starting(index, request.files.size(), name);
        // Records why a document stays. A copy that is gone still enters done_ids, but without the
        // `done` callback, which `finished` alone calls. `retry` adds up over the documents: one
        // busy file is enough to set it for the whole outcome.
        const auto keep = [&](const UndoIssue& issue) {
            outcome.kept.push_back({name, issue.text});
            if (issue.gone) outcome.done_ids.push_back(file.id);
            outcome.retry = outcome.retry || issue.retry;
        };
        const auto finished = [&] {
            outcome.done_ids.push_back(file.id);
            if (watch.done) watch.done(file.id);
        };
        // The document is finished only once the removal succeeded; a failure goes through `keep`
        // and leaves it out of done_ids.
        const auto discard = [&] {
            if (watch.removing) watch.removing(file.id);
            if (auto issue = discard_copy(platform, *file.copy_path, request.portable)) return keep(*issue);
            outcome.removed.push_back(name);
            finished();
        };

        // The read-backs of a large file take seconds: a quit stops them, and the
        // document stays as it was for a later undo.
        const auto stopped_reading = [&] {
            if (!stop_asked()) return false;
            log_info(kLog, "chiusura: controllo di {} fermato, resta com'era", name);
            outcome.stopped = true;
            return true;
        };
        // Must come first: the steps below dereference copy_path, and this check reports an issue
        // when it is absent. The stop is looked at before the issue is kept, because a reading cut
        // short would otherwise be shown as an unreadable file.
        if (auto issue = check_moved_file(file, watch.stop)) {
            if (stopped_reading()) break;
            keep(*issue);
            continue;
        }
        const CheckResult original = check_copy_against_original(file, watch.stop);
        // The stop matters only when there is an issue. A comparison that finished well is still
        // valid, so that document is completed and the stop takes effect at the next one.
        if (original && stopped_reading()) break;
        // The original is intact and separate, so the copy is superfluous. This holds for move
        // operations too, for example when the user has already put the file back by hand.
        if (!original) {
            discard();
            continue;
        }
        // Undoing a copy operation does not recreate an original: if it is missing or changed, the
        // tidied copy stays with that reason.
        if (!request.move) {
            keep(*original);
            continue;
        }
        struct stat info {};
        // is_same_file also answers true when a file cannot be examined, so lstat first confirms
        // that something exists at the source path. Without it a missing original, the normal
        // state after a move, would pass for the copy itself and would not be put back.
        if (file.source_path && fileops::lstat(file.source_path->c_str(), &info) == 0 &&
            is_same_file(*file.source_path, *file.copy_path)) {
            keep(*original);
            continue;
        }
        auto back = put_back(platform, file, request.portable, watch);
        if (!back) {
            // A stopped put-back is not listed in `kept`: it has no reason to show and remains
            // open for a later undo.
            if (std::holds_alternative<Stopped>(back.error())) {
                outcome.stopped = true;
                break;
            }
            keep(std::get<UndoIssue>(back.error()));
            continue;
        }
        const std::string final_name = utf8::lossy(back->final_name);
        outcome.restored.push_back(final_name);
        // The raw names are compared, not the displayed ones, since two different names can look
        // alike after the lossy conversion.
        if (back->final_name != back->source_name)
            outcome.renamed.emplace_back(utf8::lossy(back->source_name), final_name);
        finished();
    }
    // Also reached after a stop, because the loop is left with break. It comes last so that
    // folders emptied by the removals above can go too.
    if (request.destination) remove_empty_folders(*request.destination, request.created_dirs);
    return outcome;
}

}  // namespace brivo::organizer
