// The chat engine's pure parts, from its edge cases: message cleaning, topic
// outfits, bubble times, stop phrases, placement of the bar, persona and history
// of the free-chat prompt, document budgets and reading notes, language names,
// writing caps, folder display and document cards, model failure sentences.
#include "chat/chat_results.h"
#include "chat/chat_window.h"
#include "chat/conversation.h"
#include "chat/engine.h"
#include "chat/prompts.h"
#include "chat/stream.h"
#include "common/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brivo::chat {
namespace {

// Calls the chat's text, layout and payload functions directly, without a server or a window, and
// compares whole results, often on both sides of a limit. The interface language is the state they
// share: many functions read it when called. The constructor sets it to Italian and the destructor
// sets it back, so a test may switch to English and stop halfway without affecting the next.
// Within a test, each expectation depends on the last language set above it.
class ChatTexts : public ::testing::Test {
protected:
    ChatTexts() { set_ui_language(UiLanguage::Italian); }
    ~ChatTexts() override { set_ui_language(UiLanguage::Italian); }
};

TEST_F(ChatTexts, MessagesAreCleanedTrimmedAndCut) {
    EXPECT_EQ(clean_chat_message("  ciao\t\r\n"), "ciao");
    // A line break inside the message stays, but a tab is removed without leaving a blank, so the
    // two words around it join.
    EXPECT_EQ(clean_chat_message("riga uno\nriga\tdue"), "riga uno\nrigadue");
    // When nothing is left the result is empty as an optional, not an empty string, so callers
    // must check before they use it.
    EXPECT_EQ(clean_chat_message(" \t\r\n \x01\x7f"), std::nullopt);
    EXPECT_EQ(clean_chat_message("a\xc2\x85z"), "az") << "U+0085 is a C1 control";
    // The limit is 6,000 characters. For plain letters that is 6,000 bytes; for "è", which takes
    // two bytes in UTF-8, it is 12,000, and a cut by bytes would stop at half the text.
    const std::string letters(7000, 'x');
    EXPECT_EQ(clean_chat_message(letters)->size(), 6000u);
    std::string accented;
    for (int i = 0; i < 7000; ++i) accented += "è";
    EXPECT_EQ(*clean_chat_message(accented), accented.substr(0, 12000)) << "characters, not bytes";
}

TEST_F(ChatTexts, TopicOutfitsFollowTheEarliestWord) {
    struct Case {
        const char* message;
        std::optional<settings::Category> outfit;
    };
    // In the first case "fattura" stands before "volo" and wins; in the second "volo" comes before
    // "riunione". "busta paga" counts as a phrase, while "paga" alone means nothing. Case is
    // ignored, and "Travelling" matches although "hotels" does not, so word endings are not
    // accepted everywhere.
    const Case cases[] = {
        {"Devo pagare la fattura del volo", settings::Category::Fatture},
        {"Il volo per la riunione", settings::Category::Viaggio},
        {"busta paga arrivata", settings::Category::Lavoro},
        {"paga", std::nullopt},
        {"Travelling", settings::Category::Viaggio},
        {"hotels", std::nullopt},
        {"Esame di domani", settings::Category::Scuola},
        {"ciao", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(topic_outfit(c.message), c.outfit) << c.message;
}

TEST_F(ChatTexts, AnswersStayInTheBubbleByTheirLength) {
    // The values fit 80 ms a character, kept between 4 and 20 seconds: 10 characters would give
    // 800 ms and are raised to 4,000, 100 give 8,000, and 400 would give 32,000 and are lowered to
    // 20,000.
    EXPECT_EQ(answer_bubble_ms(10), 4000u);
    EXPECT_EQ(answer_bubble_ms(100), 8000u);
    EXPECT_EQ(answer_bubble_ms(400), 20000u);
}

TEST_F(ChatTexts, StopPhrases) {
    // Polite or filler words around the command are allowed, and the curly apostrophe counts the
    // same as the straight one.
    for (const char* yes : {"smetti di leggere", "Basta, grazie", "stop reading please", "that's enough", "Stop",
                            "that’s enough", "ferma la lettura adesso"})
        EXPECT_TRUE(is_stop_phrase(yes)) << yes;
    // A word with another meaning after the command makes it an ordinary message, so "stop the
    // music" must not silence the reading. Half a phrase and an empty message don't count either.
    for (const char* no : {"stop the music", "basta pasta", "that's", "leggere", ""})
        EXPECT_FALSE(is_stop_phrase(no)) << no;
}

TEST_F(ChatTexts, TheBarSitsAboveThePetWithTheBubbleOnIt) {
    const desktop::Rect work{0, 50, 2880, 1700};
    // A pet window 400 pixels high: p = 1, s = 2, the bar's bottom 252 pixels above the pet's.
    const pet::PetFrame pet{1000, 1000, 320, 400, 2.0, 2.0};
    const ChatPlacement place = chat_placement(pet, work, {720, 112}, {600, 300});
    // The bar's lower edge is at 1000 + 400 - 252 = 1148, so its top is at 1036. It is centred on
    // the pet: 1160 is the pet's middle, less half of 720 gives 800.
    EXPECT_EQ(place.bar_y + 112, 1000 + 400 - 252);
    EXPECT_EQ(place.bar_x, 1000 + 160 - 360);
    // The bubble's lower edge reaches 12 pixels into the bar, so its top is at 1036 + 12 - 300 =
    // 748. It has the same centre as the bar.
    EXPECT_EQ(place.bubble_y, place.bar_y + 12 - 300);
    EXPECT_EQ(place.bubble_x, 1000 + 160 - 300);

    // Height 120: p = 0.3, s = 0.6: the bottom 126 × 0.6 ≈ 76 pixels above ([20] - [96]).
    const pet::PetFrame small{1000, 1000, 100, 120, 2.0, 2.0};
    // The bar's lower edge comes to 1000 + 120 - 76 = 1044 and its top to 932. The bubble has no
    // size here because its place is not checked.
    const ChatPlacement low = chat_placement(small, work, {720, 112}, {0, 0});
    EXPECT_EQ(low.bar_y + 112, 1000 + 120 + 20 - 96);

    // Near the right edge both are pushed left to the work area's edge.
    const pet::PetFrame right{2700, 1000, 320, 400, 2.0, 2.0};
    // Centred on 2860, the bar would end at 3220 and the bubble at 3160, both beyond 2880. Each is
    // moved by its own excess, so they no longer share a centre.
    const ChatPlacement pushed = chat_placement(right, work, {720, 112}, {600, 300});
    EXPECT_EQ(pushed.bar_x + 720, 2880);
    EXPECT_EQ(pushed.bubble_x + 600, 2880);

    // Too high up: the work area's top wins.
    const pet::PetFrame top{1000, 40, 320, 400, 2.0, 2.0};
    // A bar 752 pixels high would start at 40 + 400 - 252 - 752 = -564, so it is held at the work
    // area's top, 50.
    EXPECT_EQ(chat_placement(top, work, {720, 752}, {600, 300}).bar_y, 50);
}

TEST_F(ChatTexts, PersonaFallsBackToTheInterfaceLanguage) {
    EXPECT_EQ(chat_persona("   "), settings::DEFAULT_PERSONA_IT);
    // Either built-in persona counts as "nothing chosen", even with a blank after it. A stored
    // default therefore changes with the interface language, while a text of the user's own is
    // kept and just trimmed.
    EXPECT_EQ(chat_persona(settings::DEFAULT_PERSONA_EN), settings::DEFAULT_PERSONA_IT);
    EXPECT_EQ(chat_persona(std::string(settings::DEFAULT_PERSONA_IT) + " "), settings::DEFAULT_PERSONA_IT);
    EXPECT_EQ(chat_persona("  Sei un gatto.  "), "Sei un gatto.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(chat_persona(settings::DEFAULT_PERSONA_IT), settings::DEFAULT_PERSONA_EN);
}

// Builds exchanges of exactly chars_each characters when that number is even and at least 2: for
// 500, 250 letters and a digit from the user and 249 letters in the answer. With 0 or 1 the
// subtraction would wrap around. The digit at the end of the user's text tells which exchange it
// is.
std::deque<ChatExchange> exchanges(std::size_t count, std::size_t chars_each) {
    std::deque<ChatExchange> history;
    for (std::size_t i = 0; i < count; ++i)
        history.push_back({std::string(chars_each / 2, 'u') + std::to_string(i % 10), std::string(chars_each / 2 - 1, 'a'),
                           false});
    return history;
}

TEST_F(ChatTexts, TheFreeChatPromptTakesHistoryWithinItsBudget) {
    EXPECT_EQ(history_for_prompt(exchanges(6, 500)).size(), 6u);
    // Two exchanges make 3,000 characters; a third would bring them to 4,500, over the budget. The
    // newest are chosen first but returned in their original order, so number 5 is last.
    const auto two = history_for_prompt(exchanges(6, 1500));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two.back().user_text.back(), '5') << "the newest come, oldest first";
    auto history = exchanges(3, 10);
    // The newest exchange alone is over the limit, and the three short ones before it are dropped
    // too. The selection stops at the first that doesn't fit, so the history never has a gap.
    history.push_back({std::string(4001, 'x'), "", false});
    EXPECT_TRUE(history_for_prompt(history).empty());

    settings::Config config;
    config.chat.max_tokens = 333;
    const auto body = chat_messages(config, exchanges(1, 10), "come va?");
    const auto& messages = body["messages"];
    ASSERT_EQ(messages.size(), 4u);
    // One system message holds the persona, a blank line, the facts and the language rule. The
    // exchange adds two messages and the new question the last.
    EXPECT_EQ(messages[0]["content"], std::string(settings::DEFAULT_PERSONA_IT) + "\n\n" + std::string(kFacts.it) + " " +
                                          std::string(kLanguageRule.it));
    EXPECT_EQ(messages[1]["role"], "user");
    EXPECT_EQ(messages[2]["role"], "assistant");
    EXPECT_EQ(messages[3], (nlohmann::json{{"role", "user"}, {"content", "come va?"}}));
    EXPECT_EQ(body["max_tokens"], 333);
    EXPECT_EQ(body["stream"], true);
    // Compared with a tolerance, because 0.6 kept as a float becomes a slightly different double.
    EXPECT_NEAR(body["temperature"].get<double>(), 0.6, 1e-6);
}

TEST_F(ChatTexts, DocumentTextsAreFittedAtABlankNearTheLimit) {
    // Cutting at this blank gives up 21 characters of the 5,000, which is accepted, and the blank
    // itself is dropped. In the next text the last blank would cost 301, so the cut is made at the
    // limit, through the word: 4,699 + 1 + 300.
    const std::string near = std::string(4979, 'a') + " " + std::string(100, 'b');
    EXPECT_EQ(fit_document_text(near, 5000), std::pair(std::string(4979, 'a'), true));
    const std::string far = std::string(4699, 'a') + " " + std::string(400, 'b');
    EXPECT_EQ(fit_document_text(far, 5000).first, std::string(4699, 'a') + " " + std::string(300, 'b'));
    // The second value tells whether something was cut; a text within the limit comes back
    // unchanged with false.
    EXPECT_EQ(fit_document_text("breve", 5000), std::pair(std::string("breve"), false));
}

TEST_F(ChatTexts, ReadingNotesEstimateThePagesRead) {
    // 12,000 characters on 4 pages are 3,000 a page. Reading 5,000 is 1.67 pages, given as 2;
    // reading 2,500 is 0.83, given as one.
    AttachedFile twelve{"a.pdf", std::string(12000, 'x'), 4, false, false};
    EXPECT_EQ(reading_note(twelve, 5000), "Ho letto solo l'inizio: circa 2 pagine.");
    EXPECT_EQ(reading_note(twelve, 2500), "Ho letto solo l'inizio: circa una pagina.");
    // With a single page the file's own length is not used as the measure: 5,000 of 6,000 would be
    // less than one page, yet the note says two.
    AttachedFile one_page{"a.txt", std::string(6000, 'x'), 1, false, false};
    EXPECT_EQ(reading_note(one_page, 5000), "Ho letto solo l'inizio: circa 2 pagine.");
    // The 3,000 characters fit the limit, but the flag says the file was already shortened when
    // attached, so the note is still due.
    AttachedFile short_cut{"a.txt", std::string(3000, 'x'), 1, true, false};
    EXPECT_EQ(reading_note(short_cut, 5000), "Ho letto solo l'inizio: circa 2 pagine.") << "cut when attached";
    AttachedFile fits{"a.txt", "poche righe", 1, false, false};
    EXPECT_EQ(reading_note(fits, 5000), std::nullopt);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(reading_note(twelve, 5000), "I only read the beginning: about 2 pages.");
}

TEST_F(ChatTexts, DocumentRequestsCarryTheTaskAndTheNotes) {
    // The last two flags mark a text that was cut and one read from an image. Both remarks must
    // appear in the heading, in this order, before the quoted text begins.
    AttachedFile scan{"foto.png", std::string(6000, 'x'), 1, true, true};
    const auto body =
        document_question_request("", DocumentTask{DocumentTaskKind::Translate, "tedesco"}, scan, "traduci", 512, 5000);
    const std::string system = body["messages"][0]["content"];
    EXPECT_NE(system.find("Traduci in tedesco il testo del documento"), std::string::npos);
    EXPECT_NE(system.find("Documento «foto.png» (solo l'inizio: il resto non ci sta) (testo letto da un'immagine: può "
                          "avere qualche errore di lettura):\n\"\"\"\n"),
              std::string::npos);
    EXPECT_EQ(body["messages"][1]["content"], "traduci");
    EXPECT_EQ(body["max_tokens"], 512);
    set_ui_language(UiLanguage::English);
    // The task keeps the language's Italian name whatever the interface language is. It is
    // translated when the request is built, so "tedesco" becomes "German".
    const auto english =
        document_question_request("", DocumentTask{DocumentTaskKind::Translate, "tedesco"}, scan, "x", 512, 5000);
    EXPECT_NE(english["messages"][0]["content"].get<std::string>().find("into German,"), std::string::npos);
}

TEST_F(ChatTexts, LanguageNamesAndWritingCaps) {
    EXPECT_EQ(translation_language_name("tedesco"), "tedesco");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(translation_language_name("tedesco"), "German");
    EXPECT_EQ(translation_language_name("russo"), "Russian");
    // A name that is not known passes through unchanged, so an unusual language can still be asked
    // for.
    EXPECT_EQ(translation_language_name("klingon"), "klingon");
    EXPECT_EQ(cap_writing_text(std::string(4001, 'w')), std::pair(std::string(4000, 'w'), true));
    EXPECT_EQ(cap_writing_text(std::string(4000, 'w')).second, false);
    settings::Config config;
    // English is still set from above, so the Italian tone "più formale" has to arrive as "more
    // formal". The text to rewrite is trimmed as well.
    const auto request = writing_request(config, WritingMode::Rephrase, "più formale", "  ciao  ");
    EXPECT_NE(request.body["messages"][0]["content"].get<std::string>().find("so it is more formal,"),
              std::string::npos);
    EXPECT_EQ(request.body["messages"][1]["content"], "ciao");
    EXPECT_EQ(request.body["max_tokens"], 700);
}

TEST_F(ChatTexts, FolderDisplayAndDocumentCards) {
    // A folder named after a year says little alone, so its parent is put before it. When the
    // parent has no name, as in "/2024", the year stands alone.
    EXPECT_EQ(folder_display(std::filesystem::path("/home/u/Fatture/2024")), "Fatture/2024");
    EXPECT_EQ(folder_display(std::filesystem::path("/home/u/Fatture")), "Fatture");
    EXPECT_EQ(folder_display(std::filesystem::path("/2024")), "2024");
    EXPECT_EQ(folder_display(std::nullopt), "");

    store::DocumentRecord bare;
    bare.id = 7;
    bare.dest_name = "luce.pdf";
    // A record without path, sender or date still gives a card, with an empty detail and no date.
    EXPECT_EQ(document_hit(bare), (ChatHit{"luce.pdf", "", std::nullopt, 7, ChatHitKind::Document}));
    store::DocumentRecord full = bare;
    full.dest_path = "/home/u/Bollette/2026/luce.pdf";
    full.sender = "Enel";
    full.doc_date = "2026-03-01";
    full.elsewhere = true;
    // The parts come in a fixed order, folder, sender, other computer, and are joined with a dot
    // between them.
    EXPECT_EQ(document_hit(full).detail, "Bollette/2026 · Enel · su un altro computer");
    // The payload is compared as text, so the order of its keys counts too, and a missing note is
    // sent as null.
    EXPECT_EQ(chat_results_payload(ChatResults{3, {document_hit(full)}, false, std::nullopt}),
              R"({"id":3,"hits":[{"kind":"document","id":7,"title":"luce.pdf","detail":"Bollette/2026 · Enel · su un )"
              R"(altro computer","date":"2026-03-01"}],"searching":false,"note":null})");
}

