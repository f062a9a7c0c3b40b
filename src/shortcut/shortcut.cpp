/*
 * Turns the text of a shortcut into a canonical form, then into a GTK accelerator, and registers
 * it through the installed facility. register_chat_shortcut drives the sequence: it releases what
 * was held, parses the configured keys, translates them, registers them and leaves the outcome in
 * the problem slot. The slot and the facility pointer are process-wide, each behind its own mutex,
 * and neither lock is held while the facility is called. Failed steps return a sentence or a
 * reason in std::expected.
 */
#include "shortcut/shortcut.h"

#include "common/log.h"
#include "common/runtime.h"
#include "common/text.h"
#include "common/utf8.h"
#include "pet_state/bubble.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>

namespace brivo::shortcut {
namespace {

constexpr TextPair kWriteItLike{"Scorciatoia: scrivila come Ctrl+Alt+F.", "Shortcut: write it like Ctrl+Alt+F."};
constexpr TextPair kOneKeyOnly{"Scorciatoia: un solo tasto dopo Ctrl, Alt, Maiusc o Super.",
                               "Shortcut: just one key after Ctrl, Alt, Shift or Super."};
// The placeholder receives the trimmed token as the user typed it, not an upper-case copy.
constexpr TextPair kBadKey{"Scorciatoia: il tasto «{}» non va bene. Usa una lettera, un numero, F1–F12 o Spazio.",
                           "Shortcut: the key “{}” won't do. Use a letter, a number, F1–F12 or Space."};
constexpr TextPair kNoKey{"Scorciatoia: manca il tasto, per esempio Ctrl+Alt+F.",
                          "Shortcut: the key is missing, for example Ctrl+Alt+F."};
constexpr TextPair kNeedsModifier{"Scorciatoia: serve almeno Ctrl, Alt o Super.",
                                  "Shortcut: it needs at least Ctrl, Alt or Super."};
constexpr TextPair kNotRecognized{"Scorciatoia: non la riconosco ({}).", "Shortcut: I don't recognize it ({})."};
constexpr TextPair kTakenByAnother{"{} la usa già un altro programma: scegline un'altra.",
                                   "Another program already uses {}: pick a different one."};
constexpr TextPair kCannotTurnOn{"Non riesco ad attivare {}: prova un'altra combinazione nelle Impostazioni.",
                                 "I can't turn on {}: try another combination in Settings."};
// The placeholder takes a whole problem sentence, already filled in, so this text wraps the
// others.
constexpr TextPair kNotWorking{"La scorciatoia della chat non funziona. {}", "The chat shortcut isn't working. {}"};
constexpr TextPair kFacilityMissing{"Su questo computer non riesco a usare una scorciatoia globale.",
                                    "I can't use a global shortcut on this computer."};
constexpr TextPair kShift{"Maiusc", "Shift"};
constexpr TextPair kSpace{"Spazio", "Space"};

constexpr std::uint64_t kFailureTtlMs = 9000;

// One bit each, so a combination is an OR of them: Ctrl+Alt is 1 | 2 = 3, and naming a modifier
// twice changes nothing.
enum Modifier : unsigned { Ctrl = 1, Alt = 2, Shift = 4, Super = 8 };

struct ModifierWord {
    std::string_view word;
    Modifier modifier;
};
// Words must be lower case here, because modifier_of lowers the token before comparing. The array
// size is written out and has to follow the number of entries.
constexpr std::array<ModifierWord, 12> kModifierWords{{
    {"control", Ctrl}, {"ctrl", Ctrl},
    {"option", Alt},   {"alt", Alt},     {"opt", Alt},
    {"shift", Shift},  {"maiusc", Shift},
    {"command", Super}, {"cmd", Super},  {"super", Super}, {"meta", Super}, {"win", Super},
}};

// Canonical names and GTK accelerator names, in canonical order.
struct ModifierName {
    Modifier modifier;
    std::string_view canonical;
    std::string_view accelerator;
};
// parse_shortcut walks this table to build its result, so the order of the entries is the order of
// the stored text.
constexpr std::array<ModifierName, 4> kModifierNames{{
    {Ctrl, "Ctrl", "<Control>"}, {Alt, "Alt", "<Alt>"}, {Shift, "Shift", "<Shift>"}, {Super, "Super", "<Super>"},
}};

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Keeps empty parts: "Ctrl++F" gives "Ctrl", "" and "F", and an empty text gives one empty part.
// The result therefore has at least one element, which shortcut_accelerator relies on when it
// calls back(). The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split_plus(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) return parts;
        start = plus + 1;
    }
}

