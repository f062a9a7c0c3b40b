// The pieces of the computer search that tests reach directly: the file cards
// with their ids in the bar's found-file map, and the answer sentences.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_outcome.h"
#include "chat/chat_results.h"
#include "chat/chat_state.h"
#include "search/files/scan_files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::chat {

inline constexpr std::size_t kFoundFileMapLimit = 500;

// The words of a search of this computer and the extensions its kind words ask for.
struct FileSearchWords {
    std::vector<std::string> words;
    std::vector<std::string> extensions;
    bool operator==(const FileSearchWords&) const = default;
};
FileSearchWords file_search_words(std::string_view message);

// The card id of `path` (the bar's lock held): the id it already has, else the
// next counter value; a map of 500 paths is emptied first.
std::uint64_t register_file_card(ChatBarState& bar, const std::filesystem::path& path);
inline std::uint64_t register_found_file(ChatBarState& bar, const std::filesystem::path& path) {
    return register_file_card(bar, path);
}

ChatHit file_card(const search::FoundFile& file, std::uint64_t id);

// find_files_flow with the scan's text reader given (none: extract_text), so a
// test can hold a read the way a dead disk would.
ChatOutcome find_files_flow_reading(const ChatApp& app, ChatTask& task, std::uint64_t id, std::string_view message,
                                    const std::optional<std::string>& lead_in, search::TextReader read_text);

std::string file_search_answer(const search::ScanOutcome& outcome);
std::optional<std::string> stop_text(const search::ScanOutcome& outcome);
std::optional<std::string> content_note(std::uint32_t files_read, std::uint32_t files_skipped);

}  // namespace brivo::chat
