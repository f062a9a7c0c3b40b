// The chat engine's world: the tidy-up tests' pet on fakes (a scripted shell that
// records every event, a virtual clock), an archive in a temporary folder and an
// application state whose model server is the stand-in llama-server. The chat's
// process-wide session and bar state start empty for every test.
#pragma once

#include "chat/chat_app.h"
#include "chat/chat_state.h"
#include "chat/conversation.h"
#include "unit/tidy/tidy_fixture.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace brivo::chat::testing {

class ChatFixture : public tidy::testing::TidyFixture {
protected:
    ChatFixture() { reset_chat_state_for_tests(); }
    ~ChatFixture() override {
        // A task still running would outlive the fixture's pet.
        wait_until([] {
            ChatSession& session = chat_session();
            std::lock_guard lock(session.mutex);
            return !session.running_task || session.running_task->aborted();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reset_chat_state_for_tests();
    }

    ChatApp chat_app(bool with_archive = true) { return ChatApp{pet_handle(), state_handle(with_archive)}; }

    // The "kessa://chat-done" payloads, in order.
    std::vector<nlohmann::json> done_events() { return sent(kChatDoneEvent); }
    std::vector<nlohmann::json> deltas() { return sent("kessa://chat-delta"); }
    // The delta texts of request `id`, joined.
    std::string delta_text(std::uint64_t id) {
        std::string text;
        for (const auto& delta : deltas())
            if (delta["id"] == id) text += delta["delta"].get<std::string>();
        return text;
    }
    // Waits for request `id`'s done event and gives it (null when none came).
    nlohmann::json wait_done(std::uint64_t id, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        nlohmann::json found;
        wait_until(
            [&] {
                for (const auto& done : done_events())
                    if (done["id"] == id) {
                        found = done;
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }
    std::size_t done_count(std::uint64_t id) {
        std::size_t count = 0;
        for (const auto& done : done_events()) count += done["id"] == id ? 1 : 0;
        return count;
    }
    std::uint64_t send(const std::string& text) {
        auto id = chat_send(chat_app(), text);
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
        return id.value_or(0);
    }
    std::deque<ChatExchange> history() {
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        return session.history;
    }
    // What the stand-in recorded of `event` ("request", "closed", "start").
    std::vector<nlohmann::json> recorded(const std::string& event) {
        std::vector<nlohmann::json> found;
        std::ifstream file(dir / "record.jsonl");
        for (std::string line; std::getline(file, line);) {
            auto record = nlohmann::json::parse(line, nullptr, false);
            if (record.is_object() && record.value("event", "") == event) found.push_back(record);
        }
        return found;
    }
    // The bodies the stand-in received on the chat endpoint, parsed.
    std::vector<nlohmann::json> chat_bodies() {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : model_requests()) {
            auto body = nlohmann::json::parse(request["body"].get<std::string>());
            // Not the server's own warm-up at each start.
            if (body.contains("response_format") &&
                body["response_format"]["json_schema"].value("name", "") == "classificazione")
                continue;
            bodies.push_back(std::move(body));
        }
        return bodies;
    }
};

}  // namespace brivo::chat::testing
