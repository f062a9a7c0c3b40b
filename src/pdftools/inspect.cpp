/*
 * Turns a list of paths into one record per file, then into JSON. The extension alone picks the
 * branch: an image is checked on disk, while a PDF is opened by the engine and its pages counted.
 * A failure becomes that record's problem sentence and the loop moves on, so one bad file doesn't
 * hide the others.
 */
#include "pdftools/inspect.h"

#include "common/text.h"
#include "common/utf8.h"
#include "pdftools/pdf_inputs.h"
#include "pdftools/pdf_output.h"

#include <sys/stat.h>

namespace brivo::pdftools {
namespace {

constexpr TextPair kOther{"{}: non è un PDF né un'immagine PNG o JPEG.", "{}: it's not a PDF or a PNG or JPEG image."};
constexpr TextPair kNotFound{"{}: file non trovato.", "{}: file not found."};

}  // namespace

std::vector<InspectedFile> inspect_pdf_inputs(const std::vector<std::string>& paths,
                                              const std::filesystem::path& engine_folder) {
    std::vector<InspectedFile> files;
    for (const auto& path : paths) {
        // The record holds the lossy form of the path, since nlohmann's dump throws on invalid
        // UTF-8 by default; stat and the engine below get the original bytes.
        InspectedFile file{utf8::lossy(path), path_display_name(path), std::nullopt, std::nullopt, std::nullopt};
        switch (file_kind_by_extension(path)) {
            case FileKind::Other: file.problem = fill(kOther, file.name); break;
            case FileKind::Image: {
                file.kind = "image";
                struct stat info {};
                // A folder named like an image, or a stat refused for whatever reason, gets the
                // same not-found sentence; the picture's content isn't read.
                if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) file.problem = fill(kNotFound, file.name);
                break;
            }
            case FileKind::Pdf: {
                file.kind = "pdf";
                auto engine = load_pdf_engine(engine_folder);
                if (!engine) {
                    file.problem = pdf_error_text(engine.error());
                    break;
                }
                auto doc = open_pdf_document(**engine, path);
                if (!doc) {
                    file.problem = pdf_error_text(doc.error());
                    break;
                }
                // The pages the tree holds; a tree the engine refuses, or a count
                // past its limits, is a damaged file.
                auto count = (*engine)->page_count(*doc);
                if (!count) {
                    file.problem = pdf_error_text(PdfError::corrupt(file.name));
                    break;
                }
                file.pages = *count;
                break;
            }
        }
        // Reached from all three kinds, with or without a problem, so the result keeps the order
        // and length of `paths`, duplicates included.
        files.push_back(std::move(file));
    }
    return files;
}

nlohmann::ordered_json inspected_json(const std::vector<InspectedFile>& files) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& file : files) {
        nlohmann::ordered_json item;
        item["path"] = file.path;
        item["name"] = file.name;
        // An absent value is written as null, so the five keys are present in every item.
        item["kind"] = file.kind ? nlohmann::ordered_json(*file.kind) : nullptr;
        item["pages"] = file.pages ? nlohmann::ordered_json(*file.pages) : nullptr;
        item["problem"] = file.problem ? nlohmann::ordered_json(*file.problem) : nullptr;
        array.push_back(std::move(item));
    }
    return array;
}

}  // namespace brivo::pdftools
