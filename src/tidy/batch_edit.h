// What the preview page sends back when the user confirms a tidy-up (`BatchEdit`)
// and how it becomes the copy plan: one clean, unique destination name per file,
// checked against the pending batch. Its JSON form is read by the command body
// (commands/tidy/batch_edit_args.h).
//
// The extension always comes from the file as dropped, so an edited name can
// never change what kind of file a copy is; a name left blank falls back on the
// proposed one. Nothing here touches the disk.
#pragma once

#include "core/conventions.h"
#include "organizer/pending_batch.h"
#include "organizer/verified_copy.h"
#include "settings/category.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivo::tidy {

// The batch a page names is no longer the pending one.
inline constexpr TextPair kBatchGone{"Questo riordino non è più valido: trascina di nuovo i file sulla ketta.",
                                     "This tidy-up is no longer valid: drag the files onto the kessa again."};
inline constexpr TextPair kNoBatchWaiting{"Non c'è nessun riordino in attesa.", "There's no tidy-up waiting."};
inline constexpr TextPair kBadAmount{"L'importo di {} non è valido: correggilo, per esempio 94,60.",
                                     "The amount for {} isn't valid: fix it, for example 94.60."};
inline constexpr TextPair kNothingToTidy{"Non c'è nessun file da riordinare.", "There are no files to tidy up."};

// Amounts the user may give, in cents (1 cent to one million euros).
inline constexpr std::int64_t kMinAmountCents = 1;
inline constexpr std::int64_t kMaxAmountCents = 100000000;

struct ItemEdit {
    std::uint32_t id = 0;  // a PendingItem id of the pending batch
    std::string name;      // the wanted file name, with or without the extension
    std::optional<std::int64_t> amount_cents;
};

struct KeepDeadline {
    std::uint32_t item_id = 0;
    std::uint32_t index = 0;  // into that item's analysis deadlines, from 0
};

struct BatchEdit {
    std::uint64_t batch_id = 0;
    settings::Category category = settings::Category::Altro;
    std::string folder_name;
    std::vector<ItemEdit> items;         // only these items are tidied
    std::vector<KeepDeadline> deadlines;  // missing in the JSON: none
};

struct CopyPlan {
    std::string folder_name;           // cleaned; "Documenti"/"Documents" when empty
    std::vector<organizer::CopyRequest> copies;   // in the order of the edit's items
};

// Checks the edit's items against `batch` (whose id the caller has matched) and
// plans the copies. Failures: the stale-batch text for an unknown or repeated id,
// the amount text naming the item's dropped name, the no-files text.
core::Sentence<CopyPlan> plan_copies(const BatchEdit& edit, const organizer::PendingBatch& batch);

// The extension of a dropped name (lower case; none when absent or empty).
std::optional<std::string> dropped_extension(const std::string& original_name);
// The destination name the user's `name` gives for `item`, before it is made unique.
std::string destination_name(const std::string& name, const organizer::PendingItem& item);

}  // namespace brivo::tidy
