/*
 * Takes a chat message from the user's text to the finished answer. chat_send cleans the text,
 * aborts the previous request, takes a new id and starts the task; finish_chat_answer records the
 * exchange and, for the newest id, updates the pet, the page and the bubble. chat_cancel ends a
 * request through that same finish. The ids in ChatSession tie these together: a request is over
 * once last_finished holds its id, and stale once next_id has moved on.
 */
#include "chat/conversation.h"

#include "chat/chat_task.h"
#include "chat/chat_window.h"
#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"
#include "text/chat_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <span>

namespace brivo::chat {
namespace {

constexpr std::uint64_t kFailureBubbleMs = 6000;

struct TopicRow {
    settings::Category outfit;
    std::span<const std::string_view> words;  // "x*" a prefix, "a b" two words, else a whole word
};

constexpr std::array<std::string_view, 26> kTravel{
    "viagg*", "vacanz*", "valigi*", "aeroport*", "hotel", "albergo", "alberghi", "volo", "voli",
    "aereo", "aerei", "treno", "treni", "ferie", "travel*", "trip", "trips", "holiday*", "vacation*",
    "suitcase", "airport*", "flight*", "plane", "planes", "train", "trains"};
constexpr std::array<std::string_view, 24> kWork{
    "lavor*", "ufficio", "uffici", "riunion*", "collega", "colleghi", "cliente", "clienti", "progetto",
    "progetti", "meeting", "stipendio", "busta paga", "work", "job", "office", "meetings", "colleague*",
    "client*", "customer*", "project*", "salary", "payslip", "boss"};
constexpr std::array<std::string_view, 22> kSchool{
    "scuol*", "universit*", "esame", "esami", "compito", "compiti", "lezion*", "professor*", "studiare",
    "interrogazion*", "laurea", "tesi", "school*", "exam", "exams", "homework", "lesson*", "teacher*",
    "study", "studying", "degree", "thesis"};
constexpr std::array<std::string_view, 16> kBills{
    "fattur*", "bollett*", "ricevut*", "scontrin*", "pagament*", "pagare", "iva", "tasse", "f24",
    "invoice*", "bill", "bills", "receipt*", "payment*", "vat", "taxes"};

// Row order matters only for ties: topic_outfit replaces its choice only for a strictly earlier
// word.
const std::array<TopicRow, 4> kTopicOutfits{{
    {settings::Category::Viaggio, kTravel},
    {settings::Category::Lavoro, kWork},
    {settings::Category::Scuola, kSchool},
    {settings::Category::Fatture, kBills},
}};

// The index of the first message word the entry matches.
std::optional<std::size_t> first_match(std::span<const std::string_view> words, std::string_view entry) {
    if (entry.ends_with('*')) {
        const std::string_view prefix = entry.substr(0, entry.size() - 1);
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i].starts_with(prefix)) return i;
        return std::nullopt;
    }
    if (const auto space = entry.find(' '); space != std::string_view::npos) {
        const std::string_view a = entry.substr(0, space), b = entry.substr(space + 1);
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i] == a && words[i + 1] == b) return i;
        return std::nullopt;
    }
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == entry) return i;
    return std::nullopt;
}

// Covers the control characters below 32 except the newline, and 127 to 159. A tab is dropped too,
// so "a", tab, "b" becomes "ab".
bool is_dropped_control(char32_t c) { return (c < 32 && c != U'\n') || (c >= 127 && c <= 159); }

// The replace handler substitutes invalid UTF-8; the default handler would throw on it.
std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

pet::Anim current_pet_anim(const pet::PetApp& pet) {
    return pet.state->with([](pet::PetFields& f) { return f.anim; });
}

}  // namespace

// Dropped characters do not count towards the limit. The second trim is needed because removing a
// control character at an end can expose a blank behind it. Nothing is returned when no text
// remains.
std::optional<std::string> clean_chat_message(std::string_view text) {
    const std::string_view trimmed = utf8::trim(text);
    std::string kept;
    std::size_t count = 0;
    for (std::size_t at = 0; at < trimmed.size() && count < kMessageLimit;) {
        const utf8::DecodedChar decoded = utf8::decode_at(trimmed, at);
        if (!is_dropped_control(decoded.code_point)) {
            utf8::append(kept, decoded.code_point);
            ++count;
        }
        at += std::max<std::size_t>(decoded.length, 1);
    }
    const std::string_view again = utf8::trim(kept);
    if (again.empty()) return std::nullopt;
    return std::string(again);
}

// The topic word that comes first in the message wins, not the first row: in "pagare il treno",
// "pagare" at 0 beats "treno" at 2, so the result is Fatture.
std::optional<settings::Category> topic_outfit(std::string_view message) {
    const std::string lower = unicode::lower_full(message);
    const std::vector<std::string_view> words = text::chat_words(lower);
    std::optional<std::pair<std::size_t, settings::Category>> best;
    for (const TopicRow& row : kTopicOutfits) {
        for (std::string_view entry : row.words) {
            const auto at = first_match(words, entry);
            if (at && (!best || *at < best->first)) best = std::pair{*at, row.outfit};
        }
    }
    if (!best) return std::nullopt;
    return best->second;
}

// Reading time within limits: 10 characters give 3050 and are raised to 4000, 100 give 8000, and
// 400 give 24500, cut to 20000.
std::uint64_t answer_bubble_ms(std::size_t chars) {
    const std::uint64_t ms = 2500 + 55 * static_cast<std::uint64_t>(chars);
    return std::clamp<std::uint64_t>(ms, 4000, 20000);
}

