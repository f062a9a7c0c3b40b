/*
 * Turns the model's classification into an intent. The first JSON object of the answer is read for
 * the string under "intento", which selects the kind. For a note or a timer that is all the model
 * gives: the content is taken from the user's own message by the two helpers. A missing key, a
 * value of another type or an unknown name comes back as an error.
 */
#include "chat/intent/model_intent.h"

#include "chat/intent/intent_rules.h"
#include "common/utf8.h"
#include "text/chat_text.h"
#include "text/json_answer.h"

namespace brivo::chat {

namespace {

ChatIntent note_intent(std::string_view message) {
    // The model may call a note what has no note starter: then the whole message,
    // without its greetings, is the note.
    std::string text = note_text_from_request(message).value_or(std::string(utf8::trim(text::strip_leading_fillers(message))));
    // A message made of greetings alone leaves nothing to save, so it is treated as conversation
    // rather than as an empty note.
    if (text.empty()) {
        return intent::Chat{};
    }
    return intent::Note{std::move(text)};
}

ChatIntent focus_intent(std::string_view message) {
    // The words are views, so the normalised text needs a variable that lives until they have been
    // read.
    const std::string normalized = text::normalize_apostrophes(message);
    const std::vector<std::string_view> words = text::chat_words(normalized);
    return intent::Focus{focus_from_words(words, message)};
}

}  // namespace

std::expected<ChatIntent, text::ModelAnswerError> parse_model_intent(std::string_view answer, std::string_view message) {
    const std::expected<nlohmann::json, text::ModelAnswerError> value = text::first_json_object(answer);
    if (!value) {
        return std::unexpected(value.error());
    }
    const auto key = value->is_object() ? value->find("intento") : value->end();
    // The order of the tests matters: the value may be looked at only once key is known not to be
    // end().
    if (!value->is_object() || key == value->end() || !key->is_string()) {
        return std::unexpected(text::ModelAnswerError::invalid("manca \"intento\""));
    }
    const std::string& raw = key->get_ref<const std::string&>();
    const std::string_view name = utf8::trim(raw);
    if (name == "chiacchiera") {
        return intent::Chat{};
    }
    if (name == "cerca_documenti") {
        return intent::Search{SearchScope::Both};
    }
    if (name == "cerca_file") {
        return intent::Search{SearchScope::Computer};
    }
    if (name == "promemoria") {
        return intent::Reminder{};
    }
    if (name == "nota") {
        return note_intent(message);
    }
    if (name == "spesa") {
        return intent::Spending{};
    }
    if (name == "timer") {
        return focus_intent(message);
    }
    return std::unexpected(text::ModelAnswerError::invalid("intento sconosciuto: " + std::string(name)));
}

}  // namespace brivo::chat
