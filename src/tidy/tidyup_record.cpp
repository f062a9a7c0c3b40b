/*
 * Joins three inputs into archive documents: the copied files, the user's edit and the pending
 * batch. Each copied file is matched to its pending item by source path, and that item's id then
 * picks out the amount and the kept deadlines. The same function also serves the record made
 * before copying, fed with copies that have no name, hash or size yet.
 */
#include "tidy/tidyup_record.h"

#include <unordered_map>

namespace brivo::tidy {

std::vector<store::TidyupFile> build_tidyup_documents(const std::vector<organizer::CopiedFile>& copied, const BatchEdit& edit,
                                               const organizer::PendingBatch& batch) {
    // Both maps point into `batch` and `edit`, so they are good only during this call. `emplace`
    // keeps the first entry when a path or id occurs twice.
    std::unordered_map<std::string, const organizer::PendingItem*> by_source;
    for (const auto& item : batch.items) by_source.emplace(item.source_path, &item);
    std::unordered_map<std::uint32_t, const ItemEdit*> edits;
    for (const auto& item_edit : edit.items) edits.emplace(item_edit.id, &item_edit);

    std::vector<store::TidyupFile> documents;
    documents.reserve(copied.size());
    for (const auto& file : copied) {
        store::TidyupFile document;
        document.source_path = file.source;
        document.dest_name = file.name;
        document.sha256 = file.sha256;
        document.size = file.size;
        document.category = edit.category;
        // The path is compared as exact text, with no normalising: "/a/./b" does not find "/a/b".
        const auto found = by_source.find(file.source.native());
        if (found != by_source.end()) {
            const organizer::PendingItem& item = *found->second;
            if (const auto e = edits.find(item.id); e != edits.end()) document.amount_cents = e->second->amount_cents;
            document.ocr = item.ocr;
            if (const auto& analysis = item.analysis) {
                document.summary = analysis->riassunto;
                for (const auto& word : analysis->parole_chiave) {
                    if (!document.keywords.empty()) document.keywords += ' ';
                    document.keywords += word;
                }
                document.doc_date = analysis->data_documento;
                document.doc_type = analysis->tipo;
                document.sender = analysis->mittente;
                for (const auto& keep : edit.deadlines) {
                    // The index counts within this item's own deadlines: with two of them, 0 and 1
                    // are kept and 2 is skipped.
                    if (keep.item_id != item.id || keep.index >= analysis->scadenze.size()) continue;
                    const organizer::Deadline& deadline = analysis->scadenze[keep.index];
                    document.deadlines.push_back(store::KeptDeadline{deadline.data, deadline.descrizione});
                }
            }
        }
        documents.push_back(std::move(document));
    }
    return documents;
}

std::vector<store::TidyupFile> described_copies(const std::vector<organizer::CopyRequest>& copies, const BatchEdit& edit,
                                                const organizer::PendingBatch& batch) {
    std::vector<organizer::CopiedFile> planned;
    planned.reserve(copies.size());
    for (const organizer::CopyRequest& copy : copies) planned.push_back({copy.source, {}, {}, 0});
    return build_tidyup_documents(planned, edit, batch);
}

}  // namespace brivo::tidy
