/*
 * Turns the raw bytes of a streamed chat answer into text. feed() collects bytes and passes each
 * complete line to process_line(), which appends the text it finds to the caller's string and then
 * calls the piece callback. The end marker or an error stops the reader for good; the error is
 * kept until finish() returns it, so finish() has to be called even when feed() returned false.
 */
#include "llm/event_stream.h"

#include "common/log.h"
#include "common/utf8.h"

#include <nlohmann/json.hpp>

namespace brivo::llm {
namespace {

constexpr const char* kLog = "brivo_lib::llm";

// Returns a pointer into `event`, valid only as long as that object lives; null when there is no
// choice to read.
const nlohmann::json* first_choice(const nlohmann::json& event) {
    if (!event.is_object()) return nullptr;
    auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty()) return nullptr;
    return &choices->front();
}

}  // namespace

EventStreamReader::EventStreamReader(std::string& text, PieceCallback on_piece)
    : text_(text), on_piece_(std::move(on_piece)) {}

bool EventStreamReader::feed(std::string_view bytes) {
    if (stopped_) return false;
    pending_.append(bytes);
    std::size_t start = 0;
    // `start` moves past each line read, and the rest is erased once after the loop: "data: 1\nda"
    // reads one line and keeps "da". The views passed on point into pending_, which must not
    // change meanwhile.
    for (std::size_t newline; (newline = pending_.find('\n', start)) != std::string::npos; start = newline + 1) {
        if (!process_line(std::string_view(pending_).substr(start, newline + 1 - start))) {
            stopped_ = true;
            pending_.clear();
            return false;
        }
    }
    pending_.erase(0, start);
    return true;
}

bool EventStreamReader::process_line(std::string_view raw_line) {
    // Repairing invalid UTF-8 is left until the line is whole; done on each piece, it would spoil
    // a character cut between two of them.
    std::string line = utf8::lossy(raw_line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    constexpr std::string_view prefix = "data:";
    if (!line.starts_with(prefix)) return true;
    const std::string_view payload = utf8::trim_start(std::string_view(line).substr(prefix.size()));
    if (payload == "[DONE]") return false;

    nlohmann::json event;
    try {
        event = nlohmann::json::parse(payload);
    } catch (const nlohmann::json::exception& e) {
        error_ = LlmError::http(fmt::format("evento di streaming non JSON: {}", e.what()));
        return false;
    }
    if (event.is_object()) {
        // The key alone is enough, whatever its value. Text already handed out stays in text_.
        if (auto error = event.find("error"); error != event.end()) {
            error_ = LlmError::http(
                fmt::format("errore del modello: {}", error->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
            return false;
        }
    }
    const nlohmann::json* choice = first_choice(event);
    if (!choice || !choice->is_object()) return true;
    if (auto reason = choice->find("finish_reason"); reason != choice->end() && *reason == "length")
        log_info(kLog, "risposta della chat troncata da max_tokens");
    auto delta = choice->find("delta");
    if (delta == choice->end() || !delta->is_object()) return true;
    auto content = delta->find("content");
    if (content == delta->end() || !content->is_string()) return true;  // null in the first chunk
    const std::string& piece = content->get_ref<const std::string&>();
    if (piece.empty()) return true;
    text_ += piece;
    if (on_piece_) on_piece_(piece);
    return true;
}

std::expected<void, LlmError> EventStreamReader::finish() const {
    if (error_) return std::unexpected(*error_);
    // text_ is the caller's string, so anything it held before the stream would hide an empty
    // answer.
    if (text_.empty()) return std::unexpected(LlmError::http("risposta in streaming vuota"));
    return {};
}

}  // namespace brivo::llm
