/*
 * Turns a chat request into reply text and wraps text into reply JSON, with no state beyond
 * constant tables, so equal input gives equal output. answer_content picks the path: plain text,
 * the rule-based classification of the last user message, or an instance derived from the schema,
 * which it then serialises in the style that the mode asks for. Callers shorten the result with
 * cut_to_max_tokens before counting or splitting it, so that usage figures and pieces describe
 * what is really sent. Lengths are in bytes throughout, so the cutting code has to watch for UTF-8
 * boundaries.
 */
#include "answers.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace stand_in {
namespace {

// Reads a UTF-8 character's length from the high bits of its first byte: 0xC3 >> 5 is 0x6, so two
// bytes. A stray continuation or invalid byte counts as one, which keeps split_pieces moving
// forward on broken text.
std::size_t char_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

// The cast to unsigned char is required because std::tolower is undefined for negative values,
// which bytes of accented letters can be where char is signed.
std::string lower_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Each later match overwrites the earlier one, so the last user message with string content wins;
// without one the result is empty.
std::string last_user_message(const nlohmann::json& request) {
    std::string text;
    for (const auto& message : request.value("messages", nlohmann::json::array()))
        if (message.is_object() && message.value("role", "") == "user" && message["content"].is_string())
            text = message["content"].get<std::string>();
    return text;
}

// The part of a text after its first line starting with `label`.
std::string after_label(const std::string& text, const std::vector<std::string>& labels, bool rest_of_text) {
    // Labels are tried in list order, not in order of position, and a label is found anywhere in
    // the text. The callers pass the Italian label first, then the English one.
    for (const std::string& label : labels) {
        const std::size_t at = text.find(label);
        if (at == std::string::npos) continue;
        const std::size_t start = at + label.size();
        if (rest_of_text) return text.substr(start);
        // On a last line without a newline, find gives npos; npos minus start is still larger than
        // what remains, and substr clamps it to the end of the text.
        return text.substr(start, text.find('\n', start) - start);
    }
    return {};
}

// One category: the lower-case words that reveal it, then its name, document type and folder, each
// in Italian and English. The initialisers in category_rules are positional, so the member order
// matters.
struct CategoryRule {
    std::vector<std::string> words;
    std::string it, en, type_it, type_en, folder_it, folder_en;
};

// Order is priority: classification stops at the first rule with a hit, so a text with both
// "invoice" and "hotel" becomes an invoice. Words match as substrings and must be lower case, as
// they are compared with lowered text. The table is static, so pointers to its rules stay valid
// after the call.
const std::vector<CategoryRule>& category_rules() {
    static const std::vector<CategoryRule> rules = {
        {{"fattura", "bolletta", "invoice", "bill", "ricevuta", "receipt"},
         "fatture", "invoices", "fattura", "invoice", "Bollette", "Bills"},
        {{"biglietto", "volo", "treno", "hotel", "ticket", "flight", "boarding"},
         "viaggio", "travel", "biglietto", "ticket", "Biglietti", "Tickets"},
        {{"pagella", "scuola", "università", "school", "university", "homework"},
         "scuola", "school", "pagella", "report", "Scuola", "School"},
        {{"verbale", "riunione", "busta paga", "meeting", "minutes", "payslip"},
         "lavoro", "work", "verbale", "minutes", "Verbali", "Minutes"},
        {{"referto", "medico", "ricetta", "affitto", "medical", "rent"},
         "personale", "personal", "referto", "report", "Referti", "Reports"},
    };
    return rules;
}

// Expects day, month and year in groups 1 to 3 and pads single digits: "5/3/2024" gives
// "2024-03-05".
std::string iso_date(const std::smatch& match) {
    return match[3].str() + "-" + (match[2].length() == 1 ? "0" : "") + match[2].str() + "-" +
           (match[1].length() == 1 ? "0" : "") + match[1].str();
}

// Expects the user message to carry the file name and document text behind the labels below; a
// missing label just leaves that part empty. Category words, keywords and amount are searched in
// the lowered copy, while sender and dates use the original text, where capitals still count.
nlohmann::json classification(const std::string& user, bool italian) {
    const std::string name = after_label(user, {"Nome del file: ", "File name: "}, false);
    const std::string text = after_label(user, {"Testo del documento:\n", "Document text:\n"}, true);
    const std::string lower = lower_ascii(text);

    const CategoryRule* rule = nullptr;
    for (const CategoryRule& candidate : category_rules()) {
        for (const std::string& word : candidate.words)
            if (lower.find(word) != std::string::npos) rule = &candidate;
        if (rule) break;
    }

    nlohmann::json file = {{"originale", name}};
    file["tipo"] = rule ? nlohmann::json(italian ? rule->type_it : rule->type_en) : nlohmann::json(nullptr);

    // The name runs on while words start with a capital or "&": "issued by Blue Power & Gas on
    // 5/3/2024" yields "Blue Power & Gas", because "on" is lower case.
    static const std::regex sender(R"((?:emessa da|issued by) ([A-Z][^\s:,.;]*(?: [A-Z&][^\s:,.;]*)*))");
    std::smatch match;
    file["mittente"] = std::regex_search(text, match, sender) ? nlohmann::json(match[1].str()) : nlohmann::json(nullptr);

    static const std::regex date(R"((\d{1,2})/(\d{1,2})/(\d{4}))");
    static const std::regex due(R"((?:entro il|by) (\d{1,2})/(\d{1,2})/(\d{4}))");
    // This takes the first date anywhere in the text, so a due date counts as the document date
    // when it comes first. The due pattern below adds at most one deadline.
    file["data_documento"] = std::regex_search(text, match, date) ? nlohmann::json(iso_date(match)) : nlohmann::json(nullptr);
    file["scadenze"] = nlohmann::json::array();
    if (std::regex_search(text, match, due))
        file["scadenze"].push_back({{"data", iso_date(match)}, {"descrizione", italian ? "Pagamento" : "Payment"}});

    std::vector<std::string> keywords;
    // std::regex compares bytes here, so an accented letter counts twice: "così" has four letters
    // but reaches the minimum of five.
    static const std::regex word(R"([a-zàèéìòù]{5,})");
    // Takes the first three distinct words in text order. The padding below is numbered by the
    // current size, so one real keyword is followed by "document1" and "document2", and the list
    // has exactly three entries.
    for (auto it = std::sregex_iterator(lower.begin(), lower.end(), word); it != std::sregex_iterator() && keywords.size() < 3; ++it)
        if (std::find(keywords.begin(), keywords.end(), it->str()) == keywords.end()) keywords.push_back(it->str());
    while (keywords.size() < 3) keywords.push_back(italian ? "documento" + std::to_string(keywords.size()) : "document" + std::to_string(keywords.size()));
    file["parole_chiave"] = keywords;

    // find gives npos, the largest value, for a missing mark, so min picks whichever mark exists,
    // and with neither the whole text is taken.
    std::string summary = text.substr(0, std::min(text.find('\n'), text.find(". ")));
    // The limit is in bytes and can fall inside a character. The next two lines therefore remove
    // trailing continuation bytes and then their lead byte, so no partial character is left for
    // dump(), which throws on invalid UTF-8. A complete multi-byte character at the end is removed
    // as well.
    if (summary.size() > 150) summary.resize(150);
    while (!summary.empty() && (static_cast<unsigned char>(summary.back()) & 0xC0) == 0x80) summary.pop_back();
    if (!summary.empty() && static_cast<unsigned char>(summary.back()) >= 0xC0) summary.pop_back();
    file["riassunto"] = summary;

    // Type plus the year of the document date when there is one, for example "invoice_2024"; no
    // file extension is added.
    std::string new_name = rule ? (italian ? rule->type_it : rule->type_en) : (italian ? "documento" : "document");
    if (file["data_documento"].is_string()) new_name += "_" + file["data_documento"].get<std::string>().substr(0, 4);
    file["nuovo_nome"] = new_name;

    // Up to 20 non-digit bytes may stand between the word and the number, leaving room for a colon
    // and a currency sign: "totale: € 84,50" captures "84" and "50" and is stored as 84.5.
    static const std::regex amount(R"((?:totale|total)[^0-9]{0,20}(\d{1,6})(?:[,.](\d{2}))?)");
    if (std::regex_search(lower, match, amount))
        file["importo"] = std::stod(match[1].str() + "." + (match[2].matched ? match[2].str() : "0"));
    else
        file["importo"] = nullptr;

    nlohmann::json answer;
    answer["file"] = nlohmann::json::array({file});
    answer["categoria"] = rule ? (italian ? rule->it : rule->en) : (italian ? "altro" : "other");
    answer["nome_cartella"] = rule ? (italian ? rule->folder_it : rule->folder_en) : (italian ? "Documenti" : "Documents");
    return answer;
}

// The smallest instance a JSON schema accepts, enough for the chat's own schemas.
nlohmann::json schema_instance(const nlohmann::json& schema) {
    // Recurses through object properties and array items, reading just enum, type, properties,
    // required, items, minItems, minLength and minimum. An array of booleans with minItems 2
    // becomes [false,false]. This check comes first because value() throws on anything but an
    // object.
    if (!schema.is_object()) return nullptr;
    if (auto values = schema.find("enum"); values != schema.end() && values->is_array() && !values->empty())
        return values->front();
    nlohmann::json type = schema.value("type", nlohmann::json("null"));
    // For a list of types the first one decides, so ["string","null"] produces a string.
    if (type.is_array()) type = type.empty() ? nlohmann::json("null") : type.front();
    const std::string kind = type.is_string() ? type.get<std::string>() : "null";
    if (kind == "object") {
        nlohmann::json object = nlohmann::json::object();
        const nlohmann::json properties = schema.value("properties", nlohmann::json::object());
        // Optional properties are left out, and so is a required name that has no entry under
        // properties.
        for (const auto& name : schema.value("required", nlohmann::json::array()))
            if (name.is_string() && properties.contains(name.get<std::string>()))
                object[name.get<std::string>()] = schema_instance(properties[name.get<std::string>()]);
        return object;
    }
    if (kind == "array") {
        nlohmann::json array = nlohmann::json::array();
        const std::int64_t count = schema.value("minItems", 0);
        for (std::int64_t i = 0; i < count; ++i) array.push_back(schema_instance(schema.value("items", nlohmann::json::object())));
        return array;
    }
    if (kind == "string") return std::string(static_cast<std::size_t>(schema.value("minLength", 0)), 'a');
    if (kind == "number" || kind == "integer") return schema.value("minimum", 0);
    if (kind == "boolean") return false;
    return nullptr;
}

// Recursive serialiser whose output is still valid JSON but differs in whitespace from dump():
// {"a":[1,2]} becomes '{ "a" :[1, 2]}'. Keys go through dump() to get their quotes and escapes.
std::string spaced(const nlohmann::json& value) {
    // The spacing a real server's grammar lets through: '{ "key" :value, …}'.
    if (value.is_object()) {
        std::string out = "{ ";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += nlohmann::json(key).dump() + " :" + spaced(member);
        }
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + spaced(value[i]);
        return out + "]";
    }
    return value.dump();
}

}  // namespace

