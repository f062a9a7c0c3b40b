// The settings schema: for each record its key table in declaration order. One
// table drives both the reader and the writer, so every key that is read is
// also written, in the same order, under the same name.
#include "settings/internal/config_readers.h"

#include "common/utf8.h"

#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brivo::settings::config_json {

namespace {

namespace fs = std::filesystem;

// Moves a read value into its member, or passes the reader's error up. The target is written only
// on success, so a failed read leaves the old value there; read_record then drops the whole record
// anyway.
template <typename T>
ReadStatus assign(ReadResult<T>&& result, T& target) {
    if (!result) return ReadFailure(std::move(result.error()));
    target = std::move(*result);
    return {};
}

// Reading one value into a member, by the member's type.
ReadStatus read_value(JsonReader& in, std::uint32_t& v) { return assign(json_read_u32(in), v); }
// The member's C++ type picks the reader and so the accepted range: 4294967296 is rejected for a
// uint32 member such as max_pages but fits a uint64 one such as max_chars. Changing a member's
// type therefore changes which files are valid.
ReadStatus read_value(JsonReader& in, std::uint64_t& v) { return assign(json_read_u64(in), v); }
ReadStatus read_value(JsonReader& in, std::int64_t& v) { return assign(json_read_i64(in), v); }
ReadStatus read_value(JsonReader& in, float& v) { return assign(json_read_f32(in), v); }
ReadStatus read_value(JsonReader& in, bool& v) { return assign(json_read_bool(in), v); }
ReadStatus read_value(JsonReader& in, std::string& v) { return assign(json_read_string(in), v); }
ReadStatus read_value(JsonReader& in, fs::path& v) { return assign(json_read_path(in), v); }
ReadStatus read_value(JsonReader& in, std::optional<std::string>& v) {
    return assign(json_read_optional_string(in), v);
}
// Of the four enumeration overloads from here on, only GpuMode rejects the file on an unknown
// word; the other three turn it into a fallback value.
ReadStatus read_value(JsonReader& in, GpuMode& v) { return assign(deserialize_gpu_mode(in), v); }
ReadStatus read_value(JsonReader& in, PetSize& v) { return assign(deserialize_pet_size(in), v); }
ReadStatus read_value(JsonReader& in, PetActivity& v) { return assign(deserialize_pet_activity(in), v); }
ReadStatus read_value(JsonReader& in, LanguageSetting& v) { return assign(parse_ui_language_value(in), v); }
ReadStatus read_value(JsonReader& in, std::optional<UiLanguage>& v) {
    return assign(deserialize_folder_language(in), v);
}

// An explicit null ends up the same as an absent key: not set. If the path is bad, emplace() has
// left an empty path behind, which disappears with the dropped record.
ReadStatus read_value(JsonReader& in, std::optional<fs::path>& v) {
    if (in.take_null()) {
        v.reset();
        return {};
    }
    return assign(json_read_path(in), v.emplace());
}

// Keeps three states apart: null means not set, which is not the same as an explicit false.
ReadStatus read_value(JsonReader& in, std::optional<bool>& v) {
    if (in.take_null()) {
        v.reset();
        return {};
    }
    return assign(json_read_bool(in), v.emplace());
}

// The element type's own read_value must be declared above this template. The overloads live in an
// unnamed namespace, and argument-dependent lookup does not find ones declared later.
template <typename T>
ReadStatus read_value(JsonReader& in, std::vector<T>& list) {
    // The member arrives holding its default, so it has to be emptied first: without this, reading
    // ["txt"] into extensions would give pdf and txt. It also means that [] gives an empty list
    // and not the default one.
    list.clear();
    return in.array("a sequence", [&]() -> ReadStatus {
        T element{};
        // The first bad element ends the array, and its error goes up to reject the whole text.
        if (auto status = read_value(in, element); !status) return status;
        list.push_back(std::move(element));
        return {};
    });
}

// `destinations`: category keys only; a category given twice keeps the later template.
ReadStatus read_value(JsonReader& in, std::map<Category, std::string>& map) {
    // As with lists, a given object replaces the old content and is not merged into it.
    map.clear();
    return in.object("a map", [&](const std::string& key, std::size_t key_offset) -> ReadStatus {
        auto category = parse_category(key);
        // An unknown category is an error, unlike an unknown key in a record, which is skipped.
        // The error is placed at the key, not at its value.
        if (!category) return in.error_at(key_offset, category.error());
        // operator[] creates the entry or returns the one already there, so a second template for
        // the same category overwrites the first.
        return assign(json_read_string(in), map[*category]);
    });
}

// The section overloads make reading recursive: the pet row of Config calls read_value for
// PetConfig, which goes through deserialize_pet_config to read_record and that record's own table.
// The section is built from its defaults and then moved in whole.
ReadStatus read_value(JsonReader& in, ModelConfig& v) { return assign(deserialize_model_config(in), v); }
ReadStatus read_value(JsonReader& in, LlmConfig& v) { return assign(deserialize_llm_config(in), v); }
ReadStatus read_value(JsonReader& in, ExtractConfig& v) { return assign(deserialize_extract_config(in), v); }
ReadStatus read_value(JsonReader& in, OrganizerConfig& v) { return assign(deserialize_organizer_config(in), v); }
ReadStatus read_value(JsonReader& in, PetConfig& v) { return assign(deserialize_pet_config(in), v); }
ReadStatus read_value(JsonReader& in, ChatConfig& v) { return assign(deserialize_chat_config(in), v); }
ReadStatus read_value(JsonReader& in, WatchConfig& v) { return assign(deserialize_watch_config(in), v); }
ReadStatus read_value(JsonReader& in, RemindersConfig& v) { return assign(deserialize_reminders_config(in), v); }
ReadStatus read_value(JsonReader& in, SearchConfig& v) { return assign(deserialize_search_config(in), v); }
ReadStatus read_value(JsonReader& in, FocusConfig& v) { return assign(deserialize_focus_config(in), v); }
ReadStatus read_value(JsonReader& in, SoundConfig& v) { return assign(deserialize_sound_config(in), v); }
ReadStatus read_value(JsonReader& in, HardwareConfig& v) { return assign(deserialize_hardware_config(in), v); }
ReadStatus read_value(JsonReader& in, OcrConfig& v) { return assign(deserialize_ocr_config(in), v); }
ReadStatus read_value(JsonReader& in, SystemConfig& v) { return assign(deserialize_system_config(in), v); }
ReadStatus read_value(JsonReader& in, PauseConfig& v) { return assign(deserialize_pause_config(in), v); }
ReadStatus read_value(JsonReader& in, ShortcutConfig& v) { return assign(deserialize_shortcut_config(in), v); }
ReadStatus read_value(JsonReader& in, UiConfig& v) { return assign(deserialize_ui_config(in), v); }

// Writing one member, by its type.
void write_value(JsonWriter& out, std::uint32_t v) { out.u64(v); }
void write_value(JsonWriter& out, std::uint64_t v) { out.u64(v); }
void write_value(JsonWriter& out, std::int64_t v) { out.i64(v); }
// Stays in float on purpose of the round trip: 0.1f widened to double would print as
// 0.10000000149011612 instead of 0.1.
void write_value(JsonWriter& out, float v) { out.f32(v); }
void write_value(JsonWriter& out, bool v) { out.boolean(v); }
void write_value(JsonWriter& out, const std::string& v) { out.string(v); }
// Scoped enumerations do not convert to integers, so a new one needs its own overload here and in
// the readers. The word written must be one that the matching reader maps back to the same value.
void write_value(JsonWriter& out, GpuMode v) { out.string(gpu_mode_key(v)); }
void write_value(JsonWriter& out, PetSize v) { out.string(pet_size_key(v)); }
void write_value(JsonWriter& out, PetActivity v) { out.string(pet_activity_key(v)); }
void write_value(JsonWriter& out, LanguageSetting v) { out.string(language_setting_key(v)); }
void write_value(JsonWriter& out, UiLanguage v) { out.string(language_code(v)); }

void write_value(JsonWriter& out, const fs::path& v) {
    // Writing goes on after a bad path; the flag is the only sign of it, and serialize_config
    // turns it into an error. One bad search root is thus enough to make the whole save fail.
    if (!utf8::is_valid(v.native())) out.wrote_invalid_utf8 = true;
    out.string(v.native());
}

// Like the list reader, this needs the overload for the contained type to be declared above it.
template <typename T>
void write_value(JsonWriter& out, const std::optional<T>& v) {
    if (v) {
        write_value(out, *v);
    } else {
        // An unset member is written as null and its key is not left out. The optional readers
        // take null as not set, so the state survives a save and a load.
        out.null();
    }
}

template <typename T>
void write_value(JsonWriter& out, const std::vector<T>& list) {
    out.begin_array();
    // Elements keep their order, which matters for lists such as the OCR languages, where the
    // preferred one comes first.
    for (const T& element : list) write_value(out, element);
    out.end_array();
}

void write_value(JsonWriter& out, const std::map<Category, std::string>& map) {
    out.begin_object();
    for (const auto& [category, folder_template] : map) {  // std::map keeps category order
        // category_key and parse_category must stay inverses: a name written here that the reader
        // does not know would make the next load reject the file.
        out.key(category_key(category));
        out.string(folder_template);
    }
    out.end_object();
}

// Declared ahead because the section overloads below call it, while its body needs the key tables,
// whose rows in turn need those overloads.
template <typename Record>
void write_record(JsonWriter& out, const Record& record);

// These mirror the section readers: write_record meets a section member, calls its overload, and
// so runs write_record again on the inner table. A new section needs an overload in both groups.
void write_value(JsonWriter& out, const ModelConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const LlmConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const ExtractConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const OrganizerConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const PetConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const ChatConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const WatchConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const RemindersConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const SearchConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const FocusConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const SoundConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const HardwareConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const OcrConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const SystemConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const PauseConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const ShortcutConfig& v) { write_record(out, v); }
void write_value(JsonWriter& out, const UiConfig& v) { write_record(out, v); }

// One key of a record: its name and how its member is read and written.
template <typename Record>
struct Field {
    std::string_view key;
    // Plain function pointers let rows for members of different types share one type,
    // Field<Record>, so that they fit in one constexpr array. The lambdas stored here must
    // therefore capture nothing.
    ReadStatus (*read)(JsonReader&, Record&);
    void (*write)(JsonWriter&, const Record&);
};

// Recovers the record type from a pointer to member, so a table row names the member once and does
// not repeat the record as a separate argument.
template <auto Member>
struct MemberOf;
// For &PetConfig::tricks, Record is deduced as PetConfig and T as bool. Only pointers to data
// members are meant to match; the primary template has no body, so other values do not compile.
template <typename Record, typename T, T Record::*Member>
struct MemberOf<Member> {
    using type = Record;
};

// Builds one table row. The member is a template argument and not a function argument, which is
// what lets the lambdas below use it without a capture.
template <auto Member>
constexpr Field<typename MemberOf<Member>::type> field(std::string_view key) {
    using Record = typename MemberOf<Member>::type;
    // Overload resolution on the type of r.*Member chooses the reader and the writer at compile
    // time. A member whose type has no suitable overload fails to compile here.
    return {key, [](JsonReader& in, Record& r) { return read_value(in, r.*Member); },
            [](JsonWriter& out, const Record& r) { write_value(out, r.*Member); }};
}

// The name each record has in reading errors, and its key table.
template <typename Record>
struct Schema;

// A key left out falls back on its own, not together with its neighbours: a model section holding
// only url keeps the sha256, size and file_name of the first model table entry.
template <>
struct Schema<ModelConfig> {
    static constexpr std::string_view name = "struct ModelConfig";
    // The array's element type is deduced and must be the same for all rows, so a row for another
    // record's member does not compile. A forgotten row does compile: that member would take part
    // in comparisons but never be read or saved.
    static constexpr std::array fields{
        field<&ModelConfig::url>("url"),
        field<&ModelConfig::sha256>("sha256"),
        field<&ModelConfig::size>("size"),
        field<&ModelConfig::file_name>("file_name"),
    };
};

// gpu is the one strict word in this section: a value such as "on" rejects the whole file and does
// not fall back to auto.
template <>
struct Schema<LlmConfig> {
    static constexpr std::string_view name = "struct LlmConfig";
    static constexpr std::array fields{
        field<&LlmConfig::ctx_size>("ctx_size"),
        field<&LlmConfig::gpu>("gpu"),
        field<&LlmConfig::gpu_failed>("gpu_failed"),
        field<&LlmConfig::idle_shutdown_secs>("idle_shutdown_secs"),
        field<&LlmConfig::temperature>("temperature"),
        field<&LlmConfig::seed>("seed"),
        field<&LlmConfig::mmap>("mmap"),
    };
};

// The keys are the file format. Renaming one makes the old key an unknown one, so existing files
// silently lose that value and get the default.
template <>
struct Schema<ExtractConfig> {
    static constexpr std::string_view name = "struct ExtractConfig";
    static constexpr std::array fields{
        field<&ExtractConfig::max_chars>("max_chars"),
        field<&ExtractConfig::max_pages>("max_pages"),
    };
};

// Three of these members are optional and are written as null while unset. destination_root is
// also a path, so it can make serialize_config fail.
template <>
struct Schema<OrganizerConfig> {
    static constexpr std::string_view name = "struct OrganizerConfig";
    static constexpr std::array fields{
        field<&OrganizerConfig::destination_root>("destination_root"),
        field<&OrganizerConfig::destinations>("destinations"),
        field<&OrganizerConfig::move_files>("move_files"),
        field<&OrganizerConfig::host_paths_machine>("host_paths_machine"),
        field<&OrganizerConfig::folder_language>("folder_language"),
    };
};

// size and activity accept any string and fall back to normal. The night times are read as plain
// strings, so "25:99" passes here and users of the values must cope with it.
template <>
struct Schema<PetConfig> {
    static constexpr std::string_view name = "struct PetConfig";
    static constexpr std::array fields{
        field<&PetConfig::sleep_idle_minutes>("sleep_idle_minutes"),
        field<&PetConfig::night_start>("night_start"),
        field<&PetConfig::night_end>("night_end"),
        field<&PetConfig::tricks>("tricks"),
        field<&PetConfig::climb_windows>("climb_windows"),
        field<&PetConfig::hide_edges>("hide_edges"),
        field<&PetConfig::seasonal>("seasonal"),
        field<&PetConfig::size>("size"),
        field<&PetConfig::activity>("activity"),
    };
};

// An absent personality gives the Italian persona, but an empty string is kept as an empty string.
template <>
struct Schema<ChatConfig> {
    static constexpr std::string_view name = "struct ChatConfig";
    static constexpr std::array fields{
        field<&ChatConfig::personality>("personality"),
        field<&ChatConfig::max_tokens>("max_tokens"),
    };
};

// Without extensions the list is pdf alone; with an empty array it stays empty. A null folder is
// kept as not set, and the choice of a folder is left to the users of the record.
template <>
struct Schema<WatchConfig> {
    static constexpr std::string_view name = "struct WatchConfig";
    static constexpr std::array fields{
        field<&WatchConfig::enabled>("enabled"),
        field<&WatchConfig::folder>("folder"),
        field<&WatchConfig::extensions>("extensions"),
    };
};

// from_time gets no format check when read; any valid string is stored as it stands.
template <>
struct Schema<RemindersConfig> {
    static constexpr std::string_view name = "struct RemindersConfig";
    static constexpr std::array fields{
        field<&RemindersConfig::from_time>("from_time"),
        field<&RemindersConfig::morning_brief>("morning_brief"),
    };
};

// The limits are stored as given, zero included. The four uint32 limits reject numbers above
// 4294967295, while max_seconds and content_max_bytes take the full uint64 range.
template <>
struct Schema<SearchConfig> {
    static constexpr std::string_view name = "struct SearchConfig";
    static constexpr std::array fields{
        field<&SearchConfig::roots>("roots"),
        field<&SearchConfig::read_contents>("read_contents"),
        field<&SearchConfig::max_depth>("max_depth"),
        field<&SearchConfig::max_files>("max_files"),
        field<&SearchConfig::max_seconds>("max_seconds"),
        field<&SearchConfig::max_results>("max_results"),
        field<&SearchConfig::content_max_files>("content_max_files"),
        field<&SearchConfig::content_max_bytes>("content_max_bytes"),
        field<&SearchConfig::roots_machine>("roots_machine"),
    };
};

// Reading {"minutes": 30} gives 30 and leaves break_minutes at 5.
template <>
struct Schema<FocusConfig> {
    static constexpr std::string_view name = "struct FocusConfig";
    static constexpr std::array fields{
        field<&FocusConfig::minutes>("minutes"),
        field<&FocusConfig::break_minutes>("break_minutes"),
    };
};

// volume is not limited to its range here: 1.5 is read, kept and written back as 1.5.
template <>
struct Schema<SoundConfig> {
    static constexpr std::string_view name = "struct SoundConfig";
    static constexpr std::array fields{
        field<&SoundConfig::enabled>("enabled"),
        field<&SoundConfig::volume>("volume"),
    };
};

template <>
struct Schema<HardwareConfig> {
    static constexpr std::string_view name = "struct HardwareConfig";
    static constexpr std::array fields{
        field<&HardwareConfig::allow_low_ram>("allow_low_ram"),
        field<&HardwareConfig::model_proposed>("model_proposed"),
    };
};

// A given languages array replaces both defaults: ["en"] leaves English only, not Italian and
// English.
template <>
struct Schema<OcrConfig> {
    static constexpr std::string_view name = "struct OcrConfig";
    static constexpr std::array fields{
        field<&OcrConfig::enabled>("enabled"),
        field<&OcrConfig::languages>("languages"),
    };
};

template <>
struct Schema<SystemConfig> {
    static constexpr std::string_view name = "struct SystemConfig";
    static constexpr std::array fields{
        field<&SystemConfig::autostart_proposed>("autostart_proposed"),
        field<&SystemConfig::autostart_wanted>("autostart_wanted"),
    };
};

template <>
struct Schema<PauseConfig> {
    static constexpr std::string_view name = "struct PauseConfig";
    static constexpr std::array fields{
        field<&PauseConfig::enabled>("enabled"),
        field<&PauseConfig::minutes>("minutes"),
    };
};

template <>
struct Schema<ShortcutConfig> {
    static constexpr std::string_view name = "struct ShortcutConfig";
    static constexpr std::array fields{
        field<&ShortcutConfig::enabled>("enabled"),
        field<&ShortcutConfig::keys>("keys"),
    };
};

// language goes through the lenient reader and welcome_done through the optional one, so null is
// accepted for the second but rejected for the first.
template <>
struct Schema<UiConfig> {
    static constexpr std::string_view name = "struct UiConfig";
    static constexpr std::array fields{
        field<&UiConfig::language>("language"),
        field<&UiConfig::welcome_done>("welcome_done"),
    };
};

// The rows are the sections, each handled by its own table. Their order sets the order in the
// written file, but objects are read in any order. A section missing from the file keeps the
// defaults of its record.
template <>
struct Schema<Config> {
    static constexpr std::string_view name = "struct Config";
    static constexpr std::array fields{
        field<&Config::model>("model"),
        field<&Config::llm>("llm"),
        field<&Config::extract>("extract"),
        field<&Config::organizer>("organizer"),
        field<&Config::pet>("pet"),
        field<&Config::chat>("chat"),
        field<&Config::watch>("watch"),
        field<&Config::reminders>("reminders"),
        field<&Config::search>("search"),
        field<&Config::focus>("focus"),
        field<&Config::sound>("sound"),
        field<&Config::hardware>("hardware"),
        field<&Config::ocr>("ocr"),
        field<&Config::system>("system"),
        field<&Config::pause>("pause"),
        field<&Config::shortcut>("shortcut"),
        field<&Config::ui>("ui"),
    };
};

// A record from an object: members in any order, unknown keys skipped (and
// free to repeat), a member key given twice rejected; absent members keep the
// record's defaults.
template <typename Record>
ReadResult<Record> read_record(JsonReader& in) {
    // Bound as a constant expression so that fields.size() can give the length of the seen array
    // below.
    constexpr auto& fields = Schema<Record>::fields;
    // Starts from the member initialisers; only keys that are present overwrite them.
    Record record{};
    if (in.page_forms() && in.peek_value() == '[') {
        // Fields in declaration order; the ones left out keep their defaults.
        std::size_t index = 0;
        auto status = in.array(Schema<Record>::name, [&]() -> ReadStatus {
            // For FocusConfig, [30] sets minutes and leaves break_minutes at 5, while [30, 10]
            // sets both. With [30, 10, 1] the index is 2 at the third element, giving "invalid
            // length 3, expected struct FocusConfig with 2 elements".
            if (index >= fields.size()) {
                return in.error_here(fmt::format("invalid length {}, expected {} with {} elements", index + 1,
                                                 Schema<Record>::name, fields.size()));
            }
            // Position alone decides the member here, so moving or inserting a table row changes
            // the meaning of array input even though object input is unaffected.
            return fields[index++].read(in, record);
        });
        // Values already read are thrown away with the record; the caller gets a complete record
        // or an error.
        if (!status) return ReadFailure(std::move(status.error()));
        return record;
    }
    // One flag per table row. Flags are needed because a value equal to the default cannot show
    // whether its key was already given.
    std::array<bool, fields.size()> seen{};
    auto status = in.object(Schema<Record>::name, [&](const std::string& key, std::size_t key_offset) -> ReadStatus {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key) continue;
            // Tested before the value is read, so the error names the second key and the first
            // value is never overwritten.
            if (seen[i]) return in.error_at(key_offset, fmt::format("duplicate field `{}`", key));
            seen[i] = true;
            return fields[i].read(in, record);
        }
        // The value still has to be consumed, or the reader would stand in front of it instead of
        // at the next comma or the closing brace.
        return in.skip_value();
    });
    if (!status) return ReadFailure(std::move(status.error()));
    return record;
}

