/*
 * Keeps, words and tells the notices about tidy-ups and undos that were cut short. A notice is
 * encoded as JSON and put in the store under a key; later tell_stop_notices reads the kept ones
 * back, checks each against the archive's record of its operation, says those that still hold and
 * forgets them. A notice that is out of date or unreadable is forgotten without being said, and
 * one the archive cannot check stays for another time. A mutex shared by the tellers keeps two of
 * them from saying the same notice.
 */
#include "tidy/stop_notices.h"

#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "core/command_texts.h"
#include "store/history.h"
#include "store/meta.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <utility>

namespace brivo::tidy {

namespace {

using nlohmann::json;

// The placeholders are filled by position: folder, copied, total. Both languages must keep that
// order, here and in the texts below.
constexpr TextPair kInterrupted{"Il riordino in {} si era interrotto: avevo copiato {} file su {}. Puoi annullarlo dal menu.",
                                "The tidy-up in {} was interrupted: I had copied {} of {} files. You can undo it from the menu."};
constexpr TextPair kMoveStoppedInTheCopy{
    "Il riordino in {} si era interrotto mentre copiavo: avevo copiato {} file su {}, ma gli originali sono ancora "
    "tutti dov'erano. Per finire, annullalo dal menu e riordina di nuovo i file.",
    "The tidy-up in {} was interrupted while I was copying: I had copied {} of {} files, but the originals are all "
    "still where they were. To finish, undo it from the menu and tidy up the files again."};
constexpr TextPair kMoveFinished{
    "Il riordino in {} si era interrotto mentre spostavo i file: ho finito di spostarli. Puoi annullarlo dal menu.",
    "The tidy-up in {} was interrupted while I was moving the files: I've finished moving them. You can undo it from "
    "the menu."};
constexpr TextPair kMoveFinishedSomeLeft{
    "Il riordino in {} si era interrotto mentre spostavo i file: ho finito, ma {}. Puoi annullarlo dal menu.",
    "The tidy-up in {} was interrupted while I was moving the files: I've finished, but {}. You can undo it from the "
    "menu."};
// The second placeholder takes a clause that is already filled, one of the three that follow,
// which is why those have no full stop.
constexpr TextPair kUndoInterrupted{
    "L'annullamento del riordino in {} si era interrotto: {}. Il resto puoi annullarlo dal menu.",
    "Undoing the tidy-up in {} was interrupted: {}. You can undo the rest from the menu."};
constexpr TextPair kPutBackOf{"avevo rimesso a posto {} file su {}", "I had put back {} of {} files"};
constexpr TextPair kRemovedOneOf{"avevo tolto 1 copia su {}", "I had removed 1 of {} copies"};
constexpr TextPair kRemovedManyOf{"avevo tolto {} copie su {}", "I had removed {} of {} copies"};
constexpr TextPair kOneLeft{"1 originale è rimasto al suo posto", "1 original stayed where it was"};
constexpr TextPair kManyLeft{"{} originali sono rimasti al loro posto", "{} originals stayed where they were"};

// The folder's last component, the whole path when it has none.
std::string folder_name(const std::filesystem::path& folder) {
    // filename() is empty for a path that ends in a separator, such as "/" or "/srv/foto/".
    std::string name = utf8::lossy(folder.filename().native());
    if (name.empty()) name = utf8::lossy(folder.native());
    return name;
}

// These names are what is written in the store: renaming one makes the notices already kept under
// it unreadable, and they are then dropped unsaid.
constexpr std::pair<StopNotice::Kind, std::string_view> kKindNames[] = {
    {StopNotice::Kind::Copied, "copied"},
    {StopNotice::Kind::Moved, "moved"},
    {StopNotice::Kind::PutBack, "put_back"},
    {StopNotice::Kind::CopiesRemoved, "copies_removed"},
};

// Goes by the kind alone: a Copied notice does not count even with its `move` flag set, so
// still_holds leaves the kind of its record unchecked.
bool speaks_of_a_move(StopNotice::Kind kind) {
    return kind == StopNotice::Kind::Moved || kind == StopNotice::Kind::PutBack;
}

// The tidy-up the notice speaks of is still in the archive as it says: not undone,
// into the same folder, a move when it speaks of a move. A notice without its
// operation is taken as it is. Nothing when the archive cannot tell.
std::optional<bool> still_holds(store::Store& store, const StopNotice& notice) {
    if (!notice.operation) return true;
    auto operation = store::operation_by_id(store, *notice.operation);
    if (!operation) {
        log_error(core::kCommandsLog, "avviso del riordino interrotto non controllato: {}",
                  store::display_store_error(operation.error()));
        return std::nullopt;
    }
    const auto& record = *operation;
    // An operation no longer in the archive gives false, not nothing, so its notice is dropped.
    // The lines offer an undo from the menu, hence the tests for a tidy-up not yet undone and with
    // live documents. The folders are compared as normalized text, without touching the disk:
    // "/a/./b" matches "/a/b".
    return record && !record->undone && !record->live_documents.empty() && record->dest_dir &&
           record->dest_dir->lexically_normal() == notice.folder.lexically_normal() &&
           (!speaks_of_a_move(notice.kind) || record->kind == store::OperationKind::Move);
}

// Tellers take turns: each reads the notices only once the one before has
// forgotten what it said.
std::mutex telling;

}  // namespace

// Only an undo stopped partway gives a notice: none for 0 of 5, nor for 5 of 5, nor when the total
// is 0. For 3 of 5 in a move the notice is PutBack with `copied` 3 and `total` 5, so `copied` here
// counts the files undone.
std::optional<StopNotice> stopped_undo_notice(std::int64_t operation, bool move, const std::filesystem::path& folder,
                                              std::size_t undone, std::size_t total) {
    if (undone == 0 || undone >= total) return std::nullopt;
    return StopNotice{move ? StopNotice::Kind::PutBack : StopNotice::Kind::CopiesRemoved, folder, undone, total, 0,
                      operation};
}

std::string undo_notice_key(std::int64_t operation_id) { return "undo:" + std::to_string(operation_id); }

std::string encode_stop_notice(const StopNotice& notice) {
    std::string_view kind = kKindNames[0].second;
    for (const auto& [known, name] : kKindNames)
        if (known == notice.kind) kind = name;
    json value = {
        {"kind", kind},
        {"folder", notice.folder.native()},
        {"copied", notice.copied},
        {"total", notice.total},
        {"left", notice.left},
    };
    // Written only when set; the decoder takes a missing key as no operation, and likewise a
    // missing "move" as the default.
    if (notice.operation) value["operation"] = *notice.operation;
    if (notice.move) value["move"] = true;
    // A folder name may hold bytes that are not UTF-8; with the default handler dump would throw
    // on them, here they become U+FFFD.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<StopNotice> decode_stop_notice(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // ends at the next line.
    const json value = json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const auto kind = value.find("kind"), folder = value.find("folder");
    if (kind == value.end() || folder == value.end() || !kind->is_string() || !folder->is_string()) return std::nullopt;
    StopNotice notice;
    const auto named = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                    [&kind](const auto& entry) { return *kind == entry.second; });
    if (named == std::end(kKindNames)) return std::nullopt;
    notice.kind = named->first;
    notice.folder = folder->get<std::string>();
    // All three counts are required, and a negative or fractional number makes the whole notice
    // unreadable rather than being converted.
    for (const auto& [key, out] : {std::pair{"copied", &notice.copied}, std::pair{"total", &notice.total},
                                   std::pair{"left", &notice.left}}) {
        const auto number = value.find(key);
        if (number == value.end() || !number->is_number_unsigned()) return std::nullopt;
        *out = number->get<std::size_t>();
    }
    if (const auto operation = value.find("operation"); operation != value.end()) {
        if (!operation->is_number_integer()) return std::nullopt;
        notice.operation = operation->get<std::int64_t>();
    }
    // Kept before the notice knew the tidy-up's mode: said as a copy, as then.
    if (const auto move = value.find("move"); move != value.end()) {
        if (!move->is_boolean()) return std::nullopt;
        notice.move = move->get<bool>();
    }
    return notice;
}

