/*
 * Checks which entries the tray menu and the pet's menu contain, in what order and in which state.
 * The builders return plain MenuEntry lists, so no real menu is needed: shown turns a list into
 * readable lines and ids gives the identifiers, and both are compared with the whole expected
 * list. An entry added, dropped or moved therefore fails the comparison. The language has to be
 * set before a builder is called, because labels are fixed when the list is built.
 */
#include "menu/menu_layout.h"

#include "common/text.h"

#include <gtest/gtest.h>

namespace brivo::menu {
namespace {

// "label" per entry, "[x]"/"[ ]" before a check item's, "(off)" after a disabled
// one's, "---" for a separator; ids checked separately.
std::vector<std::string> shown(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> lines;
    for (const auto& e : entries) {
        if (e.separator) {
            lines.push_back("---");
            continue;
        }
        // checked has three states: no value means an ordinary entry without a prefix, while a
        // held false still marks a check item and gives "[ ] ". Testing only its value would
        // confuse the two.
        std::string line = e.checked ? (*e.checked ? "[x] " : "[ ] ") : "";
        line += e.label;
        if (!e.enabled) line += " (off)";
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ids(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> found;
    // Separators stay in the list with their empty id, so positions match those of the entries.
    for (const auto& e : entries) found.push_back(e.id);
    return found;
}

class MenuLayout : public ::testing::Test {
protected:
    // Puts back the process-wide language for whichever test runs next.
    ~MenuLayout() override { set_ui_language(UiLanguage::Italian); }
};

TEST_F(MenuLayout, TheTrayHasTwelveEntriesInBothLanguages) {
    set_ui_language(UiLanguage::English);
    // The focus text is passed in and shown unchanged, and the flag sets only the check mark. Undo
    // starts disabled in both languages.
    EXPECT_EQ(shown(tray_menu_entries("Focus 25 min", false)),
              (std::vector<std::string>{"Chat", "Undo last tidy-up (off)", "Reminders", "Notes", "PDF tools…",
                                        "Settings…", "Focus 25 min", "---", "[ ] Do not disturb", "Show/Hide kessa",
                                        "---", "Quit"}));
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(shown(tray_menu_entries("Concentrazione 25 min", true)),
              (std::vector<std::string>{"Chatta", "Annulla ultimo riordino (off)", "Scadenze", "Note",
                                        "Strumenti PDF…", "Impostazioni…", "Concentrazione 25 min", "---",
                                        "[x] Non disturbare", "Mostra/Nascondi ketta", "---", "Esci"}));
    // An empty focus label still leaves its entry in place, and the ids stay the same in any
    // language.
    EXPECT_EQ(ids(tray_menu_entries("", false)),
              (std::vector<std::string>{"kessa-chat", "kessa-undo", "kessa-reminders", "kessa-notes", "kessa-pdf",
                                        "kessa-settings", "kessa-focus", "", "kessa-dnd", "kessa-hide", "", "quit"}));
    // This entry is not among the twelve; it is built apart so that it can be added while
    // something is being read.
    EXPECT_EQ(stop_reading_entry(), (MenuEntry{"kessa-stop-reading", "Interrompi la lettura", true, std::nullopt, false}));
}

TEST_F(MenuLayout, ThePetMenuLeadsWithStopReadingWhileBusyAndEndsWithQuitOnlyWithoutAHost) {
    set_ui_language(UiLanguage::Italian);
    // busy puts the stop entry first, and without with_quit both the last separator and Quit are
    // left out: 11 entries, ending with Hide.
    PetMenuFacts facts{.undo_text = "Annulla: 3 file in Fatture/2024 (oggi 14:30)",
                       .undo_enabled = true,
                       .focus_label = "Interrompi concentrazione (12 min)",
                       .dnd = false,
                       .busy = true,
                       .with_quit = false};
    EXPECT_EQ(shown(pet_menu_entries(facts)),
              (std::vector<std::string>{"Interrompi la lettura", "Chatta", "Annulla: 3 file in Fatture/2024 (oggi 14:30)",
                                        "Scadenze", "Note", "Strumenti PDF…", "Impostazioni…",
                                        "Interrompi concentrazione (12 min)", "---", "[ ] Non disturbare",
                                        "Nascondi"}));
    set_ui_language(UiLanguage::English);
    // undo_enabled and busy are left at their defaults, and the list below shows the effect: Undo
    // is off and no stop entry leads.
    facts = PetMenuFacts{.undo_text = "Undo last tidy-up", .focus_label = "Focus 25 min", .dnd = true,
                         .with_quit = true};
    const auto entries = pet_menu_entries(facts);
    EXPECT_EQ(shown(entries), (std::vector<std::string>{"Chat", "Undo last tidy-up (off)", "Reminders", "Notes",
                                                        "PDF tools…", "Settings…", "Focus 25 min", "---",
                                                        "[x] Do not disturb", "Hide", "---", "Quit"}));
    EXPECT_EQ(entries.back().id, "quit");
    // Counting from 0, Chat to Focus take 0 to 6, the separator 7, the check item 8 and Hide 9.
    // The label differs from the tray's "Show/Hide kessa", but the id is the same.
    EXPECT_EQ(entries[9].id, "kessa-hide");
}

}  // namespace
}  // namespace brivo::menu
