// The JSON forms of the tidy-up records, keys in the order the pages read them:
// absent optional values are written as null, a category by its key, an item
// status by its text. The item's SHA-256 stays out of its form.
#pragma once

#include "organizer/doc_analysis.h"
#include "organizer/file_issue.h"
#include "organizer/pending_batch.h"

#include <nlohmann/json_fwd.hpp>

namespace brivo::organizer {

nlohmann::ordered_json deadline_json(const Deadline& deadline);
nlohmann::ordered_json doc_analysis_json(const DocAnalysis& analysis);
nlohmann::ordered_json duplicate_info_json(const DuplicateInfo& duplicate);
nlohmann::ordered_json file_issue_json(const FileIssue& issue);
nlohmann::ordered_json pending_item_json(const PendingItem& item);
nlohmann::ordered_json pending_batch_json(const PendingBatch& batch);

}  // namespace brivo::organizer
