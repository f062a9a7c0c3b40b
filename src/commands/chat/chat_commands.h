// The chat bar's page commands, thin over the chat engine (src/chat):
//   chat_send    {text}    the new request id, or "Scrivimi qualcosa."
//   chat_cancel  {}        null; drops the running answer or file search
//   chat_close   {}        null, or the window system's text
//   chat_resize  {height}  null, or the window system's text
//   chat_open    {}        null, or the text of the failed opening (no page is granted it)
//   chat_attach  {path}    the attached file's summary, or one sentence
//   chat_detach  {}        null; forgets the attachment
//   chat_open_hit, chat_reveal_hit, chat_undo_hit {kind, id}: null, or one sentence
#pragma once

#include "chat/attach/attach.h"
#include "chat/chat_app.h"
#include "chat/chat_results.h"
#include "core/router.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace brivo::commands {

// The card commands' `kind`: "document", "file", "note" or "reminder"; the
// argument error names the four.
std::expected<chat::ChatHitKind, std::string> read_hit_kind(const nlohmann::json& args, std::string_view command);

// chat_attach's answer: {"name", "pages", "chars", "truncated", "image_text"}.
nlohmann::ordered_json chat_attachment_json(const chat::AttachedFile& file);

core::CommandResult chat_send_command(const chat::ChatApp& app, const core::CommandCall& call);
core::CommandResult chat_cancel_command(const chat::ChatApp& app, const core::CommandCall& call);
core::CommandResult chat_close_command(const chat::ChatApp& app, const core::CommandCall& call);
core::CommandResult chat_resize_command(const chat::ChatApp& app, const core::CommandCall& call);
core::CommandResult chat_open_command(const chat::ChatApp& app, const core::CommandCall& call);
core::CommandResult chat_attach_command(const chat::ChatApp& app, const core::CommandCall& call);
core::CommandResult chat_detach_command(const chat::ChatApp& app, const core::CommandCall& call);

// Registers the ten bodies over the registered pet and application state.
void register_chat_commands();

}  // namespace brivo::commands
