/*
 * Turns a confirmation's progress into note records and turns a note's bytes back into one
 * ConfirmNote. On the way out, small builders make the records, and the header builder puts those
 * of the start in order. On the way back, read_confirm_note passes each parsed record to
 * read_record, which checks it against what the note already holds before adding it. Order
 * therefore matters: the destination precedes the levels, the files precede their temporary files,
 * and a temporary file precedes its placing. A description travels as JSON inside its file record,
 * and placed_document later joins it with the facts of the copied file.
 */
#include "tidy/confirm_note.h"

#include "organizer/copy_steps.h"
#include "tidy/drop_flow.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>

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
constexpr std::string_view kMoving = "moving";
constexpr std::string_view kMove = "move";

// The number beside each key is how many values its record carries. The reading code indexes
// values up to that count without looking at the size, so a changed record needs its count, its
// builder and its reader changed together.
constexpr std::array<NoteKey, 9> kKeys = {{
    {kId, 1},
    {kDestination, 1},
    {kCategory, 1},
    {kMove, 1},
    {kFile, 2},
    {kLevels, 1},
    {kTemporary, 1},
    {kPlacing, 6},
    {kMoving, 1},
}};

// Lowercase digits only: "AB" fails where "ab" passes.
bool is_hex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Absent optional fields are written as null, which read_description takes as absent again. The
// source path is not in here because it is the record's first value.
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
    // The replace handler matters: with the default one, dump throws on text that is not valid
    // UTF-8. Here the bad bytes become replacement characters and the rest of the description
    // survives.
    return description.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What a confirmation wrote, nothing else: every value of the type it wrote.
std::optional<store::TidyupFile> read_description(const fs::path& source, std::string_view text) {
    // With exceptions off, broken JSON yields a discarded value, which is not an object, so the
    // next check covers it too.
    const json description = json::parse(text, nullptr, false);
    if (!description.is_object()) return std::nullopt;
    // False means a value of the wrong type. A missing or null one returns true and leaves `out`
    // alone, so a caller that needs the value must also test it, as the category does below.
    const auto text_or_null = [&](const char* key, std::optional<std::string>& out) {
        const auto found = description.find(key);
        if (found == description.end() || found->is_null()) return true;
        if (!found->is_string()) return false;
        out = found->get<std::string>();
        return true;
    };
    store::TidyupFile file;
    file.source_path = source;
    std::optional<std::string> category, summary, keywords;
    if (!text_or_null("category", category) || !category) return std::nullopt;
    const auto parsed = settings::parse_category(*category);
    if (!parsed) return std::nullopt;
    file.category = *parsed;
    if (!text_or_null("doc_date", file.doc_date) || !text_or_null("doc_type", file.doc_type) ||
        !text_or_null("sender", file.sender) || !text_or_null("summary", summary) || !text_or_null("keywords", keywords))
        return std::nullopt;
    file.summary = summary.value_or("");
    file.keywords = keywords.value_or("");
    // A missing flag keeps the struct's default, but null is refused here, unlike for the text
    // fields and the amount.
    if (const auto ocr = description.find("ocr"); ocr != description.end()) {
        if (!ocr->is_boolean()) return std::nullopt;
        file.ocr = ocr->get<bool>();
    }
    if (const auto amount = description.find("amount_cents"); amount != description.end() && !amount->is_null()) {
        // 1250 passes, while 1250.0 or "1250" refuses the whole description.
        if (!amount->is_number_integer()) return std::nullopt;
        file.amount_cents = amount->get<std::int64_t>();
    }
    if (const auto deadlines = description.find("deadlines"); deadlines != description.end()) {
        if (!deadlines->is_array()) return std::nullopt;
        // One malformed deadline refuses the description rather than being dropped. The date is
        // checked only for being a string, not for its form.
        for (const json& deadline : *deadlines) {
            if (!deadline.is_object()) return std::nullopt;
            const auto date = deadline.find("date"), said = deadline.find("description");
            if (date == deadline.end() || said == deadline.end() || !date->is_string() || !said->is_string())
                return std::nullopt;
            file.deadlines.push_back({date->get<std::string>(), said->get<std::string>()});
        }
    }
    return file;
}

