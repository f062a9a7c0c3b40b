/*
 * Builds the JSON bodies of the chat's streamed requests from fixed Italian and English texts and
 * what the user supplies. Each request is one system text, then the user's message, handed to
 * llm::streaming_request_body; only free chat puts earlier exchanges between the two. Input of
 * unbounded length is cut first, by history_for_prompt, fit_document_text or cap_writing_text,
 * which count characters rather than bytes. Nothing is stored between calls, but the interface
 * language is consulted while building, so words put into a template are first turned into that
 * language. reading_note and document_question_request cut separately and agree only when given
 * the same budget.
 */
#include "chat/prompts.h"

#include "chat/intent/languages.h"
#include "common/utf8.h"
#include "llm/http_calls.h"
#include "text/chat_text.h"

#include <algorithm>
#include <array>

namespace brivo::chat {
namespace {

// Ends with a space because the task sentence is appended straight after it.
constexpr TextPair kDocumentIntro{"L'utente ti ha dato un documento da leggere. ",
                                  "The user gave you a document to read. "};
// This note and the next start with a space and carry no final punctuation: they go between the
// document's name and the colon of the header, and both can appear together.
constexpr TextPair kCutNote{" (solo l'inizio: il resto non ci sta)", " (only the beginning: the rest doesn't fit)"};
constexpr TextPair kImageNote{" (testo letto da un'immagine: può avere qualche errore di lettura)",
                              " (text read from an image: it may have a few reading errors)"};
// The plural wording, used from 2 pages up; reading_note takes the singular text below for 0 or 1.
constexpr TextPair kReadPages{"Ho letto solo l'inizio: circa {} pagine.", "I only read the beginning: about {} pages."};
constexpr TextPair kReadOnePage{"Ho letto solo l'inizio: circa una pagina.",
                                "I only read the beginning: about one page."};

constexpr TextPair kSummaryTask{
    "Riassumi il documento in 3-5 frasi brevi: che cos'è, chi lo manda o lo firma, date, importi e cose da fare "
    "importanti. Niente elenchi.",
    "Summarize the document in 3-5 short sentences: what it is, who sends or signs it, important dates, amounts and "
    "things to do. No lists."};
constexpr TextPair kDeadlinesTask{
    "Elenca le scadenze e le date importanti scritte nel documento, una per frase: la data e che cosa scade. Se non "
    "ce ne sono dillo. Non inventare date.",
    "List the deadlines and important dates written in the document, one per sentence: the date and what is due. If "
    "there are none, say so. Don't make up dates."};
// Also the instruction task_text falls back to for a kind it doesn't know.
constexpr TextPair kQuestionTask{
    "Rispondi alla domanda usando solo il testo del documento. Se la risposta non c'è, dillo chiaramente.",
    "Answer the question using only the document's text. If the answer isn't there, say so clearly."};
// The slot takes the language name from translation_language_name, already in the interface
// language.
constexpr TextPair kTranslateTask{
    "Traduci in {} il testo del documento, fedelmente e senza commenti. Per questa risposta il limite di frasi non "
    "vale: traduci dall'inizio finché puoi.",
    "Translate the document's text into {}, faithfully and without comments. For this answer the sentence limit "
    "doesn't apply: translate from the beginning as far as you can."};

// Replaces the persona and the facts in writing requests: together with the mode's text it is the
// whole system message.
constexpr TextPair kWritingSystem{
    "Sei l'assistente di scrittura di Brivo. Rispondi solo con il testo richiesto, pronto da copiare: niente "
    "introduzioni, niente commenti dopo, niente markdown né emoji. Non inventare nomi, date, importi, indirizzi o "
    "fatti che l'utente non ha dato: dove servono lascia un segnaposto tra parentesi quadre, per esempio [data].",
    "You are Brivo's writing assistant. Answer only with the requested text, ready to copy: no introductions, no "
    "comments afterwards, no markdown or emoji. Don't make up names, dates, amounts, addresses or facts the user "
    "didn't give: where they're needed leave a placeholder in square brackets, for example [date]."};

// In WritingMode order.
constexpr std::array<TextPair, 6> kWritingModes{{
    {"Scrivi la mail che l'utente chiede, nella lingua in cui scrive l'utente: prima riga «Oggetto: …» (in inglese "
     "«Subject: …»), poi saluto, corpo breve e chiaro (3-6 frasi), chiusura cordiale e firma [Nome]. Tono adatto al "
     "destinatario, sobrio.",
     "Write the email the user asks for, in the language the user writes in: first line “Subject: …” (in Italian "
     "“Oggetto: …”), then a greeting, a short and clear body (3-6 sentences), a friendly closing and the signature "
     "[Name]. A sober tone that suits the recipient."},
    {"Scrivi il messaggio che l'utente chiede, nella lingua in cui scrive l'utente: breve (1-4 frasi), naturale, con "
     "il tono adatto al destinatario. Niente oggetto né firma.",
     "Write the message the user asks for, in the language the user writes in: short (1-4 sentences), natural, with "
     "a tone that suits the recipient. No subject or signature."},
    {"Correggi ortografia, grammatica e punteggiatura del testo dell'utente senza cambiarne il senso, il tono né la "
     "lingua. Rispondi solo con il testo corretto; se è già corretto, ripetilo uguale.",
     "Fix the spelling, grammar and punctuation of the user's text without changing its meaning, tone or language. "
     "Answer only with the corrected text; if it's already correct, repeat it unchanged."},
    {"Riscrivi il testo dell'utente in modo {}, mantenendo il senso, le informazioni e la lingua originale. Rispondi "
     "solo con il testo riscritto.",
     "Rewrite the user's text so it is {}, keeping the meaning, the information and the original language. Answer "
     "only with the rewritten text."},
    {"Riassumi in italiano il testo dell'utente in 3-5 frasi brevi, con le informazioni importanti: chi, cosa, date, "
     "importi, cose da fare. Niente elenchi.",
     "Summarize the user's text in English in 3-5 short sentences, with the important information: who, what, "
     "dates, amounts, things to do. No lists."},
    {"Traduci in {} il testo dell'utente, fedelmente e con naturalezza. Rispondi solo con la traduzione.",
     "Translate the user's text into {}, faithfully and naturally. Answer only with the translation."},
}};
// Shares its index with kWritingModes, so an entry added or moved there needs the same change
// here. Correcting and translating get the lowest value, 0.2, since they must stay close to the
// user's text.
constexpr std::array<float, 6> kWritingTemperatures{0.6f, 0.6f, 0.2f, 0.4f, 0.4f, 0.2f};

// Pairs a tone's Italian wording, which serves as the lookup key, with its English one. The views
// point at string literals, so they stay valid for the whole run.
struct ToneTwin {
    std::string_view italian;
    std::string_view english;
};
constexpr std::array<ToneTwin, 12> kToneTwins{{
    {"più formale", "more formal"},
    {"più cortese", "more polite"},
    {"più gentile", "kinder"},
    {"più breve e conciso", "shorter and more concise"},
    {"più informale e amichevole", "more informal and friendly"},
    {"più professionale", "more professional"},
    {"più chiaro", "clearer"},
    {"più semplice", "simpler"},
    {"più deciso", "firmer"},
    {"più diplomatico", "more diplomatic"},
    {"più chiaro e scorrevole", "clearer and smoother"},
    {"più lungo e dettagliato", "longer and more detailed"},
}};

// A floor, not a cap: a setting of 300 is raised to 700, while 1000 stays 1000. Its type has to
// match the setting's, because std::max takes two values of one type.
constexpr std::uint32_t kWritingMinTokens = 700;

// The system text shared by free chat and archive answers; the latter appends its own instruction
// and the hits after it.
std::string free_chat_system(const settings::Config& config) {
    return chat_persona(config.chat.personality) + "\n\n" + kFacts.str() + " " + kLanguageRule.str();
}

std::string task_text(const DocumentTask& task) {
    switch (task.kind) {
        case DocumentTaskKind::Summary: return kSummaryTask.str();
        case DocumentTaskKind::Translate: return fill(kTranslateTask, translation_language_name(task.language));
        case DocumentTaskKind::Deadlines: return kDeadlinesTask.str();
        case DocumentTaskKind::Question: return kQuestionTask.str();
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind is left out.
    return kQuestionTask.str();
}

std::string tone_for_prompt(std::string_view tone) {
    // Tones arrive in Italian, so they already suit the Italian template and need no lookup.
    if (ui_language() != UiLanguage::English) return std::string(tone);
    for (const ToneTwin& twin : kToneTwins)
        if (twin.italian == tone) return std::string(twin.english);
    // The match is exact, so a tone missing from the table goes into the English template as it
    // came.
    return std::string(tone);
}

// Division rounded up: 5000 / 2500 gives 2, 5001 / 2500 gives 3. Adding the remainder's 1
// afterwards avoids the overflow that a + b - 1 could cause. b must not be 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

std::string chat_persona(std::string_view personality) {
    const std::string_view trimmed = utf8::trim(personality);
    // Both defaults are compared, so a stored default follows the interface language: the English
    // default under an Italian interface yields the Italian one. Only a text that differs from
    // both counts as the user's own.
    if (!trimmed.empty() && trimmed != settings::DEFAULT_PERSONA_IT && trimmed != settings::DEFAULT_PERSONA_EN) return std::string(trimmed);
    return std::string(ui_language() == UiLanguage::English ? settings::DEFAULT_PERSONA_EN : settings::DEFAULT_PERSONA_IT);
}

std::vector<ChatExchange> history_for_prompt(const std::deque<ChatExchange>& history) {
    std::vector<ChatExchange> taken;
    std::size_t total = 0;
    for (auto it = history.rbegin(); it != history.rend() && taken.size() < kHistoryLength; ++it) {
        total += utf8::count_chars(it->user_text) + utf8::count_chars(it->answer);
        // Stops at the first exchange that doesn't fit instead of skipping it, so what is sent has
        // no gaps. With sizes 1500, 2000 and 1000 from the newest back, the totals are 1500, 3500
        // and 4500: two are kept. A newest exchange over the limit on its own leaves the history
        // empty.
        if (total > kHistoryChars) break;
        taken.push_back(*it);
    }
    // Collected newest first; the model needs them in the order they were said.
    std::reverse(taken.begin(), taken.end());
    return taken;
}

// The history must not already contain the current message, which is added last and would
// otherwise be sent twice.
nlohmann::json chat_messages(const settings::Config& config, const std::deque<ChatExchange>& history,
                             std::string_view message) {
    std::vector<llm::ChatMessage> messages{{"system", free_chat_system(config)}};
    for (const ChatExchange& exchange : history_for_prompt(history)) {
        messages.push_back({"user", exchange.user_text});
        messages.push_back({"assistant", exchange.answer});
    }
    messages.push_back({"user", std::string(message)});
    return llm::streaming_request_body(messages, config.chat.max_tokens, 0.6f);
}

// Sends no earlier exchanges, so the answer rests on the hits block and the message alone.
nlohmann::json archive_answer_request(const settings::Config& config, std::string_view hits_block, std::string_view message) {
    std::string system = free_chat_system(config) + "\n\n" + kHitsInstruction.str() + "\n\n" + std::string(hits_block);
    return llm::streaming_request_body({{"system", std::move(system)}, {"user", std::string(message)}},
                                       config.chat.max_tokens, 0.3f);
}

std::pair<std::string, bool> fit_document_text(std::string_view text, std::size_t budget) {
    // A text of exactly the budget still fits, and is returned as it is, without trimming.
    if (utf8::count_chars(text) <= budget) return {std::string(text), false};
    const std::size_t limit = utf8::first_chars(text, budget).size();  // P, a byte position
    // Stays the cut point when no blank is near enough, so a very long word is split at the
    // budget.
    std::size_t cut = limit;
    // The nearest white-space character before P, walking back character by character.
    for (std::size_t at = limit; at > 0;) {
        // Steps back to the first byte of the previous character, since decoding must start there.
        // In UTF-8, bytes of the form 10xxxxxx continue a character: for “è” (C3 A8) the walk
        // lands on A8 and moves on to C3.
        std::size_t start = at - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (utf8::is_white_space(utf8::decode_at(text, start).code_point)) {
            // With P at 5000, a blank at 4800 is used and one at 4799 is not, so at most 200 bytes
            // are given up to end on a whole word.
            if (limit - start <= 200) cut = start;
            break;
        }
        if (limit - start > 200) break;  // any blank further back is too far anyway
        at = start;
    }
    // Trimming can shorten the result further, so it may hold fewer characters than the budget.
    return {std::string(utf8::trim(text.substr(0, cut))), true};
}

// Reports an incomplete reading whether the cut happens here or the attachment was already
// truncated.
std::optional<std::string> reading_note(const AttachedFile& attachment, std::size_t budget) {
    const bool cut = fit_document_text(attachment.text, budget).second;
    if (!cut && !attachment.truncated) return std::nullopt;
    const std::uint64_t chars = utf8::count_chars(attachment.text);
    const std::uint64_t read = std::min<std::uint64_t>(budget, chars);
    // With a known page count the share of characters read is scaled to pages: 5000 of 20000
    // characters in 10 pages is 2.5, rounded up to 3. Otherwise a page is taken as 2500
    // characters, so 5000 make 2. The test on chars keeps an empty text from dividing by zero.
    const std::uint64_t pages = attachment.pages > 1 && chars != 0 ? ceil_div(read * attachment.pages, chars)
                                                                   : ceil_div(read, 2500);
    if (pages > 1) return fill(kReadPages, pages);
    return kReadOnePage.str();
}

// The token limit comes from the caller, not from the settings. The question is sent as the user
// message for every kind of task, while the task itself is stated in the system text.
nlohmann::json document_question_request(std::string_view personality, const DocumentTask& task,
                                         const AttachedFile& attachment, std::string_view question,
                                         std::uint32_t max_tokens, std::size_t budget) {
    const auto [text, cut] = fit_document_text(attachment.text, budget);
    std::string note;
    // One note covers both causes, so a truncated attachment that is then cut to the budget is not
    // marked twice.
    if (cut || attachment.truncated) note += kCutNote.str();
    if (attachment.from_image) note += kImageNote.str();
    const bool english = ui_language() == UiLanguage::English;
    const std::string header = english ? "Document “" + attachment.name + "”" + note + ":"
                                       : "Documento «" + attachment.name + "»" + note + ":";
    // The triple quotes mark where the document starts and ends, apart from the instructions
    // before it.
    std::string system = chat_persona(personality) + "\n\n" + kDocumentIntro.str() + task_text(task) + " " +
                         kLanguageRule.str() + "\n\n" + header + "\n\"\"\"\n" + text + "\n\"\"\"";
    return llm::streaming_request_body({{"system", std::move(system)}, {"user", std::string(question)}}, max_tokens,
                                       0.3f);
}

std::string translation_language_name(std::string_view word) {
    if (ui_language() != UiLanguage::English) return std::string(word);
    // Looks for the exact Italian name; a word not in the table falls through and is returned
    // unchanged.
    for (const LanguageNames& names : LANGUAGES)
        if (names.italian == word) return text::capitalize_first(names.english);
    return std::string(word);
}

// Unlike fit_document_text this cuts exactly at the limit, even inside a word.
std::pair<std::string, bool> cap_writing_text(std::string_view text) {
    if (utf8::count_chars(text) <= kWritingLimit) return {std::string(text), false};
    return {std::string(utf8::first_chars(text, kWritingLimit)), true};
}

WritingRequest writing_request(const settings::Config& config, WritingMode mode, const std::optional<std::string>& detail,
                               std::string_view text) {
    // The mode's number indexes both arrays without a range check, so the enumerators must run
    // from 0 in the arrays' order, and a new mode needs an entry in each.
    const auto index = static_cast<std::size_t>(mode);
    std::string mode_text;
    if (mode == WritingMode::Rephrase) {
        // Only this mode and Translate have a slot to fill; without a detail the slot is filled
        // with empty text.
        mode_text = fill(kWritingModes[index], tone_for_prompt(detail.value_or("")));
    } else if (mode == WritingMode::Translate) {
        mode_text = fill(kWritingModes[index], translation_language_name(detail.value_or("")));
    } else {
        mode_text = kWritingModes[index].str();
    }
    // Trimmed before capping, so blanks around the text don't use up the 4000 characters.
    auto [capped, cut] = cap_writing_text(utf8::trim(text));
    WritingRequest request;
    request.body = llm::streaming_request_body(
        {{"system", kWritingSystem.str() + "\n\n" + mode_text}, {"user", std::move(capped)}},
        std::max(config.chat.max_tokens, kWritingMinTokens), kWritingTemperatures[index]);
    request.cut = cut;
    return request;
}

}  // namespace brivo::chat
