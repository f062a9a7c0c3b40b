/*
 * Reads state.json into a Saved record, writes it back, and carries the values between that record
 * and the shared pet state. Reading has two stages: parse_strict builds a JSON tree while it
 * watches for repeated keys, then saved_from and vitals_from check types and required fields on
 * that tree. Errors travel upward as strings until read_saved_file logs them and falls back to
 * defaults. load_vitals has to run before save_vitals can write anything, because it puts the
 * file's path into the pet state.
 */
#include "pet_state/state_file.h"

#include "common/files.h"
#include "common/log.h"
#include "common/utf8.h"
#include "pet_state/vitals.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace brivo::pet {
namespace {

constexpr const char* kLog = "brivo_lib::pet_state";
constexpr const char* kFileName = "state.json";

using nlohmann::json;

// What a value is, in the JSON reader's words for a type mismatch.
std::string unexpected_text(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
        // dump() keeps the quotes and escapes, so a text value high appears in the message as
        // string "high".
        case json::value_t::string: return fmt::format("string {}", value.dump());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text(value), expected);
}

// Which object a key belongs to, for the duplicate check: only the fields the
// records know count; keys that are skipped may repeat.
enum class Level { Other, Saved, Vitals };

bool known_key(Level level, const std::string& key) {
    if (level == Level::Saved) return key == "vitals" || key == "dnd" || key == "saved_at";
    if (level == Level::Vitals) return key == "mood" || key == "energy";
    return false;
}

// Parses `text`; the error names the first known key given twice, or the parse error.
std::expected<json, std::string> parse_strict(std::string_view text, Level root) {
    // One frame per open object or array. `keys` collects only known keys, so repeats of unknown
    // ones go unnoticed.
    struct Frame {
        bool object = false;
        Level level = Level::Other;
        std::set<std::string> keys;
    };
    std::vector<Frame> stack;
    // The latest key read. When an object opens directly inside the Saved object, this tells
    // whether it is the value of "vitals".
    std::string pending_key;
    std::optional<std::string> duplicate;
    auto watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: {
                Level level = Level::Other;
                // The first container opened is the root. An object inside an array gets
                // Level::Other, because the enclosing frame is not an object; so a key repeated in
                // [{"dnd": true, "dnd": false}] is not reported here, and the type check rejects
                // the array later.
                if (stack.empty()) {
                    level = root;
                } else if (stack.back().object && stack.back().level == Level::Saved && pending_key == "vitals") {
                    level = Level::Vitals;
                }
                stack.push_back(Frame{true, level, {}});
                break;
            }
            case json::parse_event_t::array_start: stack.push_back(Frame{}); break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!stack.empty()) stack.pop_back();
                break;
            case json::parse_event_t::key: {
                pending_key = parsed.get<std::string>();
                Frame& top = stack.back();
                // The order of the tests matters: insert() runs only for known keys, and its
                // `second` is false when the key was already in this object. The last test keeps
                // the first duplicate found.
                if (known_key(top.level, pending_key) && !top.keys.insert(pending_key).second && !duplicate) {
                    duplicate = pending_key;
                }
                break;
            }
            case json::parse_event_t::value: break;
        }
        // True keeps the parsed element; false would drop it from the tree.
        return true;
    };
    try {
        // Repeats have to be caught during the parse, since the finished tree holds one entry per
        // key. A syntax error throws before the duplicate is looked at, so it wins when a text has
        // both.
        json value = json::parse(text.begin(), text.end(), watch);
        if (duplicate) return std::unexpected(fmt::format("duplicate field `{}`", *duplicate));
        return value;
    } catch (const json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        std::string message = e.what();
        if (const auto end = message.find("] "); message.starts_with("[") && end != std::string::npos) {
            message.erase(0, end + 2);
        }
        return std::unexpected(message);
    }
}

