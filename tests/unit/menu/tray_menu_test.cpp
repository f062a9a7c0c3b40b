/*
 * Checks how changes in the program reach a tray menu that is already on screen: a new language,
 * the stop-reading item, the focus timer and the do-not-disturb mark. The update functions find
 * the tray through a process-wide registration, which the fixture points at a fake and removes at
 * the end. The fake keeps the current entries, the labels it was given and one item held outside
 * the menu, and it can refuse an id so that the error path is seen in the log.
 */
#include "menu/tray_menu.h"

#include "common/text.h"
#include "focus/focus.h"
#include "menu/fake/fake_tray_menu.h"
#include "menu/menu_items.h"
#include "unit/pet_state/pet_fixture.h"

#include <gtest/gtest.h>

namespace brivo::menu {
namespace {

class TrayMenuUpdates : public pet::testing::PetFixture {
protected:
    TrayMenuUpdates() {
        set_ui_language(UiLanguage::Italian);
        register_tray_menu(tray);
    }
    ~TrayMenuUpdates() override {
        // The registration would otherwise outlive the test and hand this fake to the next one.
        // The language goes back to Italian because the tray member is built before the
        // constructor body runs, with whatever language is then set.
        register_tray_menu(nullptr);
        set_ui_language(UiLanguage::Italian);
    }
    std::vector<std::string> labels() {
        std::vector<std::string> found;
        for (const auto& entry : tray->entries()) found.push_back(entry.separator ? "---" : entry.label);
        return found;
    }
    std::vector<std::string> menu_warnings() {
        std::vector<std::string> found;
        for (const auto& line : logs(LogLevel::Warn)) {
            // Only this module's warnings count; others caught by the fixture would make the exact
            // comparisons fail.
            if (line.target == kLogTarget) found.push_back(line.message);
        }
        return found;
    }
    // Starts with the twelve program entries, while the stop-reading item is handed over
    // separately and is not shown yet.
    std::shared_ptr<FakeTrayMenu> tray = std::make_shared<FakeTrayMenu>(
        FakeTrayMenu::program_entries("Concentrazione 25 min", false), FakeTrayMenu::stop_reading_entry());
};

TEST_F(TrayMenuUpdates, ALanguageSwitchRelabelsTheMenuAndTheKeptItemButNotUndoOrFocus) {
    // A text that is in neither language's table, so a relabelling that touched Undo would be
    // noticed.
    ASSERT_TRUE(tray->set_label("kessa-undo", "Annulla: 3 file in Fatture/2024 (oggi 14:30)"));
    set_ui_language(UiLanguage::English);
    relabel_tray_items();
    EXPECT_EQ(labels(), (std::vector<std::string>{"Chat", "Annulla: 3 file in Fatture/2024 (oggi 14:30)", "Reminders",
                                                  "Notes", "PDF tools…", "Settings…", "Concentrazione 25 min", "---",
                                                  "Do not disturb", "Show/Hide kessa", "---", "Quit"}));
    // The kept item shows its new label the next time it is shown.
    EXPECT_EQ(tray->kept_item()->label, "Stop reading");
    set_stop_reading_item(true);
    EXPECT_EQ(tray->entries().front().label, "Stop reading");
}

TEST_F(TrayMenuUpdates, ARefusedLabelIsLoggedAndTheOtherItemsGoOn) {
    // Notes is entry 3 and keeps its Italian label, while PDF tools at 4 is still translated: one
    // refusal does not end the loop. The kept item comes last in the list of labelled ids, so it
    // was reached too.
    tray->refuse("kessa-notes");
    set_ui_language(UiLanguage::English);
    relabel_tray_items();
    EXPECT_EQ(menu_warnings(), std::vector<std::string>{"tray, voce kessa-notes: refused"});
    EXPECT_EQ(labels()[3], "Note");
    EXPECT_EQ(labels()[4], "PDF tools…");
    EXPECT_EQ(tray->labelled().back(), "kessa-stop-reading");
}

TEST_F(TrayMenuUpdates, TheStopReadingItemIsShownOnceAtTheTopAndRemovedOnlyWhenThere) {
    // Removing an item that is not shown must change nothing and log nothing.
    set_stop_reading_item(false);
    EXPECT_EQ(tray->entries().size(), 12u);
    set_stop_reading_item(true);
    // The second call finds the item already there: 12 entries become 13, not 14.
    set_stop_reading_item(true);
    const auto shown = tray->entries();
    ASSERT_EQ(shown.size(), 13u);
    EXPECT_EQ(shown[0].id, "kessa-stop-reading");
    EXPECT_EQ(shown[1].id, "kessa-chat");
    set_stop_reading_item(false);
    EXPECT_EQ(tray->entries().front().id, "kessa-chat");
    // Removal only takes the item out of the menu; the kept object remains for the next time.
    EXPECT_TRUE(tray->kept_item());
    EXPECT_TRUE(menu_warnings().empty());

    tray->refuse("kessa-stop-reading");
    set_stop_reading_item(true);
    EXPECT_EQ(menu_warnings(), std::vector<std::string>{"voce Interrompi la lettura del tray: refused"});
}

TEST_F(TrayMenuUpdates, TheFocusItemFollowsTheTimerAndTheCheckMarkTheFlag) {
    set_ui_language(UiLanguage::English);
    config.focus.minutes = 40;
    refresh_tray_menu(app);
    // Entry 6 is the focus item. The refresh builds its text from the configured minutes and the
    // current language, here replacing "Concentrazione 25 min".
    EXPECT_EQ(labels()[6], "Focus 40 min");
    ASSERT_TRUE(set_dnd_check(true));
    EXPECT_EQ(tray->entries()[8].checked, true);

    tray->refuse("kessa-focus");
    refresh_tray_menu(app);
    EXPECT_EQ(menu_warnings(), std::vector<std::string>{"voce Concentrazione del tray: refused"});
}

TEST_F(TrayMenuUpdates, WithoutATrayEveryUpdateDoesNothing) {
    // The fixture still owns the fake after this, so the checks at the end can show that no update
    // reached it.
    register_tray_menu(nullptr);
    relabel_tray_items();
    refresh_tray_menu(app);
    set_stop_reading_item(true);
    // No value means there was no tray to set the mark on.
    EXPECT_EQ(set_dnd_check(true), std::nullopt);
    EXPECT_TRUE(tray->labelled().empty());
    EXPECT_EQ(tray->entries().size(), 12u);
}

}  // namespace
}  // namespace brivo::menu
