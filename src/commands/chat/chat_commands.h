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

#include "chat/chat_app.h"
#include "core/router.h"

namespace brivo::commands {

app::CommandResult chat_send_command(const chat::ChatApp& app, const app::CommandCall& call);
app::CommandResult chat_cancel_command(const chat::ChatApp& app, const app::CommandCall& call);
app::CommandResult chat_close_command(const chat::ChatApp& app, const app::CommandCall& call);
app::CommandResult chat_resize_command(const chat::ChatApp& app, const app::CommandCall& call);
app::CommandResult chat_open_command(const chat::ChatApp& app, const app::CommandCall& call);
app::CommandResult chat_attach_command(const chat::ChatApp& app, const app::CommandCall& call);
app::CommandResult chat_detach_command(const chat::ChatApp& app, const app::CommandCall& call);

// Registers the ten bodies over the registered pet and application state.
void register_chat_commands();

}  // namespace brivo::commands