std::expected<std::uint64_t, std::string> chat_send(const ChatApp& app, std::string_view text) {
    auto cleaned = clean_chat_message(text);
    // An empty message returns before anything changes, so a running request or file search goes
    // on.
    if (!cleaned) return std::unexpected(kWriteSomething.str());
    if (auto outfit = topic_outfit(*cleaned)) pet::set_outfit(*app.pet, *outfit);
    stop_file_search();

    ChatSession& session = chat_session();
    std::uint64_t id = 0;
    {
        std::lock_guard lock(session.mutex);
        // Aborting and taking the new id happen under one lock, so no other send or cancel can
        // come between them.
        if (auto previous = std::exchange(session.running_task, nullptr)) previous->abort();
        id = ++session.next_id;
        session.last_activity = app.pet->clock->now();
    }
    pet::show_bubble_at_once(*app.pet, pet::BubbleLine{"…", pet::BubbleMood::Info, std::nullopt, std::nullopt});
    place_chat_window(*app.pet);

    // Started with the lock released, since the task's own finish needs the same mutex and may
    // come before the handle is stored below.
    std::shared_ptr<ChatTask> task = start_chat_task(app, id, std::move(*cleaned));
    {
        std::lock_guard lock(session.mutex);
        // A task that already finished (Calc and Help answer at once) keeps no handle:
        // a later chat_cancel must find nothing to cancel.
        if (session.next_id == id && session.last_finished != id) {
            // The test on next_id keeps a send that was overtaken meanwhile from replacing the
            // newer request's handle.
            session.running_task = std::move(task);
            session.running_id = id;
        }
    }
    return id;
}

void chat_cancel(const ChatApp& app) {
    // A running file search takes the cancel for itself; the request is then left alone.
    if (stop_file_search()) return;
    ChatSession& session = chat_session();
    std::uint64_t id = 0;
    bool aborted = false;
    {
        std::lock_guard lock(session.mutex);
        std::shared_ptr<ChatTask> task = std::exchange(session.running_task, nullptr);
        if (task && session.running_id != session.last_finished) {
            task->abort();
            aborted = true;
            id = session.running_id;
        }
    }
    // Called after the lock is released, because finish_chat_answer locks the same mutex. No task
    // is passed, as its raised flag would suppress this very answer, and the empty user text keeps
    // the exchange out of the history.
    if (aborted) finish_chat_answer(app, id, "", ChatOutcome::answer(kNeverMind.str()), AnswerExtras{});
}

std::string chat_done_payload(std::uint64_t id, const ChatOutcome& outcome, const AnswerExtras& extras) {
    nlohmann::ordered_json payload;
    payload["id"] = id;
    // Either `text` or `error` carries the outcome: a failure has an empty text, an answer a null
    // error.
    payload["text"] = outcome.is_answer() ? outcome.text : std::string();
    payload["error"] = outcome.is_answer() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(outcome.text);
    payload["copy"] = extras.copy ? nlohmann::ordered_json(*extras.copy) : nlohmann::ordered_json(nullptr);
    return json_text(payload);
}

void finish_chat_answer(const ChatApp& app, std::uint64_t id, const std::string& user_text,
                        const ChatOutcome& outcome, const AnswerExtras& extras, ChatTask* task) {
    ChatSession& session = chat_session();
    bool current = false;
    {
        std::lock_guard lock(session.mutex);
        // Tested under the session lock, which chat_send and chat_cancel hold while aborting, so
        // an abort falls either wholly before this block or after it.
        if (task && task->aborted()) return;
        if (outcome.is_answer() && !user_text.empty()) {
            session.history.push_back(ChatExchange{user_text, outcome.text, extras.transient});
            while (session.history.size() > kHistoryLength) session.history.pop_front();
        }
        current = id == session.next_id;
        if (current) {
            session.running_task.reset();
            // This is what the idle check, chat_cancel and chat_send read to learn that the
            // request is over.
            session.last_finished = id;
            session.last_activity = app.pet->clock->now();
        }
    }
    // A newer request owns the pet, the page and the bubble by now, so a stale one must not touch
    // them.
    if (!current) return;

    const pet::PetApp& pet = *app.pet;
    const pet::Anim anim = current_pet_anim(pet);
    // Other animations are left to run; only talking and listening belong to the chat and are
    // settled here.
    if (anim == pet::Anim::Talk || anim == pet::Anim::Listen) {
        const bool open = pet.shell->window_exists(pet::kChatWindow);
        pet::set_pet_anim(pet, open ? pet::Anim::Listen : pet::Anim::Idle, pet::Facing::Keep, std::nullopt);
    }
    if (auto sent = pet.shell->emit(kChatDoneEvent, chat_done_payload(id, outcome, extras)); !sent)
        log_warn(kChatLog, "evento {} non inviato: {}", kChatDoneEvent, sent.error());
    if (outcome.is_answer()) {
        pet::show_bubble_at_once(pet, pet::BubbleLine{outcome.text, pet::BubbleMood::Info,
                                                      answer_bubble_ms(utf8::count_chars(outcome.text)), std::nullopt});
    } else {
        pet::show_bubble_at_once(pet,
                                 pet::BubbleLine{outcome.text, pet::BubbleMood::Error, kFailureBubbleMs, std::nullopt});
    }
    // Comes after the new bubble text, because the placement depends on the bubble window's size.
    if (pet.shell->window_exists(pet::kChatWindow)) place_chat_window(pet);
}

}  // namespace brivo::chat
