// The statements that look for the tidy-ups of a watched folder's file. Each
// watched file's lookup and each open row at a clear must find them through an
// index, whatever the number of documents on record.
#pragma once

#include <string_view>

namespace brivo::store {

// 1 settled, 0 open; no row when unknown (?1 path, ?2 size, ?3 mtime). A tidy-up
// records the source path the way every archived path is stored (?4, ?5), and its size.
inline constexpr std::string_view WATCH_SEEN_LOOKUP_SQL =
    "SELECT CASE WHEN decision IN ('baseline', 'declined', 'tidied') THEN 1 ELSE EXISTS (SELECT 1 FROM documents "
    "WHERE source_path = ?4 AND source_on_stick = ?5 AND size = ?2) END "
    "FROM watch_seen WHERE path = ?1 AND size = ?2 AND mtime = ?3";

// Every open row whose file has a tidy-up on record becomes 'tidied': the
// lookup above for each of them, the path stored by the store's rule
// (internal/stored_path_sql.h).
inline constexpr std::string_view SETTLE_TIDIED_WATCH_FILES_SQL =
    "UPDATE watch_seen SET decision = 'tidied' WHERE decision IN ('asked', 'accepted') AND EXISTS (SELECT 1 "
    "FROM documents WHERE source_path = stored_path_text(watch_seen.path) "
    "AND source_on_stick = stored_path_on_stick(watch_seen.path) AND size = watch_seen.size)";

}  // namespace brivo::store