template <typename Record>
void write_record(JsonWriter& out, const Record& record) {
    out.begin_object();
    // No comparison with the defaults takes place: a default value is written out too, so a saved
    // file keeps its values even if a later default changes.
    for (const auto& member : Schema<Record>::fields) {
        out.key(member.key);
        member.write(out, record);
    }
    out.end_object();
}

}  // namespace

// Each function here is read_record fixed to one type, which gives code outside the unnamed
// namespace access to it. read_value uses the section functions as well, so a section follows the
// same rules alone or inside a Config.
ReadResult<Config> deserialize_config(JsonReader& in) { return read_record<Config>(in); }
ReadResult<ModelConfig> deserialize_model_config(JsonReader& in) { return read_record<ModelConfig>(in); }
ReadResult<LlmConfig> deserialize_llm_config(JsonReader& in) { return read_record<LlmConfig>(in); }
ReadResult<ExtractConfig> deserialize_extract_config(JsonReader& in) { return read_record<ExtractConfig>(in); }
ReadResult<OrganizerConfig> deserialize_organizer_config(JsonReader& in) { return read_record<OrganizerConfig>(in); }
ReadResult<PetConfig> deserialize_pet_config(JsonReader& in) { return read_record<PetConfig>(in); }
ReadResult<ChatConfig> deserialize_chat_config(JsonReader& in) { return read_record<ChatConfig>(in); }
ReadResult<WatchConfig> deserialize_watch_config(JsonReader& in) { return read_record<WatchConfig>(in); }
ReadResult<RemindersConfig> deserialize_reminders_config(JsonReader& in) { return read_record<RemindersConfig>(in); }
ReadResult<SearchConfig> deserialize_search_config(JsonReader& in) { return read_record<SearchConfig>(in); }
ReadResult<FocusConfig> deserialize_focus_config(JsonReader& in) { return read_record<FocusConfig>(in); }
ReadResult<SoundConfig> deserialize_sound_config(JsonReader& in) { return read_record<SoundConfig>(in); }
ReadResult<HardwareConfig> deserialize_hardware_config(JsonReader& in) { return read_record<HardwareConfig>(in); }
ReadResult<OcrConfig> deserialize_ocr_config(JsonReader& in) { return read_record<OcrConfig>(in); }
ReadResult<SystemConfig> deserialize_system_config(JsonReader& in) { return read_record<SystemConfig>(in); }
ReadResult<PauseConfig> deserialize_pause_config(JsonReader& in) { return read_record<PauseConfig>(in); }
ReadResult<ShortcutConfig> deserialize_shortcut_config(JsonReader& in) { return read_record<ShortcutConfig>(in); }
ReadResult<UiConfig> deserialize_ui_config(JsonReader& in) { return read_record<UiConfig>(in); }

