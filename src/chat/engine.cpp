/*
 * Turns one cleaned message into one finished request. chat_engine first tries the message as a
 * stop phrase, then takes the intent from detect_intent_rules or, failing that, from a model call
 * limited to a fixed set of labels, and hands it to handle_intent. The outcome leaves through
 * finish_chat_answer. The abort flag is checked once the intent is known and again after the
 * handler, so an aborted run neither starts a handler nor reports. Model trouble while classifying
 * is not an error here: the message simply becomes free chat.
 */
#include "chat/engine.h"

#include "chat/conversation.h"
#include "chat/handlers.h"
#include "chat/intent/intent_rules.h"
#include "chat/intent/model_intent.h"
#include "chat/stream.h"
#include "common/log.h"
#include "common/utf8.h"
#include "llm/chat_requests.h"
#include "llm/http_calls.h"
#include "text/chat_text.h"
#include "tidy/drop_flow.h"

#include <algorithm>
#include <array>

namespace brivo::chat {
namespace {

constexpr TextPair kStoppedReading{"Va bene, smetto di leggere.", "All right, I'll stop reading."};

// Words that may open a stop phrase. The comparison is exact, so entries must have the form
// chat_words produces.
constexpr std::array<std::string_view, 10> kStopWords{"stop",     "ferma",     "basta",     "smetti",     "enough",
                                                      "fermati",  "fermala",   "smettila",  "interrompi", "interrompila"};
// Words allowed after the stop word. One word outside this list makes the message an ordinary
// request: "ferma il timer" is not a stop phrase, because "timer" is absent here.
constexpr std::array<std::string_view, 31> kCompanionWords{
    "di",     "leggere", "la",     "lettura", "il",     "riordino", "cosi",   "ora",    "adesso", "subito", "pure",
    "tutto",  "grazie",  "per",    "favore",  "piacere", "ketta",   "reading", "it",    "now",    "please", "thanks",
    "thank",  "you",     "kessa",  "the",     "right",  "away",     "enough", "tidying", "up"};

// The labels stay Italian in both languages because they are values of the schema, not text for
// the user. They must match the enum in intent_schema; a label added in one place needs the other.
constexpr TextPair kClassifierPrompt{
    "Classifica la richiesta che l'utente scrive alla sua assistente sul computer (in italiano o in inglese). "
    "Rispondi solo con il JSON.\n"
    "- chiacchiera: saluti, domande generiche, consigli, tutto ciò che non rientra sotto\n"
    "- cerca_documenti: ritrovare un documento, una fattura, una bolletta, un contratto o una nota già salvati\n"
    "- cerca_file: cercare un file nelle cartelle del computer (scrivania, documenti, download)\n"
    "- promemoria: farsi ricordare una cosa in un giorno o a un'ora\n"
    "- nota: salvare un appunto da ritrovare più tardi\n"
    "- spesa: sapere quanto ha speso o pagato\n"
    "- timer: avviare o fermare un timer di concentrazione",
    "Classify the request the user writes to their assistant on the computer (in English or in Italian). Answer only "
    "with the JSON.\n"
    "- chiacchiera: greetings, general questions, advice, anything that doesn't fit below\n"
    "- cerca_documenti: finding a document, an invoice, a bill, a contract or a note already saved\n"
    "- cerca_file: looking for a file in the computer's folders (desktop, documents, downloads)\n"
    "- promemoria: being reminded of something on a day or at a time\n"
    "- nota: saving a note to find later\n"
    "- spesa: knowing how much they spent or paid\n"
    "- timer: starting or stopping a focus timer"};

// The reply is a single short object such as {"intento": "cerca_documenti"}, so it needs few
// tokens.
constexpr std::uint32_t kClassifierTokens = 40;

bool contains(auto&& list, std::string_view word) { return std::ranges::find(list, word) != std::ranges::end(list); }

// Decides the second AnswerExtras value that chat_engine passes on; intents other than these three
// give false.
bool transient_intent(const ChatIntent& intent) {
    return std::holds_alternative<intent::Search>(intent) || std::holds_alternative<intent::DocumentQuestion>(intent) ||
           std::holds_alternative<intent::Writing>(intent);
}

}  // namespace

// The first word must be a stop word and all the others companions. "basta grazie" passes; "that's
// enough" loses "that" and "s" first and then passes on "enough" alone. A bare "that's" leaves no
// words and is refused by the empty check, which also protects words.front().
bool is_stop_phrase(std::string_view message) {
    const std::string normal = text::normalize_apostrophes(message);
    const std::string_view rest = text::strip_leading_fillers(normal);
    std::vector<std::string_view> words = text::chat_words(rest);
    if (words.size() >= 2 && words[0] == "that" && words[1] == "s") words.erase(words.begin(), words.begin() + 2);
    if (words.empty() || !contains(kStopWords, words.front())) return false;
    return std::all_of(words.begin() + 1, words.end(), [](std::string_view w) { return contains(kCompanionWords, w); });
}

// The braces decide the JSON type: nlohmann builds an object when every element is a pair starting
// with a string, and otherwise an array, as for the enum list.
nlohmann::json intent_schema() {
    return nlohmann::json{
        {"type", "object"},
        {"properties",
         {{"intento",
           {{"type", "string"},
            {"enum", {"chiacchiera", "cerca_documenti", "cerca_file", "promemoria", "nota", "spesa", "timer"}}}}}},
        {"required", {"intento"}},
        {"additionalProperties", false}};
}

nlohmann::json intent_request_body(std::string_view message) {
    return llm::structured_request_body({"system", kClassifierPrompt.str()},
                                        {"user", std::string(utf8::first_chars(message, kUserTextLimit))}, "intento",
                                        intent_schema(), kClassifierTokens, 0.0f);
}

// Chat is also what an aborted call returns, so the caller must check the task before using the
// result. The cancel flag goes into the request so that an abort can reach it while it waits.
ChatIntent intent_from_model(const ChatApp& app, ChatTask& task, std::string_view message) {
    if (!model_ready_now(*app.state)) return intent::Chat{};
    auto answer = llm::structured_chat_request(app.state->llm, *app.pet->platform, intent_request_body(message),
                                               &task.cancel_flag());
    if (!answer) {
        if (!task.aborted()) log_warn(kChatLog, "chat: intento dal modello: {}", answer.error().text());
        return intent::Chat{};
    }
    auto intent = parse_model_intent(*answer, message);
    if (!intent) {
        log_warn(kChatLog, "chat: intento dal modello: {}", intent.error().text());
        return intent::Chat{};
    }
    return *intent;
}

void chat_engine(const ChatApp& app, std::uint64_t id, const std::string& message, ChatTask& task) {
    // The phrase test comes first, so other messages never stop a reading. When stop_reading
    // returns false, "stop" goes on as a normal message and gets an intent.
    if (is_stop_phrase(message) && tidy::stop_reading(*app.pet, *app.state)) {
        log_info(kChatLog, "chat: interrompi la lettura");
        finish_chat_answer(app, id, message, ChatOutcome::answer(kStoppedReading.str()), AnswerExtras{}, &task);
        return;
    }
    // This snapshot serves the rules only; answer_document_question reads the bar again when it
    // runs.
    const bool attached = with_chat_bar([](ChatBarState& bar) { return bar.attachment.has_value(); });
    const std::string short_text(utf8::first_chars(message, kUserTextLimit));
    ChatIntent intent;
    if (auto decided = detect_intent_rules(message, attached)) {
        intent = std::move(*decided);
    } else {
        intent = intent_from_model(app, task, short_text);
    }
    if (task.aborted()) return;
    log_info(kChatLog, "chat: intento {}", intent_log_name(intent));
    const bool writing = std::holds_alternative<intent::Writing>(intent);
    // A reference to one of two strings that both outlive the handler, which matters because
    // ChatRequest stores only a reference. The same text is then passed on as the user's side of
    // the exchange.
    const std::string& user_text = writing ? message : short_text;

    HandlerAnswer answer = handle_intent(ChatRequest{app, task, id, user_text}, intent);
    if (task.aborted()) return;
    finish_chat_answer(app, id, user_text, answer.outcome, AnswerExtras{answer.copy, transient_intent(intent)}, &task);
}

}  // namespace brivo::chat
