// The engine's requests to the stand-in llama-server: the intent classifier's
// body in both languages and its answers, the warm-up (none while another request
// holds the lock), questions about an attached document with their budget, note,
// copy and context overflows, the summary of a recent tidy-up with its cards,
// free chat's retry without history, and a server that dies before the first piece.
#include "chat/chat_window.h"
#include "chat/engine.h"
#include "chat/handlers.h"
#include "chat/prompts.h"
#include "chat/warm_up.h"
#include "chat_fixture.h"
#include "common/time.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

namespace brivo::chat {
namespace {

using testing::ChatFixture;

// Drives the chat engine against a test server and checks both directions: the request bodies it
// received, and the answers, events and warnings that came back. Some tests call one engine step
// directly through classify or ask_document; others send a whole message and wait for its done
// event by id. A scenario has to be set before the request it shapes. Recorded bodies and log
// lines pile up within a test, so later checks read the last entry or compare counts. Attachments,
// history and past operations are put straight into the bar, the session and the database.
class EngineModel : public ChatFixture {
protected:
    // Reserves the next request id and returns the finished answer. The session lock covers just
    // the increment and is released before the question is answered, which leaves the engine free
    // to take the same mutex. Afterwards next_id still holds this question's id, so a test can use
    // it to look up the streamed text.
    HandlerAnswer ask_document(const std::string& message, DocumentTask task) {
        ChatTask chat_task;
        const ChatApp chat = chat_app();
        std::uint64_t id = 0;
        {
            ChatSession& session = chat_session();
            std::lock_guard lock(session.mutex);
            id = ++session.next_id;
        }
        return answer_document_question(ChatRequest{chat, chat_task, id, message}, task);
    }
    ChatIntent classify(const std::string& message) {
        ChatTask task;
        return intent_from_model(chat_app(), task, message);
    }
    std::vector<std::string> warnings() { return messages(LogLevel::Warn); }
    bool warned_containing(const std::string& part) {
        return std::ranges::any_of(warnings(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    // A tidy-up of `count` documents recorded `age` before the pet's wall clock.
    void add_tidy_up(std::chrono::seconds age, int count) {
        // The age is taken off the fixture's clock, not the machine's, so the result doesn't
        // depend on when the test runs. A negative age gives a time in the future.
        const std::string created = format_timestamp(to_local(clock->wall_now() - age));
        db.exec(fmt::format("INSERT INTO operations (created_at, kind, category, dest_dir, machine) VALUES "
                            "('{}', 'copy', 'fatture', '{}', '{}')",
                            created, (dir / "Fatture").string(), kThisMachine));
        // The row just inserted has the highest id, which ties the documents below to this
        // operation.
        const auto operation = db.integer("SELECT max(id) FROM operations");
        // Numbers start at 1 and make name, path and hash distinct. Document 2 gets a summary of
        // two blanks, which has to count as no summary at all.
        for (int i = 1; i <= count; ++i)
            db.exec(fmt::format("INSERT INTO documents (operation_id, source_path, dest_name, sha256, size, category, "
                                "summary) VALUES ({}, '/src/{}.pdf', 'doc{}.pdf', 'ab{}', 1, 'fatture', '{}')",
                                operation, i, i, i, i == 2 ? "  " : fmt::format("Riassunto {}.", i)));
    }
};

TEST_F(EngineModel, TheClassifierIsAskedInTheInterfaceLanguage) {
    state();
    classify("mi trovi quel file che ho scaricato ieri?");
    set_ui_language(UiLanguage::English);
    classify("could you find the file I downloaded yesterday?");
    const auto bodies = chat_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The expected body is built in the language current at the time of the call. The first
    // request was made in Italian, so Italian must be back before the two are compared.
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(bodies[0], intent_request_body("mi trovi quel file che ho scaricato ieri?"));
    EXPECT_TRUE(bodies[0]["messages"][0]["content"].get<std::string>().starts_with("Classifica la richiesta"));
    EXPECT_TRUE(bodies[1]["messages"][0]["content"].get<std::string>().starts_with("Classify the request"));
    EXPECT_EQ(bodies[0]["max_tokens"], 40);
    EXPECT_EQ(bodies[0]["temperature"], 0);
    // The schema goes by the same name under which the scenarios of the next test give their
    // schema_answers.
    EXPECT_EQ(bodies[0]["response_format"]["json_schema"]["name"], "intento");
    EXPECT_EQ(bodies[0]["response_format"]["json_schema"]["schema"], intent_schema());
}

TEST_F(EngineModel, ClassifierAnswersGiveAnIntentOrAWarningAndFreeChat) {
    state();
    struct Case {
        nlohmann::json scenario;
        ChatIntent intent;
        std::string warning;  // a part of the warning; empty: none
    };
    // The first two answers are valid and differ in scope: cerca_file looks on the computer,
    // cerca_documenti in both places. The other four fail in different ways (no JSON, an unknown
    // intent, a missing key, an HTTP error), and each must end in free chat with its own warning.
    const std::vector<Case> cases = {
        {{{"schema_answers", {{"intento", R"({"intento":"cerca_file"})"}}}}, intent::Search{SearchScope::Computer}, ""},
        {{{"schema_answers", {{"intento", R"({"intento":"cerca_documenti"})"}}}}, intent::Search{SearchScope::Both}, ""},
        {{{"schema_answers", {{"intento", "{non è json"}}}}, intent::Chat{},
         "chat: intento dal modello: risposta del modello non valida: "},
        {{{"schema_answers", {{"intento", R"({"intento":"saluto"})"}}}}, intent::Chat{},
         "chat: intento dal modello: risposta del modello non valida: intento sconosciuto: saluto"},
        {{{"schema_answers", {{"intento", R"({"altro":1})"}}}}, intent::Chat{},
         "chat: intento dal modello: risposta del modello non valida: manca \"intento\""},
        {{{"http_status", 500}, {"http_body", R"({"error":{"code":500}})"}}, intent::Chat{},
         "chat: intento dal modello: errore HTTP: 500"},
    };
    for (const Case& c : cases) {
        set_scenario(c.scenario);
        // Warnings of earlier cases stay in the log, so a case is judged by what it adds to this
        // count.
        const std::size_t before = warnings().size();
        EXPECT_EQ(classify("mi trovi quel file che ho scaricato ieri?"), c.intent) << c.scenario.dump();
        const auto after = warnings();
        if (c.warning.empty()) {
            EXPECT_EQ(after.size(), before) << c.scenario.dump();
        } else {
            // Stops the test here when nothing was added, because back() on an empty list is
            // undefined. More than one new warning is accepted; the last must be the classifier's.
            ASSERT_GT(after.size(), before) << c.scenario.dump();
            // Compared by its beginning, since the first failing case leaves the JSON parser's own
            // wording to follow.
            EXPECT_TRUE(after.back().starts_with(c.warning)) << after.back();
        }
    }
}

TEST_F(EngineModel, WithoutAUsableModelTheClassifierIsNotAsked) {
    set_settings([](settings::Config& c) { c.model.size = 1; });
    EXPECT_EQ(classify("mi trovi quel file che ho scaricato ieri?"), ChatIntent{intent::Chat{}});
    // Free chat is also what a failed answer gives, so the intent alone proves little. The empty
    // request list shows that the model was not asked.
    EXPECT_TRUE(model_requests().empty());
}

TEST_F(EngineModel, TheWarmUpSendsTheFreeChatPromptForOneToken) {
    state();
    warm_chat_prompt(chat_app());
    auto bodies = chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The expected body comes from the same function that builds real free-chat requests, with no
    // history and a single dot as the message. The warm-up must therefore follow any change to the
    // prompt. A different beginning would be of no use, as llama-server reuses the part that two
    // prompts share from the start.
    auto expected = chat_messages(config, {}, ".");
    expected["stream"] = false;
    expected["max_tokens"] = 1;
    EXPECT_EQ(bodies[0], expected);

    // Another request holds the lock: no warm-up at all.
    {
        // This thread holds the lock itself, so the warm-up has to give up at once; waiting for
        // the lock would never end.
        std::lock_guard hold(state().llm.request_lock);
        warm_chat_prompt(chat_app());
    }
    EXPECT_EQ(chat_bodies().size(), 1u);
    // The count of running requests must be back at zero after both the warm-up that was sent and
    // the one that was skipped.
    EXPECT_EQ(state().llm.requests_in_flight.load(), 0u);
}

TEST_F(EngineModel, ALongAttachmentIsSummarisedFromItsFirstCharacters) {
    state();
    std::string text;
    // Each round adds eight characters, so 7,500 rounds give exactly 60,000. There is a blank in
    // every group of eight, which gives the shortening a place to cut close to its limit.
    for (int i = 0; text.size() < 60000; ++i) text += "parola" + std::to_string(i % 10) + " ";
    text.resize(60000);
    // With 60,000 characters on 12 pages a page holds 5,000, about what is read. Hence the "circa
    // una pagina" in the note below.
    with_chat_bar([&](ChatBarState& bar) { bar.attachment = AttachedFile{"lungo.pdf", text, 12, false, false}; });
    set_scenario({{"content", "Un riassunto."}});
    const HandlerAnswer answer = ask_document("riassumi il documento", DocumentTask{DocumentTaskKind::Summary, ""});
    ASSERT_TRUE(answer.outcome.is_answer()) << answer.outcome.text;
    // The text to copy is the model's answer alone. The reading note is added to the displayed
    // text and to the streamed pieces, which must agree with each other.
    EXPECT_EQ(answer.copy, "Un riassunto.");
    EXPECT_EQ(answer.outcome.text, "Un riassunto.\n\nHo letto solo l'inizio: circa una pagina.");
    EXPECT_EQ(delta_text(chat_session().next_id), "Un riassunto.\n\nHo letto solo l'inizio: circa una pagina.");
    const auto bodies = chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    const std::string system = bodies[0]["messages"][0]["content"];
    // The document stands between two lines of triple quotes. Adding 4 skips the three quotes and
    // the line break; the closing mark is searched from the end.
    const std::size_t open = system.find("\"\"\"\n") + 4;
    const std::size_t close = system.rfind("\n\"\"\"");
    // A range and not an exact length, because the text may be cut back to a blank before the
    // limit.
    EXPECT_LE(utf8::count_chars(system.substr(open, close - open)), 5000u);
    EXPECT_GE(utf8::count_chars(system.substr(open, close - open)), 4800u);
    EXPECT_EQ(bodies[0]["max_tokens"], 300);

    // Translation asks for 512; a question has no copy.
    ask_document("traduci in inglese", DocumentTask{DocumentTaskKind::Translate, "inglese"});
    EXPECT_EQ(chat_bodies().back()["max_tokens"], 512);
    EXPECT_EQ(ask_document("chi firma?", DocumentTask{DocumentTaskKind::Question, ""}).copy, std::nullopt);
    // The 300 tokens seen above are no fixed cap: a higher setting lifts the summary to 1,000.
    set_settings([](settings::Config& c) { c.chat.max_tokens = 1000; });
    ask_document("riassumi", DocumentTask{DocumentTaskKind::Summary, ""});
    EXPECT_EQ(chat_bodies().back()["max_tokens"], 1000);
}

TEST_F(EngineModel, AShortAttachmentGetsNoReadingNote) {
    state();
    with_chat_bar([](ChatBarState& bar) { bar.attachment = AttachedFile{"breve.txt", "Due righe.", 1, false, false}; });
    set_scenario({{"content", "Dice due righe."}});
    // The whole outcome is compared, so a note added to a text that was read completely would fail
    // here.
    EXPECT_EQ(ask_document("riassumi", DocumentTask{DocumentTaskKind::Summary, ""}).outcome,
              ChatOutcome::answer("Dice due righe."));
}

TEST_F(EngineModel, TwoContextOverflowsHalveTheTextThenGiveUp) {
    state();
    with_chat_bar([](ChatBarState& bar) {
        // Without a blank the text is cut exactly at the limit, which makes the lengths of both
        // attempts easy to check.
        bar.attachment = AttachedFile{"grande.pdf", std::string(8000, 'z'), 3, false, false};
    });
    // Two refusals are needed: the first leads to the retry with half the text, the second ends
    // it.
    set_scenario({{"http_status", 400},
                  {"http_status_streams", 2},
                  {"http_body", R"({"error":{"code":400,"message":"request exceeds the available context size"}})"}});
    const HandlerAnswer answer = ask_document("riassumi", DocumentTask{DocumentTaskKind::Summary, ""});
    EXPECT_EQ(answer.outcome, ChatOutcome::failure("Ho perso il filo: riprova tra poco."));
    const auto bodies = chat_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The first attempt carries 5,000 characters. The second has no run of 2,501, so it was cut to
    // 2,500 or fewer.
    EXPECT_NE(bodies[0]["messages"][0]["content"].get<std::string>().find(std::string(5000, 'z')), std::string::npos);
    EXPECT_EQ(bodies[1]["messages"][0]["content"].get<std::string>().find(std::string(2501, 'z')), std::string::npos);
    EXPECT_TRUE(logged(LogLevel::Warn, "chat: documento oltre il contesto, riprovo con 2500 caratteri"));
}

TEST_F(EngineModel, WithoutAttachmentARecentTidyUpIsSummarisedWithItsCards) {
    state();
    // One hour old still counts as recent; the next test shows that three hours do not. Five
    // documents are recorded, but just the first three are summarised and shown as cards.
    add_tidy_up(std::chrono::hours(1), 5);
    const HandlerAnswer answer = ask_document("riassumi il documento", DocumentTask{DocumentTaskKind::Summary, ""});
    EXPECT_EQ(answer.outcome, ChatOutcome::answer("«doc1.pdf»: Riassunto 1.\n«doc2.pdf»: non ne ho un riassunto.\n"
                                                  "«doc3.pdf»: Riassunto 3."));
    const auto results = sent("kessa://chat-results");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["hits"].size(), 3u);
    EXPECT_EQ(results[0]["hits"][0]["kind"], "document");
    EXPECT_EQ(results[0]["hits"][0]["title"], "doc1.pdf");
    // The documents were stored with a name and no folder, so this comes from the operation's
    // dest_dir.
    EXPECT_EQ(results[0]["hits"][0]["detail"], "Fatture");
    EXPECT_EQ(results[0]["searching"], false);
    // The stored summaries are enough for the answer, and the model is left alone.
    EXPECT_TRUE(model_requests().empty());
}

TEST_F(EngineModel, AnOldOrFutureTidyUpGivesTheDragHint) {
    state();
    for (const auto age : {std::chrono::seconds(3 * 3600), std::chrono::seconds(-60)}) {
        // Documents go first because their rows point to an operation.
        db.exec("DELETE FROM documents");
        db.exec("DELETE FROM operations");
        add_tidy_up(age, 5);
        EXPECT_EQ(ask_document("riassumi il documento", DocumentTask{DocumentTaskKind::Summary, ""}).outcome,
                  ChatOutcome::answer("Trascinami il documento qui sulla barra e te lo riassumo."));
    }
    EXPECT_TRUE(sent("kessa://chat-results").empty());
}

TEST_F(EngineModel, ATooLongFreeChatIsRetriedWithoutHistory) {
    state();
    {
        ChatSession& session = chat_session();
        std::lock_guard lock(session.mutex);
        // Four exchanges of 900 characters make 3,600, which still fits the history budget. All of
        // them reach the first prompt: one system message, eight from the history and the new
        // question make 10.
        for (int i = 0; i < 4; ++i) session.history.push_back({std::string(450, 'u'), std::string(450, 'a'), false});
    }
    // The first streamed request is refused as too long for the context.
    set_scenario({{"content", "Eccomi."},
                  {"http_status", 400},
                  {"http_status_streams", 1},
                  {"http_body", R"({"error":{"code":400,"message":"request exceeds the available context size"}})"}});
    const std::uint64_t id = send("ciao kessa");
    EXPECT_EQ(wait_done(id)["text"], "Eccomi.");
    std::vector<nlohmann::json> streamed;
    // Requests that are not streamed may be recorded as well, so they are left out before counting
    // the attempts.
    for (const auto& body : chat_bodies())
        if (body.value("stream", false)) streamed.push_back(body);
    ASSERT_EQ(streamed.size(), 2u);
    EXPECT_EQ(streamed[0]["messages"].size(), 10u);
    EXPECT_EQ(streamed[1]["messages"].size(), 2u);
    EXPECT_TRUE(logged(LogLevel::Warn, "chat: prompt oltre il contesto, svuoto la storia e riprovo"));
    // The four old exchanges are gone for good, not merely left out of the retry. Just the new one
    // remains.
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].answer, "Eccomi.");
}

TEST_F(EngineModel, AServerThatDiesBeforeTheFirstPieceIsRestartedOnce) {
    state();
    set_scenario({{"content", "Seconda volta."}, {"die_before_first_piece", (dir / "died-once").string()}});
    const std::uint64_t id = send("ciao kessa");
    EXPECT_EQ(wait_done(id)["text"], "Seconda volta.");
    // The pieces shown to the user come from the second attempt alone, with nothing repeated or
    // left over from the first.
    EXPECT_EQ(delta_text(id), "Seconda volta.");
    // The cause in brackets varies, so only the text around it is compared.
    EXPECT_TRUE(std::ranges::any_of(warnings(), [](const std::string& line) {
        return line.starts_with("llama-server non ha risposto alla chat (") && line.ends_with("): lo riavvio e riprovo");
    }));
}

TEST_F(EngineModel, AModelWhoseContextCannotHoldADocumentsClassificationIsNamedInTheChat) {
    state();
    // The server starts only once its warm-up classification fits; 1,024 tokens
    // cannot hold the 900-token prompt and the 1,264 kept for the answer.
    set_scenario({{"content", "Eccomi."}, {"n_ctx_train", 1024}});
    const std::uint64_t id = send("ciao kessa");
    const auto done = wait_done(id);
    EXPECT_EQ(done["text"], "");
    // 900 and 1,264 make 2,164, and one more is asked for. That one is already in the number when
    // the sentence is built: the sentence test in the texts suite passes 2164 and sees it printed
    // unchanged.
    EXPECT_EQ(done["error"], "Il modello ha un contesto di 1024 token, ma me ne servono almeno 2165: scegline un "
                             "altro in Impostazioni, Modello.");
    EXPECT_TRUE(chat_bodies().empty());
}

TEST_F(EngineModel, OpeningTheBarWarmsThePromptAndKeepsTheServer) {
    state();
    ASSERT_TRUE(open_chat_window(chat_app()).has_value());
    EXPECT_TRUE(state().llm.chat_bar_open);
    // Opening the bar may return before the warm-up has reached the server, so the test waits for
    // it.
    ASSERT_TRUE(wait_until([&] { return !chat_bodies().empty(); }));
    EXPECT_EQ(chat_bodies()[0]["max_tokens"], 1);
    EXPECT_FALSE(llm::stop_if_idle(state().llm, 0)) << "never stopped while the bar is open";
    ASSERT_TRUE(close_chat_bar(chat_app()).has_value());
    EXPECT_FALSE(state().llm.chat_bar_open);
}

}  // namespace
}  // namespace brivo::chat
