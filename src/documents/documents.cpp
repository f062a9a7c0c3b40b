/*
 * Turns a document id into a file on disk and has the platform open or reveal it. Both actions go
 * through hand_to_platform, which resolves the path first and starts no platform job if that
 * fails. Failures come at two levels: the outer result holds a finished user sentence, passed on
 * unchanged, while the platform's own refusal sits inside Handed, so each caller can log its
 * detail and choose its own sentence.
 */
#include "documents/documents.h"

#include "common/runtime.h"
#include "pet_state/pet_services.h"
#include "store/history.h"

#include <sys/stat.h>

namespace brivo::documents {

core::Sentence<std::filesystem::path> resolve_document_path(core::AppState& state, std::int64_t id) {
    const std::string machine = state.machine_id;
    auto found = core::archive_job(state.store, [&](store::Store& store) { return store::document_by_id(store, id, machine); });
    if (!found) return std::unexpected(found.error());
    // An error above means the lookup failed; an empty optional here means it ran and found no
    // document.
    if (!*found) return std::unexpected(kDocumentNotFound.str());
    const store::DocumentRecord& document = **found;
    // Tested before stat: the path belongs to another machine, and a file at the same path here
    // could be a different one.
    if (document.elsewhere) return std::unexpected(kDocumentElsewhere.str());
    struct stat info {};
    // The order matters: the path must be present before stat, and st_mode means something only
    // once stat has returned 0.
    if (!document.dest_path || ::stat(document.dest_path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected(kDocumentGone.str());
    }
    return *document.dest_path;
}

namespace {

// The document's path and what the platform answered when handed it.
struct Handed {
    std::filesystem::path path;
    IoResult<void> answer;
};

// Resolves the document and hands its path to one platform operation, run as a
// blocking job. A failed job answers kInternalError (the job's failure carries no text).
template <typename Operation>
core::Sentence<Handed> hand_to_platform(core::AppState& state, std::int64_t id, Operation operation) {
    auto path = resolve_document_path(state, id);
    if (!path) return std::unexpected(path.error());
    auto answer = run_blocking([&] { return operation(*path); });
    if (!answer) return std::unexpected(core::kInternalError.str());
    // The path is moved out only now, because the job used it by reference.
    return Handed{std::move(*path), std::move(*answer)};
}

}  // namespace

core::Sentence<void> open_document_by_id(const pet::PetApp& app, core::AppState& state, std::int64_t id) {
    auto opened = hand_to_platform(state, id, [&](const auto& path) { return app.platform->open_path(path); });
    if (!opened) return std::unexpected(opened.error());
    if (!opened->answer) {
        log_warn(core::kCommandsLog, "apertura del documento {}: {}", opened->path.string(), opened->answer.error().text());
        return std::unexpected(kDocumentNotOpened.str());
    }
    pet::play_anim_for(app, pet::Anim::Read, 2500);
    return {};
}

core::Sentence<void> reveal_document_by_id(const pet::PetApp& app, core::AppState& state, std::int64_t id) {
    auto shown = hand_to_platform(state, id, [&](const auto& path) { return app.platform->reveal_path(path); });
    if (!shown) return std::unexpected(shown.error());
    if (!shown->answer) {
        log_warn(core::kCommandsLog, "cartella del documento {}: {}", id, shown->answer.error().text());
        return std::unexpected(kDocumentNotShown.str());
    }
    return {};
}

}  // namespace brivo::documents
