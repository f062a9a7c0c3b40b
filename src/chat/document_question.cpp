// Questions about a document: with an attachment the model answers from its text
// (cut to a budget, halved once after a context overflow); without one the most
// recent tidy-up of the last two hours is summarised with its cards.
#include "chat/handlers.h"

#include "chat/chat_results.h"
#include "chat/prompts.h"
#include "chat/stream.h"
#include "chat/chat_archive.h"
#include "common/log.h"
#include "common/utf8.h"
#include "store/history.h"

#include <algorithm>
#include <chrono>

namespace brivo::chat {
namespace {

// The reply of recent_tidy_up whenever it has nothing to show: no store, a failed lookup, no
// operation, no live documents, or a tidy-up outside the time window.
constexpr TextPair kDragHint{"Trascinami il documento qui sulla barra e te lo riassumo.",
                             "Drag the document here onto the bar and I'll summarize it."};
constexpr TextPair kNoSummary{"«{}»: non ne ho un riassunto.", "“{}”: I don't have a summary of it."};
constexpr TextPair kSummaryLine{"«{}»: {}", "“{}”: {}"};
constexpr std::int64_t kRecentSeconds = 7200;
// Limits both the cards and the lines of text; with eight live documents the first three are shown
// and the other five are not mentioned.
constexpr std::size_t kRecentDocuments = 3;

// Raises the configured limit to a minimum for the task and never lowers it: a setting of 200
// becomes 512 for a translation and 300 for other tasks, while 800 stays 800.
std::uint32_t document_max_tokens(const settings::Config& config, const DocumentTask& task) {
    const std::uint32_t floor = task.kind == DocumentTaskKind::Translate ? 512 : 300;
    return std::max(config.chat.max_tokens, floor);
}

HandlerAnswer with_attachment(const ChatRequest& request, const DocumentTask& task, const AttachedFile& attachment) {
    const ChatApp& app = request.app;
    if (!model_ready_now(*app.state)) return {model_unavailable(app), std::nullopt};
    const settings::Config config = core::copy_settings(*app.state);
    const std::uint32_t max_tokens = document_max_tokens(config, task);
    // The lambda `ask` captures this by reference, so halving it below changes what the second
    // call sends. The final value also goes to reading_note, which therefore describes the attempt
    // that produced the answer.
    std::size_t budget = kDocumentBudget;
    auto ask = [&] {
        return stream_chat_answer(app, request.task, request.id, nullptr,
                                  document_question_request(config.chat.personality, task, attachment,
                                                            request.message, max_tokens, budget));
    };
    auto result = ask();
    // Only an overflow is worth a shorter text, and an aborted task must not start another stream.
    // If the second attempt fails too, its error is the one reported.
    if (!result && is_context_overflow(result.error()) && !request.task.aborted()) {
        budget /= 2;
        log_warn(kChatLog, "chat: documento oltre il contesto, riprovo con {} caratteri", budget);
        result = ask();
    }
    ChatOutcome outcome = llm_error_text(result);
    if (!outcome.is_answer()) return {std::move(outcome), std::nullopt};
    std::optional<std::string> copy;
    // Copied before the note is appended and the text is moved away, so the copied text holds only
    // what the model wrote.
    if (task.kind == DocumentTaskKind::Summary || task.kind == DocumentTaskKind::Translate) copy = outcome.text;
    outcome.text = append_answer_note(app, request.task, request.id, std::move(outcome.text),
                                      reading_note(attachment, budget));
    return {std::move(outcome), std::move(copy)};
}

// The tidy-up's age in seconds by the pet's wall clock; none when unreadable.
std::optional<std::int64_t> age_seconds(const pet::PetApp& pet, std::string_view created_at) {
    const auto local = parse_timestamp(created_at);
    if (!local) return std::nullopt;
    // duration_cast drops the fraction, so the window test works on whole seconds; a timestamp
    // later than the clock by a second or more gives a negative age.
    return std::chrono::duration_cast<std::chrono::seconds>(pet.clock->wall_now() - from_local(*local)).count();
}

HandlerAnswer recent_tidy_up(const ChatRequest& request) {
    const ChatApp& app = request.app;
    const auto hint = [] { return HandlerAnswer{ChatOutcome::answer(kDragHint.str()), std::nullopt}; };
    if (!app.state->store) return hint();
    // Two layers come back: the outer one is an error of the job, the inner one is empty when
    // there is no operation to undo. Both must be checked before the documents are read.
    auto operation = chat::chat_archive_job(app, [](store::Store& store) { return store::last_undoable_operation(store); });
    if (!operation) {
        log_warn(kChatLog, "chat: ultimo riordino: {}", operation.error().text);
        return hint();
    }
    if (request.task.aborted()) return hint();  // nothing more is shown for an aborted run
    if (!*operation || (*operation)->live_documents.empty()) return hint();
    const auto age = age_seconds(*app.pet, (*operation)->created_at);
    // Both ends are included: 0 and 7200 seconds pass, 7201 does not. A negative age, as after the
    // clock was set back, also leads to the hint.
    if (!age || *age < 0 || *age > kRecentSeconds) return hint();

    const auto& documents = (*operation)->live_documents;
    ChatResults results{request.id, {}, false, std::nullopt};
    std::string answer;
    for (std::size_t i = 0; i < std::min(documents.size(), kRecentDocuments); ++i) {
        const store::DocumentRecord& document = documents[i];
        results.hits.push_back(hit_card(document));
        const std::string_view summary = utf8::trim(document.summary);
        if (!answer.empty()) answer += "\n";
        answer += summary.empty() ? fill(kNoSummary, document.dest_name) : fill(kSummaryLine, document.dest_name, summary);
    }
    // The cards go out before the answer is returned, and through the task's abort check, so a
    // request aborted during the loop shows none.
    request.task.unless_aborted([&] { emit_chat_results(*app.pet, results); });
    return {ChatOutcome::answer(std::move(answer)), std::nullopt};
}

}  // namespace

HandlerAnswer answer_document_question(const ChatRequest& request, const DocumentTask& task) {
    // The lambda returns the attachment by value, so the long model call works on its own copy
    // even if the bar changes meanwhile.
    const std::optional<AttachedFile> attachment =
        with_chat_bar([](ChatBarState& bar) { return bar.attachment; });
    if (attachment) return with_attachment(request, task, *attachment);
    return recent_tidy_up(request);
}

}  // namespace brivo::chat
