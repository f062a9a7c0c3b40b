// Chat requests end to end inside the process: chat_send through the engine to
// the stand-in llama-server and back as events on the fake shell. Answers that
// need no model, streaming, aborts by a newer message and by chat_cancel, the
// mends (no second done event after a finished request, a throwing handler still
// finishes), and a property check over random sends and cancels.
#include "chat/chat_archive.h"
#include "chat/chat_task.h"
#include "commands/chat/chat_commands.h"
#include "chat/handlers.h"
#include "chat_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace brivo::chat {
namespace {

using testing::ChatFixture;

class Conversation : public ChatFixture {};

TEST_F(Conversation, AnEmptyMessageFailsBeforeAnyEffect) {
    // A control character counts as blank here, like the white space around it. The refusal comes
    // before an id is taken, so next_id stays 0.
    auto id = chat_send(chat_app(), " \t\r\n\x01 ");
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error(), "Scrivimi qualcosa.");
    EXPECT_TRUE(shell->events().empty());
    EXPECT_EQ(chat_session().next_id, 0u);
}

TEST_F(Conversation, HelpSumsAndFocusAnswerAtOnceWithoutTheModel) {
    const std::uint64_t help = send("aiuto");
    const auto help_done = wait_done(help);
    EXPECT_TRUE(help_done["text"].get<std::string>().starts_with("Qualche esempio di cosa puoi chiedermi qui."));
    EXPECT_TRUE(help_done["error"].is_null());

    const std::uint64_t sum = send("quanto fa 12*3+4");
    EXPECT_EQ(wait_done(sum)["text"].get<std::string>().find("40") != std::string::npos, true);

    const std::uint64_t stop = send("ferma la concentrazione");
    EXPECT_EQ(wait_done(stop)["text"], "Non c'è nessuna concentrazione in corso.");
    EXPECT_TRUE(model_requests().empty());
    const auto remembered = history();
    ASSERT_EQ(remembered.size(), 3u);
    EXPECT_EQ(remembered[0].user_text, "aiuto");
    EXPECT_FALSE(remembered[0].transient);
    // The first line in the bubble was "…", the last the answer (said just after the
    // request's end is sent, so wait for it).
    std::vector<std::string> lines;
    wait_until([&] {
        lines = bubble_texts();
        return !lines.empty() && lines.back() == "Non c'è nessuna concentrazione in corso.";
    });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "…");
    EXPECT_EQ(lines.back(), "Non c'è nessuna concentrazione in corso.");
}

// The greeting and punctuation cut from a message's start leave a sign that belongs
// to the sum.
TEST_F(Conversation, ALeadingMinusSignStaysWithTheSum) {
    // Power binds tighter than the sign, so -2^2 is -(2^2) = -4. In the last case the dash stands
    // before a greeting and not before a number, so it is dropped with the greeting.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-2^2", "-2^2 = -4"},
        {"-(3+1)*2", "-(3+1)*2 = -8"},
        {"- ciao, quanto fa 2+2", "2+2 = 4"},
    };
    for (const auto& [message, answer] : cases) EXPECT_EQ(wait_done(send(message))["text"], answer) << message;
}

