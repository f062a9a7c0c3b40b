/*
 * Checks listing, adding, deleting and calendar export of reminders against a temporary database
 * and a scripted desktop. Tests put rows in through the store, which allows past dates and skips
 * the command's own checks, then run a command through call() and look at its JSON, the table or
 * the written file. Dates are offsets from the local today, so the results don't depend on the day
 * of the run. The commands work on whatever state points to, so a test can replace it to take the
 * archive away or to make the program portable. The export tests add a real desktop folder and
 * clear the demo inbox at the end.
 */
#include "commands/reminders/reminder_commands.h"

#include "common/demo_inbox.h"
#include "common/fileops.h"
#include "common/time.h"
#include "store/reminders.h"
#include "support/ical_reader.h"
#include "unit/commands/commands_fixture.h"

#include <gtest/gtest.h>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ReminderCommands : public testing::CommandsFixture {
public:
    // Picks the command body by name and passes it the current state; a name that matches none of
    // the first three runs the export. Because state is dereferenced at call time, a test that
    // replaces it affects the next call.
    core::CommandResult call(const char* command, const json& args = json::object()) {
        const core::CommandCall c{command, args, "reminders"};
        const std::string name = command;
        if (name == "list_reminders") return list_reminders(*state, c);
        if (name == "add_reminder") return add_reminder(*state, c);
        if (name == "delete_reminder") return delete_reminder(*state, c);
        return export_reminders_ics(app, *state, c);
    }
    std::string day(int offset) { return format_date(add_days(local_now().date, offset)); }
    // Inserts straight into the store as a manual reminder. This gets round the validation in
    // add_reminder, and the returned id lets a test delete or link the row.
    std::int64_t add(int offset, std::optional<std::string> time, const std::string& text) {
        // The string_view points into the time parameter, which lives until the insert has
        // returned.
        auto id = store::insert_reminder(*store, day(offset), time ? std::optional<std::string_view>(*time) : std::nullopt,
                                  text, store::ReminderOrigin::Manual);
        EXPECT_TRUE(id);
        return *id;
    }
    std::vector<std::string> texts(const json& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row["text"]);
        return out;
    }

    std::shared_ptr<core::AppState> state = make_state();
    // This is just a path: the folder is created, and reported by the platform, in ExportCommand.
    fs::path desktop = dir / "home" / "Desktop";
};

