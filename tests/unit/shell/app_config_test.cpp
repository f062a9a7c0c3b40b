// The window access table and the page policy, checked against tables typed here
// by hand from the configuration's own description, never read from the code.
#include "shell/app_config.h"

#include "unit/shell/manifest_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brivo::shell {
namespace {

// The tests below can only judge names in this list. A command missing from it is not tried on any
// window, even if it has a place in kExpected.
const std::vector<std::string>& kAllCommands = testing::kManifestCommands;

// Each label needs a row in kExpected, because the lookup there uses at(), which throws for an
// unknown key.
const std::vector<std::string> kLabels{"kessa",     "bubble",   "ask",     "chat",    "preview",
                                       "reminders", "settings", "welcome", "pdftools"};

// What one window is expected to be granted. The rows below fill it by position, so the order of
// the four flags matters: swapping two of them here would still compile and silently change the
// meaning of each row.
struct Row {
    std::set<std::string> commands;
    bool listen = false;  // EventListen and EventUnlisten
    bool drag = false;
    bool click_through = false;
    bool page_log = false;
};

// Anything not named in a row is expected to be refused, so these rows state the refusals as well
// as the grants.
const std::map<std::string, Row> kExpected{
    {"kessa", {{"drop_files", "get_kessa_state", "get_ui_language", "kessa_input", "load_skin"}, true, true, false, true}},
    {"bubble", {{"bubble_hold", "get_ui_language"}, true, false, true, false}},
    {"ask", {{"answer_ask", "get_pending_ask", "get_ui_language"}, true, false, false, false}},
    {"chat",
     {{"chat_attach", "chat_cancel", "chat_close", "chat_detach", "chat_open_hit", "chat_resize", "chat_reveal_hit",
       "chat_send", "chat_undo_hit", "get_ui_language"},
      true, false, false, false}},
    {"preview",
     {{"cancel_batch", "confirm_batch", "get_pending_batch", "get_ui_language", "preview_destination",
       "reclassify_item"},
      false, true, false, false}},
    {"reminders",
     {{"add_note", "add_reminder", "delete_note", "delete_reminder", "export_reminders_ics", "get_ui_language",
       "list_notes", "list_reminders", "open_document", "reveal_document"},
      false, false, false, false}},
    {"settings",
     {{"clear_history", "delete_model", "get_hardware", "get_history_state", "get_settings", "get_ui_language", "list_amounts",
       "list_operations", "open_document", "open_licenses", "open_project_page", "open_welcome", "pick_folder",
       "reveal_document", "save_settings", "set_autostart", "set_model", "test_destination", "undo_last"},
      false, false, false, false}},
    {"welcome", {{"finish_welcome", "get_hardware", "get_ui_language", "set_model"}, true, false, false, false}},
    {"pdftools",
     {{"get_ui_language", "pdf_can_pick", "pdf_combine", "pdf_extract", "pdf_inspect", "pdf_pick", "pdf_show",
       "pdf_undo"},
      true, false, false, false}},
};

// Turns a row's flags into the answer for one facility. Listening and unlistening share a flag, so
// a window is expected to have both or neither. A new facility needs a case here and an entry in
// kFacilities; without the case it would be expected to be refused everywhere.
bool expected_facility(const Row& row, ShellFacility facility) {
    switch (facility) {
        case ShellFacility::EventListen:
        case ShellFacility::EventUnlisten: return row.listen;
        case ShellFacility::WindowDrag: return row.drag;
        case ShellFacility::ClickThrough: return row.click_through;
        case ShellFacility::PageLog: return row.page_log;
    }
    return false;
}

constexpr ShellFacility kFacilities[] = {ShellFacility::EventListen, ShellFacility::EventUnlisten,
                                         ShellFacility::WindowDrag, ShellFacility::ClickThrough,
                                         ShellFacility::PageLog};

// Tries each label with each known command and facility, so a grant too many fails just like a
// missing one. The last argument is true throughout, meaning that the page is one of the program's
// own.
TEST(WindowAccess, EveryWindowCommandPairMatchesTheTable) {
    for (const auto& label : kLabels) {
        const Row& row = kExpected.at(label);
        for (const auto& command : kAllCommands) {
            EXPECT_EQ(window_may_call(label, command, true), row.commands.contains(command))
                << label << " calling " << command;
        }
        for (const auto facility : kFacilities) {
            EXPECT_EQ(window_may_use(label, facility, true), expected_facility(row, facility))
                << label << " using " << facility_name(facility);
        }
    }
}

// Counts straight from the access functions without looking at kExpected, so a grant added by
// mistake to both the code and the table still shows up here.
TEST(WindowAccess, TotalsAre83GrantsOver55CommandsAndFiveFacilities) {
    int command_grants = 0;
    int facility_grants = 0;
    std::set<std::string> granted_commands;
    std::set<ShellFacility> granted_facilities;
    for (const auto& label : kLabels) {
        for (const auto& command : kAllCommands) {
            if (window_may_call(label, command, true)) {
                ++command_grants;
                granted_commands.insert(command);
            }
        }
        for (const auto facility : kFacilities) {
            if (window_may_use(label, facility, true)) {
                ++facility_grants;
                granted_facilities.insert(facility);
            }
        }
    }
    // By window, in the order of kLabels: 5 + 2 + 3 + 10 + 6 + 10 + 19 + 4 + 8 = 67.
    EXPECT_EQ(command_grants, 67);
    // Six windows may listen, which counts twice, as listen and unlisten: 12. Two may drag, one
    // has click-through and one the page log, which makes 16.
    EXPECT_EQ(facility_grants, 16);
    EXPECT_EQ(command_grants + facility_grants, 83);
    // From the 67 grants, 8 repeats of get_ui_language drop out, and one repeat each of
    // open_document, reveal_document, get_hardware and set_model: 67 - 8 - 4 = 55.
    EXPECT_EQ(granted_commands.size(), 55u);
    EXPECT_EQ(granted_facilities.size(), 5u);
    EXPECT_FALSE(granted_commands.contains("chat_open"));
}

TEST(WindowAccess, EdgeCasesOfTheRule) {
    // chat_open is known but granted to no window.
    for (const auto& label : kLabels) EXPECT_FALSE(window_may_call(label, "chat_open", true)) << label;
    // Every window may ask for the interface language.
    for (const auto& label : kLabels) EXPECT_TRUE(window_may_call(label, "get_ui_language", true)) << label;
    // The same command is granted to one window and refused to another, so the answer must depend
    // on the pair and not on the command alone.
    EXPECT_TRUE(window_may_call("kessa", "drop_files", true));
    EXPECT_FALSE(window_may_call("pdftools", "drop_files", true));
    EXPECT_FALSE(window_may_call("kessa", "pdf_combine", true));
    // A label outside the table may call nothing.
    EXPECT_FALSE(window_may_call("main", "get_ui_language", true));
    EXPECT_FALSE(window_may_use("main", ShellFacility::EventListen, true));
    // Labels compare exactly.
    EXPECT_FALSE(window_may_call("Kessa", "drop_files", true));
    // The trailing space must not be trimmed away before the comparison.
    EXPECT_FALSE(window_may_call("kessa ", "drop_files", true));
    // A page that is not one of the program's own is granted nothing.
    EXPECT_FALSE(window_may_call("kessa", "get_ui_language", false));
    // Both pairs checked with false are granted when the last argument is true, so the page alone
    // decides the refusal.
    EXPECT_FALSE(window_may_use("bubble", ShellFacility::ClickThrough, false));
}

TEST(WindowAccess, RefusalQuotesTheNameAsSent) {
    EXPECT_EQ(refusal_text("chat_open"), "Command chat_open not allowed by ACL");
    // The colon and the bar must appear unchanged: the name goes into the message without escaping
    // or shortening.
    EXPECT_EQ(refusal_text("plugin:event|listen"), "Command plugin:event|listen not allowed by ACL");
}

TEST(WindowAccess, FacilityNamesRoundTrip) {
    for (const auto facility : kFacilities) {
        ShellFacility back{};
        // The value in back means something only after a successful lookup, hence the ASSERT
        // before it is compared.
        ASSERT_TRUE(facility_from_name(facility_name(facility), back));
        EXPECT_EQ(back, facility);
    }
    ShellFacility unused{};
    // A command name must not be accepted as a facility, which keeps the two kinds of names apart.
    EXPECT_FALSE(facility_from_name("drop_files", unused));
}

TEST(PagePolicy, IsTheEightDirectivesWithNoNetwork) {
    // Compared as one exact string, so order and spacing count too. In a content security policy,
    // base-uri and form-action don't fall back to default-src, so leaving them out would lift
    // those limits. A connect-src of 'none' blocks fetch, XMLHttpRequest and WebSocket connections
    // from the page.
    EXPECT_EQ(page_policy(),
              "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
              "connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(AppContext, IdentityAndDeclaredWindows) {
    const AppContext context = generate_app_context();
    EXPECT_EQ(context.identity.product_name, "Brivo");
    EXPECT_EQ(context.identity.short_name, "brivo");
    EXPECT_EQ(context.identity.version, "0.1.0");
    EXPECT_EQ(context.identity.description, "Brivo: la ketta che riordina i tuoi documenti");
    EXPECT_EQ(context.identity.authors, "");
    // Must stop the test on a mismatch, because the two references below index the list directly.
    // Only two of the nine labels are declared here, and their order is fixed.
    ASSERT_EQ(context.declared_windows.size(), 2u);
    const auto& kessa = context.declared_windows[0];
    const auto& bubble = context.declared_windows[1];
    EXPECT_EQ(kessa.label, "kessa");
    EXPECT_EQ(kessa.page, "kessa.html");
    EXPECT_EQ(kessa.width, 160);
    EXPECT_EQ(kessa.height, 200);
    EXPECT_EQ(bubble.label, "bubble");
    EXPECT_EQ(bubble.page, "bubble.html");
    EXPECT_EQ(bubble.width, 300);
    EXPECT_EQ(bubble.height, 150);
    // These settings are common to both windows; only label, page and size differ. Both start
    // hidden, so something has to show them later.
    for (const auto& window : context.declared_windows) {
        EXPECT_EQ(window.title, "Brivo");
        EXPECT_FALSE(window.visible);
        EXPECT_TRUE(window.transparent);
        EXPECT_FALSE(window.decorations);
        EXPECT_FALSE(window.shadow);
        EXPECT_TRUE(window.always_on_top);
        EXPECT_TRUE(window.all_workspaces);
        EXPECT_TRUE(window.skip_taskbar);
        EXPECT_FALSE(window.resizable);
        EXPECT_FALSE(window.focusable);
        EXPECT_TRUE(window.incognito);
        EXPECT_TRUE(window.file_drop);
    }
}

TEST(AppContext, EachLabelShowsThePageNamedAfterIt) {
    for (const auto& label : kLabels) EXPECT_EQ(page_for_label(label), label + ".html");
    // An unknown label gives an empty text and not "main.html", so the function can't simply
    // append the ending to whatever it is given.
    EXPECT_EQ(page_for_label("main"), "");
}

}  // namespace
}  // namespace brivo::shell
