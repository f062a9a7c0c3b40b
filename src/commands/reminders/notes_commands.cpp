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
app::CommandResult null_or_sentence(const Sentence<void>& done) {
    if (!done) return std::unexpected(done.error());
    return nullptr;
}

}  // namespace

app::CommandResult add_note(app::AppState& state, const app::CommandCall& call) {
    auto text = shell::read_string(call.args, "text", "add_note");
    if (!text) return std::unexpected(text.error());
    auto id = archive_job(state.store, [&](Store& store) { return insert_note(store, *text); });
    if (!id) return std::unexpected(id.error());
    return *id;
}

app::CommandResult list_notes(app::AppState& state, const app::CommandCall& call) {
    auto limit = shell::read_u32(call.args, "limit", "list_notes");
    if (!limit) return std::unexpected(limit.error());
    // The archive reads a limit of 0 as 1, so 0 never reaches it.
    if (!state.store || *limit == 0) return ordered_json::array();
    auto notes = archive_job(state.store, [&](Store& store) { return list_notes_task(store, *limit); });
    if (!notes) return std::unexpected(notes.error());
    ordered_json rows = ordered_json::array();
    for (const NoteRow& note : *notes) {
        ordered_json row;
        row["id"] = note.id;
        row["text"] = note.text;
        row["created_at"] = note.created_at;
        rows.push_back(std::move(row));
    }
    return rows;
}

app::CommandResult delete_note(app::AppState& state, const app::CommandCall& call) {
    auto id = shell::read_i64(call.args, "id", "delete_note");
    if (!id) return std::unexpected(id.error());
    auto deleted = archive_job(state.store, [&](Store& store) { return delete_note_tx(store, *id); });
    if (!deleted) return std::unexpected(deleted.error());
    return nullptr;
}

app::CommandResult open_document(const pet::PetApp& app, app::AppState& state, const app::CommandCall& call) {
    auto id = shell::read_i64(call.args, "id", "open_document");
    if (!id) return std::unexpected(id.error());
    return null_or_sentence(open_document_by_id(app, state, *id));
}

app::CommandResult reveal_document(const pet::PetApp& app, app::AppState& state, const app::CommandCall& call) {
    auto id = shell::read_i64(call.args, "id", "reveal_document");
    if (!id) return std::unexpected(id.error());
    return null_or_sentence(reveal_document_by_id(app, state, *id));
}

void register_notes_commands() {
    app::register_command_body("add_note", with_app_state(add_note));
    app::register_command_body("list_notes", with_app_state(list_notes));
    app::register_command_body("delete_note", with_app_state(delete_note));
    app::register_command_body("open_document", with_pet_and_app_state(open_document));
    app::register_command_body("reveal_document", with_pet_and_app_state(reveal_document));
}

}  // namespace brivo::commands
