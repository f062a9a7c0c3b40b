// An archive filled through the store the way tidy-ups fill it: each document is
// its own recorded tidy-up into a folder under the test's temporary folder (the
// file itself created there unless asked otherwise), on this computer or another.
#pragma once

#include "store/history.h"
#include "store/notes.h"
#include "unit/store/archive_fixture.h"

#include <fmt/core.h>

#include <fstream>
#include <optional>
#include <string>

namespace brivo::testing {

inline constexpr std::string_view kHere = "questo-computer";

struct TidiedDoc {
    std::string name = "documento.pdf";
    std::string folder = "Fatture";
    std::optional<std::string> date;
    std::optional<std::string> type;
    std::optional<std::string> sender;
    std::string summary;
    std::string keywords;
    std::optional<std::int64_t> amount;
    std::string sha;  // empty: one of its own
    std::string machine = std::string(kHere);
    bool create_file = true;
};

// Records `doc` and gives its document id; fails the test on a refusal.
inline std::int64_t record_doc(store::Store& store, const std::filesystem::path& base, const TidiedDoc& doc) {
    static int counter = 0;
    store::TidyupRecord record;
    record.dest_dir = base / doc.folder;
    record.machine = doc.machine;
    record.today = "2026-01-01";
    store::TidyupFile file;
    file.source_path = base / "in" / doc.name;
    file.dest_name = doc.name;
    file.sha256 = doc.sha.empty() ? fmt::format("{:064x}", ++counter) : doc.sha;
    file.size = 10;
    file.doc_date = doc.date;
    file.doc_type = doc.type;
    file.sender = doc.sender;
    file.summary = doc.summary;
    file.keywords = doc.keywords;
    file.amount_cents = doc.amount;
    record.files.push_back(file);
    auto operation = record_tidyup_task(store, record);
    EXPECT_TRUE(operation.has_value()) << (operation ? "" : store::display_store_error(operation.error()));
    if (doc.create_file) {
        std::filesystem::create_directories(record.dest_dir);
        std::ofstream(record.dest_dir / doc.name) << "contenuto";
    }
    auto last = last_undoable_operation(store);
    EXPECT_TRUE(last && *last && !(*last)->live_documents.empty());
    return (*last)->live_documents.back().id;
}

// Marks the document removed (as an undo of that one file does).
inline void remove_doc(store::Store& store, std::int64_t id) {
    auto document = document_by_id(store, id, std::nullopt);
    ASSERT_TRUE(document && *document);
    ASSERT_TRUE(mark_undone_task(store, (*document)->operation_id, {id}, false).has_value());
}

}  // namespace brivo::testing
