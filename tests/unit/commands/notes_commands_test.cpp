/*
 * Runs the bodies of the note and document commands against an archive in a temporary folder and
 * checks what each one leaves behind. Most tests go through call(), which picks a body by its
 * command name; the last one goes through the wrappers that look up the registered application
 * state. Results are compared whole, as a value or as the exact sentence for the user, and the
 * effects are read from the database, the fake platform's recorded paths and the captured log. The
 * fixture starts each test in Italian, so a test that also wants the English sentence switches the
 * language after its Italian checks.
 */
#include "commands/reminders/notes_commands.h"

#include "commands/routed_bodies.h"

#include "unit/commands/commands_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kNoArchiveText = "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.";
constexpr const char* kNoteLength = "La nota deve avere da 1 a 1000 caratteri.";

// The archive, the raw database handle and the temporary folder belong to the base class, so they
// exist before the members below are initialised from them.
class NotesCommands : public testing::CommandsFixture {
protected:
    std::shared_ptr<core::AppState> state = make_state();
    // add_document stores this path as the destination, and the tests write their files under the
    // same "Riordinati/fatture". The two must agree, or a document that should be found would
    // count as gone. The folder is not created here: tests that put files in it do that first.
    fs::path folder = dir / "Riordinati" / "fatture";

    // Builds the error side of a command's result, so that EXPECT_EQ can compare a whole answer in
    // one step.
    core::CommandResult failure(const char* text) { return std::unexpected(std::string(text)); }

    // The body of `command` called as the reminders window, on `on` (default: the archive's state).
    core::CommandResult call(const std::string& command, const json& args, core::AppState* on = nullptr) {
        core::AppState& s = on ? *on : *state;
        const core::CommandCall c{command, args, "reminders"};
        if (command == "add_note") return add_note(s, c);
        if (command == "list_notes") return list_notes(s, c);
        if (command == "delete_note") return delete_note(s, c);
        if (command == "open_document") return open_document(app, s, c);
        if (command == "reveal_document") return reveal_document(app, s, c);
        // A mistyped command name fails the test here, even where the caller ignores the result.
        ADD_FAILURE() << "no body " << command;
        return std::unexpected(std::string());
    }
    // Counts straight from the table, so a check on adding or deleting does not lean on
    // list_notes.
    std::int64_t notes_count() { return db.integer("SELECT count(*) FROM notes"); }
};

// The length is judged after trimming: two spaces, 1000 letters and a newline make 1003
// characters, yet the note is accepted and stored as the 1000 letters.
TEST_F(NotesCommands, AddingKeepsTheTrimmedTextAndPassesTheLengthRuleThrough) {
    const std::string thousand(1000, 'a');
    const auto added = call("add_note", json{{"text", "  " + thousand + "\n"}});
    ASSERT_TRUE(added.has_value()) << added.error();
    EXPECT_TRUE(added->is_number_integer());
    EXPECT_EQ(db.text(fmt::format("SELECT text FROM notes WHERE id = {}", added->get<std::int64_t>())), thousand);

    // Three ways to break the rule: nothing left after trimming, 1001 characters, and 1001
    // characters inside padding that trimming removes without bringing the note under the limit.
    for (const std::string& text : {std::string(" \t\n "), std::string(1001, 'b'), "  " + std::string(1001, 'c') + " "}) {
        SCOPED_TRACE(text.size());
        EXPECT_EQ(call("add_note", json{{"text", text}}), failure(kNoteLength));
    }
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(call("add_note", json{{"text", ""}}), failure("The note must be 1 to 1000 characters long."));
    // Only the first note was stored; none of the four refused ones left a row.
    EXPECT_EQ(notes_count(), 1);
    // The store's message is for the user: nothing is logged.
    EXPECT_TRUE(messages(LogLevel::Error).empty());
}

TEST_F(NotesCommands, ListingIsNewestFirstWithKeysInOrder) {
    // "prima" and "seconda" share one timestamp, so the listing has to break the tie by the higher
    // id: 3 comes before 2.
    db.exec("INSERT INTO notes (text, created_at) VALUES ('vecchia', '2026-01-01 09:00:00'), "
            "('prima', '2026-03-05 10:00:00'), ('seconda', '2026-03-05 10:00:00')");
    const auto listed = call("list_notes", json{{"limit", 200}});
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // Compares the serialised text rather than the parsed values, because the order of the keys is
    // checked too.
    EXPECT_EQ(listed->dump(),
              R"([{"id":3,"text":"seconda","created_at":"2026-03-05 10:00:00"},)"
              R"({"id":2,"text":"prima","created_at":"2026-03-05 10:00:00"},)"
              R"({"id":1,"text":"vecchia","created_at":"2026-01-01 09:00:00"}])");
}

