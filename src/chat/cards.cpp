/*
 * Carries out the open, reveal and undo buttons of a result card and turns each failure into a
 * sentence for the user. A found file goes from its card id to a path in the bar's map, then
 * through a check on disk, and last to the desktop platform through run_blocking. Documents are
 * handed to the documents module by id. Undo works only on entries the bar lists as undoable, and
 * drops the entry once the archive has answered.
 */
#include "chat/cards.h"

#include "chat/chat_state.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/utf8.h"
#include "core/conventions.h"
#include "core/router.h"
#include "documents/documents.h"
#include "pet_state/pet_services.h"
#include "store/notes.h"
#include "store/reminders.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace brivo::chat {
namespace {

namespace fs = std::filesystem;

constexpr TextPair kDoesNotOpen{"Questa scheda non si apre.", "This card doesn't open."};
constexpr TextPair kNoFolder{"Questa scheda non ha una cartella.", "This card has no folder."};
constexpr TextPair kCardExpired{"Questa scheda non è più valida.", "This card is no longer valid."};
constexpr TextPair kFileGone{"Il file non c'è più: forse l'hai spostato o rinominato.",
                             "The file is gone: maybe you moved or renamed it."};
constexpr TextPair kShownInstead{"Questo tipo di file non lo apro da qui: te lo mostro nella cartella.",
                                 "I don't open this type of file from here: I'm showing it in its folder."};
constexpr TextPair kNoLongerUndoable{"Questa scheda non si può più annullare.", "This card can no longer be undone."};
constexpr TextPair kAlreadyGone{"Non c'era più.", "It was already gone."};

// Lower case and without the dot, because the lookup compares exactly. The size has to match the
// list: a larger one would leave empty entries at the end, and a name ending in a dot would match
// them.
constexpr std::array<std::string_view, 38> kOpenable{
    "pdf", "doc", "docx", "odt", "rtf", "txt", "md", "csv", "xls", "xlsx", "ods", "ppt", "pptx",
    "odp", "pages", "numbers", "key", "epub", "jpg", "jpeg", "png", "gif", "heic", "heif", "webp", "bmp",
    "tif", "tiff", "mp3", "m4a", "wav", "ogg", "flac", "mp4", "mov", "m4v", "avi", "mkv"};
constexpr std::uint64_t kReadingMs = 2500;

std::expected<void, std::string> from_sentence(const core::Sentence<void>& done) {
    if (!done) return std::unexpected(done.error());
    return {};
}

// Success means that the file itself was opened. A type off the list is shown in its folder, and
// the answer still travels as an error, since that is the channel that carries a sentence.
std::expected<void, std::string> open_file_card(const ChatApp& app, std::int64_t id) {
    auto path = check_found_file(static_cast<std::uint64_t>(id));
    if (!path) return std::unexpected(path.error());
    if (is_openable_file_type(*path)) {
        auto opened = open_found_file(app, *path, false);
        if (!opened) return opened;
        // Reached only after the file has opened, so a failed attempt starts no animation.
        pet::play_anim_for(*app.pet, pet::Anim::Read, kReadingMs);
        return {};
    }
    auto shown = open_found_file(app, *path, true);
    if (!shown) return shown;
    return std::unexpected(kShownInstead.str());
}

}  // namespace

bool is_openable_file_type(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A dot in first place marks a hidden file, not an extension: ".pdf" is refused, while
    // "report.PDF" goes on with "PDF".
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot + 1);
    if (!utf8::is_valid(extension)) return false;
    // Lowers only A to Z, by adding 32, so the result does not depend on the locale.
    std::ranges::transform(extension, extension.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return std::ranges::find(kOpenable, extension) != kOpenable.end();
}

std::expected<fs::path, std::string> check_found_file(std::uint64_t card_id) {
    // The path is copied out of the map, so the disk check below needs nothing from the bar.
    const std::optional<fs::path> path = with_chat_bar([&](ChatBarState& bar) -> std::optional<fs::path> {
        const auto found = bar.found_files.find(card_id);
        if (found == bar.found_files.end()) return std::nullopt;
        return found->second;
    });
    if (!path) return std::unexpected(kCardExpired.str());
    std::error_code error;
    // The error_code overload reports trouble without throwing. A missing file, a directory and a
    // failed status query all get the same sentence.
    if (!fs::is_regular_file(*path, error) || error) return std::unexpected(kFileGone.str());
    return *path;
}

std::expected<void, std::string> open_found_file(const ChatApp& app, const fs::path& path, bool reveal) {
    const desktop::DesktopPlatform& platform = *app.pet->platform;
    auto done = run_blocking([&] { return reveal ? platform.reveal_path(path) : platform.open_path(path); });
    // Two results are nested: the outer one tells whether run_blocking delivered an answer, the
    // inner one whether the platform did what was asked. Only the inner failure is logged here.
    if (!done) return std::unexpected(core::kInternalError.str());
    if (!*done) {
        log_warn(kChatLog, "apertura di un file trovato nel PC: {}", done->error().text());
        return std::unexpected(reveal ? documents::kDocumentNotShown.str() : documents::kDocumentNotOpened.str());
    }
    return {};
}

std::expected<void, std::string> chat_open_hit(const ChatApp& app, ChatHitKind kind, std::int64_t id) {
    switch (kind) {
        case ChatHitKind::Note:
        case ChatHitKind::Reminder: return std::unexpected(kDoesNotOpen.str());
        case ChatHitKind::Document: return from_sentence(documents::open_document_by_id(*app.pet, *app.state, id));
        case ChatHitKind::File: return open_file_card(app, id);
    }
    // Covers a kind outside the enumerators, which a cast from a number can produce.
    return std::unexpected(kDoesNotOpen.str());
}

std::expected<void, std::string> chat_reveal_hit(const ChatApp& app, ChatHitKind kind, std::int64_t id) {
    switch (kind) {
        case ChatHitKind::Note:
        case ChatHitKind::Reminder: return std::unexpected(kNoFolder.str());
        case ChatHitKind::Document: return from_sentence(documents::reveal_document_by_id(*app.pet, *app.state, id));
        case ChatHitKind::File: {
            auto path = check_found_file(static_cast<std::uint64_t>(id));
            if (!path) return std::unexpected(path.error());
            // The file type is not checked here: showing a file in its folder works the same for
            // those the open button won't launch.
            return open_found_file(app, *path, true);
        }
    }
    return std::unexpected(kNoFolder.str());
}

// The listing is checked before the archive is touched, so an id the bar does not list deletes
// nothing.
std::expected<void, std::string> chat_undo_hit(const ChatApp& app, ChatHitKind kind, std::int64_t id) {
    const bool listed = with_chat_bar([&](ChatBarState& bar) { return bar.undoable.contains({kind, id}); });
    if (!listed) return std::unexpected(kNoLongerUndoable.str());
    bool removed = false;
    if (kind == ChatHitKind::Note || kind == ChatHitKind::Reminder) {
        // The card stays undoable on every failure, so that the user can try again.
        auto changed = core::archive_job(app.state->store, [&](store::Store& store) {
            return kind == ChatHitKind::Note ? store::delete_note_tx(store, id) : store::soft_delete_reminder(store, id);
        });
        if (!changed) return std::unexpected(changed.error());
        removed = *changed;
    }
    // The entry also goes when the record was already missing: the first press answers
    // kAlreadyGone, the next one kNoLongerUndoable.
    with_chat_bar([&](ChatBarState& bar) { bar.undoable.erase({kind, id}); });
    if (!removed) return std::unexpected(kAlreadyGone.str());
    return {};
}

}  // namespace brivo::chat