// The recent list reaches back 30 days, so the row at -30 is kept and the one at -31 is dropped.
// Upcoming rows run forward in time with the untimed ones first within a day; recent rows run
// backward, with the untimed ones last. Today's two rows are inserted in the opposite order to the
// expected one, so insertion order would not pass.
TEST_F(ReminderCommands, ListsUpcomingAndRecent) {
    add(0, "09:00", "oggi alle nove");
    add(0, std::nullopt, "oggi");
    add(-1, "10:00", "ieri alle dieci");
    add(-1, std::nullopt, "ieri");
    add(-30, std::nullopt, "trenta giorni fa");
    add(-31, std::nullopt, "troppo vecchio");
    const auto deleted = add(3, std::nullopt, "cancellato");
    ASSERT_TRUE(store::soft_delete_reminder(*store, deleted));
    const auto doc = add_document(dir / "Riordinati", "bolletta.pdf");
    const auto linked = add(2, std::nullopt, "documento");
    // add() can't set a document or another origin, so the link is written with SQL.
    db.exec(fmt::format("UPDATE reminders SET document_id = {}, origin = 'document' WHERE id = {}", doc, linked));
    const auto removed_doc = add_document(dir / "Riordinati", "tolto.pdf");
    const auto orphan = add(4, std::nullopt, "documento tolto");
    db.exec(fmt::format("UPDATE reminders SET document_id = {}, origin = 'chat' WHERE id = {}", removed_doc, orphan));
    // Marking the document as removed must not hide its reminder: the row stays listed and keeps
    // its origin, but its document_id becomes null.
    db.exec(fmt::format("UPDATE documents SET removed_at = '2026-01-01 00:00:00' WHERE id = {}", removed_doc));

    auto view = call("list_reminders");
    ASSERT_TRUE(view) << view.error();
    // The first 13 characters are exactly {"upcoming":[ and so show that this key is written
    // first.
    EXPECT_EQ(view->dump().substr(0, 13), R"({"upcoming":[)");
    EXPECT_EQ(texts((*view)["upcoming"]),
              (std::vector<std::string>{"oggi", "oggi alle nove", "documento", "documento tolto"}));
    EXPECT_EQ(texts((*view)["recent"]), (std::vector<std::string>{"ieri alle dieci", "ieri", "trenta giorni fa"}));
    EXPECT_EQ((*view)["db_available"], true);
    const auto& first = (*view)["upcoming"][1];
    // The id comes from the row itself because the database assigns it; everything else, key order
    // included, is compared literally. Doubled braces are how fmt writes a single one.
    EXPECT_EQ(first.dump(), fmt::format(R"({{"id":{},"due_date":"{}","due_time":"09:00","text":"oggi alle nove",)"
                                        R"("origin":"manual","document_id":null,"document_name":null}})",
                                        first["id"].get<std::int64_t>(), day(0)));
    EXPECT_EQ((*view)["upcoming"][2]["document_id"], doc);
    EXPECT_EQ((*view)["upcoming"][2]["document_name"], "bolletta.pdf");
    EXPECT_EQ((*view)["upcoming"][2]["origin"], "document");
    EXPECT_TRUE((*view)["upcoming"][3]["document_id"].is_null());
    EXPECT_EQ((*view)["upcoming"][3]["origin"], "chat");
}

TEST_F(ReminderCommands, WithoutArchive) {
    // Without a store, listing still succeeds with empty lists and a flag the page can read,
    // whereas the three other commands refuse with the same sentence.
    state = make_state(false);
    EXPECT_EQ(call("list_reminders")->dump(), R"({"upcoming":[],"recent":[],"db_available":false})");
    const auto no_archive = std::string("Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.");
    EXPECT_EQ(call("add_reminder", {{"date", "2026-05-01"}, {"text", "x"}}), std::unexpected(no_archive));
    EXPECT_EQ(call("delete_reminder", {{"id", 1}}), std::unexpected(no_archive));
    EXPECT_EQ(call("export_reminders_ics"), std::unexpected(no_archive));
}

