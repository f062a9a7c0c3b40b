/*
 * Maps an intent to the handler that answers it and implements the simpler ones: free chat,
 * calculations, the focus timer and help. handle_intent calls the handler, whose HandlerAnswer
 * goes back to the engine to be finished. Of the handlers defined here only free chat uses the
 * model and the shared session history, which it reads and clears under the session mutex but
 * never while streaming. The others answer at once from the settings, the pet's clock or fixed
 * text.
 */
#include "chat/handlers.h"

#include "chat/calc/calculator.h"
#include "chat/prompts.h"
#include "chat/search/search_handlers.h"
#include "chat/stream.h"
#include "common/log.h"
#include "focus/focus.h"
#include "text/chat_text.h"

#include <algorithm>

namespace brivo::chat {
namespace {

constexpr TextPair kNotYetAvailable{"Questa funzione ({}) non è ancora disponibile.",
                                    "This feature ({}) isn't available yet."};
constexpr TextPair kFocusStopped{"Va bene, interrompo la concentrazione.", "All right, I'm stopping the focus session."};
constexpr TextPair kNoFocus{"Non c'è nessuna concentrazione in corso.", "There's no focus session running."};
constexpr TextPair kFocusStarted{"Concentrazione: {}. Io leggo qui accanto.", "Focus: {}. I'll be reading right here."};
constexpr std::uint32_t kMaxFocusMinutes = 180;

// Adjacent literals are joined without a separator, so a line that ends between words needs its
// own final space. The two versions are adapted rather than literal: the tax example uses 22% in
// one and 20% in the other, and each asks for a translation into the other language.
constexpr TextPair kHelp{
    "Qualche esempio di cosa puoi chiedermi qui. Ritrovare documenti e file: «dove ho messo la fattura di gennaio?», "
    "«trova il contratto nel computer». Promemoria e note: «ricordami domani alle 9 di chiamare Ferlandi», «nota: "
    "codice cancello 6914». Spese: «quanto ho speso di luce nel 2026?». Conti e date: «iva 22% su 1000», «il 15% di "
    "240», «quanti giorni mancano al 15 novembre?», «30 giorni lavorativi da oggi». Testi: «scrivi una mail a "
    "Ferlandi per spostare la riunione», «correggi: …», «traduci in inglese: …». Documenti e immagini: trascinali qui "
    "sulla barra e chiedimi di riassumerli, tradurli o leggerne il testo. Concentrazione: «concentrazione 25 minuti».",
    "A few examples of what you can ask me here. Finding documents and files: “where did I put the January "
    "invoice?”, “find the contract on the computer”. Reminders and notes: “remind me tomorrow at 9 to call "
    "Ferlandi”, “note: gate code 6914”. Spending: “how much did I spend on electricity in 2026?”. Sums and dates: "
    "“vat 20% on 1000”, “15% of 240”, “how many days until November 15?”, “30 working days from today”. Texts: "
    "“write an email to Ferlandi to move the meeting”, “proofread: …”, “translate into Italian: …”. Documents and "
    "images: drag them here onto the bar and ask me to summarize them, translate them or read their text. Focus: "
    "“focus 25 minutes”."};

// Wraps an outcome that offers no text to copy, as is the case for the handlers defined below.
HandlerAnswer answered(ChatOutcome outcome) { return HandlerAnswer{std::move(outcome), std::nullopt}; }

}  // namespace

// A branch for one alternative may use fields the others lack, because `if constexpr` discards the
// untaken branches for each type. An alternative without a branch still compiles and ends in
// answer_unavailable, so a new intent needs its branch added here by hand. The decay matters:
// `chosen` is a const reference, and without stripping that no comparison would match.
HandlerAnswer handle_intent(const ChatRequest& request, const ChatIntent& intent) {
    return std::visit(
        [&](const auto& chosen) -> HandlerAnswer {
            using T = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<T, intent::Chat>) {
                return answer_free_chat(request);
            } else if constexpr (std::is_same_v<T, intent::Calc>) {
                return answer_calc(request);
            } else if constexpr (std::is_same_v<T, intent::Focus>) {
                return answer_focus(request, chosen.request);
            } else if constexpr (std::is_same_v<T, intent::Help>) {
                return answer_help(request);
            } else if constexpr (std::is_same_v<T, intent::DocumentQuestion>) {
                return answer_document_question(request, chosen.task);
            } else if constexpr (std::is_same_v<T, intent::Reminder>) {
                return answer_reminder(request);
            } else if constexpr (std::is_same_v<T, intent::Note>) {
                return answer_note(request, chosen.text);
            } else if constexpr (std::is_same_v<T, intent::Writing>) {
                return answer_writing(request, chosen);
            } else if constexpr (std::is_same_v<T, intent::Search>) {
                return answer_search(request, chosen.scope);
            } else if constexpr (std::is_same_v<T, intent::Spending>) {
                return answer_spending(request);
            } else {
                return answer_unavailable(intent);
            }
        },
        intent);
}