// Reads the map on its own, outside an OrganizerConfig, through the same overload as the
// destinations key, so unknown categories are rejected here too.
ReadResult<std::map<Category, std::string>> deserialize_destinations(JsonReader& in) {
    std::map<Category, std::string> map;
    if (auto status = read_value(in, map); !status) return ReadFailure(std::move(status.error()));
    return map;
}

// Enumerations are read from strings; any other JSON value, null included, rejects the file.
ReadResult<GpuMode> deserialize_gpu_mode(JsonReader& in) {
    // Blanks are passed before the offset is taken, so an unknown word is reported at its opening
    // quote and not at the space before it.
    in.skip_whitespace();
    const std::size_t offset = in.offset();
    auto text = in.string("`auto` or `off`");
    if (!text) return ReadFailure(std::move(text.error()));
    // The match is exact, as the strict key lookup has no fallback.
    if (auto mode = gpu_mode_from_key(*text)) return *mode;
    return in.error_at(offset, fmt::format("unknown variant `{}`, expected `auto` or `off`", *text));
}

ReadResult<std::optional<UiLanguage>> deserialize_folder_language(JsonReader& in) {
    // null is a successful read of an empty optional, which stays distinct from a failed read.
    if (in.take_null()) return std::optional<UiLanguage>();
    in.skip_whitespace();
    const std::size_t offset = in.offset();
    auto text = in.string("`it`, `en` or null");
    if (!text) return ReadFailure(std::move(text.error()));
    // Only the two concrete languages are known here; "auto" belongs to LanguageSetting and is
    // rejected as a folder language.
    if (auto language = ui_language_from_key(*text)) return std::optional<UiLanguage>(*language);
    return in.error_at(offset, fmt::format("unknown variant `{}`, expected `it` or `en`", *text));
}

