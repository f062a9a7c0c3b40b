// Inspection of the files put in the PDF tools window's list: their kind, a PDF's
// page count, and what is wrong with a file that cannot be used.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivo::pdftools {

struct InspectedFile {
    std::string path;
    std::string name;
    std::optional<std::string> kind;  // "pdf", "image", or none
    std::optional<int> pages;
    std::optional<std::string> problem;
};

std::vector<InspectedFile> inspect_pdf_inputs(const std::vector<std::string>& paths,
                                              const std::filesystem::path& engine_folder);
nlohmann::ordered_json inspected_json(const std::vector<InspectedFile>& files);

}  // namespace brivo::pdftools
