/*
 * Answers the PDF tools' page commands: choosing and inspecting files, building a PDF, then
 * showing or undoing it. Heavy work goes through run_blocking, whose result adds a failure layer
 * around the tool's own, so callers test the job first and the tool's answer second.
 * finish_pdf_job enters a created PDF in a registry; pdf_show and pdf_undo act only on paths found
 * there, so a combine or extract must have succeeded earlier. Paths from the page pass through
 * dropped_path_bytes before use, and input lists are checked before a job starts.
 */
#include "commands/pdf/pdf_commands.h"

#include "commands/routed_bodies.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "organizer/file_errors.h"
#include "organizer/records_json.h"
#include "pdftools/combine.h"
#include "pdftools/created_pdfs.h"
#include "pdftools/inspect.h"
#include "pdftools/page_extraction.h"
#include "pdftools/pdf_inputs.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"
#include "shell/command_args.h"
#include "shell/dialogs.h"
#include "shell/granted_paths.h"

namespace brivo::commands {
namespace {

using pdftools::kPdfToolsRunLog;
using pdftools::PdfJobResult;

constexpr TextPair kInterrupted{"Operazione interrotta: riprova.", "The operation was interrupted: try again."};
constexpr TextPair kReadInterrupted{"Lettura dei file interrotta: riprova.",
                                    "Reading the files was interrupted: try again."};
constexpr TextPair kNotCreated{"Questo PDF non è stato creato in questa sessione.",
                               "This PDF wasn't created in this session."};
constexpr TextPair kNotCreatedUndo{"Questo PDF non è stato creato in questa sessione: resta dov'è.",
                                   "This PDF wasn't created in this session: it stays where it is."};
constexpr TextPair kCannotOpen{"Impossibile aprirlo da qui: è accanto agli originali.",
                               "It can't be opened from here: it's next to the originals."};
constexpr TextPair kDeleted{"PDF eliminato.", "PDF deleted."};
constexpr TextPair kTrashed{"PDF spostato nel Cestino.", "PDF moved to the Trash."};
constexpr TextPair kPortablePick{"Nella versione portatile trascina i file in questa finestra.",
                                 "In the portable version, drag the files into this window."};
constexpr TextPair kDialogLost{"Il dialogo si è chiuso male: riprova.", "The dialog closed unexpectedly: try again."};

constexpr TextPair kPickExtractTitle{"Scegli il PDF", "Choose the PDF"};
constexpr TextPair kPickImagesTitle{"Scegli le immagini", "Choose the images"};
constexpr TextPair kPickAnyTitle{"Scegli PDF e immagini", "Choose PDFs and images"};
constexpr TextPair kPickExtractFilter{"PDF", "PDF"};
constexpr TextPair kPickImagesFilter{"Immagini", "Images"};
constexpr TextPair kPickAnyFilter{"PDF e immagini", "PDFs and images"};

// Takes the place of a reason in log lines when the job itself broke off and left no tool error to
// print.
constexpr std::string_view kJobFailed = "il lavoro si è fermato con un errore";

// A set portable_root_dir marks the portable version, in which pdf_pick refuses to open a dialog
// and a successful undo answers "deleted" instead of "moved to the Trash".
bool portable(const core::AppState& state) { return state.paths.portable_root_dir.has_value(); }

// The page sends paths as text; each is turned back into the bytes of the real file name here, so
// the later checks and tools work on the name the disk knows. One bad argument fails the whole
// call.
std::expected<std::vector<std::string>, std::string> read_paths(const core::CommandCall& call) {
    auto texts = shell::read_string_list(call.args, "paths", call.command);
    if (!texts) return std::unexpected(texts.error());
    std::vector<std::string> paths;
    paths.reserve(texts->size());
    // A dropped name that is not UTF-8 reaches the page as its shown text.
    for (const auto& text : *texts) paths.push_back(shell::dropped_path_bytes(text));
    return paths;
}

core::CommandResult answer(std::expected<PdfJobResult, std::string> finished) {
    if (!finished) return std::unexpected(finished.error());
    return pdf_job_result_json(*finished);
}

core::CommandResult pdf_combine(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call) {
    auto paths = read_paths(call);
    if (!paths) return std::unexpected(paths.error());
    if (auto checked = pdftools::check_pdf_inputs(*paths); !checked) return std::unexpected(checked.error());
    return answer(pdf_combine_body(&app, state, *paths));
}

core::CommandResult pdf_extract(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call) {
    auto path = shell::read_string(call.args, "path", call.command);
    if (!path) return std::unexpected(path.error());
    auto pages = shell::read_string(call.args, "pages", call.command);
    if (!pages) return std::unexpected(pages.error());
    const std::string real = shell::dropped_path_bytes(*path);
    if (auto checked = pdftools::check_pdf_inputs({real}); !checked) return std::unexpected(checked.error());
    const auto folder = state.paths.pdf_engine_dir;
    // The lambda holds references to locals, so it depends on run_blocking not returning before
    // the job has ended. The pages text goes to extract_pdf_pages unparsed.
    auto outcome = run_blocking([&] { return pdftools::extract_pdf_pages(real, *pages, folder); });
    return answer(finish_pdf_job(&app, std::move(outcome)));
}

core::CommandResult pdf_inspect(core::AppState& state, const core::CommandCall& call) {
    auto paths = read_paths(call);
    if (!paths) return std::unexpected(paths.error());
    if (auto checked = pdftools::check_pdf_inputs(*paths); !checked) return std::unexpected(checked.error());
    const auto folder = state.paths.pdf_engine_dir;
    auto files = run_blocking([&] { return pdftools::inspect_pdf_inputs(*paths, folder); });
    // Only the job layer is tested here; whatever inspect_pdf_inputs found goes straight into the
    // JSON.
    if (!files) {
        log_error(kPdfToolsRunLog, "strumenti PDF: lettura dei file interrotta: {}", kJobFailed);
        return std::unexpected(kReadInterrupted.str());
    }
    return pdftools::inspected_json(*files);
}

core::CommandResult pdf_show(const pet::PetApp& app, core::AppState&, const core::CommandCall& call) {
    auto path = shell::read_string(call.args, "path", call.command);
    if (!path) return std::unexpected(path.error());
    auto reveal = shell::read_bool(call.args, "reveal", call.command);
    if (!reveal) return std::unexpected(reveal.error());
    // Lets the page open only PDFs that the registry knows, not any path it names. From here on
    // the registry's own path is used rather than the page's text.
    const auto entry = pdftools::find_created_pdf(shell::dropped_path_bytes(*path));
    if (!entry) return std::unexpected(kNotCreated.str());
    const std::filesystem::path file = entry->path;
    auto opened = run_blocking([&] { return *reveal ? app.platform->reveal_path(file) : app.platform->open_path(file); });
    // The first test asks whether the job ran to its end, the second whether the platform opened
    // the file. The order matters, since *opened must not be read when the job failed. Both cases
    // give the page the same sentence, and the log tells them apart.
    if (!opened || !*opened) {
        log_warn(kPdfToolsRunLog, "strumenti PDF, {}: {}", entry->path,
                 opened ? opened->error().text() : std::string(kJobFailed));
        return std::unexpected(kCannotOpen.str());
    }
    return nullptr;
}

core::CommandResult pdf_undo(const pet::PetApp& app, core::AppState& state, const core::CommandCall& call) {
    auto path = shell::read_string(call.args, "path", call.command);
    if (!path) return std::unexpected(path.error());
    auto done = pdf_undo_body(app, state, shell::dropped_path_bytes(*path));
    if (!done) return std::unexpected(done.error());
    return *done;
}

core::CommandResult pdf_pick(core::AppState& state, const core::CommandCall& call) {
    auto what = shell::read_string(call.args, "what", call.command);
    if (!what) return std::unexpected(what.error());
    if (portable(state)) return std::unexpected(kPortablePick.str());
    const PdfPickMode mode = pdf_pick_mode(*what);
    shell::PickRequest request;
    request.title = mode.title;
    request.multiple = mode.multiple;
    shell::FileFilter filter{mode.filter_name, {}};
    // Each extension becomes a pattern for both cases, so that photo.JPG is offered too where
    // filters are case-sensitive.
    for (const auto& ext : mode.extensions) filter.patterns.push_back(any_case_pattern(ext));
    request.filters.push_back(std::move(filter));
    request.parent_label = "pdftools";
    const auto picked = shell::pick_files(request);
    if (picked.outcome == shell::PickOutcome::AnswerLost) return std::unexpected(kDialogLost.str());
    // An entry that is not a local file is dropped; a cancel leaves the list empty.
    std::vector<std::string> paths;
    for (const auto& entry : picked.entries)
        if (entry) paths.push_back(entry->string());
    // The grant is given on the real path bytes, while the page gets text made valid UTF-8: JSON
    // strings must be UTF-8, and the JSON library by default throws when it writes out other
    // bytes.
    shell::grant_paths(paths);
    auto array = nlohmann::ordered_json::array();
    for (const auto& p : paths) array.push_back(utf8::lossy(p));
    return array;
}

}  // namespace

std::expected<PdfJobResult, std::string> finish_pdf_job(const pet::PetApp* app, PdfJobOutcome outcome) {
    // The outer layer means the job broke off without a result; the inner one, tested below, means
    // the tool ran and returned its own error.
    if (!outcome) {
        log_error(kPdfToolsRunLog, "strumenti PDF interrotti: {}", kJobFailed);
        return std::unexpected(kInterrupted.str());
    }
    if (!*outcome) {
        const auto& error = outcome->error();
        log_warn(kPdfToolsRunLog, "strumenti PDF: {}", pdftools::pdf_error_log_form(error));
        if (app) {
            // Only a pet still showing Read is reset, so an animation that began meanwhile is left
            // running.
            const pet::Anim now = app->state->with([](pet::PetFields& f) { return f.anim; });
            if (now == pet::Anim::Read) pet::set_pet_anim(*app, pet::Anim::Idle, pet::Facing::Keep, std::nullopt);
        }
        return std::unexpected(pdftools::pdf_error_text(error));
    }
    PdfJobResult result = std::move(**outcome);
    log_info(kPdfToolsRunLog, "strumenti PDF: creato {} ({} pagine, {} saltati)", result.path, result.pages,
             result.skipped.size());
    // Registration comes before the answer reaches the page, so a pdf_show or pdf_undo sent right
    // after it finds the entry.
    pdftools::register_created_pdf({result.path, result.sha256, result.size});
    shell::grant_paths({result.path});
    if (app) pet::play_anim_for(*app, pet::Anim::Happy, 2500);
    return result;
}

// Starting from array() makes an empty list appear as [] rather than null, so the page can loop
// over it without a test.
void serialize_file_issues(nlohmann::ordered_json& object, std::string_view key, const std::vector<organizer::FileIssue>& issues) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& issue : issues) array.push_back(organizer::file_issue_json(issue));
    object[std::string(key)] = std::move(array);
}