std::optional<Modifier> modifier_of(std::string_view token) {
    const std::string lower = ascii_lower(token);
    for (const auto& entry : kModifierWords) {
        if (entry.word == lower) return entry.modifier;
    }
    return std::nullopt;
}

// The stored form of a key: "A"–"Z", "0"–"9", "Space", "F1"–"F12"; none otherwise.
std::optional<std::string> canonical_key(std::string_view token) {
    const std::string upper = ascii_upper(token);
    // A lone "F" is taken here as a letter, before the function-key test below.
    if (upper.size() == 1 && std::isalnum(static_cast<unsigned char>(upper[0]))) return upper;
    if (upper == "SPACE" || upper == "SPAZIO") return std::string("Space");
    // At most two digits can follow the F, so std::stoi can neither throw nor overflow. A leading
    // zero is refused: "F1" passes, "F01" does not, and "F13" fails the range check.
    if (upper.size() >= 2 && upper.size() <= 3 && upper[0] == 'F' &&
        std::all_of(upper.begin() + 1, upper.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        upper[1] != '0') {
        const int number = std::stoi(upper.substr(1));
        if (number >= 1 && number <= 12) return upper;
    }
    return std::nullopt;
}

// Guards `slot` alone; `failure_told` is atomic and needs no lock.
std::mutex slot_mutex;
std::optional<std::string> slot;
std::atomic<bool> failure_told{false};

std::mutex facility_mutex;
std::shared_ptr<ShortcutFacility> facility;

// The sentence for a refused registration, from the facility's error.
std::string registration_problem(const std::string& display, const std::string& error) {
    // The match ignores case and depends on the wording that register_accelerator promises for a
    // combination held by another client.
    if (ascii_lower(error).find("already registered") != std::string::npos) return fill(kTakenByAnother, display);
    return fill(kCannotTurnOn, display);
}

void tell_problem(const pet::PetApp& app, std::string problem) {
    // exchange sets the flag and reads its old value in one step, so of several threads failing
    // together just one speaks.
    if (!failure_told.exchange(true)) {
        pet::speak_unless_chat(app, fill(kNotWorking, problem), pet::BubbleMood::Info, kFailureTtlMs, std::nullopt);
    }
    // The slot is updated on every failure, spoken or not. The move comes last because the
    // bubble's text is built from `problem`.
    store_registered_shortcut(std::move(problem));
}

}  // namespace

// Modifiers may come in any order and any case, around the key or before it: "shift + CMD+f"
// collects 4 | 8 = 12 and the key "F", and yields "Shift+Super+F". The first faulty token decides
// which sentence is returned.
std::expected<std::string, std::string> parse_shortcut(std::string_view text) {
    unsigned modifiers = 0;
    std::optional<std::string> key;
    for (std::string_view raw : split_plus(text)) {
        const std::string_view token = utf8::trim(raw);
        if (token.empty()) return std::unexpected(kWriteItLike.str());
        if (auto modifier = modifier_of(token)) {
            modifiers |= *modifier;
            continue;
        }
        // Tested before the token is read as a key, so a second non-modifier word gets this
        // sentence even when it is no valid key.
        if (key) return std::unexpected(kOneKeyOnly.str());
        key = canonical_key(token);
        if (!key) return std::unexpected(fill(kBadKey, token));
    }
    if (!key) return std::unexpected(kNoKey.str());
    // Shift does not count: "Shift+F" alone would grab an ordinary capital letter.
    if ((modifiers & (Ctrl | Alt | Super)) == 0) return std::unexpected(kNeedsModifier.str());

    std::string canonical;
    for (const auto& name : kModifierNames) {
        if (modifiers & name.modifier) {
            canonical += name.canonical;
            canonical += '+';
        }
    }
    canonical += *key;
    // The accelerator itself is discarded; this only ensures that a text returned from here can be
    // translated later.
    if (auto accelerator = shortcut_accelerator(canonical); !accelerator) {
        return std::unexpected(fill(kNotRecognized, accelerator.error()));
    }
    return canonical;
}