TEST_F(ChatTexts, ModelFailuresBecomeOneSentence) {
    using llm::LlmError;
    using Result = std::expected<std::string, LlmError>;
    EXPECT_EQ(llm_error_text(Result("  Ciao!\n")), ChatOutcome::answer("Ciao!"));
    // An unreadable answer and an HTTP error give the same sentence; the cause doesn't show in the
    // chat.
    EXPECT_EQ(llm_error_text(Result(std::unexpected(LlmError::json("x")))),
              llm_error_text(Result(std::unexpected(LlmError::http("500")))));
    EXPECT_EQ(llm_error_text(Result(std::unexpected(LlmError::timeout("t")))).text,
              "Mi sono bloccata a metà pensiero: riprova tra poco.");
    EXPECT_EQ(llm_error_text(Result(std::unexpected(LlmError::start("s")))).text,
              "Il mio cervello non vuole accendersi: riprova tra poco.");
    EXPECT_EQ(llm_error_text(Result(std::unexpected(LlmError::model_missing()))).text,
              "Mi manca ancora il cervello: lo sto scaricando.");
    EXPECT_EQ(llm_error_text(Result(std::unexpected(LlmError::context_too_small(1024, 2164)))),
              ChatOutcome::failure("Il modello ha un contesto di 1024 token, ma me ne servono almeno 2164: scegline "
                                   "un altro in Impostazioni, Modello."));
    set_ui_language(UiLanguage::English);
    // An answer of blanks is a failure and not an empty answer, so the user gets a sentence in its
    // place.
    EXPECT_EQ(llm_error_text(Result("   ")), ChatOutcome::failure("Nothing comes to mind: try asking me another way."));
    // An overflow needs all of it: an HTTP error, status 400 and the words about the context. A
    // 500 that mentions the context, or a JSON error with the same text, must not trigger the
    // retry with a shorter prompt.
    EXPECT_TRUE(is_context_overflow(LlmError::http("400 Bad Request: exceeds the available context size")));
    EXPECT_FALSE(is_context_overflow(LlmError::http("500 Internal Server Error: context")));
    EXPECT_FALSE(is_context_overflow(LlmError::json("400 context")));
}

TEST_F(ChatTexts, DoneEventsCarryTheAnswerOrTheError) {
    EXPECT_EQ(chat_done_payload(4, ChatOutcome::answer("fatto"), AnswerExtras{"da copiare", true}),
              R"({"id":4,"text":"fatto","error":null,"copy":"da copiare"})");
    // Text and error are both present in either case: a failure has an empty text, an answer a
    // null error. The second value of the extras is not part of the event.
    EXPECT_EQ(chat_done_payload(5, ChatOutcome::failure("no"), AnswerExtras{}),
              R"({"id":5,"text":"","error":"no","copy":null})");
}

}  // namespace
}  // namespace brivo::chat