nlohmann::ordered_json pdf_job_result_json(const PdfJobResult& result) {
    nlohmann::ordered_json json;
    json["path"] = result.path;
    json["name"] = result.name;
    json["folder"] = result.folder;
    json["pages"] = result.pages;
    serialize_file_issues(json, "skipped", result.skipped);
    return json;
}

std::expected<PdfJobResult, std::string> pdf_combine_body(const pet::PetApp* app, const core::AppState& state,
                                                          const std::vector<std::string>& paths) {
    const auto folder = state.paths.pdf_engine_dir;
    auto outcome = run_blocking([&] { return pdftools::combine_into_pdf(paths, folder); });
    return finish_pdf_job(app, std::move(outcome));
}

std::expected<std::string, std::string> pdf_undo_body(const pet::PetApp& app, const core::AppState& state,
                                                      const std::string& path) {
    const auto entry = pdftools::find_created_pdf(path);
    if (!entry) return std::unexpected(kNotCreatedUndo.str());
    // The same flag steers the undo and later picks the sentence, so the two cannot disagree.
    const bool is_portable = portable(state);
    const desktop::DesktopPlatform* platform = app.platform;
    auto undone = run_blocking([&] {
        return pdftools::undo_created_pdf(*entry, is_portable, [platform](const std::filesystem::path& file) {
            return organizer::move_to_trash(*platform, file);
        });
    });
    if (!undone) {
        log_error(kPdfToolsRunLog, "annullamento del PDF interrotto: {}", kJobFailed);
        return std::unexpected(kInterrupted.str());
    }
    if (!*undone) return std::unexpected(undone->error());
    // Forgotten only after success: a failed undo leaves the entry, so the user can try again,
    // while a second undo of a removed PDF gets the not-created sentence.
    pdftools::forget_created_pdf(entry->path);
    log_info(kPdfToolsRunLog, "strumenti PDF: tolto {}", entry->path);
    return is_portable ? kDeleted.str() : kTrashed.str();
}