TEST_F(ReminderCommands, AddAndDelete) {
    struct Case {
        json args;
        // Empty means the call must succeed; otherwise this is the start of the expected error.
        std::optional<std::string> refusal;
    };
    // A null, missing or blank time is stored as no time, and the text is trimmed, so " A "
    // becomes "A". "8:30" is refused for want of a leading zero, and 301 characters is one over
    // the limit. A wrong JSON type or a missing key gives an argument error instead of one of the
    // plain sentences.
    const Case cases[] = {
        {{{"date", "2026-05-01"}, {"time", nullptr}, {"text", " A "}}, std::nullopt},
        {{{"date", "2026-05-01"}, {"text", "B"}}, std::nullopt},
        {{{"date", "2026-05-01"}, {"time", "  "}, {"text", "C"}}, std::nullopt},
        {{{"date", "2026-05-01"}, {"time", "8:30"}, {"text", "D"}}, "L'ora non è valida."},
        {{{"date", "1/5/2026"}, {"text", "E"}}, "La data non è valida."},
        {{{"date", "2026-05-01"}, {"text", std::string(301, 'x')}}, "Il testo deve avere da 1 a 300 caratteri."},
        {{{"date", "2026-05-01"}, {"time", 830}, {"text", "F"}}, "invalid args `time` for command `add_reminder`: "},
        {{{"text", "G"}}, "invalid args `date` for command `add_reminder`: command add_reminder missing required key date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto added = call("add_reminder", c.args);
        if (!c.refusal) {
            ASSERT_TRUE(added) << added.error();
            EXPECT_TRUE(added->is_number_integer());
        } else {
            ASSERT_FALSE(added);
            EXPECT_TRUE(added.error().starts_with(*c.refusal)) << added.error();
        }
    }
    // Coalesce turns a NULL time into "-", so "-A" means that no time was stored. Exactly three
    // rows also proves that the refused cases wrote nothing.
    EXPECT_EQ(db.column("SELECT coalesce(due_time, '-') || text FROM reminders ORDER BY id"),
              (std::vector<std::string>{"-A", "-B", "-C"}));

    // Deleting is repeatable: a row already deleted and an id that never existed both answer null,
    // and the count of deleted rows stays at one.
    EXPECT_EQ(call("delete_reminder", {{"id", 1}}), nullptr);
    EXPECT_EQ(call("delete_reminder", {{"id", 1}}), nullptr);
    EXPECT_EQ(call("delete_reminder", {{"id", 999}}), nullptr);
    EXPECT_EQ(db.integer("SELECT count(*) FROM reminders WHERE deleted_at IS NOT NULL"), 1);
    // The id must be a JSON integer. The text "2" is refused even though reminder 2 exists, and
    // the count checked after the loop shows it was not deleted.
    for (const json& bad : {json::object(), json{{"id", 3.5}}, json{{"id", "2"}}}) {
        auto refused = call("delete_reminder", bad);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("invalid args `id` for command `delete_reminder`: ")) << refused.error();
    }
    EXPECT_EQ(call("delete_reminder", json::object()).error(),
              "invalid args `id` for command `delete_reminder`: command delete_reminder missing required key id");
    EXPECT_EQ(db.integer("SELECT count(*) FROM reminders WHERE deleted_at IS NOT NULL"), 1);
}

class ExportCommand : public ReminderCommands {
public:
    ExportCommand() {
        fs::create_directories(desktop);
        platform.update([this](desktop::FakeScript& s) { s.desktop = desktop; });
    }
    // The demo folder is set outside the fixture, so it is cleared in the destructor, which runs
    // even when an assertion ends the test early.
    ~ExportCommand() override { clear_demo_inbox_for_tests(); }
};

TEST_F(ExportCommand, WritesOnTheDesktopAndShowsTheFile) {
    // The export goes by day and not by hour: midnight today has already passed, yet the row is
    // exported, while yesterday's is not. The comma matters too, since iCalendar text has to
    // escape it and the reader must get it back unchanged.
    add(0, "00:00", "oggi, passato");
    add(5, std::nullopt, "fra cinque giorni");
    add(-1, std::nullopt, "ieri");
    auto path = call("export_reminders_ics");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (desktop / "brivo-scadenze.ics").string());
    EXPECT_EQ(platform.script().revealed_paths, std::vector<fs::path>{desktop / "brivo-scadenze.ics"});
    const auto read = brivo::testing::read_ical(brivo::testing::read_all(desktop / "brivo-scadenze.ics"));
    EXPECT_EQ(read.errors, 0);
    // This one is an ASSERT because the lines below index into the events.
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.events[0].summary, "oggi, passato");
    EXPECT_EQ(read.events[1].summary, "fra cinque giorni");

    // The name is taken: the next free one; then English.
    EXPECT_EQ(*call("export_reminders_ics"), (desktop / "brivo-scadenze_2.ics").string());
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(*call("export_reminders_ics"), (desktop / "brivo-reminders.ics").string());
}

