/*
 * Turns read files into a pending batch through dependent steps: described files vote on the
 * category, that category selects the folder name, and the names already in that folder seed the
 * set that proposals must avoid. Every read file then becomes a numbered item in its original
 * order, with or without a description. Files without one have no say in category or folder.
 */
#include "organizer/naming_plan.h"

#include "common/utf8.h"
#include "organizer/destination.h"
#include "organizer/folder_language.h"
#include "organizer/folder_names.h"
#include "organizer/names.h"
#include "organizer/proposed_names.h"

#include <array>
#include <cstddef>

namespace brivo::organizer {

namespace {

const Classification* description_of(const ReadFile& file) {
    return std::get_if<Classification>(&file.outcome);
}

settings::Category batch_category(const std::vector<ReadFile>& files) {
    // Indexed by the enumerator's numeric value, so each category's value must stay below the size
    // of ALL_CATEGORIES.
    std::array<std::size_t, settings::ALL_CATEGORIES.size()> counts{};
    for (const ReadFile& file : files) {
        if (const Classification* described = description_of(file)) {
            ++counts[static_cast<std::size_t>(described->category)];
        }
    }
    // The first described file of a most frequent category wins a tie.
    std::size_t best = 0;
    // Stays when no file was described. For categories A, B, B, A both counts are 2: the first A
    // sets `best` to 2, and B does not exceed it.
    settings::Category chosen = settings::Category::Altro;
    for (const ReadFile& file : files) {
        if (const Classification* described = description_of(file)) {
            const std::size_t count = counts[static_cast<std::size_t>(described->category)];
            if (count > best) {
                best = count;
                chosen = described->category;
            }
        }
    }
    return chosen;
}

std::string batch_folder_name(const std::vector<ReadFile>& files, settings::Category category) {
    for (const ReadFile& file : files) {
        const Classification* described = description_of(file);
        if (described && described->category == category) {
            // A proposal can be empty after cleaning; the search then moves on to the next file of
            // the same category.
            std::string name = sanitize_file_name(described->folder_proposal, FOLDER_NAME_LIMIT);
            if (!name.empty()) {
                return name;
            }
        }
    }
    return default_folder_name();
}

std::string first_proposal(const ReadFile& file) {
    if (const Classification* described = description_of(file)) {
        return proposed_file_name(described->analysis, file.original_name);
    }
    // The variant holds only these two alternatives, so a status is present here. A duplicate
    // keeps its own name, while the other statuses get a to-check name.
    if (std::get<ItemStatus>(file.outcome) == ItemStatus::Duplicate) {
        return file.original_name;
    }
    return to_check_file_name(file.original_name);
}

}  // namespace

std::string default_folder_name() {
    return folder_language() == UiLanguage::Italian ? "Documenti" : "Documents";
}

PendingBatch plan_batch_names(std::vector<ReadFile> files, std::vector<FileIssue> rejected,
                              const std::filesystem::path& main_destination, uint64_t sequence) {
    PendingBatch batch;
    batch.id = sequence;
    batch.category = batch_category(files);
    batch.folder_name = batch_folder_name(files, batch.category);
    const std::filesystem::path destination = join_components(main_destination, {batch.folder_name});
    batch.destination_dir = utf8::lossy(destination.native());
    batch.rejected = std::move(rejected);

    // Listed through the real path, not the lossy text stored in the batch, which may differ when
    // a name is not valid UTF-8.
    TakenNames taken = folder_name_keys(destination);
    uint32_t next_id = 1;
    for (ReadFile& file : files) {
        PendingItem item;
        item.id = next_id++;
        item.source_path = file.source_path.native();  // the real bytes; the JSON form shows U+FFFD
        // Must run before the moves below, because the proposal is built from the analysis and the
        // original name.
        item.proposed_name = unique_name(first_proposal(file), taken);
        // Reserves the name for later files: two proposals "Fattura.pdf" in an empty folder become
        // "Fattura.pdf" and "Fattura_2.pdf".
        taken.insert(name_key(item.proposed_name));
        if (Classification* described = std::get_if<Classification>(&file.outcome)) {
            item.status = ItemStatus::Ok;
            item.analysis = std::move(described->analysis);
        } else {
            item.status = std::get<ItemStatus>(file.outcome);
        }
        item.original_name = std::move(file.original_name);
        batch.items.push_back(std::move(item));
    }
    return batch;
}

}  // namespace brivo::organizer
