/*
 * Leads the user through a drop of images: it asks whether to make one PDF of them, builds it,
 * reports what was left out, and then offers to open or undo the result. The flow runs from top to
 * bottom and waits for the answer to each question, so it holds its thread until the last one.
 * Building and undoing use the same bodies as the page commands. The images are sorted by
 * natural_name_less first, since their order is handed on to the PDF.
 */
#include "commands/pdf/pdf_drop_flow.h"

#include "ask/ask.h"
#include "commands/pdf/pdf_commands.h"
#include "common/log.h"
#include "common/text.h"
#include "organizer/names.h"
#include "pdftools/pdf_error.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"
#include "tidy/drop_flow.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace brivo::commands {
namespace {

using pdftools::kPdfToolsRunLog;

constexpr TextPair kOffer{"Mi hai dato {}: ne faccio un PDF, una pagina per immagine?",
                          "You gave me {}: shall I make a PDF, one page per image?"};
constexpr TextPair kOneImage{"1 immagine", "1 image"};
constexpr TextPair kImages{"{} immagini", "{} images"};
constexpr TextPair kMakePdf{"Crea un PDF", "Make a PDF"};
constexpr TextPair kNo{"No", "No"};
constexpr TextPair kMaking{"Preparo il PDF…", "Making the PDF…"};
constexpr TextPair kLeftOutOne{"Ho lasciato fuori {}: {}.", "I left out {}: {}."};
constexpr TextPair kLeftOutMany{"Ho lasciato fuori {} file: {}{}.", "I left out {} files: {}{}."};
constexpr TextPair kAndMore{" e altri {}", " and {} more"};
constexpr TextPair kDone{"Fatto: «{}», {}, nella cartella {}.", "Done: “{}”, {}, in the folder {}."};
constexpr TextPair kOnePage{"1 pagina", "1 page"};
constexpr TextPair kPages{"{} pagine", "{} pages"};
constexpr TextPair kOpen{"Apri", "Open"};
constexpr TextPair kUndo{"Annulla", "Undo"};
constexpr TextPair kOk{"Va bene", "OK"};
constexpr TextPair kCannotOpen{"Non riesco ad aprirlo: lo trovi accanto agli originali.",
                               "I can't open it: you'll find it next to the originals."};

// ICU lowers accented letters too, so "È" and "è" compare as equal, which a bytewise tolower would
// miss.
std::string lower(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits text into alternating digit and non-digit runs: "img12b" gives "img", "12", "b", and
// empty text gives none. The views point into the caller's string, which must outlive them.
std::vector<std::string_view> runs(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool digits = is_digit(text[i]);
        std::size_t j = i;
        while (j < text.size() && is_digit(text[j]) == digits) ++j;
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// <0, 0, >0 for two runs.
int compare_runs(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && is_digit(a[0]) && is_digit(b[0])) {
        while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
        while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
        // With leading zeros gone, the longer number is the larger, so 9 comes before 10 and no
        // conversion can overflow. Runs of equal length go on to the text comparison, which orders
        // digits correctly.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

}  // namespace

// Puts img2.png before img10.png: the "img" runs tie, then 2 has fewer digits than 10. If all
// shared runs tie, the name with fewer runs comes first, as foto before foto2. Names that still
// tie, such as img1 and IMG01, are ordered by their original spelling.
bool natural_name_less(const std::string& a_path, const std::string& b_path) {
    const std::string a = pdftools::path_display_name(a_path), b = pdftools::path_display_name(b_path);
    const std::string la = lower(a), lb = lower(b);
    const auto ra = runs(la), rb = runs(lb);
    for (std::size_t i = 0; i < std::min(ra.size(), rb.size()); ++i) {
        if (const int c = compare_runs(ra[i], rb[i]); c != 0) return c < 0;
    }
    if (ra.size() != rb.size()) return ra.size() < rb.size();
    return a < b;
}

// Names at most three files with their reasons and counts the rest: with five skipped, the total
// says 5 and the tail says 2 more. Nothing skipped gives an empty string, which the flow takes as
// nothing to say.
std::string skipped_report(const std::vector<organizer::FileIssue>& skipped) {
    if (skipped.empty()) return {};
    if (skipped.size() == 1) return fill(kLeftOutOne, skipped[0].name, skipped[0].reason);
    std::string listed;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, skipped.size()); ++i) {
        if (i > 0) listed += ", ";
        listed += fmt::format("{} ({})", skipped[i].name, skipped[i].reason);
    }
    const std::string more = skipped.size() > 3 ? fill(kAndMore, skipped.size() - 3) : std::string();
    return fill(kLeftOutMany, skipped.size(), listed, more);
}

void pdf_drop_flow(const std::shared_ptr<const pet::PetApp>& handle, const std::shared_ptr<core::AppState>& state,
                   std::vector<std::string> paths) {
    const pet::PetApp& app = *handle;
    const std::string count = paths.size() == 1 ? kOneImage.str() : fill(kImages, paths.size());
    auto offer = ask::ask(app, fill(kOffer, count),
                          {ask::ask_button("combine", kMakePdf.str()), ask::ask_button("no", kNo.str())});
    // A question that could not be shown must not lose the drop, so the files go on to the general
    // drop flow.
    if (!offer) {
        log_warn(kPdfToolsRunLog, "strumenti PDF: domanda non mostrata: {}", offer.error());
        tidy::take_dropped_files(handle, state, std::move(paths), false);
        return;
    }
    // A missing answer is nullopt, which also differs from "combine", so only a clear yes goes on.
    if (*offer != std::optional<std::string>("combine")) {
        log_info(kPdfToolsRunLog, "strumenti PDF: drop lasciato stare");
        return;
    }
    // The sort is stable, so files with the same name from different folders keep their order in
    // the drop.
    if (paths.size() >= 2) std::stable_sort(paths.begin(), paths.end(), natural_name_less);
    pet::set_pet_anim(app, pet::Anim::Read, pet::Facing::Keep, std::nullopt);
    pet::say_answer(app, kMaking.str(), pet::BubbleMood::Progress, std::nullopt);
    auto made = pdf_combine_body(&app, *state, paths);
    if (!made) {
        pet::play_anim_for(app, pet::Anim::Confused, 4000);
        pet::say_answer(app, made.error(), pet::BubbleMood::Error, 8000);
        return;
    }
    // Takes down the progress bubble before the report or the next question. The counter is raised
    // and read in a single with call, so the later task gets exactly the value set here.
    const std::uint64_t token = app.state->with([](pet::PetFields& f) { return ++f.bubble_token; });
    pet::emit_pet_event(app, "kessa://bubble-hide", "{}");
    pet::hide_bubble_later_task(app, token);
    if (const std::string report = skipped_report(made->skipped); !report.empty())
        pet::say_answer(app, report, pet::BubbleMood::Info, 9000);
    const std::string pages = made->pages == 1 ? kOnePage.str() : fill(kPages, made->pages);
    const std::string done =
        fill(kDone, organizer::shorten_file_name(made->name, 60), pages, organizer::shorten_file_name(made->folder, 30));
    auto choice = ask::ask(app, done,
                           {ask::ask_button("open", kOpen.str()), ask::ask_button("undo", kUndo.str()),
                            ask::ask_button("no", kOk.str())});
    // A failed question or a missing answer leaves the PDF in place; so does the OK button, whose
    // id matches neither branch below.
    if (!choice || !*choice) return;
    if (**choice == "open") {
        const std::filesystem::path file = made->path;
        auto opened = app.platform->open_path(file);
        if (!opened) {
            log_warn(kPdfToolsRunLog, "apertura di {}: {}", made->path, opened.error().text());
            pet::say_answer(app, kCannotOpen.str(), pet::BubbleMood::Error, 6000);
        }
    } else if (**choice == "undo") {
        auto undone = pdf_undo_body(app, *state, made->path);
        if (undone) {
            pet::say_answer(app, *undone, pet::BubbleMood::Info, 4000);
        } else {
            pet::say_answer(app, undone.error(), pet::BubbleMood::Error, 6000);
        }
    }
}

}  // namespace brivo::commands
