// The outcome of describing one document: the model's analysis, its category and
// its folder-name proposal (`nome_cartella`, blanks collapsed, possibly empty).
// The batch plan chooses the batch category and folder name from these.
#pragma once

#include "organizer/doc_analysis.h"
#include "settings/category.h"

#include <string>

namespace brivo::organizer {

struct Classification {
    DocAnalysis analysis;
    settings::Category category = settings::Category::Altro;
    std::string folder_proposal;

    bool operator==(const Classification&) const = default;
};

}  // namespace brivo::organizer