TEST_F(Conversation, FocusByChatClampsTheMinutes) {
    // Minutes are held between 1 and 180, so 0 gives 1 and 500 gives 180. A start without minutes
    // gives 25 under default settings. Each start follows the last without a stop, and the reply
    // still names the new length.
    const settings::Config settings;
    EXPECT_EQ(focus_from_chat(app, settings, FocusRequest::start(0)), "Concentrazione: 1 minuto. Io leggo qui accanto.");
    EXPECT_EQ(focus_from_chat(app, settings, FocusRequest::start(500)),
              "Concentrazione: 180 minuti. Io leggo qui accanto.");
    EXPECT_EQ(focus_from_chat(app, settings, FocusRequest::start()), "Concentrazione: 25 minuti. Io leggo qui accanto.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(focus_from_chat(app, settings, FocusRequest::stop_request()), "There's no focus session running.");
}

TEST_F(Conversation, FreeChatStreamsPiecesWithoutAsterisks) {
    set_scenario({{"content", "**Ciao** come stai?"}, {"piece_chars", 4}});
    const std::uint64_t id = send("ciao kessa");
    const auto done = wait_done(id);
    EXPECT_EQ(done["text"], "Ciao come stai?");
    std::vector<std::string> pieces;
    for (const auto& delta : deltas())
        if (delta["id"] == id) pieces.push_back(delta["delta"]);
    // The server sends "**Ci", "ao**", " com", "e st" and "ai?". Asterisks are cut from each piece
    // as it passes, so the pieces keep their borders and only lose the signs.
    EXPECT_EQ(pieces, (std::vector<std::string>{"Ci", "ao", " com", "e st", "ai?"}));
    EXPECT_EQ(fields().anim, pet::Anim::Idle) << "talk while streaming, idle after without a chat window";
    EXPECT_TRUE(std::ranges::any_of(messages(LogLevel::Info), [](const std::string& line) {
        return line.starts_with("chat: primo pezzo dopo ");
    }));

    // The first piece is nothing but asterisks and leaves no text. The answer must still start
    // cleanly with the next piece, "ok".
    set_scenario({{"content", "****ok"}, {"piece_chars", 4}});
    const std::uint64_t stars = send("ciao di nuovo");
    EXPECT_EQ(wait_done(stars)["text"], "ok");
    EXPECT_EQ(delta_text(stars), "ok");
}

TEST_F(Conversation, AnAnswerThatOpensWithBlanksStreamsFromItsFirstCharacter) {
    // The piece sizes put the opening blanks in different places: in the same piece as the first
    // letter, in pieces of their own, one character at a time, and on both sides of removed
    // asterisks. Only blanks before the first visible character go; the line break and indent
    // inside the answer stay.
    const std::pair<std::string, int> cases[] = {
        {" Ciao!\n  Come stai?", 4},
        {"\n\n   Ciao!\n  Come stai?", 2},
        {"\u00a0\t Ciao!\n  Come stai?", 1},
        {" ** Ciao!\n  Come stai?", 3},
    };
    for (const auto& [content, piece_chars] : cases) {
        SCOPED_TRACE(content);
        set_scenario({{"content", content}, {"piece_chars", piece_chars}});
        const std::uint64_t id = send("ciao kessa");
        EXPECT_EQ(wait_done(id)["text"], "Ciao!\n  Come stai?");
        EXPECT_EQ(delta_text(id), "Ciao!\n  Come stai?") << "the bubble shows the deltas while they stream";
        // A piece that holds only opening blanks or asterisks must send no delta at all, rather
        // than an empty one.
        for (const auto& delta : deltas()) {
            if (delta["id"] == id) {
                EXPECT_FALSE(delta["delta"].get<std::string>().empty());
            }
        }
    }
}

TEST_F(Conversation, AFailureStaysOutOfTheHistoryAndShowsAsAnError) {
    set_settings([](settings::Config& c) { c.model.size = 99; });  // the model file no longer matches: not ready
    const std::uint64_t id = send("ciao kessa");
    const auto done = wait_done(id);
    EXPECT_EQ(done["error"], "Mi manca ancora il cervello: lo sto scaricando.");
    EXPECT_EQ(done["text"], "");
    EXPECT_TRUE(history().empty());
    // The download it starts speaks of its progress on its own thread, before or
    // after the failure: look for the failure's own line, said just after the
    // request's end is sent.
    const auto is_failure = [](const nlohmann::json& say) {
        return say["text"] == "Mi manca ancora il cervello: lo sto scaricando.";
    };
    std::vector<nlohmann::json> says;
    wait_until([&] {
        says = sent("kessa://say");
        return std::ranges::any_of(says, is_failure);
    });
    const auto failure = std::ranges::find_if(says, is_failure);
    ASSERT_NE(failure, says.end()) << nlohmann::json(says).dump();
    EXPECT_EQ((*failure)["mood"], "error");
    EXPECT_EQ((*failure)["ttl_ms"], 6000);
}

TEST_F(Conversation, ALongMessageIsRememberedByItsFirstThousandCharacters) {
    set_scenario({{"content", "bene"}});
    const std::uint64_t id = send("ciao " + std::string(3000, 'a'));
    wait_done(id);
    ASSERT_EQ(history().size(), 1u);
    // The message has 3005 characters, of which 1000 are kept. It is plain ASCII, so the byte
    // count from size() equals the character count.
    EXPECT_EQ(history()[0].user_text.size(), 1000u);
}

TEST_F(Conversation, TheSeventhExchangePushesTheOldestOut) {
    // Each answer is awaited before the next send, because a newer message would drop the one
    // still running. Sums "1+1" to "7+1" make seven exchanges; six are kept, so "2+1" becomes the
    // oldest.
    for (int i = 1; i <= 7; ++i) wait_done(send(std::to_string(i) + "+1"));
    const auto remembered = history();
    ASSERT_EQ(remembered.size(), 6u);
    EXPECT_EQ(remembered.front().user_text, "2+1");
}

TEST_F(Conversation, ANewerMessageDropsTheAnswerBeingStreamed) {
    // One-character pieces and a 30 ms pause between chunks keep the answer streaming long enough
    // for the second message to arrive in the middle of it.
    set_scenario({{"content", std::string(400, 'x')}, {"piece_chars", 1}, {"chunk_bytes", 300}, {"chunk_delay_ms", 30}});
    const std::uint64_t first = send("raccontami una storia");
    ASSERT_TRUE(wait_until([&] { return !delta_text(first).empty(); }));
    const std::uint64_t second = send("aiuto");
    // The count is taken once send has returned, so the first request must already be silenced by
    // then: a single later delta or done event with its id fails the test.
    const std::size_t events_at_second = shell->events().size();
    ASSERT_FALSE(wait_done(second, std::chrono::seconds(30)).is_null());
    ASSERT_TRUE(wait_until([&] { return !recorded("closed").empty(); })) << "the stand-in saw the connection closed";
    // Leaves time for a late event from the dropped request to show up before the list is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto events = shell->events();
    for (std::size_t i = events_at_second; i < events.size(); ++i) {
        if (events[i].name != "kessa://chat-delta" && events[i].name != "kessa://chat-done") continue;
        EXPECT_NE(nlohmann::json::parse(events[i].payload)["id"], first) << events[i].payload;
    }
    EXPECT_EQ(done_count(first), 0u);
}

TEST_F(Conversation, CancelDropsTheAnswerAndTheNextQuestionIsAnsweredAtOnce) {
    set_scenario({{"content", std::string(400, 'y')}, {"piece_chars", 1}, {"chunk_bytes", 300}, {"chunk_delay_ms", 30}});
    const std::uint64_t id = send("raccontami un'altra storia");
    ASSERT_TRUE(wait_until([&] { return !delta_text(id).empty(); }));
    chat_cancel(chat_app());
    const auto done = wait_done(id);
    // Unlike a request replaced by a newer message, a cancelled one does get a done event, exactly
    // one, with this sentence as its text.
    EXPECT_EQ(done["text"], "Va bene, lascio perdere.");
    EXPECT_EQ(done_count(id), 1u);
    // Taken after the cancel's done event, so growth later would mean that the dropped stream
    // still reaches the page.
    const std::size_t deltas_then = delta_text(id).size();
    const std::uint64_t next = send("aiuto");
    EXPECT_FALSE(wait_done(next, std::chrono::seconds(30)).is_null());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(delta_text(id).size(), deltas_then);
    EXPECT_EQ(done_count(id), 1u);
    EXPECT_TRUE(history().size() == 1u && history()[0].user_text == "aiuto") << "the cancelled one is not remembered";
}

TEST_F(Conversation, CancelWithNothingRunningOrAfterAFinishedSumDoesNothing) {
    chat_cancel(chat_app());
    EXPECT_TRUE(shell->events().empty());
    const std::uint64_t id = send("2+2");
    wait_done(id);
    // The bubble line follows the done event, so the events must settle before they are counted,
    // or that line would look like an effect of the cancel.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t before = shell->events().size();
    chat_cancel(chat_app());
    EXPECT_EQ(shell->events().size(), before);
    EXPECT_EQ(done_count(id), 1u);
}

TEST_F(Conversation, CancelDuringAFileSearchOnlyStopsTheSearch) {
    // The test keeps its own share of the flag, so it can still read it after the cancel has taken
    // it out of the bar state. A cancel that finds a search sets the flag and sends no chat event.
    auto token = std::make_shared<std::atomic<bool>>(false);
    with_chat_bar([&](ChatBarState& bar) { bar.search_stop = token; });
    chat_cancel(chat_app());
    EXPECT_TRUE(token->load());
    EXPECT_TRUE(shell->events().empty());
    EXPECT_FALSE(stop_file_search()) << "the token was taken out";
}

TEST_F(Conversation, AThrowingHandlerStillFinishesTheRequest) {
    std::uint64_t id = 0;
    {
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        // Takes an id by hand, as the newest request. With an older one the result would count as
        // stale and no done event would be shown.
        id = ++session.next_id;
    }
    ChatTask task;
    // The exception's text goes to the log only, while the page gets a general sentence. The
    // request also counts as finished, or it would look as if it were running for ever.
    run_guarded(chat_app(), id, task, [] { throw std::runtime_error("guasto"); });
    const auto done = wait_done(id);
    EXPECT_EQ(done["error"], "Errore interno: riprova tra un attimo.");
    EXPECT_TRUE(logged(LogLevel::Error, "chat: guasto"));
    EXPECT_EQ(chat_session().last_finished, id);

    // Aborted first: nothing at all.
    ChatTask aborted;
    // An aborted task has lost its right to answer, so even the error from its handler is kept
    // from the page.
    aborted.abort();
    {
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        id = ++session.next_id;
    }
    run_guarded(chat_app(), id, aborted, [] { throw std::runtime_error("guasto"); });
    EXPECT_EQ(done_count(id), 0u);
}

TEST_F(Conversation, TheArchivePatternAnswersWithTheSharedSentences) {
    const ChatApp without{pet_handle(), state_handle(false)};
    // The job itself would succeed with 1, so the failure can only come from the absent archive.
    auto missing = chat_archive_job(without, [](store::Store&) -> store::StoreResult<int> { return 1; });
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              ChatOutcome::failure("Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti."));
}

