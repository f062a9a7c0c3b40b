/*
 * Carries one chat request from the model server to the page and turns its result into a
 * ChatOutcome. Pieces arrive through a callback into StreamRun, which cleans them, passes them
 * through the citation filter if there is one, and keeps both the whole answer and the part not
 * yet shown. The model request is held only while streaming; flushing and timing come after it.
 * The remaining functions choose the sentence for a failed or unavailable model and add a closing
 * note to an answer.
 */
#include "chat/stream.h"

#include "common/log.h"
#include "common/utf8.h"
#include "llm/chat_requests.h"
#include "llm/model_files.h"
#include "model_download/model_download.h"
#include "pet_state/pet_events.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace brivo::chat {
namespace {

constexpr const char* kLlmLog = "brivo_lib::llm";

constexpr TextPair kBrainWontStart{"Il mio cervello non vuole accendersi: riprova tra poco.",
                                   "My brain won't switch on: try again in a moment."};
constexpr TextPair kLostThread{"Ho perso il filo: riprova tra poco.",
                               "I lost my train of thought: try again in a moment."};
constexpr TextPair kStuck{"Mi sono bloccata a metà pensiero: riprova tra poco.",
                          "I got stuck mid-thought: try again in a moment."};
constexpr TextPair kDiskProblem{"Non riesco a usare il mio cervello: c'è un problema col disco.",
                                "I can't use my brain: there's a problem with the disk."};

// Works one character at a time, so a "**" split between two pieces still disappears. An asterisk
// is a single ASCII byte and never part of a longer UTF-8 sequence, so no other character is
// damaged.
std::string without_asterisks(std::string_view piece) {
    std::string text;
    text.reserve(piece.size());
    for (char c : piece)
        if (c != '*') text += c;
    return text;
}

// The per-call stream state and the per-piece step.
struct StreamRun {
    const ChatApp& app;
    ChatTask& task;
    std::uint64_t id;
    // Null means no filter: each piece is shown as soon as it arrives.
    CitationState* citations;
    std::string answer;
    // Text already in `answer` but not yet sent to the page.
    std::string unsent;
    std::uint32_t pieces = 0;
    std::optional<Clock::time_point> first_piece;

    void send_unsent() {
        // Pieces can clean down to nothing, and an empty delta is not worth an event.
        if (unsent.empty()) return;
        emit_chat_delta(*app.pet, task, id, unsent);
        unsent.clear();
    }

    void on_piece(std::string_view piece) {
        if (task.aborted()) return;
        // The first piece marks the end of the model's silence: it starts the talking animation
        // and the clock used for the rate.
        if (!first_piece) {
            first_piece = Clock::now();
            pet::set_pet_anim(*app.pet, pet::Anim::Talk, pet::Facing::Keep, std::nullopt);
        }
        ++pieces;
        const std::string clean = without_asterisks(piece);
        if (!citations) {
            add(clean);
            send_unsent();
            return;
        }
        add(cite_piece(*citations, clean));
        // Until a hit is cited the text piles up in `unsent`; the first citation then releases the
        // whole backlog in one delta.
        if (!citations->cited.empty()) send_unsent();
    }

    // Models often open with a blank or a line break, which would indent the
    // answer's first line in the bubble: the answer starts at its first character.
    void add(std::string_view text) {
        // Tests the answer rather than a first-piece flag, so blank pieces add nothing and the
        // next one is trimmed too: "\n", " Ciao", " Anna" become "Ciao Anna".
        if (answer.empty()) text = utf8::trim_start(text);
        answer += text;
        unsent += text;
    }
};

}  // namespace

std::string chat_delta_payload(std::uint64_t id, std::string_view delta) {
    nlohmann::ordered_json payload;
    payload["id"] = id;
    payload["delta"] = std::string(delta);
    // With the default handler nlohmann's dump throws on invalid UTF-8; this one writes a
    // replacement character and the stream goes on.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void emit_chat_delta(const pet::PetApp& pet, ChatTask& task, std::uint64_t id, std::string_view delta) {
    task.unless_aborted([&] {
        if (auto sent = pet.shell->emit(kChatDeltaEvent, chat_delta_payload(id, delta)); !sent)
            log_warn(kChatLog, "evento {} non inviato: {}", kChatDeltaEvent, sent.error());
    });
}

