/*
 * Turns a chat query into at most two read statements. search_archive trims the text, formats year
 * and month, runs one of the two document statements, and goes on to the notes only when there is
 * a text. Checking files on disk is a separate step: keep_existing_hits works on the returned
 * records, so the number left can fall below the statement's limit.
 */
#include "search/archive_search.h"

#include "common/months.h"
#include "common/text.h"
#include "common/time.h"
#include "common/utf8.h"
#include "store/row.h"
#include "store/summaries.h"

#include <fmt/core.h>

#include <array>
#include <system_error>

namespace brivo::search {
namespace {

constexpr TextPair kInvalidSearch{"Ricerca non valida.", "Invalid search."};

// bm25 weights in the index's column order: dest_name, sender, doc_type,
// category, summary, keywords.
const std::string kDocumentsByText =
    std::string(store::DOC_COLUMNS) +
    " FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid JOIN operations o ON o.id = d.operation_id "
    "WHERE documents_fts MATCH ?1 AND d.removed_at IS NULL " +
    std::string(store::YEAR_MONTH_CLAUSE) +
    " ORDER BY bm25(documents_fts, 2.0, 3.0, 3.0, 1.0, 2.0, 3.0), d.doc_date DESC, d.id DESC LIMIT ?4";

// The ?1 IS NULL test keeps the parameter numbers of the text statement, so search_archive can
// bind the same four-value array to either; a non-null ?1 would return no rows.
const std::string kDocumentsByPeriod =
    std::string(store::DOC_COLUMNS) +
    " FROM documents d JOIN operations o ON o.id = d.operation_id WHERE d.removed_at IS NULL AND ?1 IS NULL " +
    std::string(store::YEAR_MONTH_CLAUSE) + " ORDER BY d.doc_date DESC, d.id DESC LIMIT ?4";

// bm25 gives better matches smaller values, so ascending order puts the best first; equal ranks
// fall back to the newest note.
constexpr std::string_view kNotesByText =
    "SELECT n.id, n.text, n.created_at FROM notes_fts JOIN notes n ON n.id = notes_fts.rowid WHERE notes_fts MATCH ?1 "
    "ORDER BY bm25(notes_fts), n.created_at DESC, n.id DESC LIMIT ?2";

// An absent value becomes SQL NULL. A present one is passed as a view, so the string must outlive
// the query; in search_archive the locals do.
store::SqlParam optional_param(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return std::string_view(*text);
}

}  // namespace

std::string_view documents_by_text_sql() { return kDocumentsByText; }
std::string_view documents_by_period_sql() { return kDocumentsByPeriod; }
std::string_view notes_by_text_sql() { return kNotesByText; }

std::optional<std::string> year_parameter(std::optional<std::int32_t> year) {
    if (!year) return std::nullopt;
    return fmt::format("{:04}", *year);
}

std::optional<std::string> month_parameter(std::optional<std::uint32_t> month) {
    // A month outside 1 to 12, such as 0 or 13, is treated as absent.
    if (!month || *month < 1 || *month > 12) return std::nullopt;
    return fmt::format("{:02}", *month);
}

store::StoreResult<ArchiveHits> search_archive(store::Store& store, std::string_view machine_id, const ArchiveQuery& query) {
    ArchiveHits hits;
    std::optional<std::string> text;
    if (query.text) {
        const std::string_view trimmed = utf8::trim(*query.text);
        // Blank text counts as no text, so spaces with a year select the period statement.
        if (!trimmed.empty()) text = std::string(trimmed);
    }
    const std::optional<std::string> year = year_parameter(query.year);
    const std::optional<std::string> month = month_parameter(query.month);
    if (!text && !query.year && !query.month) return hits;

    const std::array<store::SqlParam, 4> document_params{optional_param(text), optional_param(year), optional_param(month),
                                                  std::int64_t{kDocumentHitLimit}};
    auto documents = query_rows(store, text ? kDocumentsByText : kDocumentsByPeriod, document_params,
                                [&](const store::Row& row) -> store::StoreResult<void> {
                                    auto document = read_document_row(store, row, machine_id);
                                    if (!document) return std::unexpected(document.error());
                                    hits.documents.push_back(std::move(*document));
                                    return {};
                                });
    if (!documents) return std::unexpected(search::fts_error_text(documents.error()));
    // The notes statement takes no year or month: a text with March 2024 narrows the documents but
    // still matches notes of any date.
    if (!text) return hits;

    const std::array<store::SqlParam, 2> note_params{std::string_view(*text), std::int64_t{kNoteHitLimit}};
    auto notes = query_rows(store, kNotesByText, note_params, [&](const store::Row& row) -> store::StoreResult<void> {
        auto id = row.integer(0);
        if (!id) return std::unexpected(id.error());
        auto note_text = row.text(1);
        if (!note_text) return std::unexpected(note_text.error());
        auto created_at = row.text(2);
        if (!created_at) return std::unexpected(created_at.error());
        hits.notes.push_back(store::NoteRow{*id, std::move(*note_text), std::move(*created_at)});
        return {};
    });
    if (!notes) return std::unexpected(search::fts_error_text(notes.error()));
    return hits;
}

std::vector<store::DocumentRecord> keep_existing_hits(std::vector<store::DocumentRecord> documents) {
    std::erase_if(documents, [](const store::DocumentRecord& document) {
        if (document.elsewhere) return false;
        if (!document.dest_path) return true;
        // With an error_code, a path that cannot be examined yields false instead of throwing, and
        // its record is dropped.
        std::error_code error;
        return !std::filesystem::is_regular_file(*document.dest_path, error);
    });
    return documents;
}

std::string short_date(std::string_view text) {
    std::string_view taken = text;
    // Longer text is cut to 10 bytes, so 2024-03-05T10:00 reads as 2024-03-05; if byte 11
    // continues a UTF-8 character, the text stays whole rather than being split inside it.
    if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) taken = text.substr(0, 10);
    const std::optional<Date> date = parse_date(taken);
    if (!date) return std::string(taken);
    if (ui_language() == UiLanguage::Italian) return fmt::format("{}/{}", date->day, date->month);
    return fmt::format("{} {}", date->day, month_abbreviation(UiLanguage::English, date->month));
}

std::string cut_text(std::string_view text, std::size_t n) {
    const std::string_view trimmed = utf8::trim(text);
    // The ellipsis comes on top of n: with n = 5, "documento" becomes "docum…", while a text of
    // exactly 5 characters stays as it is.
    if (utf8::count_chars(trimmed) <= n) return std::string(trimmed);
    return std::string(utf8::first_chars(trimmed, n)) + "…";
}

store::StoreError fts_error_text(store::StoreError error) {
    if (display_store_error(error).find("fts5") == std::string::npos) return error;
    return store::StoreError::message(kInvalidSearch.str());
}

}  // namespace brivo::search
