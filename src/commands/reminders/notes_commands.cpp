/*
 * Answers the reminders window's calls about notes and documents. Each body reads its argument
 * first and stops at the first error; the note bodies then run one job on the archive, while the
 * document bodies hand the id to the documents module. Results become a JSON number, array or
 * null, and a failure becomes a sentence for the user.
 */
#include "commands/reminders/notes_commands.h"

#include "commands/routed_bodies.h"
#include "core/conventions.h"
#include "documents/documents.h"
#include "shell/command_args.h"
#include "store/notes.h"

namespace brivo::commands {

using nlohmann::ordered_json;

namespace {

// Null, or the sentence of a failed document command.
core::CommandResult null_or_sentence(const core::Sentence<void>& done) {
    if (!done) return std::unexpected(done.error());
    return nullptr;
}

}  // namespace

core::CommandResult add_note(core::AppState& state, const core::CommandCall& call) {
    auto text = shell::read_string(call.args, "text", "add_note");
    if (!text) return std::unexpected(text.error());
    // The text goes on as it was read; its limits are not checked in this body, so a refusal comes
    // back as the job's error.
    auto id = core::archive_job(state.store, [&](store::Store& store) { return store::insert_note(store, *text); });
    if (!id) return std::unexpected(id.error());
    return *id;
}

core::CommandResult list_notes(core::AppState& state, const core::CommandCall& call) {
    // Read before the archive is looked at, so a malformed limit is refused even when there is no
    // archive.
    auto limit = shell::read_u32(call.args, "limit", "list_notes");
    if (!limit) return std::unexpected(limit.error());
    // The archive reads a limit of 0 as 1, so 0 never reaches it.
    if (!state.store || *limit == 0) return ordered_json::array();
    auto notes = core::archive_job(state.store, [&](store::Store& store) { return store::list_notes_task(store, *limit); });
    if (!notes) return std::unexpected(notes.error());
    // Starting from an array makes an archive without notes answer [] and not null.
    ordered_json rows = ordered_json::array();
    for (const store::NoteRow& note : *notes) {
        ordered_json row;
        row["id"] = note.id;
        row["text"] = note.text;
        row["created_at"] = note.created_at;
        rows.push_back(std::move(row));
    }
    return rows;
}

core::CommandResult delete_note(core::AppState& state, const core::CommandCall& call) {
    auto id = shell::read_i64(call.args, "id", "delete_note");
    if (!id) return std::unexpected(id.error());
    auto deleted = core::archive_job(state.store, [&](store::Store& store) { return store::delete_note_tx(store, *id); });
    // Only a failure is looked at; whatever a successful job reports is dropped.
    if (!deleted) return std::unexpected(deleted.error());
    return nullptr;
}

core::CommandResult open_document(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call) {
    auto id = shell::read_i64(call.args, "id", "open_document");
    if (!id) return std::unexpected(id.error());
    // Success carries no value here, so the helper turns it into null for the page.
    return null_or_sentence(documents::open_document_by_id(app, state, *id));
}

core::CommandResult reveal_document(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call) {
    auto id = shell::read_i64(call.args, "id", "reveal_document");
    if (!id) return std::unexpected(id.error());
    return null_or_sentence(documents::reveal_document_by_id(app, state, *id));
}

void register_notes_commands() {
    core::register_command_body("add_note", commands::with_app_state(commands::add_note));
    core::register_command_body("list_notes", commands::with_app_state(commands::list_notes));
    core::register_command_body("delete_note", with_app_state(commands::delete_note));
    // The document commands need the pet as well, hence the other wrapper.
    core::register_command_body("open_document", commands::with_pet_and_app_state(commands::open_document));
    core::register_command_body("reveal_document", commands::with_pet_and_app_state(commands::reveal_document));
}

}  // namespace brivo::commands
