/*
 * Drops a file on the bar of the visible chat window and returns what its page shows afterwards.
 * The window's place is polled through the probe until it holds still, and the drag is aimed at a
 * point worked out from that place. The growing number of chat_attach calls tells that the drop
 * arrived. Only then is the page itself polled, until its typing mark is hidden.
 */
#include "support/chat_drop.h"

#include "support/drag.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kAttachmentView = R"(
  const block = document.querySelector('.attachment');
  const image = document.querySelector('.image-text');
  const alert = document.querySelector('.alert');
  return { shown: !block.hidden, name: document.querySelector('.attach-name').textContent,
           summary: document.querySelector('.attach-summary').textContent,
           image: image.hidden ? null : image.querySelector('.box-text').textContent,
           alert: alert.hidden ? null : alert.textContent, reading: !document.querySelector('.typing').hidden,
           made: document.querySelectorAll('#app img').length };)";

std::size_t attach_calls(ProbeClient& probe) {
    std::size_t count = 0;
    for (const auto& call : probe.request({{"op", "calls"}, {"window", "chat"}}).value)
        if (call.value("cmd", "") == "chat_attach") ++count;
    return count;
}

// The whole JSON entry is returned, so that two answers can be compared in all their fields at
// once.
std::optional<json> open_chat_window(ProbeClient& probe) {
    for (const auto& w : probe.request({{"op", "windows"}}).value)
        if (w.value("label", "") == "chat" && w.value("visible", false)) return w;
    return std::nullopt;
}

}  // namespace

json drop_on_chat_bar(Session& session, ProbeClient& probe, const std::filesystem::path& path) {
    // The window grows upwards when its panel shows something: its place and size
    // must have settled, or the point below would fall under the bar, on the pet.
    const auto settled_chat = [&probe] {
        std::optional<json> chat;
        eventually(
            [&] {
                // Two successive answers must be equal, so the first pass never settles. If the
                // time runs out, the last answer is returned even though the window may still be
                // moving; it is empty when no chat window was visible.
                const auto again = open_chat_window(probe);
                const bool settled = chat && again == chat;
                chat = again;
                return settled;
            },
            30s, 300ms);
        return chat;
    };
    if (!settled_chat()) {
        ADD_FAILURE() << "the chat bar is not open";
        return json();
    }
    // The probe's record may already hold calls from earlier drops, so only a growth of the count
    // shows that this one arrived.
    const std::size_t before = attach_calls(probe);
    // The bar is the window's bottom 56 pixels, whatever the panel above it shows.
    drag_and_drop(session, probe, json::array({path.string()}), [&] {
        // Measured anew each time the drag asks for its aim. A window at x 100, y 900, 400 wide
        // and 156 high gives the point (300, 1028), the middle of a bar that spans y 1000 to 1056.
        const json chat = settled_chat().value_or(json::object());
        return DropTarget{{chat.value("x", 0) + chat.value("width", 0) / 2,
                           chat.value("y", 0) + chat.value("height", 0) - 28},
                          chat.value("xid", std::uint64_t{0})};
    });
    EXPECT_TRUE(eventually([&] { return attach_calls(probe) > before; }, 60s, 100ms))
        << "the chat page never asked to attach the drop";
    json view;
    eventually(
        [&] {
            // An answer without "reading" counts as still reading. After 120 s the last view is
            // returned as it is.
            view = probe.eval("chat", kAttachmentView).value;
            return view.is_object() && !view.value("reading", true);
        },
        120s, 200ms);
    return view;
}

}  // namespace brivo::e2e