bool keep_stop_notice(store::Store& store, std::string_view key, const StopNotice& notice) {
    // Only a move stopped while still copying, with a known operation, also hands the store its
    // operation and the number of files; for other notices this stays empty.
    std::optional<store::StoppedMove> stopped_move;
    if (notice.kind == StopNotice::Kind::Copied && notice.move && notice.operation)
        stopped_move = store::StoppedMove{*notice.operation, notice.total};
    if (auto kept = store::keep_stop_notice(store, key, encode_stop_notice(notice), stopped_move); !kept) {
        log_error(core::kCommandsLog, "avviso del riordino interrotto non conservato: {}",
                  store::display_store_error(kept.error()));
        return false;
    }
    return true;
}

std::string stop_notice_line(const StopNotice& notice) {
    const std::string folder = folder_name(notice.folder);
    switch (notice.kind) {
        case StopNotice::Kind::Copied:
            return fill(notice.move ? kMoveStoppedInTheCopy : kInterrupted, folder, notice.copied, notice.total);
        case StopNotice::Kind::PutBack: return fill(kUndoInterrupted, folder, fill(kPutBackOf, notice.copied, notice.total));
        case StopNotice::Kind::CopiesRemoved:
            return fill(kUndoInterrupted, folder,
                        notice.copied == 1 ? fill(kRemovedOneOf, notice.total)
                                           : fill(kRemovedManyOf, notice.copied, notice.total));
        // Leaves the switch for the two returns below, which word a finished move by how many
        // originals stayed behind.
        case StopNotice::Kind::Moved: break;
    }
    if (notice.left == 0) return fill(kMoveFinished, folder);
    return fill(kMoveFinishedSomeLeft, folder, notice.left == 1 ? kOneLeft.str() : fill(kManyLeft, notice.left));
}

