// The names the tidy-up proposes: from the model's description of a document
// ("2024-03-15_bolletta-luce_Acme-Energia.pdf"), or, for a document the model did
// not describe, the dropped name marked for checking ("da_verificare_scan.pdf").
// The extension always comes from the dropped name. Generated words follow the
// folder-name language.
#pragma once

#include "organizer/doc_analysis.h"

#include <optional>
#include <string>
#include <string_view>

namespace brivo::organizer {

std::string proposed_file_name(const DocAnalysis& analysis, std::string_view dropped_name);
std::string to_check_file_name(std::string_view dropped_name);

// One part of a generated name: cleaned to 100 characters, lower-cased when asked,
// blanks turned into "-". Empty for an absent value.
std::string name_part(const std::optional<std::string>& value, bool lower_case);

}  // namespace brivo::organizer
