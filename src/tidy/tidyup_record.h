// The archive's record of a confirmed tidy-up: one document per copied file, in
// copy order, carrying what the preview knew about the file (its description,
// the amount the user confirmed, the deadlines the user kept, whether its text
// came from text recognition).
#pragma once

#include "organizer/pending_batch.h"
#include "organizer/verified_copy.h"
#include "store/history.h"
#include "tidy/batch_edit.h"

#include <vector>

namespace brivo::tidy {

// The pending item of a copied file is found by its source path; a copied file
// without one gets the fields of a file without a description. A kept deadline
// whose index is past its item's deadlines is ignored.
std::vector<store::TidyupFile> build_tidyup_documents(const std::vector<organizer::CopiedFile>& copied, const BatchEdit& edit,
                                               const organizer::PendingBatch& batch);

// What the archive is to keep of each file about to be copied, before it is: the
// documents of build_tidyup_documents with their disk fields empty.
std::vector<store::TidyupFile> described_copies(const std::vector<organizer::CopyRequest>& copies, const BatchEdit& edit,
                                                const organizer::PendingBatch& batch);

}  // namespace brivo::tidy
