// Reminders and notes by chat: the reminder is read by the rules (or, when they
// cannot date it, by the model), stored with the origin "chat", shown as one card
// the user can take back, and confirmed in a sentence; a note is stored and shown
// the same way. Nothing is stored for a refusal, and a model answer that does not
// read is refused, never stored as a guess.

#include "chat/chat_archive.h"
#include "chat/handlers.h"
#include "chat/intent/model_reminder.h"
#include "chat/intent/reminder_phrase.h"
#include "chat/stream.h"
#include "common/log.h"
#include "common/utf8.h"
#include "llm/chat_requests.h"
#include "store/notes.h"
#include "store/reminders.h"

namespace brivo::chat {
namespace {

constexpr TextPair kNoText{"Cosa devo ricordarti? Prova con «ricordami domani alle 9 di chiamare Ferlandi».",
                           "What should I remind you of? Try “remind me tomorrow at 9 to call Ferlandi”."};
constexpr TextPair kRecurring{
    "I promemoria che si ripetono non li so ancora fare: dimmi un giorno solo e lo segno.",
    "I don't do repeating reminders yet: tell me a single day and I'll set it."};
constexpr TextPair kPast{"Quel momento è già passato: dimmi un giorno o un'ora da adesso in poi.",
                         "That time has already passed: tell me a day or a time from now on."};
constexpr TextPair kDateNotUnderstood{"Non ho capito la data: prova con «ricordami il 13 ottobre alle 9 di …».",
                                      "I didn't get the date: try “remind me on October 13 at 9 to …”."};
constexpr TextPair kNoted{"Annotato.", "Noted."};
constexpr TextPair kReminderDetail{"Scadenza · {}", "Reminder · {}"};
constexpr TextPair kNoteDetail{"Nota", "Note"};
constexpr std::size_t kNoteTitleChars = 160;

HandlerAnswer failed(const TextPair& sentence) { return {ChatOutcome::failure(sentence.str()), std::nullopt}; }

HandlerAnswer refusal(const text::ModelAnswerError& error) {
    switch (error.kind) {
        case text::ModelAnswerErrorKind::PastDate: return failed(kPast);
        case text::ModelAnswerErrorKind::Empty: return failed(kNoText);
        case text::ModelAnswerErrorKind::Recurring: return failed(kRecurring);
        case text::ModelAnswerErrorKind::Invalid: break;
    }
    log_warn(kChatLog, "chat: promemoria: {}", error.text());
    return failed(kDateNotUnderstood);
}

// The model's reading of a reminder the rules could not date; none with the
// answer already decided (no model, a failed request).
std::expected<chat::ReminderReading, HandlerAnswer> reminder_from_model(const ChatRequest& request,
                                                                  const LocalDateTime& now) {
    const ChatApp& app = request.app;
    if (!model_ready_now(*app.state)) return std::unexpected(failed(kDateNotUnderstood));
    auto answer = llm::structured_chat_request(app.state->llm, *app.pet->platform,
                                               reminder_request(request.message, now.date),
                                               &request.task.cancel_flag());
    if (!answer) {
        if (!request.task.aborted()) log_warn(kChatLog, "chat: promemoria dal modello: {}", answer.error().text());
        return std::unexpected(HandlerAnswer{llm_error_text(std::unexpected(answer.error())), std::nullopt});
    }
    chat::ReminderReading reading = parse_model_reminder(*answer, now.date);
    if (reading) reading = chat::reject_past_reminder(std::move(*reading), now);
    return reading;
}

// Shows the stored row's card and lets the chat take it back, unless the request
// was stopped meanwhile (the row itself stays).
void show_created(const ChatRequest& request, ChatHit hit) {
    if (request.task.aborted()) return;
    remember_created_item(hit.kind, std::int64_t(hit.id));
    const ChatResults results{request.id, {std::move(hit)}, false, std::nullopt};
    request.task.unless_aborted([&] { emit_chat_results(*request.app.pet, results); });
}

}  // namespace

void remember_created_item(ChatHitKind kind, std::int64_t id) {
    with_chat_bar([&](ChatBarState& bar) { bar.undoable.insert({kind, id}); });
}

HandlerAnswer answer_reminder(const ChatRequest& request) {
    // One "now" for the rules, the model's day table and the past check.
    const LocalDateTime now = to_local(request.app.pet->clock->wall_now());
    std::optional<chat::ReminderReading> reading = parse_reminder_phrase(request.message, now);
    if (!reading) {
        auto from_model = reminder_from_model(request, now);
        if (!from_model) return std::move(from_model.error());
        reading = std::move(*from_model);
    }
    if (!*reading) return refusal(reading->error());
    const ParsedReminder& reminder = **reading;

    const std::string date = format_date(reminder.date);
    const std::optional<std::string> time =
        reminder.time ? std::optional(reminder_time_text(*reminder.time)) : std::nullopt;
    auto id = chat::chat_archive_job(request.app, [&](store::Store& store) {
        return store::insert_reminder(store, date, time ? std::optional<std::string_view>(*time) : std::nullopt,
                               reminder.text, store::ReminderOrigin::Chat);
    });
    if (!id) return {std::move(id.error()), std::nullopt};
    show_created(request, ChatHit{reminder.text, fill(kReminderDetail, reminder_when_text(reminder)), date,
                                  std::uint64_t(*id), ChatHitKind::Reminder});
    return {ChatOutcome::answer(reminder_confirmation(reminder)), std::nullopt};
}

HandlerAnswer answer_note(const ChatRequest& request, const std::string& text) {
    auto id = chat::chat_archive_job(request.app, [&](store::Store& store) { return store::insert_note(store, text); });
    if (!id) return {std::move(id.error()), std::nullopt};
    show_created(request, ChatHit{ellipsize(utf8::trim(text), kNoteTitleChars), kNoteDetail.str(),
                                  format_date(today_local(*request.app.pet)), std::uint64_t(*id), ChatHitKind::Note});
    return {ChatOutcome::answer(kNoted.str()), std::nullopt};
}

}  // namespace brivo::chat