// A page may name a variant as a one-key object ({"grande": null}); the key is
// then the text, read by the same lenient rule.
static ReadResult<std::string> lenient_variant_text(JsonReader& in, std::string_view expected) {
    // Without page forms, or when the value is not an object, this is a plain string read, which
    // fails on numbers, lists and null.
    if (!in.page_forms() || in.peek_value() != '{') return in.string(expected);
    std::optional<std::string> name;
    auto status = in.object(expected, [&](const std::string& key, std::size_t key_offset) -> ReadStatus {
        // Any second key is refused, even one equal to the first.
        if (name) return in.error_at(key_offset, "invalid value: map, expected map with a single key");
        name = key;
        // The value under the key is ignored whatever it is, so {"grande": 5} reads like
        // {"grande": null}.
        return in.skip_value();
    });
    if (!status) return ReadFailure(std::move(status.error()));
    // Reached for {}: the object itself was read without error, but it named nothing.
    if (!name) return in.error_here("invalid value: map, expected map with a single key");
    return *name;
}

// Lenient about the word, not about the type: "enorme" becomes Normal, while 3 is still an error.
// The original word is not kept, so the next save writes "normale" in its place.
ReadResult<PetSize> deserialize_pet_size(JsonReader& in) {
    auto text = lenient_variant_text(in, "a pet size string");
    if (!text) return ReadFailure(std::move(text.error()));
    return pet_size_from_text(*text);
}

// Follows the same path as the pet size, with Normal as the fallback as well.
ReadResult<PetActivity> deserialize_pet_activity(JsonReader& in) {
    auto text = lenient_variant_text(in, "a pet activity string");
    if (!text) return ReadFailure(std::move(text.error()));
    return pet_activity_from_text(*text);
}

// Reads the interface language setting, where "auto" is a value of its own and also the fallback:
// "fr" gives Auto, and a later save writes "auto".
ReadResult<LanguageSetting> parse_ui_language_value(JsonReader& in) {
    auto text = lenient_variant_text(in, "a language string");
    if (!text) return ReadFailure(std::move(text.error()));
    return language_setting_from_text(*text);
}

// Reports nothing itself: after the call, check wrote_invalid_utf8 on the writer before using the
// text, as serialize_config does.
void write_config(JsonWriter& out, const Config& config) { write_record(out, config); }

}  // namespace brivo::settings::config_json
