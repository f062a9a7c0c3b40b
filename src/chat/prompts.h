// The prompts of the chat's four streamed requests: free chat (persona, facts,
// language rule, recent history, the message), the answer about archive hits (the
// hits instruction and the numbered hits block), a question about the attached
// document (its text fitted to a budget, with notes about what was read) and the
// writing aids. Every text exists in Italian and English and is chosen by the
// interface language when the prompt is built.
#pragma once

#include "chat/chat_state.h"
#include "chat/intent/chat_intent.h"
#include "common/text.h"
#include "settings/config.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivo::chat {

inline constexpr TextPair kFacts{
    "Fatti su di te: se l'utente ti trascina addosso dei PDF, Word, TXT o MD li leggi, proponi nomi chiari e una "
    "cartella, e dopo la sua conferma li copi lì; gli originali restano dove sono. Nella chat sai anche fare conti, "
    "IVA e calcoli sulle date («iva 22% su 1000», «quanti giorni mancano al 15 novembre»), scrivere e correggere "
    "mail e messaggi, tradurre testi e leggere il testo di documenti e immagini trascinati sulla barra. Funzioni solo "
    "su questo computer, senza internet: non puoi cercare online né aprire siti.",
    "Facts about you: if the user drags PDF, Word, TXT or MD files onto you, you read them, suggest clear names and "
    "a folder, and after their confirmation you copy them there; the originals stay where they are. In the chat you "
    "can also do sums, VAT and date calculations (“vat 20% on 1000”, “how many days until November 15”), write and "
    "proofread emails and messages, translate texts and read the text of documents and images dragged onto the bar. "
    "You work only on this computer, without the internet: you can't search online or open websites."};
inline constexpr TextPair kLanguageRule{"Se l'utente ti scrive in un'altra lingua, rispondi in quella lingua.",
                                        "If the user writes to you in another language, answer in that language."};
inline constexpr TextPair kHitsInstruction{
    "Qui sotto ci sono i documenti che hai riordinato e che rispondono alla domanda: usa solo questi. Rispondi in "
    "1-2 frasi brevi, senza grassetto né elenchi. Nomina il documento più adatto SOLO con il suo numero tra "
    "parentesi quadre, per esempio: «È [#12], nella cartella «Fatture/2026».» (il numero diventa il nome del file). "
    "Di' la cartella esattamente com'è scritta. Non inventare documenti, cartelle, date o importi e non proporre di "
    "spostare o copiare file; se nessuno va bene dillo. Le schede per aprirli sono già sotto la barra della chat.",
    "Below are the documents you tidied up that answer the question: use only these. Answer in 1-2 short "
    "sentences, without bold or lists. Name the most suitable document ONLY by its number in square brackets, for "
    "example: “It's [#12] in the folder “Invoices/2026”.” (the number becomes the file name). Say the folder exactly "
    "as it is written. Don't make up documents, folders, dates or amounts and don't offer to move or copy files; if "
    "none fits, say so. The cards to open them are already under the chat bar."};
inline constexpr TextPair kWritingCutNote{"Il testo era lungo: ho lavorato sui primi 4000 caratteri.",
                                          "The text was long: I worked on the first 4000 characters."};

inline constexpr std::size_t kHistoryChars = 4000;        // characters of history sent with a free chat
inline constexpr std::size_t kDocumentBudget = 5000;      // characters of an attached document sent at first
inline constexpr std::size_t kWritingLimit = 4000;        // characters of a text to rewrite

// The configured personality trimmed, unless it is empty or one of the two
// default personas; then the default persona of the interface language.
std::string chat_persona(std::string_view personality);

// The exchanges a free chat sends, oldest first: from the newest back while the
// characters of user texts and answers add up to at most 4000 (six at most).
std::vector<ChatExchange> history_for_prompt(const std::deque<ChatExchange>& history);

// The free-chat request: system (persona, facts, rule), history, the message;
// the `chat` setting's max_tokens, temperature 0.6.
nlohmann::json chat_messages(const settings::Config& config, const std::deque<ChatExchange>& history,
                             std::string_view message);

// The answer about archive hits: system (persona, facts and rule, the hits
// instruction, the hits block), the message; max_tokens of the settings, 0.3.
nlohmann::json archive_answer_request(const settings::Config& config, std::string_view hits_block, std::string_view message);

// The part of `text` sent within `budget` characters (cut at a blank up to 200
// bytes back, trimmed) and whether it was cut.
std::pair<std::string, bool> fit_document_text(std::string_view text, std::size_t budget);

// "Ho letto solo l'inizio: …" when the text was cut to the budget or the
// attachment was truncated; none otherwise.
std::optional<std::string> reading_note(const AttachedFile& attachment, std::size_t budget);
inline std::optional<std::string> document_read_note(const AttachedFile& attachment, std::size_t budget) {
    return reading_note(attachment, budget);
}

// The streamed request about the attached document (temperature 0.3).
nlohmann::json document_question_request(std::string_view personality, const DocumentTask& task,
                                         const AttachedFile& attachment, std::string_view question,
                                         std::uint32_t max_tokens, std::size_t budget);

// In the English interface the English name of one of the 16 Italian language
// names, capitalised; any other word unchanged.
std::string translation_language_name(std::string_view word);
inline std::string target_language_name(std::string_view word) { return translation_language_name(word); }

// The first 4000 characters and whether the text was cut.
std::pair<std::string, bool> cap_writing_text(std::string_view text);
inline std::pair<std::string, bool> cut_writing_input(std::string_view text) { return cap_writing_text(text); }

// The writing aid's request (writing system text and mode text, the text to work
// on trimmed and capped; max(max_tokens, 700); the mode's temperature) and
// whether the text was cut.
struct WritingRequest {
    nlohmann::json body;
    bool cut = false;
};
WritingRequest writing_request(const settings::Config& config, WritingMode mode, const std::optional<std::string>& detail,
                               std::string_view text);

}  // namespace brivo::chat
