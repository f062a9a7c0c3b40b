// The undo item's text for the last tidy-up, read from a temporary archive, and
// the tray's item kept by refreshes that may finish out of order.
#include "tidy/undo_item.h"

#include "menu/fake/fake_tray_menu.h"
#include "menu/menu_items.h"
#include "menu/tray_menu.h"
#include "unit/commands/commands_fixture.h"

#include <gtest/gtest.h>

namespace brivo::tidy::testing {
namespace {

namespace fs = std::filesystem;

// Checks the undo item at three levels: the wording alone, the item as read from the registered
// application state and its archive, and the tray entry that results. The wording cases need
// neither state nor archive, since they pass hand-built records and a fixed "today" to the text
// function. The later tests register a state and a fake tray, change the archive, run a refresh
// and read the tray entry back. Refreshes are numbered when they begin, and that number decides
// which result the tray keeps.
store::OperationRecord operation(std::size_t documents, fs::path folder, std::string created_at) {
    store::OperationRecord record;
    record.created_at = std::move(created_at);
    record.dest_dir = std::move(folder);
    // Only the number of documents reaches the text, so default-built entries are enough.
    record.live_documents.resize(documents);
    return record;
}

// The views point at string literals, which outlive the table. "today" is passed in, so no row
// depends on the clock.
struct TextCase {
    std::size_t documents;
    std::string_view folder;
    std::string_view created_at;
    std::string_view today;
    UiLanguage language;
    std::string_view expected;
};

constexpr auto It = UiLanguage::Italian;
constexpr auto En = UiLanguage::English;

TEST(UndoItemText, SaysHowManyFilesWhereAndWhen) {
    // The rows walk the date forms: same day, day before (also across New Year, 2024-12-31 seen
    // from 2025-01-01), same year without the year, another year with it. A folder named as a bare
    // year or month ("2024", "03") is shown with its parent, while "2024-03" stands alone. The cut
    // name keeps 35 characters, the ellipsis and the last 4, which makes 40.
    const TextCase cases[] = {
        {3, "/home/u/Fatture/2024", "2024-03-05 14:30:12", "2024-03-05", It, "Annulla: 3 file in Fatture/2024 (oggi 14:30)"},
        {3, "/home/u/Fatture/2024", "2024-03-05 14:30:12", "2024-03-06", En,
         "Undo: 3 files in Fatture/2024 (yesterday 14:30)"},
        {3, "/home/u/Fatture/2024", "2024-03-05 14:30:12", "2024-04-10", En, "Undo: 3 files in Fatture/2024 (5 Mar 14:30)"},
        {3, "/home/u/Fatture/2024", "2024-03-05 14:30:12", "2025-01-02", It,
         "Annulla: 3 file in Fatture/2024 (5 mar 2024 14:30)"},
        {3, "/home/u/Fatture/2024", "2024-03-05 14:30:12", "2024-03-06", It, "Annulla: 3 file in Fatture/2024 (ieri 14:30)"},
        {1, "/home/u/Lavoro", "2024-12-31 09:05:00", "2025-01-01", En, "Undo: 1 file in Lavoro (yesterday 09:05)"},
        {1, "/home/u/Lavoro/03", "2024-03-05 14:30:12", "2024-03-05", It, "Annulla: 1 file in Lavoro/03 (oggi 14:30)"},
        {2, "/home/u/2024-03", "2024-03-05 14:30:12", "2024-03-05", En, "Undo: 2 files in 2024-03 (today 14:30)"},
        {0, "/home/u/Lavoro", "2024-03-05 14:30:12", "2024-03-05", En, "Undo: 0 files in Lavoro (today 14:30)"},
        {0, "/home/u/Lavoro", "2024-03-05 14:30:12", "2024-03-05", It, "Annulla: 0 file in Lavoro (oggi 14:30)"},
        // No time: the date part alone.
        {3, "/home/u/Lavoro", "2024-03-05", "2024-03-05", It, "Annulla: 3 file in Lavoro (oggi )"},
        // A short time part is taken whole; a date that does not read shows as stored.
        {3, "/home/u/Lavoro", "2024-03-05 9:5", "2024-02-01", It, "Annulla: 3 file in Lavoro (5 mar 9:5)"},
        {3, "/home/u/Lavoro", "05/03/2024 14:30:12", "2024-03-05", En, "Undo: 3 files in Lavoro (05/03/2024 14:30)"},
        {3, "/home/u/Lavoro", "2024-03-05 14:30:12", "today", En, "Undo: 3 files in Lavoro (2024-03-05 14:30)"},
        // Markup and mnemonics stay text; a long name is cut to 40 characters.
        {1, "/home/u/<b>_Tasse_&amp;", "2024-03-05 14:30:12", "2024-03-05", En,
         "Undo: 1 file in <b>_Tasse_&amp; (today 14:30)"},
        {1, "/home/u/Una cartella dal nome davvero molto lungo per il menu", "2024-03-05 14:30:12", "2024-03-05", En,
         "Undo: 1 file in Una cartella dal nome davvero molto…menu (today 14:30)"},
    };
    for (const auto& c : cases) {
        set_ui_language(c.language);
        EXPECT_EQ(tidy::undo_item_operation_text(operation(c.documents, c.folder, std::string(c.created_at)), c.today),
                  c.expected);
    }
    // The last row leaves English set, while later tests expect Italian texts without choosing a
    // language.
    set_ui_language(UiLanguage::Italian);
}

class UndoItemFromArchive : public commands::testing::CommandsFixture {
protected:
    // The tray member is already built here, because default member initializers run before the
    // constructor's body.
    UndoItemFromArchive() { menu::register_tray_menu(tray); }
    // Runs before the base fixture's destructor, so tray and state are unregistered while the
    // archive they were used with still exists.
    ~UndoItemFromArchive() override {
        menu::register_tray_menu(nullptr);
        core::clear_app_state_for_tests();
    }
    // Returns a copy of the second entry, so each call shows the tray as it is at that moment.
    menu::MenuEntry undo_entry() { return tray->entries()[1]; }
    std::shared_ptr<menu::FakeTrayMenu> tray = std::make_shared<menu::FakeTrayMenu>();
};

TEST_F(UndoItemFromArchive, NothingToUndoNoStateOrNoArchiveGiveThePlainDisabledItem) {
    const tidy::UndoItem plain{"Annulla ultimo riordino", false};
    EXPECT_EQ(tidy::undo_item_text(), plain);
    core::register_app_state(make_state(false));
    EXPECT_EQ(tidy::undo_item_text(), plain);
    core::register_app_state(make_state());
    EXPECT_EQ(tidy::undo_item_text(), plain);
    // Having no state, no archive or no tidy-up is a normal condition, not an error to log.
    EXPECT_TRUE(logs(LogLevel::Warn).empty());
}

TEST_F(UndoItemFromArchive, TheRefreshNamesTheLastTidyUpAndEnablesTheItem) {
    core::register_app_state(make_state());
    add_document(dir / "Fatture" / "2024", "a.pdf");
    set_ui_language(UiLanguage::English);
    tidy::refresh_undo_item();
    // Only the start is compared, because the time that follows comes from when the document was
    // recorded.
    EXPECT_TRUE(undo_entry().label.starts_with("Undo: 1 file in Fatture/2024 (today ")) << undo_entry().label;
    EXPECT_TRUE(undo_entry().enabled);
}

TEST_F(UndoItemFromArchive, AnArchiveErrorGivesOneWarningAndThePlainDisabledItem) {
    core::register_app_state(make_state());
    add_document(dir / "Fatture", "a.pdf");
    tidy::refresh_undo_item();
    // Without an enabled item first, the disabled one below would prove nothing.
    ASSERT_TRUE(undo_entry().enabled);
    // Makes the next read fail while the archive itself stays registered.
    db.exec("DROP TABLE documents");
    tidy::refresh_undo_item();
    EXPECT_EQ(undo_entry(), (menu::MenuEntry{"kessa-undo", "Annulla ultimo riordino", false, std::nullopt, false}));
    std::vector<std::string> item_warnings;
    for (const auto& line : logs(LogLevel::Warn)) {
        // Other parts may log the same failure, so only the menu's own warnings are counted.
        if (line.target == menu::kLogTarget) item_warnings.push_back(line.message);
    }
    EXPECT_EQ(item_warnings, std::vector<std::string>{"voce Annulla: Il mio archivio ha avuto un problema: riprova."});
}

TEST_F(UndoItemFromArchive, AnOlderRefreshFinishingLastLeavesTheNewerText) {
    // Numbers are taken in starting order, then used in reverse below: once the newer result is
    // set, the older one must be dropped.
    const std::uint64_t older = tidy::begin_undo_item_refresh();
    const std::uint64_t newer = tidy::begin_undo_item_refresh();
    tidy::set_undo_item(newer, tidy::UndoItem{"Annulla ultimo riordino", false});
    tidy::set_undo_item(older, tidy::UndoItem{"Annulla: 1 file in Lavoro (oggi 10:00)", true});
    EXPECT_EQ(undo_entry().label, "Annulla ultimo riordino");
    EXPECT_FALSE(undo_entry().enabled);
    // A refresh started later still sets it.
    tidy::set_undo_item(tidy::begin_undo_item_refresh(), tidy::UndoItem{"Annulla: 2 file in Lavoro (oggi 10:01)", true});
    EXPECT_EQ(undo_entry().label, "Annulla: 2 file in Lavoro (oggi 10:01)");

    tray->refuse("kessa-undo");
    // Takes a fresh number so that the change reaches the refusing tray; a stale one would be
    // dropped before it.
    tidy::set_undo_item(tidy::begin_undo_item_refresh(), tidy::UndoItem{"Annulla ultimo riordino", false});
    std::vector<std::string> item_warnings;
    // Warnings are not filtered here, so this also shows that dropping the older refresh logged
    // none.
    for (const auto& line : logs(LogLevel::Warn)) item_warnings.push_back(line.message);
    EXPECT_EQ(item_warnings, std::vector<std::string>{"voce Annulla del tray: refused"});
}

}  // namespace
}  // namespace brivo::tidy::testing
