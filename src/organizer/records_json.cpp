/*
 * Turns the tidy-up records into JSON objects, from the small ones up to a whole batch.
 * pending_batch_json calls pending_item_json for its items, which in turn calls doc_analysis_json
 * and duplicate_info_json, so one call on a batch yields the full tree. Keys come out in the order
 * they are assigned, because ordered_json keeps insertion order: moving a line moves its key.
 */
#include "organizer/records_json.h"

#include "common/utf8.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace brivo::organizer {

using nlohmann::ordered_json;

namespace {

// Only absence becomes null. An amount of 0 or an empty string that is present is written as 0 or
// "".
template <typename T>
ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

template <typename T, typename Writer>
ordered_json array_of(const std::vector<T>& values, Writer writer) {
    // Starting from array() matters for an empty list: it is written as [], while a
    // default-constructed value would be null.
    ordered_json array = ordered_json::array();
    for (const T& value : values) {
        array.push_back(writer(value));
    }
    return array;
}

}  // namespace

ordered_json deadline_json(const Deadline& deadline) {
    ordered_json json = ordered_json::object();
    json["data"] = deadline.data;
    json["descrizione"] = deadline.descrizione;
    return json;
}

ordered_json doc_analysis_json(const DocAnalysis& analysis) {
    ordered_json json = ordered_json::object();
    json["originale"] = analysis.originale;
    json["nuovo_nome"] = analysis.nuovo_nome;
    json["tipo"] = or_null(analysis.tipo);
    json["data_documento"] = or_null(analysis.data_documento);
    json["mittente"] = or_null(analysis.mittente);
    json["riassunto"] = analysis.riassunto;
    json["parole_chiave"] = array_of(analysis.parole_chiave, [](const std::string& word) { return ordered_json(word); });
    // A function serves as the writer here, just as the lambda does above: array_of only needs
    // something that turns one element into JSON.
    json["scadenze"] = array_of(analysis.scadenze, deadline_json);
    json["importo_centesimi"] = or_null(analysis.importo_centesimi);
    return json;
}

ordered_json duplicate_info_json(const DuplicateInfo& duplicate) {
    ordered_json json = ordered_json::object();
    json["document_id"] = or_null(duplicate.document_id);
    json["organized_at"] = duplicate.organized_at;
    json["where_label"] = duplicate.where_label;
    return json;
}

ordered_json file_issue_json(const FileIssue& issue) {
    ordered_json json = ordered_json::object();
    json["name"] = issue.name;
    json["reason"] = issue.reason;
    return json;
}

ordered_json pending_item_json(const PendingItem& item) {
    ordered_json json = ordered_json::object();
    json["id"] = item.id;
    // A path may hold bytes that are not UTF-8, and the library's dump() throws on such strings by
    // default. After the conversion the text can differ from the path on disk.
    json["source_path"] = utf8::lossy(item.source_path);
    json["original_name"] = item.original_name;
    json["proposed_name"] = item.proposed_name;
    json["status"] = item_status_key(item.status);
    // The analysis is dereferenced only when present. or_null does not fit here, since the record
    // must go through its own writer; the same holds for duplicate_of below.
    json["analysis"] = item.analysis ? doc_analysis_json(*item.analysis) : ordered_json(nullptr);
    json["duplicate_of"] = item.duplicate_of ? duplicate_info_json(*item.duplicate_of) : ordered_json(nullptr);
    json["ocr"] = item.ocr;
    json["ocr_error"] = or_null(item.ocr_error);
    return json;
}

ordered_json pending_batch_json(const PendingBatch& batch) {
    ordered_json json = ordered_json::object();
    json["id"] = batch.id;
    json["category"] = settings::category_key(batch.category);
    json["folder_name"] = batch.folder_name;
    json["destination_dir"] = batch.destination_dir;
    // Items and rejected files are always arrays, so a batch without any gives [] for both keys,
    // whereas an absent warning gives null.
    json["items"] = array_of(batch.items, pending_item_json);
    json["rejected"] = array_of(batch.rejected, file_issue_json);
    json["destination_warning"] = or_null(batch.destination_warning);
    json["move_files"] = batch.move_files;
    json["cloud_warning"] = or_null(batch.cloud_warning);
    json["not_read"] = batch.not_read;
    return json;
}

}  // namespace brivo::organizer