TEST_F(Conversation, AnArchiveJobThatThrowsIsTheArchiveProblem) {
    auto thrown = chat_archive_job(chat_app(), [](store::Store&) -> store::StoreResult<int> { throw std::runtime_error("rotto"); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error(), ChatOutcome::failure("Il mio archivio ha avuto un problema: riprova."));
    EXPECT_TRUE(logged(LogLevel::Error, "archivio: rotto"));
    // A second job shows that the throw left the archive usable: a lock still held or a broken
    // store would not give 7.
    auto fine = chat_archive_job(chat_app(), [](store::Store&) -> store::StoreResult<int> { return 7; });
    EXPECT_EQ(fine, 7);
}

TEST_F(Conversation, AStaleRequestIsRememberedButShowsNothing) {
    {
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        // Request 4 finishes while 5 is the newest. Its exchange goes into the history as context,
        // but no event may reach a page that is already waiting for 5.
        session.next_id = 5;
    }
    finish_chat_answer(chat_app(), 4, "vecchia", ChatOutcome::answer("risposta"), AnswerExtras{});
    EXPECT_EQ(history().size(), 1u);
    EXPECT_TRUE(shell->events().empty());
}

TEST_F(Conversation, RandomSendsAndCancelsFinishEachRequestAtMostOnce) {
    set_scenario({{"content", "una risposta di qualche parola"}, {"piece_chars", 3}, {"chunk_bytes", 64},
                  {"chunk_delay_ms", 1}});
    // The fixed seed repeats the same order of sends and cancels on each run; how the threads
    // interleave still varies. About one step in four is a cancel, and messages with and without
    // the model are mixed.
    std::mt19937 rng(39);
    const std::vector<std::string> messages = {"aiuto", "3*7", "ciao kessa", "raccontami qualcosa"};
    std::uint64_t last = 0;
    for (int step = 0; step < 200; ++step) {
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
            chat_cancel(chat_app());
        } else {
            last = send(messages[std::uniform_int_distribution<std::size_t>(0, messages.size() - 1)(rng)]);
        }
        // A short rest every 20 steps lets some requests get further, so that cancels and newer
        // messages also meet answers already under way or finished.
        if (step % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LE(history().size(), 6u);
    }
    // The last request must end with a done event in either case: no newer message replaces it,
    // and a cancel after it sends the event itself.
    ASSERT_FALSE(wait_done(last).is_null());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Ids run from 1 to last without gaps, as each send takes the next one. Replaced requests may
    // have no done event, but none may have two.
    for (std::uint64_t id = 1; id <= last; ++id) EXPECT_LE(done_count(id), 1u) << "request " << id;
    EXPECT_LE(history().size(), 6u);
}

}  // namespace
}  // namespace brivo::chat

