// Opening the archive "brivo.db" once for the run. A busy file is retried for about
// two seconds; a damaged one is renamed aside ("brivo.db.rovinato-N", with its
// "-wal" and "-shm" companions) and a new archive started; anything else (a newer
// schema, an I/O error) leaves the file alone and the run goes on without an
// archive. The user hears about a set-aside or missing archive through a notice.
#pragma once

#include "store/store.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brivo::app {

struct ArchiveAtStart {
    std::shared_ptr<store::Store> store;       // null without an archive
    std::optional<std::string> notice;  // for the bubble, in the interface language
};

// The seams of the opening: the opener, the pause between busy retries and their count.
struct ArchiveOpening {
    std::function<store::StoreResult<store::Connection>(const std::filesystem::path&)> open = store::open_store;
    std::function<void(std::chrono::milliseconds)> pause{};  // empty: sleep on this thread
    int busy_retries = 40;
    std::chrono::milliseconds retry_pause{50};
};

ArchiveAtStart open_archive_at_start(const std::filesystem::path& effective_data_folder,
                                     const std::optional<std::filesystem::path>& portable_root,
                                     const ArchiveOpening& opening = {});

// Logs where the archive went and answers the notice naming its new file name.
std::string archive_set_aside_notice(const std::filesystem::path& set_aside_path);

}  // namespace brivo::app