std::string shortcut_display_text(std::string_view canonical) {
    std::string shown;
    bool first = true;
    for (std::string_view part : split_plus(canonical)) {
        if (!first) shown += '+';
        first = false;
        if (part == "Shift") {
            shown += kShift.str();
        } else if (part == "Space") {
            shown += kSpace.str();
        } else {
            shown += part;
        }
    }
    return shown;
}

// Expects exact canonical spelling, so "ctrl+F" is refused. It neither checks the order of the
// modifiers nor requires one; parse_shortcut sees to both.
std::expected<std::string, std::string> shortcut_accelerator(std::string_view canonical) {
    const std::vector<std::string_view> parts = split_plus(canonical);
    std::string accelerator;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto name = std::ranges::find(kModifierNames, parts[i], &ModifierName::canonical);
        if (name == kModifierNames.end()) return std::unexpected(fmt::format("unknown modifier \"{}\"", parts[i]));
        accelerator += name->accelerator;
    }
    const std::string_view key = parts.back();
    const std::optional<std::string> stored = canonical_key(key);
    // canonical_key folds case and accepts "Spazio", so the comparison with its result is what
    // rejects "f" or "SPACE".
    if (!stored || *stored != key) return std::unexpected(fmt::format("unknown key \"{}\"", key));
    // GTK names letters by their lower-case keysym; digits, F keys and space as they are.
    if (key == "Space") {
        accelerator += "space";
    } else if (key.size() == 1) {
        accelerator += ascii_lower(key);
    } else {
        accelerator += key;
    }
    return accelerator;
}

void store_registered_shortcut(std::optional<std::string> problem) {
    std::lock_guard lock(slot_mutex);
    slot = std::move(problem);
}

std::optional<std::string> registered_shortcut() {
    std::lock_guard lock(slot_mutex);
    return slot;
}

void install_shortcut_facility(std::shared_ptr<ShortcutFacility> installed) {
    std::lock_guard lock(facility_mutex);
    facility = std::move(installed);
}

// Returns a shared copy, so the caller's facility stays alive even if another is installed
// meanwhile.
std::shared_ptr<ShortcutFacility> shortcut_facility() {
    std::lock_guard lock(facility_mutex);
    return facility;
}

std::string facility_missing_text() { return kFacilityMissing.str(); }

void register_chat_shortcut(const pet::PetApp& app) {
    const std::shared_ptr<ShortcutFacility> installed = shortcut_facility();
    if (!installed) return;  // the slot keeps set-up's sentence
    const settings::ShortcutConfig config = pet::settings_copy(app).value_or(settings::Config{}).shortcut;

    // Comes before the checks below, so switching the shortcut off or configuring an unreadable
    // one also lets go of the old combination. A failed release is logged and does not stop the
    // registration.
    if (auto released = installed->unregister_all(); !released) {
        log_warn(kLogTarget, "scorciatoia, rilascio della precedente: {}", released.error());
    }
    if (!config.enabled) {
        store_registered_shortcut(std::nullopt);
        return;
    }
    const std::string display = shortcut_display_text(config.keys);
    auto canonical = parse_shortcut(config.keys);
    if (!canonical) {
        tell_problem(app, canonical.error());
        return;
    }
    // A default-constructed expected<void> means success, so both branches must assign it.
    std::expected<void, std::string> registered;
    if (auto accelerator = shortcut_accelerator(*canonical)) {
        registered = installed->register_accelerator(*accelerator);
    } else {
        registered = std::unexpected(accelerator.error());
    }
    if (registered) {
        log_info(kLogTarget, "scorciatoia della chat: {}", display);
        store_registered_shortcut(std::nullopt);
        return;
    }
    log_warn(kLogTarget, "scorciatoia {} non registrata: {}", display, registered.error());
    tell_problem(app, registration_problem(display, registered.error()));
}

void on_global_shortcut(KeyState state, const std::function<void()>& toggle) {
    // An empty std::function would throw when called, so it is dropped before a task is started.
    if (state == KeyState::Released || !toggle) return;
    spawn(toggle);
}

void reset_shortcut_state_for_tests() {
    install_shortcut_facility(nullptr);
    store_registered_shortcut(std::nullopt);
    failure_told = false;
}

}  // namespace brivo::shortcut