std::int64_t token_count(const std::string& text) { return static_cast<std::int64_t>((text.size() + 3) / 4); }

// Yields one id per started group of 4 bytes, so the list is as long as token_count says. Ids stay
// within 0 to 31999 and depend on the group's bytes alone: "a" gives 7 * 131 + 97 = 1014.
std::vector<std::int64_t> token_ids(const std::string& text) {
    std::vector<std::int64_t> ids;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::int64_t id = 7;
        for (char c : text.substr(at, 4)) id = (id * 131 + static_cast<unsigned char>(c)) % 32000;
        ids.push_back(id);
    }
    return ids;
}

// Adds a flat 4 tokens to each message with string content, so 10 bytes count as 3 + 4 = 7; other
// messages add nothing.
std::int64_t prompt_tokens(const nlohmann::json& messages) {
    std::int64_t total = 0;
    for (const auto& message : messages)
        if (message.is_object() && message.contains("content") && message["content"].is_string())
            total += token_count(message["content"].get<std::string>()) + 4;
    return total;
}

// The mode shapes schema answers only, and free_text serves only requests without a JSON schema.
std::string answer_content(const nlohmann::json& request, const std::string& mode, const std::string& free_text) {
    const auto format = request.find("response_format");
    if (format == request.end() || !format->is_object() || format->value("type", "") != "json_schema") {
        if (!free_text.empty()) return free_text;
        const std::string user = last_user_message(request);
        return "Risposta di prova: " + user.substr(0, std::min<std::size_t>(user.size(), 60));
    }
    const nlohmann::json spec = format->value("json_schema", nlohmann::json::object());
    const nlohmann::json schema = spec.value("schema", nlohmann::json::object());
    nlohmann::json answer;
    if (spec.value("name", "") == "classificazione") {
        // The language is read from the schema itself: the quoted word "lavoro" occurring in it
        // selects Italian. The quotes keep longer words that contain it from matching.
        const std::string categories = schema.dump();
        answer = classification(last_user_message(request), categories.find("\"lavoro\"") != std::string::npos);
    } else {
        answer = schema_instance(schema);
    }
    if (mode == "spaced") return spaced(answer);
    if (mode == "fenced") return "Ecco il risultato:\n```json\n" + answer.dump(2) + "\n```";
    // Keeps the first half of the bytes, so an object always loses its closing brace and cannot be
    // parsed.
    if (mode == "malformed") {
        std::string text = answer.dump();
        return text.substr(0, text.size() / 2);
    }
    return answer.dump();
}

