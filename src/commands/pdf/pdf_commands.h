// The PDF tools' page commands: pdf_can_pick, pdf_pick, pdf_inspect, pdf_combine,
// pdf_extract, pdf_show and pdf_undo, and finish_pdf_job, the one way a job that
// creates a PDF ends (answer, log, registry, grant, the pet's reaction).
#pragma once

#include "common/runtime.h"
#include "core/app_state.h"
#include "core/router.h"
#include "pdftools/pdf_output.h"
#include "pet_state/pet_app.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <vector>

namespace brivo::commands {

using PdfJobOutcome = std::expected<pdftools::PdfJob<pdftools::PdfJobResult>, JobError>;

// The job's outcome as the command's answer. A created PDF is logged, registered
// with its digest, granted, and makes the pet happy for 2.5 s; a failed job sets a
// reading pet back to idle. `app` may be null (no pet).
std::expected<pdftools::PdfJobResult, std::string> finish_pdf_job(const pet::PetApp* app, PdfJobOutcome outcome);

// {"path", "name", "folder", "pages", "skipped"}.
nlohmann::ordered_json pdf_job_result_json(const pdftools::PdfJobResult& result);
// key: [{"name", "reason"}, ...]
void serialize_file_issues(nlohmann::ordered_json& object, std::string_view key, const std::vector<organizer::FileIssue>& issues);

// The bodies shared with the image drop flow (no input check here).
std::expected<pdftools::PdfJobResult, std::string> pdf_combine_body(const pet::PetApp* app, const core::AppState& state,
                                                                   const std::vector<std::string>& paths);
// The undo's sentence, or its failure sentence.
std::expected<std::string, std::string> pdf_undo_body(const pet::PetApp& app, const core::AppState& state,
                                                      const std::string& path);

// pdf_pick's dialog: a title, one filter and single or multiple selection.
struct PdfPickMode {
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;
    bool multiple = true;
};
PdfPickMode pdf_pick_mode(std::string_view what);
// "*.[pP][dD][fF]": a pattern that matches the extension in any case.
std::string any_case_pattern(std::string_view extension);

void register_pdf_commands();

}  // namespace brivo::commands
