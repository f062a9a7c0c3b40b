// Chat requests through the probe, as the chat page sends them, and the answers
// the page collected: a test first makes the chat page push every
// "kessa://chat-done" payload into `window.__done`.
#pragma once

#include "support/probe_client.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace brivo::e2e {

// Sends `text` with chat_send as the chat page would; its request id (0 on failure).
inline std::uint64_t chat_ask(ProbeClient& probe, const std::string& text) {
    const auto answer = probe.invoke("chat", "chat_send", {{"text", text}});
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.ok ? answer.value.get<std::uint64_t>() : 0;
}

// The done payload of request `id`, null when none came within `limit`.
inline nlohmann::json chat_done_of(ProbeClient& probe, std::uint64_t id, std::chrono::seconds limit) {
    nlohmann::json found;
    eventually(
        [&] {
            for (const auto& done : probe.eval("chat", "return window.__done || []").value)
                if (done.value("id", std::uint64_t{0}) == id) found = done;
            return !found.is_null();
        },
        limit, std::chrono::milliseconds(100));
    return found;
}

}  // namespace brivo::e2e