bool cut_to_max_tokens(std::string& content, std::int64_t max_tokens) {
    // A negative limit means no limit. Past this test the content is longer than max_tokens * 4
    // bytes, so content[keep] below exists.
    if (max_tokens < 0 || token_count(content) <= max_tokens) return false;
    // Steps back while the first dropped byte is a continuation byte. With a limit of 2,
    // "abcdefgà" starts at keep = 8, the second byte of "à", and ends at 7, dropping the letter
    // whole.
    std::size_t keep = static_cast<std::size_t>(max_tokens) * 4;
    while (keep > 0 && keep < content.size() && (static_cast<unsigned char>(content[keep]) & 0xC0) == 0x80) --keep;
    content.resize(keep);
    return true;
}

std::vector<std::string> split_pieces(const std::string& text, std::size_t chars) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        // A chars value of 0 is raised to 1, since otherwise at would never advance and the outer
        // loop would not end. With 4, "perché" splits into "perc" and "hé"; the pieces joined give
        // the text back, and an empty text has none.
        for (std::size_t n = 0; n < std::max<std::size_t>(chars, 1) && end < text.size(); ++n)
            end += char_length(static_cast<unsigned char>(text[end]));
        // A character cut off at the end of the text announces more bytes than remain, so end is
        // brought back to the size.
        end = std::min(end, text.size());
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// Uses ordered_json so that members are written in the order given here; plain json would sort
// them by key. The times are constants, which keeps the body independent of the machine's speed.
nlohmann::ordered_json completion_json(const std::string& content, const std::string& finish_reason,
                                       const AnswerMeta& meta) {
    nlohmann::ordered_json message = {{"role", "assistant"}, {"content", content}};
    nlohmann::ordered_json choice = {{"finish_reason", finish_reason}, {"index", 0}, {"message", message}};
    return {{"choices", nlohmann::ordered_json::array({choice})},
            {"created", meta.created},
            {"model", meta.model},
            {"system_fingerprint", "b0000-stand-in"},
            {"object", "chat.completion"},
            {"usage",
             {{"completion_tokens", meta.completion_tokens},
              {"prompt_tokens", meta.prompt_tokens},
              {"total_tokens", meta.completion_tokens + meta.prompt_tokens}}},
            {"id", meta.id},
            {"timings",
             {{"prompt_n", meta.prompt_tokens}, {"prompt_ms", 1.0}, {"predicted_n", meta.completion_tokens},
              {"predicted_ms", 1.0}}}};
}

// Callers pass a null finish_reason for chunks in mid-answer; the closing one has an empty delta,
// the real reason and last set, which adds the timings.
nlohmann::ordered_json chunk_json(const nlohmann::ordered_json& delta, const nlohmann::json& finish_reason,
                                  const AnswerMeta& meta, bool last) {
    nlohmann::ordered_json choice = {{"finish_reason", finish_reason}, {"index", 0}, {"delta", delta}};
    nlohmann::ordered_json chunk = {{"choices", nlohmann::ordered_json::array({choice})},
                                    {"created", meta.created},
                                    {"id", meta.id},
                                    {"model", meta.model},
                                    {"system_fingerprint", "b0000-stand-in"},
                                    {"object", "chat.completion.chunk"}};
    if (last)
        chunk["timings"] = {{"prompt_n", meta.prompt_tokens}, {"prompt_ms", 1.0},
                            {"predicted_n", meta.completion_tokens}, {"predicted_ms", 1.0}};
    return chunk;
}

// Puts message first and code last, unlike the error literals in handle_chat, which start with
// code.
nlohmann::ordered_json error_json(int code, const std::string& message, const std::string& type) {
    return {{"error", {{"message", message}, {"type", type}, {"code", code}}}};
}

}  // namespace stand_in
