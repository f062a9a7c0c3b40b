// The reader of a streamed chat answer ("text/event-stream"): bytes arrive in
// pieces that may cut a line, or a character, anywhere; only whole lines are
// read. A line "data: {json}" carries one event, "data: [DONE]" ends the answer,
// every other line is ignored. Each non-empty `choices[0].delta.content` is
// appended to the text being built and handed to the piece callback.
#pragma once

#include "llm/llm_error.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::llm {

using PieceCallback = std::function<void(std::string_view piece)>;

class EventStreamReader {
public:
    EventStreamReader(std::string& text, PieceCallback on_piece);

    // Takes the next bytes of the body; false once reading must stop (the end
    // marker, or an error that finish() reports).
    bool feed(std::string_view bytes);

    // After the body ended or feed() said stop. An unterminated last line is
    // ignored. Fails with the stream's error, or when no text arrived at all.
    std::expected<void, LlmError> finish() const;

private:
    bool process_line(std::string_view raw_line);

    std::string& text_;
    PieceCallback on_piece_;
    std::string pending_;  // bytes after the last line feed
    bool stopped_ = false;
    std::optional<LlmError> error_;
};

}  // namespace brivo::llm
