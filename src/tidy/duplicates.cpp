/*
 * Looks a file's digest up in the archive and decides which earlier tidy-up, if any, to report.
 * find_duplicate first copies the matching rows into candidates, newest first, and only then
 * judges them one by one. A local copy that still exists ends the search at once, even when a
 * newer record from another computer came before it.
 */
#include "tidy/duplicates.h"

#include "common/log.h"
#include "core/command_texts.h"
#include "store/history.h"
#include "store/row.h"
#include "tidy/fs_checks.h"

#include <algorithm>
#include <vector>

namespace brivo::tidy {

namespace {

constexpr TextPair kOtherComputer{"{}, su un altro computer", "{}, on another computer"};

struct DuplicateCandidate {
    organizer::DuplicateInfo info;
    std::optional<std::filesystem::path> copy_path;
    bool other_computer = false;
};

// Changes only A to Z (65 + 32 = 97, "a"), whatever the locale, which is enough for a hexadecimal
// digest.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

}  // namespace

std::string where_label_of(std::string_view dest_dir) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the end so that the last piece is closed like the others. Empty pieces
    // are dropped, so "/a/b//c/" gives "b/c"; a single piece is returned alone, and none gives an
    // empty label.
    for (std::size_t i = 0; i <= dest_dir.size(); ++i) {
        if (i == dest_dir.size() || dest_dir[i] == '/' || dest_dir[i] == '\\') {
            if (i > start) pieces.push_back(dest_dir.substr(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.empty()) return {};
    if (pieces.size() == 1) return std::string(pieces[0]);
    return std::string(pieces[pieces.size() - 2]) + "/" + std::string(pieces.back());
}

std::optional<organizer::DuplicateInfo> find_duplicate(store::Store& store, std::string_view digest, const std::string& machine_id) {
    const std::string sql = std::string(store::DOC_COLUMNS) +
                            ", o.created_at FROM documents d JOIN operations o ON o.id = d.operation_id "
                            "WHERE d.sha256 = ?1 AND d.removed_at IS NULL ORDER BY d.id DESC LIMIT 20";
    const std::string key = ascii_lower(digest);
    const store::SqlParam params[] = {std::string_view(key)};
    std::vector<DuplicateCandidate> candidates;
    // query_rows holds the archive's lock only while the rows are read.
    auto read = query_rows(store, sql, params, [&](const store::Row& row) -> store::StoreResult<void> {
        auto record = read_document_row(store, row, machine_id);
        if (!record) return std::unexpected(record.error());
        // Column 16 is the o.created_at added after DOC_COLUMNS, so both indexes here must follow
        // any change to that list.
        auto created = row.text(16);
        if (!created) return std::unexpected(created.error());
        auto dest_dir = row.optional_text(12);
        if (!dest_dir) return std::unexpected(dest_dir.error());
        candidates.push_back(DuplicateCandidate{
            organizer::DuplicateInfo{record->id, *created, where_label_of(dest_dir->value_or(""))}, record->dest_path,
            record->elsewhere});
        return {};
    });
    if (!read) {
        log_warn(core::kCommandsLog, "ricerca duplicati: {}", store::display_store_error(read.error()));
        return std::nullopt;
    }
    std::optional<organizer::DuplicateInfo> elsewhere;
    // Judged after the query because each file check may wait 3 seconds: 20 silent paths would
    // take about a minute, too long to hold the archive's lock.
    for (auto& candidate : candidates) {
        if (candidate.other_computer) {
            // Only the first, newest record from elsewhere is kept. Its file cannot be checked
            // from here, so it waits as the fallback while the loop goes on looking for a local
            // copy.
            if (!elsewhere) {
                elsewhere = candidate.info;
                elsewhere->where_label = fill(kOtherComputer, candidate.info.where_label);
            }
            continue;
        }
        if (candidate.copy_path && check_path_with_timeout(*candidate.copy_path, is_regular_file))
            return candidate.info;
    }
    return elsewhere;
}

}  // namespace brivo::tidy