namespace brivo::commands {
namespace {

using chat::testing::ChatFixture;

// Runs the command layer on the same fixture: JSON arguments are checked there before the chat
// engine is called.
class ChatCommands : public ChatFixture {};

TEST_F(ChatCommands, ArgumentsAreCheckedBeforeAnyEffect) {
    const nlohmann::json no_text = nlohmann::json::object();
    auto sent = commands::chat_send_command(chat_app(), core::CommandCall{"chat_send", no_text, "chat"});
    ASSERT_FALSE(sent.has_value());
    EXPECT_TRUE(sent.error().starts_with("invalid args `text` for command `chat_send`: ")) << sent.error();
    // Here the argument is present but is a word where a number is needed. The error names the
    // argument and the command, as it does for a missing one.
    const nlohmann::json words = {{"height", "alto"}};
    auto resized = commands::chat_resize_command(chat_app(), core::CommandCall{"chat_resize", words, "chat"});
    ASSERT_FALSE(resized.has_value());
    EXPECT_TRUE(resized.error().starts_with("invalid args `height` for command `chat_resize`: ")) << resized.error();
    EXPECT_TRUE(shell->events().empty());
    EXPECT_EQ(chat::chat_session().next_id, 0u);

    const nlohmann::json text = {{"text", "aiuto"}};
    auto id = commands::chat_send_command(chat_app(), core::CommandCall{"chat_send", text, "chat"});
    ASSERT_TRUE(id.has_value());
    // The refused calls used up no id, so the first valid message gets 1, and its done event
    // proves that the command really started a request.
    EXPECT_EQ(*id, 1);
    EXPECT_FALSE(wait_done(1).is_null());
}

}  // namespace
}  // namespace brivo::commands
