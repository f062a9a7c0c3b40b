// The writing aids against the stand-in llama-server: the request each mode sends,
// the copy text and the bar's last written text, the cut of a long text, the tone
// in the English interface, the hint without any text and a failed request.
#include "chat/handlers.h"
#include "chat_fixture.h"
#include "common/utf8.h"
#include "llm/http_calls.h"

#include <gtest/gtest.h>

namespace brivo::chat {
namespace {

using testing::ChatFixture;

// Sends writing requests through answer_writing to a scripted model server and checks four places
// where the text ends up: the outcome, the copy text, the bar's last written text and the streamed
// deltas. A case first calls state, scripts the reply with set_scenario, calls write, and then
// inspects the recorded request bodies. Those bodies accumulate over a case, so the second request
// is at index 1. The last written text lives in the chat bar and carries over from one write to
// the next.
class WritingHandler : public ChatFixture {
protected:
    HandlerAnswer write(WritingMode mode, const std::string& text, std::optional<std::string> detail = std::nullopt) {
        ChatTask task;
        const ChatApp chat = chat_app();
        {
            // The inner block releases the session mutex before answer_writing runs, so the
            // handler is not called with the lock held.
            ChatSession& session = chat_session();
            std::lock_guard lock(session.mutex);
            // Takes a new request number from the session and keeps it, so that delta_text can
            // later pick out the text streamed for this very request.
            last_id = ++session.next_id;
        }
        const std::string message = "scrivi";
        return answer_writing(ChatRequest{chat, task, last_id, message}, intent::Writing{mode, text, std::move(detail)});
    }
    // Copies the value out inside the callback, so the result does not refer to the bar's state
    // afterwards.
    std::optional<std::string> last_written() {
        return with_chat_bar([](ChatBarState& bar) { return bar.last_written; });
    }
    std::uint64_t last_id = 0;
};

TEST_F(WritingHandler, AnEmailIsCopiedAndATranslationWorksOnIt) {
    state();
    const std::string email = "Oggetto: Riunione\n\nGentile Ferlandi, spostiamo la riunione a lunedì.\n\n[Nome]";
    set_scenario({{"content", email}});
    const HandlerAnswer answer =
        write(WritingMode::Email, "scrivi una mail a Ferlandi per spostare la riunione a lunedì");
    EXPECT_EQ(answer.outcome, ChatOutcome::answer(email));
    EXPECT_EQ(answer.copy, email);
    EXPECT_EQ(last_written(), email);
    EXPECT_EQ(delta_text(last_id), email);
    auto bodies = chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["temperature"], llm::temperature_value(0.6f));
    EXPECT_EQ(bodies[0]["max_tokens"], 700);
    EXPECT_EQ(bodies[0]["messages"][1]["content"], "scrivi una mail a Ferlandi per spostare la riunione a lunedì");

    set_scenario({{"content", "Subject: Meeting"}});
    // The text is empty, so the handler falls back on the last written text. This depends on the
    // email having been written first, and the body checked below must contain that email as its
    // user message.
    const HandlerAnswer translated = write(WritingMode::Translate, "", "inglese");
    EXPECT_EQ(translated.copy, "Subject: Meeting");
    bodies = chat_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]["messages"][1]["content"], email);
    EXPECT_EQ(bodies[1]["temperature"], llm::temperature_value(0.2f));
    EXPECT_NE(bodies[1]["messages"][0]["content"].get<std::string>().find("Traduci in inglese il testo"),
              std::string::npos);
    // The translation replaces the email as the last written text.
    EXPECT_EQ(last_written(), "Subject: Meeting");
}

TEST_F(WritingHandler, ALongTextIsCutAndTheNoteStaysOutOfTheCopy) {
    state();
    set_scenario({{"content", "Testo corretto."}});
    // One-byte letters make characters and bytes the same, so the request must hold exactly the
    // first 4000 of the 6000.
    const HandlerAnswer answer = write(WritingMode::Proofread, std::string(6000, 'a'));
    // The note follows the reply after a blank line in the outcome and the deltas, but stays out
    // of the copy and the last written text, which hold just the model's words.
    const std::string note = "Il testo era lungo: ho lavorato sui primi 4000 caratteri.";
    EXPECT_EQ(answer.outcome, ChatOutcome::answer("Testo corretto.\n\n" + note));
    EXPECT_EQ(answer.copy, "Testo corretto.");
    EXPECT_EQ(last_written(), "Testo corretto.");
    EXPECT_EQ(delta_text(last_id), "Testo corretto.\n\n" + note);
    const auto bodies = chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["messages"][1]["content"], std::string(4000, 'a'));
}

TEST_F(WritingHandler, TheToneIsAskedInTheInterfaceLanguage) {
    state();
    set_scenario({{"content", "Fine."}});
    set_ui_language(UiLanguage::English);
    // A tone the handler knows is put into English, here "kinder"; the unknown "più poetico" below
    // goes into the English prompt as it was typed.
    write(WritingMode::Rephrase, "send it now", "più gentile");
    write(WritingMode::Rephrase, "send it now", "più poetico");
    set_ui_language(UiLanguage::Italian);
    const auto bodies = chat_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    const std::string first = bodies[0]["messages"][0]["content"];
    const std::string second = bodies[1]["messages"][0]["content"];
    EXPECT_TRUE(first.starts_with("You are Brivo's writing assistant.")) << first;
    EXPECT_NE(first.find("Rewrite the user's text so it is kinder, keeping"), std::string::npos) << first;
    EXPECT_NE(second.find("so it is più poetico, keeping"), std::string::npos) << second;
}

TEST_F(WritingHandler, WithoutAnyTextTheHintAnswersAndAFailureKeepsTheLastText) {
    state();
    // Two blanks count as no text, and this case has not stored an earlier one yet. The hint is
    // then answered without any request to the model.
    EXPECT_EQ(write(WritingMode::Proofread, "  ").outcome,
              ChatOutcome::answer("Incollami il testo dopo i due punti: «correggi: …»."));
    EXPECT_TRUE(chat_bodies().empty());

    // Stored beforehand so that the failed request has something it could overwrite; it must still
    // be there at the end.
    with_chat_bar([](ChatBarState& bar) { bar.last_written = "Testo di prima."; });
    set_scenario({{"http_status", 500}, {"http_status_streams", 1}, {"http_body", R"({"error":{"code":500}})"}});
    const HandlerAnswer failed = write(WritingMode::Summarize, "un testo da riassumere");
    EXPECT_EQ(failed.outcome.text, "Ho perso il filo: riprova tra poco.");
    EXPECT_FALSE(failed.outcome.is_answer());
    EXPECT_EQ(failed.copy, std::nullopt);
    EXPECT_EQ(last_written(), "Testo di prima.");
}

}  // namespace
}  // namespace brivo::chat
