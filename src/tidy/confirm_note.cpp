#include "tidy/confirm_note.h"

#include "organizer/copy_steps.h"
#include "tidy/drop_flow.h"

#include <nlohmann/json.hpp>

#include <array>

namespace brivo::tidy {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kId = "id";
constexpr std::string_view kDestination = "destination";
constexpr std::string_view kCategory = "category";
constexpr std::string_view kFile = "file";
constexpr std::string_view kLevels = "levels";
constexpr std::string_view kTemporary = "temporary";
constexpr std::string_view kPlacing = "placing";

constexpr std::array<NoteKey, 7> kKeys = {{
    {kId, 1},
    {kDestination, 1},
    {kCategory, 1},
    {kFile, 2},
    {kLevels, 1},
    {kTemporary, 1},
    {kPlacing, 6},
}};

bool is_hex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> optional_text(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::string description_json(const store::TidyupFile& file) {
    json deadlines = json::array();
    for (const store::KeptDeadline& deadline : file.deadlines)
        deadlines.push_back({{"date", deadline.date}, {"description", deadline.description}});
    const json description = {
        {"category", std::string(settings::category_key(file.category))},
        {"doc_date", file.doc_date ? json(*file.doc_date) : json()},
        {"doc_type", file.doc_type ? json(*file.doc_type) : json()},
        {"sender", file.sender ? json(*file.sender) : json()},
        {"summary", file.summary},
        {"keywords", file.keywords},
        {"ocr", file.ocr},
        {"amount_cents", file.amount_cents ? json(*file.amount_cents) : json()},
        {"deadlines", deadlines},
    };
    return description.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<store::TidyupFile> read_description(const fs::path& source, std::string_view text) {
    const json description = json::parse(text, nullptr, false);
    if (!description.is_object()) return std::nullopt;
    store::TidyupFile file;
    file.source_path = source;
    const auto category = settings::parse_category(description.value("category", std::string()));
    if (!category) return std::nullopt;
    file.category = *category;
    file.doc_date = optional_text(description.value("doc_date", json()));
    file.doc_type = optional_text(description.value("doc_type", json()));
    file.sender = optional_text(description.value("sender", json()));
    file.summary = optional_text(description.value("summary", json())).value_or("");
    file.keywords = optional_text(description.value("keywords", json())).value_or("");
    const json ocr = description.value("ocr", json());
    file.ocr = ocr.is_boolean() && ocr.get<bool>();
    const json amount = description.value("amount_cents", json());
    if (amount.is_number_integer()) file.amount_cents = amount.get<std::int64_t>();
    for (const json& deadline : description.value("deadlines", json::array())) {
        if (!deadline.is_object()) return std::nullopt;
        auto date = optional_text(deadline.value("date", json()));
        auto said = optional_text(deadline.value("description", json()));
        if (!date || !said) return std::nullopt;
        file.deadlines.push_back({std::move(*date), std::move(*said)});
    }
    return file;
}

std::expected<NotedPlacing, std::string> read_placing(std::span<const std::string_view> values) {
    NotedPlacing placing;
    if (!is_usable_name(values[0])) return std::unexpected(std::string("nome finale non valido"));
    placing.name = values[0];
    if (!is_usable_absolute_path(values[1])) return std::unexpected(std::string("origine non valida"));
    placing.source = std::string(values[1]);
    if (!is_hex(values[2], 64)) return std::unexpected(std::string("impronta non valida"));
    placing.sha256 = values[2];
    const auto size = note_number(values[3]), device = note_number(values[4]), inode = note_number(values[5]);
    if (!size || !device || !inode) return std::unexpected(std::string("numeri del file non validi"));
    placing.size = *size;
    placing.device = static_cast<dev_t>(*device);
    placing.inode = static_cast<ino_t>(*inode);
    return placing;
}

std::unexpected<std::string> senseless(const char* why) { return std::unexpected(std::string(why)); }

// Each record checked as it is read: what a confirmation writes, nothing more.
std::expected<void, std::string> read_record(ConfirmNote& note, bool& has_levels, const NoteRecordView& record) {
    const std::string_view value = record.values[0];
    if (record.key == kId) {
        if (!note.id.empty() || !is_hex(value, 32)) return senseless("identificativo non valido");
        note.id = value;
    } else if (record.key == kDestination) {
        if (!note.destination.empty() || !is_usable_absolute_path(value))
            return senseless("cartella di destinazione non valida");
        note.destination = std::string(value);
    } else if (record.key == kCategory) {
        const auto category = settings::parse_category(value);
        if (!category) return senseless("categoria non valida");
        note.category = *category;
    } else if (record.key == kFile) {
        // A tidy-up never holds more files than a drop.
        if (note.files.size() >= kMaxDropFiles) return senseless("troppi file");
        if (!is_usable_absolute_path(value)) return senseless("origine non valida");
        auto file = read_description(std::string(value), record.values[1]);
        if (!file) return senseless("descrizione di un file non valida");
        note.files.push_back(std::move(*file));
    } else if (record.key == kLevels) {
        const auto levels = note_number(value);
        // The levels a copy makes are levels of its destination, never more.
        if (has_levels || note.destination.empty() || !levels || *levels > path_levels(note.destination.native()))
            return senseless("livelli di cartelle non validi");
        has_levels = true;
        note.levels = static_cast<std::uint32_t>(*levels);
    } else if (record.key == kTemporary) {
        // One temporary file for each file to copy.
        if (note.copies.size() >= note.files.size()) return senseless("più file temporanei che file");
        if (!is_usable_name(value) || !organizer::is_leftover_name(value)) return senseless("nome temporaneo non valido");
        note.copies.push_back({std::string(value), std::nullopt});
    } else if (record.key == kPlacing) {
        if (note.copies.empty()) return senseless("nome finale senza file temporaneo");
        auto placing = read_placing(record.values);
        if (!placing) return std::unexpected(placing.error());
        note.copies.back().placing = std::move(*placing);
    }
    return {};
}

}  // namespace

std::uint32_t path_levels(std::string_view path) {
    std::uint32_t levels = 0;
    bool in_name = false;
    for (char c : path) {
        if (c == '/') {
            in_name = false;
        } else if (!in_name) {
            in_name = true;
            ++levels;
        }
    }
    return levels;
}

std::vector<NoteRecord> confirm_note_header(const std::string& id, const fs::path& destination,
                                            settings::Category category,
                                            const std::vector<store::TidyupFile>& files) {
    std::vector<NoteRecord> header;
    header.push_back({std::string(kId), {id}});
    header.push_back({std::string(kDestination), {destination.native()}});
    header.push_back({std::string(kCategory), {std::string(settings::category_key(category))}});
    for (const store::TidyupFile& file : files)
        header.push_back({std::string(kFile), {file.source_path.native(), description_json(file)}});
    return header;
}

NoteRecord levels_record(std::uint32_t levels) { return {std::string(kLevels), {std::to_string(levels)}}; }

NoteRecord temporary_record(const std::string& name) { return {std::string(kTemporary), {name}}; }

NoteRecord placing_record(const NotedPlacing& placing) {
    return {std::string(kPlacing),
            {placing.name, placing.source.native(), placing.sha256, std::to_string(placing.size),
             std::to_string(static_cast<std::uint64_t>(placing.device)),
             std::to_string(static_cast<std::uint64_t>(placing.inode))}};
}

std::expected<ConfirmNote, std::string> read_confirm_note(std::string_view bytes) {
    ConfirmNote note;
    bool has_levels = false;
    auto read = parse_note(bytes, kKeys, [&](const NoteRecordView& record) { return read_record(note, has_levels, record); });
    if (!read) return std::unexpected(read.error());
    if (note.id.empty() || note.destination.empty()) return std::unexpected(std::string("intestazione mancante"));
    return note;
}

}  // namespace brivo::tidy
