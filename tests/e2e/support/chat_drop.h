// Files dropped on the chat bar through GTK, as a hand would drop them: the drag
// starts at the probe's drag source and ends on the bar; the chat page then asks
// chat_attach for the path and shows what was read, or why not.
#pragma once

#include "support/probe_client.h"
#include "support/session.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace brivo::e2e {

// Drops `path` on the bar of the open chat window. Answers what the page shows once
// it is no longer reading: {"shown": the attachment block is visible, "name",
// "summary" (the line under the name), "image": the text read from a picture or
// null, "alert": the refusal shown or null, "made": images in the page}.
nlohmann::json drop_on_chat_bar(Session& session, ProbeClient& probe, const std::filesystem::path& path);

}  // namespace brivo::e2e
