// The tidy-up waiting for the user's confirmation, as the preview page reads it.
// There is at most one; AppState keeps it behind the pending-batch lock. Its JSON
// form is in records_json.h.
#pragma once

#include "organizer/doc_analysis.h"
#include "organizer/file_issue.h"
#include "settings/category.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::organizer {

// "ok": described by the model; "no_text": too little text to read; "llm_failed":
// the model gave no usable description; "duplicate": an identical file is known.
enum class ItemStatus { Ok, NoText, LlmFailed, Duplicate };

std::string_view item_status_key(ItemStatus status);

// Where an identical file already is.
struct DuplicateInfo {
    std::optional<int64_t> document_id;  // none for a twin inside the same drop
    std::string organized_at;            // "%Y-%m-%d %H:%M:%S"; empty for a twin
    std::string where_label;             // shown to the user

    bool operator==(const DuplicateInfo&) const = default;
};

struct PendingItem {
    uint32_t id = 0;  // 1, 2, 3 ... in drop order
    std::string source_path;
    std::string original_name;  // the file's name as dropped
    std::string proposed_name;  // unique within the batch and the destination folder
    ItemStatus status = ItemStatus::Ok;
    std::optional<DocAnalysis> analysis;
    std::optional<DuplicateInfo> duplicate_of;
    bool ocr = false;
    std::optional<std::string> ocr_error;
    std::string sha256;  // 64 lower-case hex digits; kept for the confirmation, not in the JSON form

    bool operator==(const PendingItem&) const = default;
};

struct PendingBatch {
    uint64_t id = 0;  // the drop's sequence number
    settings::Category category = settings::Category::Altro;
    std::string folder_name;
    std::string destination_dir;
    std::vector<PendingItem> items;
    std::vector<FileIssue> rejected;
    std::optional<std::string> destination_warning;
    bool move_files = false;
    std::optional<std::string> cloud_warning;
    uint32_t not_read = 0;  // files left unread because the user stopped the reading

    bool operator==(const PendingBatch&) const = default;
};

}  // namespace brivo::organizer
