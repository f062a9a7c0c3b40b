// The batch naming plan: after the files of a drop were read and described, the
// plan chooses the batch category (the most frequent among described files, ties
// to the earliest in the drop) and the folder name, gives every file a proposed
// name unique in the destination folder and within the batch, and numbers the
// items. It lists the destination folder, so it runs on the blocking pool.
#pragma once

#include "organizer/classification.h"
#include "organizer/file_issue.h"
#include "organizer/pending_batch.h"

#include <cstdint>
#include <filesystem>
#include <variant>
#include <vector>

namespace brivo::organizer {

// One file of the drop that was read: the model's description, or the status of a
// file without one (NoText, LlmFailed or Duplicate).
struct ReadFile {
    std::filesystem::path source_path;
    std::string original_name;  // the name as dropped
    std::variant<Classification, ItemStatus> outcome;
};

// The pending batch of `files` (in drop order): id `sequence`, the given rejected
// files, destination `main_destination` joined with the folder name, copy mode,
// no warnings; the items' duplicate, OCR and digest details are left for the
// caller to fill. Never fails: an unreadable folder holds no names.
PendingBatch plan_batch_names(std::vector<ReadFile> files, std::vector<FileIssue> rejected,
                              const std::filesystem::path& main_destination, uint64_t sequence);

// "Documenti" / "Documents" by the folder-name language: the folder name when no
// proposal gives one.
std::string default_folder_name();

}  // namespace brivo::organizer