// The lock is held while `say` runs, so a slow `say` keeps other tellers waiting, and one that
// called this function again would deadlock. The result counts the lines said, not the notices
// dropped.
std::size_t tell_stop_notices(store::Store& store, const std::function<void(const std::string& line)>& say) {
    std::lock_guard turn(telling);
    auto notices = store::stop_notices(store);
    if (!notices) {
        log_error(core::kCommandsLog, "avvisi dei riordini interrotti non letti: {}",
                  store::display_store_error(notices.error()));
        return 0;
    }
    std::size_t said = 0;
    for (const auto& [key, value] : *notices) {
        if (const auto notice = decode_stop_notice(value)) {
            const std::optional<bool> holds = still_holds(store, *notice);
            if (!holds) continue;  // kept for a start whose archive answers
            if (*holds) {
                // Said before it is forgotten: if the program ends in between, the notice is told
                // again rather than lost.
                say(stop_notice_line(*notice));
                ++said;
            } else {
                log_info(core::kCommandsLog, "avviso del riordino interrotto non detto: il riordino in {} non è più "
                         "nello storico da annullare", utf8::lossy(notice->folder.native()));
            }
        } else {
            log_warn(core::kCommandsLog, "avviso del riordino interrotto illeggibile: {}", utf8::lossy(key));
        }
        // Reached by notices said, out of date or unreadable; only the undecided ones skip it. A
        // failure here is just logged, so the notice stays in the store and can come up again.
        if (auto forgotten = store::forget_stop_notice(store, key); !forgotten)
            log_error(core::kCommandsLog, "avviso del riordino interrotto non tolto: {}",
                      store::display_store_error(forgotten.error()));
    }
    return said;
}

}  // namespace brivo::tidy