// The recursive query writes 250 notes whose times rise with their number: note 59 is at 00:59 on
// the 1st, note 60 at 01:00 on the 2nd, note 250 at 04:10 on the 5th. The newest 200 are therefore
// 250 down to 51.
TEST_F(NotesCommands, TheLimitKeepsTheNewestAndZeroAsksNothing) {
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
            "INSERT INTO notes (text, created_at) SELECT 'nota ' || i, "
            "printf('2026-02-%02d %02d:%02d:00', 1 + i / 60, (i / 60) % 24, i % 60) FROM n");
    const auto listed = call("list_notes", json{{"limit", 200}});
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 200u);
    EXPECT_EQ((*listed)[0]["text"], "nota 250");
    EXPECT_EQ((*listed)[199]["text"], "nota 51");

    // 0 answers an empty list without reaching the archive, which would read it as 1:
    // with the table gone, 1 is an archive problem while 0 is still empty.
    db.exec("DROP TABLE notes");
    EXPECT_EQ(call("list_notes", json{{"limit", 0}}), core::CommandResult(nlohmann::ordered_json::array()));
    EXPECT_TRUE(messages(LogLevel::Error).empty());
    EXPECT_EQ(call("list_notes", json{{"limit", 1}}), failure("Il mio archivio ha avuto un problema: riprova."));
    // The log was still empty after the call with 0, so this single entry comes from the call with
    // 1. The user gets a general sentence, and the detail goes to the log behind the "archivio: "
    // prefix.
    ASSERT_EQ(messages(LogLevel::Error).size(), 1u);
    EXPECT_TRUE(messages(LogLevel::Error)[0].starts_with("archivio: ")) << messages(LogLevel::Error)[0];
}

TEST_F(NotesCommands, DeletingIsIdempotentAndForgetsTheWords) {
    const auto id = call("add_note", json{{"text", "codice del cancello 6914"}})->get<std::int64_t>();
    call("add_note", json{{"text", "altra nota"}});
    // Shows that the word is in the search index before the deletion; without this the later count
    // of 0 would prove nothing.
    EXPECT_EQ(db.integer("SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'cancello'"), 1);

    // An id that never existed gets the same null answer as a real deletion, and both notes stay.
    EXPECT_EQ(call("delete_note", json{{"id", 9999}}), core::CommandResult(nullptr));
    EXPECT_EQ(notes_count(), 2);
    EXPECT_EQ(call("delete_note", json{{"id", id}}), core::CommandResult(nullptr));
    EXPECT_EQ(notes_count(), 1);
    // Deleting the row is not enough: its words must leave the full-text index as well, or a
    // search could still match a deleted note.
    EXPECT_EQ(db.integer("SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'cancello'"), 0);
    EXPECT_EQ(call("delete_note", json{{"id", id}}), core::CommandResult(nullptr));
}

// Listing answers an empty array, so a caller sees no notes rather than an error. The commands
// that need a row to write or find give the same sentence about the archive.
TEST_F(NotesCommands, WithoutAnArchiveOnlyTheListAnswers) {
    auto without = make_state(false);
    EXPECT_EQ(call("list_notes", json{{"limit", 200}}, without.get()), core::CommandResult(nlohmann::ordered_json::array()));
    EXPECT_EQ(call("add_note", json{{"text", "nota"}}, without.get()), failure(kNoArchiveText));
    EXPECT_EQ(call("delete_note", json{{"id", 1}}, without.get()), failure(kNoArchiveText));
    EXPECT_EQ(call("open_document", json{{"id", 1}}, without.get()), failure(kNoArchiveText));
    EXPECT_EQ(call("reveal_document", json{{"id", 1}}, without.get()), failure(kNoArchiveText));
}

