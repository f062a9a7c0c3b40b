// The chat's search of the archive: the five best live documents and the three
// best notes for a full-text text and an optional year and month, the check that
// a hit's file is still where it was put, and the small texts the answers quote
// (short dates, cut texts) with the error a malformed search reports.
//
// A search only reads: its two statements go through the store's read-only row
// reader, each under one hold of the archive's lock, never both under one.
#pragma once

#include "store/error.h"
#include "store/history.h"
#include "store/notes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::search {

inline constexpr std::uint32_t kDocumentHitLimit = 5;
inline constexpr std::uint32_t kNoteHitLimit = 3;

struct ArchiveQuery {
    std::optional<std::string> text;   // an FTS5 MATCH text built by fts_and_query / fts_or_query
    std::vector<std::string> words;    // the question's search words (not read by the search)
    std::optional<std::int32_t> year;
    std::optional<std::uint32_t> month;  // 1 to 12
};

struct ArchiveHits {
    std::vector<store::DocumentRecord> documents;  // best first, at most 5
    std::vector<store::NoteRow> notes;             // best first, at most 3
};

// The statement parameters ?2 and ?3 of the year-and-month clause: "2024" and
// "03", or none.
std::optional<std::string> year_parameter(std::optional<std::int32_t> year);
std::optional<std::string> month_parameter(std::optional<std::uint32_t> month);

// The search's statements (for running them elsewhere, as the benchmark does):
// documents by text (?1 text, ?2 year, ?3 month, ?4 limit), documents by period
// (?1 NULL), notes by text (?1 text, ?2 limit).
std::string_view documents_by_text_sql();
std::string_view documents_by_period_sql();
std::string_view notes_by_text_sql();

// No text, year or month: both lists empty and the archive untouched. A text
// searches documents and notes; a period alone lists the newest documents of
// that period. Errors pass through fts_error_text.
store::StoreResult<ArchiveHits> search_archive(store::Store& store, std::string_view machine_id, const ArchiveQuery& query);

// The records in order, without those of this computer whose file is no longer a
// regular file (links followed); records from another computer stay unlooked.
std::vector<store::DocumentRecord> keep_existing_hits(std::vector<store::DocumentRecord> documents);
inline std::vector<store::DocumentRecord> check_hit_files(std::vector<store::DocumentRecord> documents) {
    return keep_existing_hits(std::move(documents));
}

// "5/3" (Italian) or "5 Mar" (English, a fixed month table in any locale) for a
// text starting with YYYY-MM-DD; any other text comes back unchanged.
std::string short_date(std::string_view text);
inline std::string note_date_text(std::string_view text) { return short_date(text); }

// Trimmed; more than `n` characters keep the first n and "…".
std::string cut_text(std::string_view text, std::size_t n);
inline std::string cut_chars(std::string_view text, std::size_t n) { return cut_text(text, n); }

// An error whose text names "fts5" (a malformed MATCH text) becomes the message
// "Ricerca non valida." / "Invalid search."; any other passes unchanged.
store::StoreError fts_error_text(store::StoreError error);

}  // namespace brivo::search
