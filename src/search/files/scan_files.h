// The walk behind the chat's search of this computer. Breadth-first over the
// roots, under a time budget and counts, it finds regular files whose names hold
// every search word and, when fewer than 5 names matched, opens the newest
// readable documents (md, txt, pdf, docx) and looks for the words inside. Each
// file found goes to the caller's reporter at once, so cards can show while the
// walk goes on.
//
// It only reads: links are never followed, FIFOs, sockets and devices are never
// opened, hidden files and program folders are not entered, and nothing but the
// cancel flag is shared with other threads. The cancel flag and the time budget
// reach inside a document's read too: a scan given up never goes on reading.
#pragma once

#include "extract/extract.h"
#include "settings/config.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::search {

struct FoundFile {
    std::optional<std::int64_t> modified;  // whole seconds since 1970; none before 1970
    std::filesystem::path path;            // the folder joined with the entry's own bytes
    std::string name;                      // the entry name, invalid UTF-8 shown as U+FFFD
    std::uint64_t size = 0;
    bool in_text = false;                  // the contents matched, not the name
    bool operator==(const FoundFile&) const = default;
};

// In this order; the log writes these names.
enum class StopReason { Cancelled, TimeLimit, FileLimit, ResultLimit, Unresponsive };
std::string_view stop_reason_name(StopReason reason);
// "None" or "Some(TimeLimit)".
std::string stop_log_text(const std::optional<StopReason>& stop);

struct ScanOutcome {
    std::vector<FoundFile> results;
    std::uint32_t files_seen = 0;       // regular, non-hidden files examined
    std::uint32_t files_read = 0;       // content reads started
    std::uint32_t content_skipped = 0;  // candidates left unread by content_max_files
    std::optional<StopReason> stop;     // none: the walk ran to its end
};

// The `search` settings clamped for a scan.
struct ScanLimits {
    std::uint64_t time_limit = 15;  // seconds, 2 to 60
    std::uint32_t max_results = 30;       // 1 to 100
    std::uint32_t max_files = 20000;      // 100 to 200000
    std::uint32_t max_depth = 8;          // 1 to 20
    std::uint32_t content_max_files = 40; // 0 to 500
    std::uint64_t content_max_bytes = 20971520;  // 1 MiB to 200 MiB
    bool read_contents = true;
};
ScanLimits clamp_scan_limits(const settings::SearchConfig& search);

using CancelToken = std::shared_ptr<std::atomic<bool>>;
// A document's text (at most 60000 characters and 10 pages), none when unreadable
// or when `stop` ended the read (the scan is cancelled or out of time).
using TextReader =
    std::function<std::optional<std::string>(const std::filesystem::path&, const extract::ReadStop& stop)>;

struct ScanRequest {
    std::vector<std::filesystem::path> roots;
    std::vector<std::string> words;        // folded search words, at least one
    std::vector<std::string> extensions;   // lower case, no dot; empty: any file
    ScanLimits limits;
    CancelToken cancel;
    std::filesystem::path pdf_engine_dir;  // for extract_text
    std::function<void(const FoundFile&)> report;
    TextReader read_text;                  // none: extract_text with the engine folder
};

ScanOutcome scan_files(const ScanRequest& request);

// Name matches first, then content matches; newest first within each; files
// without a time after the others; ties keep their order.
void sort_found_files(std::vector<FoundFile>& files);

}  // namespace brivo::search