TEST_F(NotesCommands, BadArgumentsNameTheKeyAndTheCommandAndChangeNothing) {
    call("add_note", json{{"text", "resta"}});
    struct Case {
        const char* command;
        json args;
        const char* prefix;
    };
    // Covers a wrong type, a fraction, a missing key, a negative limit and 2 to the 32nd written
    // as a floating-point number. Most rows fix only the start of the message, up to the key and
    // the command; the missing key row also fixes the words that follow.
    const Case cases[] = {
        {"delete_note", json{{"id", "1"}}, "invalid args `id` for command `delete_note`: "},
        {"delete_note", json{{"id", 1.5}}, "invalid args `id` for command `delete_note`: "},
        {"delete_note", json::object(), "invalid args `id` for command `delete_note`: command delete_note missing required key id"},
        {"open_document", json{{"id", "1"}}, "invalid args `id` for command `open_document`: "},
        {"reveal_document", json{{"id", 1.5}}, "invalid args `id` for command `reveal_document`: "},
        {"list_notes", json{{"limit", -1}}, "invalid args `limit` for command `list_notes`: "},
        {"list_notes", json{{"limit", 4294967296.0}}, "invalid args `limit` for command `list_notes`: "},
        {"list_notes", json{{"limit", 2.5}}, "invalid args `limit` for command `list_notes`: "},
        {"add_note", json{{"text", 5}}, "invalid args `text` for command `add_note`: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        const auto answer = call(c.command, c.args);
        ASSERT_FALSE(answer.has_value());
        EXPECT_TRUE(answer.error().starts_with(c.prefix)) << answer.error();
    }
    // The note added at the start is the only one left, so no refused call deleted or added a row.
    EXPECT_EQ(notes_count(), 1);
    EXPECT_TRUE(platform.script().opened_paths.empty());
    EXPECT_TRUE(platform.script().revealed_paths.empty());
}

// Each document fails for one reason only. The undone one has its file on disk but carries a
// removal mark, the one from elsewhere has a file at that very path but another machine's name,
// and the deleted one has a live row and no file.
TEST_F(NotesCommands, DocumentsThatCannotBeReachedAreNeitherOpenedNorShown) {
    fs::create_directories(folder);
    const auto undone = add_document(folder, "annullato.pdf");
    dir.write("Riordinati/fatture/annullato.pdf", "%PDF");
    db.exec(fmt::format("UPDATE documents SET removed_at = '2026-01-01 10:00:00' WHERE id = {}", undone));
    const auto elsewhere = add_document(folder, "altrove.pdf", "mac-other\\someone");
    dir.write("Riordinati/fatture/altrove.pdf", "%PDF");
    const auto deleted = add_document(folder, "cancellato.pdf");

    struct Case {
        std::int64_t id;
        const char* sentence;
    };
    const Case cases[] = {
        {undone, "Non trovo questo documento: forse il riordino è stato annullato."},
        {elsewhere, "È su un altro computer: da qui non lo raggiungo."},
        {deleted, "Il file non c'è più: forse l'hai spostato o rinominato."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(call("open_document", json{{"id", c.id}}), failure(c.sentence));
        EXPECT_EQ(call("reveal_document", json{{"id", c.id}}), failure(c.sentence));
    }
    EXPECT_TRUE(platform.script().opened_paths.empty());
    EXPECT_TRUE(platform.script().revealed_paths.empty());
}

TEST_F(NotesCommands, OpeningAndShowingReachThePlatform) {
    fs::create_directories(folder);
    const auto id = add_document(folder, "bolletta.pdf");
    dir.write("Riordinati/fatture/bolletta.pdf", "%PDF");

    // Revealing has to come before opening: opening sets the reading animation, after which the
    // idle check could no longer tell whether revealing had left the pet alone.
    EXPECT_EQ(call("reveal_document", json{{"id", id}}), core::CommandResult(nullptr));
    EXPECT_EQ(platform.script().revealed_paths, std::vector<fs::path>{folder / "bolletta.pdf"});
    // Showing makes the pet do nothing; opening makes it read.
    EXPECT_EQ(fields().anim, pet::Anim::Idle);
    EXPECT_EQ(call("open_document", json{{"id", id}}), core::CommandResult(nullptr));
    EXPECT_EQ(platform.script().opened_paths, std::vector<fs::path>{folder / "bolletta.pdf"});
    EXPECT_EQ(fields().anim, pet::Anim::Read);
}

TEST_F(NotesCommands, AFailedRevealIsLoggedAndSaidPlainly) {
    fs::create_directories(folder);
    const auto id = add_document(folder, "bolletta.pdf");
    dir.write("Riordinati/fatture/bolletta.pdf", "%PDF");
    // The scripted open_error makes revealing fail as well. Its text must turn up in the log with
    // the document's id, while the user reads only the general sentence.
    platform.update([](desktop::FakeScript& s) { s.open_error = IoError::other("nessun file manager"); });

    EXPECT_EQ(call("reveal_document", json{{"id", id}}), failure("Non riesco a mostrarlo nella cartella."));
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(call("reveal_document", json{{"id", id}}), failure("I can't show it in its folder."));
    const auto warnings = messages(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], fmt::format("cartella del documento {}: nessun file manager", id));
    EXPECT_EQ(logs(LogLevel::Warn)[0].target, "brivo_lib::commands");
}

TEST_F(NotesCommands, RoutedBodiesFindTheRegisteredStateOrSaySoWithoutRunning) {
    bool ran = false;
    const auto body = commands::with_pet_and_app_state([&](const pet::PetApp&, core::AppState&, const core::CommandCall&) {
        ran = true;
        return core::CommandResult(nullptr);
    });
    const json args = json::object();
    const core::CommandCall c{"open_document", args, "reminders"};
    // With no state registered the wrapper must answer with the error that names AppState and the
    // command, and must not call the body; `ran` stays false to prove it.
    core::clear_app_state_for_tests();
    EXPECT_EQ(body(c), failure(core::state_not_managed_text("AppState", "open_document").c_str()));
    EXPECT_FALSE(ran);
    core::register_app_state(state);
    EXPECT_EQ(commands::with_app_state(commands::add_note)(core::CommandCall{"add_note", json{{"text", "dal router"}}, "reminders"})->is_number(),
              true);
    // The registration is global, so it is undone here, or a later test would find this test's
    // state.
    core::clear_app_state_for_tests();
    EXPECT_EQ(notes_count(), 1);
}

}  // namespace
}  // namespace brivo::commands