TEST_F(ExportCommand, Refusals) {
    add(-1, std::nullopt, "ieri");
    EXPECT_EQ(call("export_reminders_ics"), std::unexpected(std::string("Non ci sono scadenze da esportare.")));
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(call("export_reminders_ics"), std::unexpected(std::string("There are no reminders to export.")));
    // From here on there is something to export, so the refusals that follow come from the folder
    // and no longer from an empty list.
    add(1, std::nullopt, "domani");
    platform.update([](desktop::FakeScript& s) { s.desktop.reset(); });
    EXPECT_EQ(call("export_reminders_ics"),
              std::unexpected(std::string("Desktop not found: set a destination folder.")));
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(call("export_reminders_ics"),
              std::unexpected(std::string("Scrivania non trovata: imposta una cartella di destinazione.")));
    // The platform now reports a desktop, but the directory doesn't exist. The failure moves from
    // finding the folder to writing the file, which is also the case that logs a warning with the
    // cause.
    platform.update([this](desktop::FakeScript& s) { s.desktop = dir / "no-such-desktop"; });
    EXPECT_EQ(call("export_reminders_ics"),
              std::unexpected(std::string("Non riesco a scrivere il file del calendario.")));
    EXPECT_TRUE(messages(LogLevel::Warn).back().starts_with("esportazione delle scadenze: ")) << messages(LogLevel::Warn).back();
}

TEST_F(ExportCommand, ADanglingLinkIsNeverFollowed) {
    add(1, std::nullopt, "domani");
    // Following this link leads to nothing, so fs::exists would call the name free. The export has
    // to count the link itself as taken and move on to "_2"; writing through it would create
    // target.ics.
    fs::create_symlink(dir / "target.ics", desktop / "brivo-scadenze.ics");
    EXPECT_EQ(*call("export_reminders_ics"), (desktop / "brivo-scadenze_2.ics").string());
    EXPECT_FALSE(fs::exists(dir / "target.ics"));
}

TEST_F(ExportCommand, AWriteFailingHalfWayLeavesNoFile) {
    add(1, std::nullopt, "domani");
    fileops::Faults faults;
    // The budget runs out partway through the calendar, so the failure comes after the file has
    // been created. The partial file has to be removed, and nothing may be revealed.
    faults.write_budget = 40;
    fileops::ScopedFaults scoped(faults);
    EXPECT_EQ(call("export_reminders_ics"),
              std::unexpected(std::string("Non riesco a scrivere il file del calendario.")));
    EXPECT_TRUE(fs::is_empty(desktop));
    EXPECT_TRUE(platform.script().revealed_paths.empty());
}

TEST_F(ExportCommand, AFailedRevealStillSucceeds) {
    add(1, std::nullopt, "domani");
    // By the time the folder is shown the file is already written, so a failure here becomes a
    // warning and the command still returns the path.
    platform.update([](desktop::FakeScript& s) { s.open_error = IoError::other("nessun file manager"); });
    EXPECT_EQ(*call("export_reminders_ics"), (desktop / "brivo-scadenze.ics").string());
    EXPECT_EQ(messages(LogLevel::Warn).back(), "cartella del file .ics: nessun file manager");
}

TEST_F(ExportCommand, DemoAndPortableFolders) {
    add(1, std::nullopt, "domani");
    core::AppStateSetup setup;
    // The new state shares the same store, so the reminder added above is still there to export.
    setup.store = store;
    setup.paths.portable_root_dir = dir / "stick";
    fs::create_directories(dir / "stick");
    state = std::make_shared<core::AppState>(std::move(setup));
    EXPECT_EQ(*call("export_reminders_ics"), (dir / "stick" / "brivo-scadenze.ics").string());
    fs::create_directories(dir / "demo");
    // The demo folder wins over the portable one, which in turn wins over the desktop. The desktop
    // exists and is reported by the platform, so finding it empty shows that it was passed over.
    set_demo_inbox(dir / "demo");
    EXPECT_EQ(*call("export_reminders_ics"), (dir / "demo" / "brivo-scadenze.ics").string());
    EXPECT_TRUE(fs::is_empty(desktop));
}

}  // namespace
}  // namespace brivo::commands
