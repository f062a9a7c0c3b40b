// The four windows opened on demand: label, page, title in each interface language
// (an en dash between the name and the product), inner and minimum size, typed
// from the table of the windows, never read from the code.
#include "shell/app_windows.h"

#include "common/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace brivo::shell {
namespace {

// One row of the table: a builder and the literal values its request must carry. `make` is a
// std::function so that the plain builder functions and the lambdas that fix the bool of
// reminders_window_request fit the same column.
struct Expected {
    const char* what;
    std::function<WindowRequest()> make;
    const char* label;
    const char* page;
    const char* italian_title;
    const char* english_title;
    double width, height, min_width, min_height;
};

// Five rows cover four windows: "reminders" and "notes" share label, titles and sizes and differ
// only in the page, where true adds #note. Failures therefore print `what`, since the label would
// not tell the two apart.
TEST(AppWindows, TheTableOfTheFourWindows) {
    const Expected table[] = {
        {"welcome", welcome_window_request, "welcome", "welcome.html", "Benvenuto \u2013 Brivo", "Welcome \u2013 Brivo",
         560, 680, 440, 480},
        {"reminders", [] { return reminders_window_request(false); }, "reminders", "reminders.html",
         "Scadenze \u2013 Brivo", "Reminders \u2013 Brivo", 520, 560, 420, 420},
        {"notes", [] { return reminders_window_request(true); }, "reminders", "reminders.html#note",
         "Scadenze \u2013 Brivo", "Reminders \u2013 Brivo", 520, 560, 420, 420},
        {"settings", settings_window_request, "settings", "settings.html", "Impostazioni \u2013 Brivo",
         "Settings \u2013 Brivo", 720, 560, 600, 480},
        {"pdftools", pdftools_window_request, "pdftools", "pdftools.html", "Strumenti PDF \u2013 Brivo",
         "PDF tools \u2013 Brivo", 560, 600, 460, 460},
    };
    for (const auto& row : table) {
        for (const auto language : {UiLanguage::Italian, UiLanguage::English}) {
            set_ui_language(language);
            // The builder runs after the language is set, because the title comes out in the
            // language current at the call. A request built once before the loop would carry the
            // same title for both.
            const WindowRequest request = row.make();
            EXPECT_EQ(request.label, row.label) << row.what;
            EXPECT_EQ(request.page, row.page) << row.what;
            EXPECT_EQ(request.title, language == UiLanguage::Italian ? row.italian_title : row.english_title)
                << row.what;
            EXPECT_EQ(request.width, row.width) << row.what;
            EXPECT_EQ(request.height, row.height) << row.what;
            EXPECT_EQ(request.min_width, row.min_width) << row.what;
            EXPECT_EQ(request.min_height, row.min_height) << row.what;
        }
    }
    // The language is shared state that outlives the test, so Italian is put back for the tests
    // that follow.
    set_ui_language(UiLanguage::Italian);
}

}  // namespace
}  // namespace brivo::shell