// Any word other than "extract" and "images" gives the mixed mode, so an unknown value is no
// error. Extraction works on one PDF, hence its single selection.
PdfPickMode pdf_pick_mode(std::string_view what) {
    if (what == "extract") return {kPickExtractTitle.str(), kPickExtractFilter.str(), {"pdf"}, false};
    if (what == "images") return {kPickImagesTitle.str(), kPickImagesFilter.str(), {"png", "jpg", "jpeg"}, true};
    return {kPickAnyTitle.str(), kPickAnyFilter.str(), {"pdf", "png", "jpg", "jpeg"}, true};
}

// Letters become a two-case bracket and characters without case stay as they are: "jpg" gives
// *.[jJ][pP][gG], and "mp3" would give *.[mM][pP]3.
std::string any_case_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        // The cast to unsigned char is required: tolower and toupper are undefined for negative
        // values other than EOF, and a plain char outside ASCII can be negative.
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (lower == upper) {
            pattern += c;
        } else {
            pattern += '[';
            pattern += lower;
            pattern += upper;
            pattern += ']';
        }
    }
    return pattern;
}

// pdf_can_pick tells the page beforehand whether pdf_pick would refuse. Picking and inspecting
// need only the application state; the other four also use the pet, for its platform or its
// animations, and so get the wrapper that supplies both.
void register_pdf_commands() {
    core::register_command_body("pdf_can_pick", commands::with_app_state([](core::AppState& state, const core::CommandCall&) {
                                   return core::CommandResult(!portable(state));
                               }));
    core::register_command_body("pdf_pick", commands::with_app_state(pdf_pick));
    core::register_command_body("pdf_inspect", with_app_state(pdf_inspect));
    core::register_command_body("pdf_combine", commands::with_pet_and_app_state(pdf_combine));
    core::register_command_body("pdf_extract", commands::with_pet_and_app_state(pdf_extract));
    core::register_command_body("pdf_show", with_pet_and_app_state(pdf_show));
    core::register_command_body("pdf_undo", with_pet_and_app_state(pdf_undo));
}

}  // namespace brivo::commands