std::expected<std::string, llm::LlmError> stream_chat_answer(const ChatApp& app, ChatTask& task, std::uint64_t id,
                                                             CitationState* citations, const nlohmann::json& body) {
    llm::LlmServer& server = app.state->llm;
    const CancelFlag& cancel = task.cancel_flag();
    const auto start = Clock::now();
    StreamRun run{app, task, id, citations, {}, {}, 0, std::nullopt};
    std::string raw;
    const llm::PieceCallback on_piece = [&run](std::string_view piece) { run.on_piece(piece); };

    // Declared outside the block so that the request is released before the flush and the logging,
    // while the result stays available.
    std::expected<void, llm::LlmError> streamed;
    {
        llm::ModelRequest request(server, cancel);
        // The wait for the request ended without getting it; nothing was streamed, and the caller
        // sees an Http error.
        if (!request.owns()) return std::unexpected(llm::LlmError::http("richiesta interrotta"));
        server.chat_last_user = true;
        llm::touch_last_use(server);
        streamed = llm::stream_chat_completion(server, *app.pet->platform, body, raw, on_piece, &cancel);
        // A retry is allowed only while nothing has been received, since a second run would
        // otherwise repeat text already shown. The failure handler stands last so that it runs
        // only when the other conditions hold, and it decides whether trying again makes sense.
        if (!streamed && raw.empty() && !cancel.cancelled() && llm::handle_request_failure(server, streamed.error())) {
            log_warn(kLlmLog, "llama-server non ha risposto alla chat ({}): lo riavvio e riprovo",
                     streamed.error().text());
            streamed = llm::stream_chat_completion(server, *app.pet->platform, body, raw, on_piece, &cancel);
        }
        // Looks at the final result, so it also covers a retry that failed.
        if (!streamed) llm::handle_request_stall(server, streamed.error());
        llm::touch_last_use(server);
    }
    if (citations) {
        // The filter may still hold the tail of the text. It joins the answer in any case, but is
        // shown only if some hit was cited; otherwise the caller gets an answer the page has not
        // seen.
        run.add(cite_flush(*citations));
        if (!citations->cited.empty()) run.send_unsent();
    }
    if (run.first_piece) {
        const auto now = Clock::now();
        const auto ms = [](auto span) { return std::chrono::duration_cast<std::chrono::milliseconds>(span).count(); };
        const double seconds = std::chrono::duration<double>(now - *run.first_piece).count();
        // Counts the gaps between pieces, not the pieces: 11 pieces in 2 seconds give 5.0/s. The
        // guards avoid a division by zero and the unsigned wrap of 0 - 1.
        const double rate = seconds > 0 && run.pieces > 0 ? (run.pieces - 1) / seconds : 0.0;
        log_info(kChatLog, "chat: primo pezzo dopo {} ms, {} pezzi in {} ms totali ({:.1f}/s)",
                 ms(*run.first_piece - start), run.pieces, ms(now - start), rate);
    }
    // A stream that broke midway returns only the error, even if part of its text is already on
    // the page.
    if (!streamed) return std::unexpected(streamed.error());
    return std::move(run.answer);
}

ChatOutcome llm_error_text(const std::expected<std::string, llm::LlmError>& result) {
    if (result) {
        const std::string_view trimmed = utf8::trim(*result);
        if (trimmed.empty()) return ChatOutcome::failure(kNothingToSay.str());
        return ChatOutcome::answer(std::string(trimmed));
    }
    const llm::LlmError& error = result.error();
    log_error(kChatLog, "chat: {}", error.text());
    switch (error.kind) {
        case llm::LlmErrorKind::ModelMissing: return ChatOutcome::failure(kNoBrainYet.str());
        case llm::LlmErrorKind::Start: return ChatOutcome::failure(kBrainWontStart.str());
        case llm::LlmErrorKind::Http:
        case llm::LlmErrorKind::Json: return ChatOutcome::failure(kLostThread.str());
        case llm::LlmErrorKind::Timeout: return ChatOutcome::failure(kStuck.str());
        case llm::LlmErrorKind::Io: return ChatOutcome::failure(kDiskProblem.str());
        case llm::LlmErrorKind::ContextTooSmall: return ChatOutcome::failure(llm::context_too_small_sentence(error));
    }
    // Reached only by a kind the switch does not list; it gets the general sentence.
    return ChatOutcome::failure(kLostThread.str());
}

bool is_context_overflow(const llm::LlmError& error) {
    // Both tests are needed, as a 400 can have other causes: "400 context too long" matches, "400
    // bad request" and "500 context" do not. The search is case sensitive.
    return error.kind == llm::LlmErrorKind::Http && error.detail.starts_with("400") &&
           error.detail.find("context") != std::string::npos;
}

std::string model_missing_text(core::AppState& state) {
    if (model_download::memory_is_low(state)) return model_download::format_gb_memory_text(state.hardware.total_ram);
    return kNoBrainYet.str();
}

ChatOutcome model_unavailable(const ChatApp& app) {
    // Comes before the sentence, which may tell the user that the download is under way.
    model_download::ensure_model_download(app.pet);
    return ChatOutcome::failure(model_missing_text(*app.state));
}

std::string append_answer_note(const ChatApp& app, ChatTask& task, std::uint64_t id, std::string answer,
                               const std::optional<std::string>& note) {
    if (!note) return answer;
    // The delta and the returned text must stay the same, so that the page shows what the caller
    // receives.
    emit_chat_delta(*app.pet, task, id, "\n\n" + *note);
    return answer + "\n\n" + *note;
}

bool model_ready_now(core::AppState& state) {
    return llm::model_ready(core::copy_settings(state), state.hardware, state.paths.models_dir);
}

}  // namespace brivo::chat
