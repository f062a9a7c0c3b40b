/*
 * Checks the fixed vocabulary of the menus: the text ids, the items they stand for, and the
 * Italian and English labels. One table drives the lookups in both directions, and the other tests
 * cover what it cannot: ids that must be rejected and the texts that differ in the tray. Labels
 * follow the language set for the whole process, so each test sets it before reading any.
 */
#include "menu/menu_items.h"

#include "common/text.h"

#include <gtest/gtest.h>

namespace brivo::menu {
namespace {

struct ItemCase {
    std::string_view id;
    MenuItemId item;
    std::string_view variant;
    std::string_view italian;
    std::string_view english;
};

// Each row is checked from id to item and from item back to id, variant name and labels. A new
// item needs a row here to be covered, because nothing compares the table with the enum.
constexpr ItemCase kItems[] = {
    {"kessa-stop-reading", MenuItemId::StopReading, "StopReading", "Interrompi la lettura", "Stop reading"},
    {"kessa-chat", MenuItemId::Chat, "Chat", "Chatta", "Chat"},
    {"kessa-undo", MenuItemId::Undo, "Undo", "Annulla ultimo riordino", "Undo last tidy-up"},
    {"kessa-reminders", MenuItemId::Reminders, "Reminders", "Scadenze", "Reminders"},
    {"kessa-notes", MenuItemId::Notes, "Notes", "Note", "Notes"},
    {"kessa-pdf", MenuItemId::PdfTools, "PdfTools", "Strumenti PDF…", "PDF tools…"},
    {"kessa-settings", MenuItemId::Settings, "Settings", "Impostazioni…", "Settings…"},
    {"kessa-focus", MenuItemId::Focus, "Focus", "Concentrazione", "Focus"},
    {"kessa-dnd", MenuItemId::Dnd, "Dnd", "Non disturbare", "Do not disturb"},
    {"kessa-hide", MenuItemId::Hide, "Hide", "Nascondi", "Hide"},
};

class MenuItems : public ::testing::Test {
protected:
    // The language outlives the test, so it is put back here, where it happens even after a fatal
    // assertion.
    ~MenuItems() override { set_ui_language(UiLanguage::Italian); }
};

TEST_F(MenuItems, EveryIdParsesToItsItemWithItsNameAndLabels) {
    for (const auto& c : kItems) {
        // Fatal, because the checks below use the same item and would only repeat the failure.
        ASSERT_EQ(parse_menu_id(c.id), c.item) << c.id;
        EXPECT_EQ(menu_item_id(c.item), c.id);
        EXPECT_EQ(menu_item_variant(c.item), c.variant);
        set_ui_language(UiLanguage::Italian);
        EXPECT_EQ(menu_item_label(c.item), c.italian);
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(menu_item_label(c.item), c.english);
    }
}

TEST_F(MenuItems, OnlyExactIdsParse) {
    // Matching allows no change of case, no trailing space and no bare prefix. "quit" is in the
    // list too: the tray uses it as an id, but it has no MenuItemId.
    for (std::string_view unknown : {"Quit", "quit", "Kessa-chat", "kessa-chat ", "kessa", "", "kessa-quit"}) {
        EXPECT_EQ(parse_menu_id(unknown), std::nullopt) << unknown;
    }
}

TEST_F(MenuItems, TheTrayGivesHideItsOwnTextAndLeavesUndoAndFocusEmpty) {
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(tray_item_label(MenuItemId::Hide), "Mostra/Nascondi ketta");
    EXPECT_EQ(quit_item_label(), "Esci");
    EXPECT_EQ(tray_item_label(MenuItemId::PdfTools), "Strumenti PDF…");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(tray_item_label(MenuItemId::Hide), "Show/Hide kessa");
    EXPECT_EQ(quit_item_label(), "Quit");
    // Undo and Focus have texts that change while the program runs, such as the minutes of the
    // timer, so there is no fixed tray label to give.
    EXPECT_EQ(tray_item_label(MenuItemId::Undo), "");
    EXPECT_EQ(tray_item_label(MenuItemId::Focus), "");
    EXPECT_EQ(tray_item_label(MenuItemId::StopReading), "Stop reading");
}

TEST_F(MenuItems, ALanguageSwitchRelabelsEveryItemButUndoFocusAndUnknownOnes) {
    set_ui_language(UiLanguage::English);
    // Unlike parse_menu_id, this lookup knows "quit", so the quit entry is relabelled as well.
    EXPECT_EQ(tray_relabel_text("quit"), "Quit");
    EXPECT_EQ(tray_relabel_text("kessa-hide"), "Show/Hide kessa");
    EXPECT_EQ(tray_relabel_text("kessa-dnd"), "Do not disturb");
    EXPECT_EQ(tray_relabel_text("kessa-stop-reading"), "Stop reading");
    // No value, rather than an empty text, tells the caller to leave the entry's label as it is.
    EXPECT_EQ(tray_relabel_text("kessa-undo"), std::nullopt);
    EXPECT_EQ(tray_relabel_text("kessa-focus"), std::nullopt);
    EXPECT_EQ(tray_relabel_text("Quit"), std::nullopt);
    EXPECT_EQ(tray_relabel_text(""), std::nullopt);
}

}  // namespace
}  // namespace brivo::menu