// Whole numbers are accepted too: 60 reads as 60.0.
std::expected<double, std::string> read_number(const json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

// Takes the array form, with exactly two elements in the order mood, energy, or the object form.
// In an object a wrong type is reported before a missing field: {"energy": "x"} fails on the
// string, not on the absent mood.
std::expected<Vitals, std::string> vitals_from(const json& value) {
    if (value.is_array()) {
        if (value.size() != 2) {
            return std::unexpected(fmt::format("invalid length {}, expected struct Vitals with 2 elements", value.size()));
        }
        auto mood = read_number(value[0]);
        if (!mood) return std::unexpected(mood.error());
        auto energy = read_number(value[1]);
        if (!energy) return std::unexpected(energy.error());
        return Vitals{*mood, *energy};
    }
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Vitals"));
    std::optional<double> mood, energy;
    for (const auto& [key, member] : value.items()) {
        // Skipped before the number is read, so an unknown member may hold a value of another
        // type.
        if (key != "mood" && key != "energy") continue;
        auto number = read_number(member);
        if (!number) return std::unexpected(number.error());
        (key == "mood" ? mood : energy) = *number;
    }
    if (!mood) return std::unexpected(std::string("missing field `mood`"));
    if (!energy) return std::unexpected(std::string("missing field `energy`"));
    return Vitals{*mood, *energy};
}

// Absent keys leave the defaults of Saved in place, while the first bad value rejects the whole
// record.
std::expected<Saved, std::string> saved_from(const json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Saved"));
    Saved saved;
    if (const auto it = value.find("vitals"); it != value.end()) {
        auto vitals = vitals_from(*it);
        if (!vitals) return std::unexpected(vitals.error());
        saved.vitals = *vitals;
    }
    if (const auto it = value.find("dnd"); it != value.end()) {
        if (!it->is_boolean()) return std::unexpected(invalid_type(*it, "a boolean"));
        saved.dnd = it->get<bool>();
    }
    if (const auto it = value.find("saved_at"); it != value.end()) {
        // The parser stores integers without a minus sign as unsigned, and is_number_integer() is
        // true for those as well, so this test must come first. What reaches the second branch is
        // negative, such as -5; 5.0 is a float and ends in the last one.
        if (it->is_number_unsigned()) {
            saved.saved_at = it->get<std::uint64_t>();
        } else if (it->is_number_integer()) {
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", it->get<std::int64_t>()));
        } else {
            return std::unexpected(invalid_type(*it, "u64"));
        }
    }
    return saved;
}

// A file that does not exist gives the defaults without a log line, as on a first run; other read
// failures are logged.
Saved read_saved_file(const std::filesystem::path& path) {
    auto text = read_file(path);
    // Bytes that are not text do not read as text: unreadable, not invalid.
    if (text && !utf8::is_valid(*text)) text = std::unexpected(IoError::other("stream did not contain valid UTF-8"));
    if (!text) {
        if (text.error().code != ENOENT) log_warn(kLog, "{} illeggibile: {}", path.string(), text.error().text());
        return Saved{};
    }
    auto saved = parse_saved(*text);
    if (!saved) {
        log_warn(kLog, "{} non valido ({}): stato della ketta da capo", path.string(), saved.error());
        return Saved{};
    }
    return *saved;
}

}  // namespace

std::expected<Saved, std::string> parse_saved(std::string_view text) {
    auto value = parse_strict(text, Level::Saved);
    if (!value) return std::unexpected(value.error());
    return saved_from(*value);
}

std::expected<Vitals, std::string> read_vitals(std::string_view json_text) {
    auto value = parse_strict(json_text, Level::Vitals);
    if (!value) return std::unexpected(value.error());
    return vitals_from(*value);
}

// ordered_json keeps the order of insertion; the plain json type would sort the keys by name.
std::string saved_text(const Saved& saved) {
    nlohmann::ordered_json out;
    out["vitals"]["mood"] = saved.vitals.mood;
    out["vitals"]["energy"] = saved.vitals.energy;
    out["dnd"] = saved.dnd;
    out["saved_at"] = saved.saved_at;
    return out.dump(2);
}

void load_vitals(const PetApp& app, const std::filesystem::path& data_dir) {
    const auto path = data_dir / kFileName;
    // Stored before the file is read, so later saves have a path even when reading fails.
    app.state->with([&](PetFields& f) { f.state_path = path; });
    const auto now = unix_seconds(app.clock->wall_now());

    Saved saved = read_saved_file(path);
    Vitals vitals = saved.vitals;
    // One number that is not finite resets both, ahead of the arithmetic below.
    if (!std::isfinite(vitals.mood) || !std::isfinite(vitals.energy)) vitals = Vitals{};
    if (saved.saved_at != 0) {
        // The comparison guards the unsigned subtraction. Saved at 1000 and now 4600 gives 3600
        // seconds away; with the clock set back to 900, or unreadable, the result is 0 instead of
        // a huge wrapped number.
        const std::uint64_t away = now && *now > saved.saved_at ? *now - saved.saved_at : 0;
        vitals = catch_up_vitals(vitals, away);
    }
    vitals = clamp_vitals(vitals);

    log_info(kLog, "ketta: umore {}, energia {}, non disturbare {}", vitals.mood, vitals.energy, saved.dnd);
    app.state->with([&](PetFields& f) {
        f.mood = vitals.mood;
        f.energy = vitals.energy;
        f.dnd = saved.dnd;
    });
}

void save_vitals(const PetApp& app) {
    std::optional<std::filesystem::path> path;
    Saved saved;
    // The fields are copied in one call, so they belong together, and the file is written after
    // the call has ended.
    app.state->with([&](PetFields& f) {
        path = f.state_path;
        saved.vitals = Vitals{f.mood, f.energy};
        saved.dnd = f.dnd;
    });
    if (!path) return;
    // An unreadable clock stores 0, which load_vitals takes as no catch-up.
    saved.saved_at = unix_seconds(app.clock->wall_now()).value_or(0);

    if (auto written = atomic_replace(*path, saved_text(saved), json_temp_path(*path)); !written) {
        log_warn(kLog, "salvataggio di {}: {}", path->string(), written.error().text());
    }
}

}  // namespace brivo::pet
