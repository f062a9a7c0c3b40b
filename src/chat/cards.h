// What the buttons of a result card do:
//
//   chat_open_hit   {kind, id}  opens the document or found file
//   chat_reveal_hit {kind, id}  shows it in its folder
//   chat_undo_hit   {kind, id}  takes back a note or reminder this bar made
//
// Each answers null or one sentence. Note and reminder cards neither open nor
// have a folder: they answer at once, without looking the id up. The bar's lock
// is held only to look an entry up or remove it, never across the work.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_results.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivo::chat {

// One of the 38 extensions (ASCII lower-cased) that open in their application;
// every other found file is only shown in its folder.
bool is_openable_file_type(const std::filesystem::path& path);

// The path behind a "file" card when it is still a regular file, else a sentence.
std::expected<std::filesystem::path, std::string> check_found_file(std::uint64_t card_id);
// Opens `path` in its default application, or shows it in its folder.
std::expected<void, std::string> open_found_file(const ChatApp& app, const std::filesystem::path& path, bool reveal);

std::expected<void, std::string> chat_open_hit(const ChatApp& app, ChatHitKind kind, std::int64_t id);
std::expected<void, std::string> chat_reveal_hit(const ChatApp& app, ChatHitKind kind, std::int64_t id);
std::expected<void, std::string> chat_undo_hit(const ChatApp& app, ChatHitKind kind, std::int64_t id);

}  // namespace brivo::chat
