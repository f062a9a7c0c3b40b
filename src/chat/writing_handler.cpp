// The writing aids: the model writes the e-mail, message, correction, rewrite,
// summary or translation, streamed into the chat; the finished text is offered for
// copying and kept as the bar's last written text, so "traducilo" afterwards works
// on it. A failed answer leaves the last written text as it was.

#include "chat/handlers.h"
#include "chat/prompts.h"
#include "chat/stream.h"
#include "common/utf8.h"

#include <array>

namespace brivo::chat {
namespace {

constexpr TextPair kWhoAndWhat{
    "Dimmi a chi e per cosa: per esempio «scrivi una mail a Ferlandi per spostare la riunione a lunedì».",
    "Tell me who to and what about: for example “write an email to Ferlandi to move the meeting to Monday”."};

// By WritingMode: what to say when there is no text to work on.
constexpr std::array<TextPair, 6> kNoTextHints{{
    kWhoAndWhat,
    kWhoAndWhat,
    {"Incollami il testo dopo i due punti: «correggi: …».", "Paste the text after a colon: “proofread: …”."},
    {"Incollami il testo dopo i due punti: «riformula in tono formale: …».",
     "Paste the text after a colon: “rephrase in a formal tone: …”."},
    {"Incollami il testo dopo i due punti: «riassumi: …». Un documento invece trascinalo qui sulla barra.",
     "Paste the text after a colon: “summarize: …”. A document, instead, drag it here onto the bar."},
    {"Incollami il testo dopo i due punti: «traduci in inglese: …».",
     "Paste the text after a colon: “translate into Italian: …”."},
}};

}  // namespace

HandlerAnswer answer_writing(const ChatRequest& request, const intent::Writing& writing) {
    const ChatApp& app = request.app;
    std::string text = writing.text;
    if (utf8::trim(text).empty()) {
        text = with_chat_bar([](ChatBarState& bar) { return bar.last_written.value_or(std::string()); });
    }
    if (utf8::trim(text).empty()) {
        return {ChatOutcome::answer(kNoTextHints[static_cast<std::size_t>(writing.mode)].str()), std::nullopt};
    }
    if (!model_ready_now(*app.state)) return {model_unavailable(app), std::nullopt};

    const settings::Config config = core::copy_settings(*app.state);
    const WritingRequest built = writing_request(config, writing.mode, writing.detail, text);
    ChatOutcome outcome = llm_error_text(stream_chat_answer(app, request.task, request.id, nullptr, built.body));
    if (!outcome.is_answer()) return {std::move(outcome), std::nullopt};

    std::string copy = outcome.text;
    with_chat_bar([&](ChatBarState& bar) { bar.last_written = copy; });
    if (built.cut) {
        outcome.text = append_answer_note(app, request.task, request.id, std::move(outcome.text), kWritingCutNote.str());
    }
    return {std::move(outcome), std::move(copy)};
}

}  // namespace brivo::chat
