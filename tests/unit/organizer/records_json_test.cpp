/*
 * Compares the JSON written for an analysis, a pending batch and a file issue with exact text.
 * Comparing dumped strings, not parsed values, makes a change in key order fail as well as a
 * change in content. The batch embeds the analysis JSON, so the first test spells that out in full
 * and the batch test reuses the function's output for it.
 */
#include "organizer/records_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brivo::organizer {
namespace {

// Sets each optional value, so none of them can come out as null in the first comparison.
DocAnalysis full_analysis() {
    DocAnalysis analysis;
    analysis.originale = "scan.pdf";
    analysis.nuovo_nome = "Bolletta luce";
    analysis.tipo = "bolletta";
    analysis.data_documento = "2024-03-15";
    analysis.mittente = "Acme Energia";
    analysis.riassunto = "Bolletta di marzo.";
    analysis.parole_chiave = {"luce", "gas"};
    analysis.scadenze = {{"2024-04-10", "Pagamento"}};
    analysis.importo_centesimi = 12345;
    return analysis;
}

TEST(RecordsJson, DocAnalysisKeepsItsKeyOrderAndWritesAbsentValuesAsNull) {
    EXPECT_EQ(doc_analysis_json(full_analysis()).dump(),
              R"({"originale":"scan.pdf","nuovo_nome":"Bolletta luce","tipo":"bolletta",)"
              R"("data_documento":"2024-03-15","mittente":"Acme Energia","riassunto":"Bolletta di marzo.",)"
              R"("parole_chiave":["luce","gas"],"scadenze":[{"data":"2024-04-10","descrizione":"Pagamento"}],)"
              R"("importo_centesimi":12345})");
    // A default analysis still writes all its keys: empty text as "", empty lists as [], and only
    // the optional values as null.
    EXPECT_EQ(doc_analysis_json(DocAnalysis{}).dump(),
              R"({"originale":"","nuovo_nome":"","tipo":null,"data_documento":null,"mittente":null,)"
              R"("riassunto":"","parole_chiave":[],"scadenze":[],"importo_centesimi":null})");
}

// The path is only text here; nothing is created on disk. Analysis, duplicate and OCR fields stay
// at their defaults for the caller to set.
PendingItem item(uint32_t id, const std::string& name, ItemStatus status) {
    PendingItem item;
    item.id = id;
    item.source_path = "/in/" + name;
    item.original_name = name;
    item.proposed_name = name;
    item.status = status;
    return item;
}

TEST(RecordsJson, PendingBatchCarriesItsItemsButNotTheirDigests) {
    PendingBatch batch;
    // The largest unsigned 64-bit value: passing through a signed integer would print -1, and
    // through a double it would lose digits.
    batch.id = 18446744073709551615ULL;
    batch.category = settings::Category::Fatture;
    batch.folder_name = "Luce";
    batch.destination_dir = "/home/me/Desktop/Luce";
    PendingItem described = item(1, "scan.pdf", ItemStatus::Ok);
    described.proposed_name = "2024-03-15_bolletta.pdf";
    described.analysis = full_analysis();
    described.ocr = true;
    // Set on purpose, so that a digest leaking into the JSON would break the comparison.
    described.sha256 = std::string(64, 'a');
    PendingItem twin = item(2, "copia.pdf", ItemStatus::Duplicate);
    // A twin inside the same batch has no stored document yet, hence the null id and the empty
    // date.
    twin.duplicate_of = DuplicateInfo{std::nullopt, "", "questo stesso gruppo"};
    twin.ocr_error = "Riconoscimento non riuscito.";
    // Starts as a copy of twin, so it keeps the copia.pdf name and path in the expected text; only
    // the fields set below differ.
    PendingItem archived = twin;
    archived.id = 3;
    archived.status = ItemStatus::NoText;
    archived.duplicate_of = DuplicateInfo{9, "2024-01-02 03:04:05", "Desktop/Luce"};
    archived.ocr_error.reset();
    PendingItem failed = archived;
    failed.id = 4;
    failed.status = ItemStatus::LlmFailed;
    // Leaves the fourth item with analysis, duplicate and OCR error all absent, so each must be
    // written as null.
    failed.duplicate_of.reset();
    batch.items = {described, twin, archived, failed};
    batch.rejected = {{"foto.heic", "Formato non supportato."}};
    batch.destination_warning = "Attenzione.";
    batch.move_files = true;
    // cloud_warning is left unset while destination_warning has a value, which covers both forms
    // of an optional warning.
    batch.not_read = 3;

    const nlohmann::ordered_json json = pending_batch_json(batch);
    // The adjacent raw literals join first, then + splices in the analysis text between the two
    // halves of the first item. Items must appear in the order they have in the batch.
    EXPECT_EQ(json.dump(),
              R"({"id":18446744073709551615,"category":"fatture","folder_name":"Luce",)"
              R"("destination_dir":"/home/me/Desktop/Luce","items":[)"
              R"({"id":1,"source_path":"/in/scan.pdf","original_name":"scan.pdf",)"
              R"("proposed_name":"2024-03-15_bolletta.pdf","status":"ok","analysis":)" +
                  doc_analysis_json(full_analysis()).dump() +
                  R"(,"duplicate_of":null,"ocr":true,"ocr_error":null},)"
                  R"({"id":2,"source_path":"/in/copia.pdf","original_name":"copia.pdf","proposed_name":"copia.pdf",)"
                  R"("status":"duplicate","analysis":null,"duplicate_of":{"document_id":null,"organized_at":"",)"
                  R"("where_label":"questo stesso gruppo"},"ocr":false,"ocr_error":"Riconoscimento non riuscito."},)"
                  R"({"id":3,"source_path":"/in/copia.pdf","original_name":"copia.pdf","proposed_name":"copia.pdf",)"
                  R"("status":"no_text","analysis":null,"duplicate_of":{"document_id":9,)"
                  R"("organized_at":"2024-01-02 03:04:05","where_label":"Desktop/Luce"},"ocr":false,"ocr_error":null},)"
                  R"({"id":4,"source_path":"/in/copia.pdf","original_name":"copia.pdf","proposed_name":"copia.pdf",)"
                  R"("status":"llm_failed","analysis":null,"duplicate_of":null,"ocr":false,"ocr_error":null}],)"
                  R"("rejected":[{"name":"foto.heic","reason":"Formato non supportato."}],)"
                  R"("destination_warning":"Attenzione.","move_files":true,"cloud_warning":null,"not_read":3})");
}

TEST(RecordsJson, FileIssueIsNameThenReason) {
    // The entries of a batch's rejected list have this same shape.
    EXPECT_EQ(file_issue_json({"a.pdf", "Protetto da password."}).dump(),
              R"({"name":"a.pdf","reason":"Protetto da password."})");
}

}  // namespace
}  // namespace brivo::organizer