HandlerAnswer answer_unavailable(const ChatIntent& intent) {
    return answered(ChatOutcome::failure(fill(kNotYetAvailable, intent_log_name(intent))));
}

// Tries once with the session history and, if the prompt is too long for the model, once more
// without it. Both attempts use the same settings copy. Any other error, or a second overflow,
// becomes the text given by llm_error_text.
HandlerAnswer answer_free_chat(const ChatRequest& request) {
    const ChatApp& app = request.app;
    if (!model_ready_now(*app.state)) return answered(model_unavailable(app));
    const settings::Config config = core::copy_settings(*app.state);
    ChatSession& session = chat_session();
    nlohmann::json body;
    {
        // The history is shared, so the body is built under the lock. The lock ends before
        // streaming: aborts need it too, and holding it through an answer would make chat_cancel
        // wait.
        std::lock_guard lock(session.mutex);
        body = chat_messages(config, session.history, request.message);
    }
    auto result = stream_chat_answer(app, request.task, request.id, nullptr, body);
    if (!result && is_context_overflow(result.error()) && !request.task.aborted()) {
        log_warn(kChatLog, "chat: prompt oltre il contesto, svuoto la storia e riprovo");
        {
            std::lock_guard lock(session.mutex);
            // Clears the stored history as well, so the next request does not overflow on the same
            // old messages. An aborted task never gets here and leaves the history as it was.
            truncate_history(session, 0);
        }
        // An empty history is passed instead of the session's, so no lock is needed and nothing
        // added meanwhile can enter the retry.
        body = chat_messages(config, {}, request.message);
        result = stream_chat_answer(app, request.task, request.id, nullptr, body);
    }
    return answered(llm_error_text(result));
}

HandlerAnswer answer_calc(const ChatRequest& request) {
    const std::string text = text::clean_chat_text(request.message);
    // Whatever calculate returns is given as an answer, not as a failure. Today's date is passed
    // in, so date sums follow the pet's clock.
    return answered(ChatOutcome::answer(calc_failure_text(calculate(text, today_local(*request.app.pet)))));
}

std::string focus_from_chat(const pet::PetApp& pet, const settings::Config& config, const FocusRequest& focus) {
    // Stop is tested first, so any minutes in the request are then ignored. The result of
    // stop_focus chooses between the two sentences.
    if (focus.stop) return focus::stop_focus(pet) ? kFocusStopped.str() : kNoFocus.str();
    // The configured length fills in for a missing one, and the limits apply to both: 0 becomes 1,
    // 25 stays 25 and 600 becomes 180. The sentence below names the limited value, the one the
    // timer was started with.
    const std::uint32_t minutes = std::clamp<std::uint32_t>(focus.minutes.value_or(config.focus.minutes), 1,
                                                            kMaxFocusMinutes);
    focus::start_focus(pet, minutes);
    return fill(kFocusStarted, focus::focus_minutes_text(minutes));
}

HandlerAnswer answer_focus(const ChatRequest& request, const FocusRequest& focus) {
    const settings::Config config = core::copy_settings(*request.app.state);
    return answered(ChatOutcome::answer(focus_from_chat(*request.app.pet, config, focus)));
}

HandlerAnswer answer_help(const ChatRequest&) { return answered(ChatOutcome::answer(kHelp.str())); }

// Converts to local time before taking the date, so the day changes at local midnight.
Date today_local(const pet::PetApp& pet) { return to_local(pet.clock->wall_now()).date; }

}  // namespace brivo::chat