// Reads the six values in the order placing_record writes them: name, source, digest, size,
// device, inode.
std::expected<NotedPlacing, std::string> read_placing(std::span<const std::string_view> values) {
    NotedPlacing placing;
    if (!is_usable_name(values[0])) return std::unexpected(std::string("nome finale non valido"));
    placing.name = values[0];
    if (!is_usable_absolute_path(values[1])) return std::unexpected(std::string("origine non valida"));
    placing.source = std::string(values[1]);
    // A SHA-256 digest is 32 bytes, hence 64 hex digits.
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
        // An empty id means none was read yet. As is_hex accepts only 32 digits here, a second id
        // record is always refused.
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
    } else if (record.key == kMove) {
        // Part of the header: before the first file.
        if (note.move || value != "1" || !note.files.empty()) return senseless("modo del riordino non valido");
        note.move = true;
    } else if (record.key == kFile) {
        // A tidy-up never holds more files than a drop.
        if (note.files.size() >= kMaxDropFiles) return senseless("troppi file");
        if (!is_usable_absolute_path(value)) return senseless("origine non valida");
        auto file = read_description(std::string(value), record.values[1]);
        if (!file) return senseless("descrizione di un file non valida");
        note.files.push_back(std::move(*file));
    } else if (record.key == kLevels) {
        // For the destination "/a/b", 2 is accepted and 3 refused. This bound also makes the
        // narrowing cast below lossless.
        const auto levels = note_number(value);
        // The levels a copy makes are levels of its destination, never more.
        if (has_levels || note.destination.empty() || !levels || *levels > path_levels(note.destination.native()))
            return senseless("livelli di cartelle non validi");
        // A flag of its own, because a level count of 0 looks the same as no record.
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
        // A placing belongs to the latest temporary file, and a further attempt replaces the one
        // before: after "a.pdf" and then "a-2.pdf", only "a-2.pdf" remains.
        note.copies.back().placing = std::move(*placing);
    } else if (record.key == kMoving) {
        const auto id = note_number(value);
        // The upper bound is tested before the cast, so the signed id cannot turn negative.
        if (note.moving || !id || *id == 0 || *id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return senseless("operazione dello spostamento non valida");
        note.moving = static_cast<std::int64_t>(*id);
    }
    return {};
}

}  // namespace

// `used` runs parallel to `described` and must be kept between calls. If one source is described
// twice, the first call takes the first description, the second call the other, and a third gets a
// bare document.
store::TidyupFile placed_document(const std::vector<store::TidyupFile>& described, std::vector<bool>& used,
                                  settings::Category category, const fs::path& source, const std::string& name,
                                  const std::string& sha256, std::uint64_t size) {
    store::TidyupFile document;
    document.source_path = source;
    document.category = category;
    for (std::size_t i = 0; i < described.size() && i < used.size(); ++i) {
        if (used[i] || described[i].source_path != source) continue;
        used[i] = true;
        // This replaces the whole document, so the description's category wins over the argument,
        // and the name, digest and size must be set afterwards.
        document = described[i];
        break;
    }
    document.dest_name = name;
    document.sha256 = sha256;
    document.size = size;
    return document;
}

// Counts runs of characters between slashes, so doubled and trailing slashes add nothing: "/a//b/"
// gives 2 and "/" gives 0.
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
                                            const std::vector<store::TidyupFile>& files, bool move) {
    std::vector<NoteRecord> header;
    header.push_back({std::string(kId), {id}});
    header.push_back({std::string(kDestination), {destination.native()}});
    header.push_back({std::string(kCategory), {std::string(settings::category_key(category))}});
    // Must stay ahead of the file records, since read_record refuses it after one.
    if (move) header.push_back({std::string(kMove), {"1"}});
    for (const store::TidyupFile& file : files)
        header.push_back({std::string(kFile), {file.source_path.native(), description_json(file)}});
    return header;
}

NoteRecord levels_record(std::uint32_t levels) { return {std::string(kLevels), {std::to_string(levels)}}; }

NoteRecord temporary_record(const std::string& name) { return {std::string(kTemporary), {name}}; }

// The id must be above zero, or read_record refuses the record.
NoteRecord moving_record(std::int64_t operation_id) { return {std::string(kMoving), {std::to_string(operation_id)}}; }

// Device and inode are widened to 64 bits for their decimal text, as their native types vary by
// platform; read_placing casts them back.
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
    // read_record judges only the records it is given, so a missing id or destination is caught
    // here. A missing category is accepted and leaves the struct's default.
    if (note.id.empty() || note.destination.empty()) return std::unexpected(std::string("intestazione mancante"));
    return note;
}

}  // namespace brivo::tidy
