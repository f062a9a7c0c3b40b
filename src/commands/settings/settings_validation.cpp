/*
 * Checks the page's edits against a snapshot of the stored settings and builds the config to save.
 * The checks fill one working copy of the snapshot, section by section in a fixed order; the first
 * broken rule ends the run with a sentence for the user, and the copy is dropped. Optional
 * sections the page left out keep the snapshot's values. Questions about folders and shortcut keys
 * go through functions passed in with the input. In portable mode paths may be relative, and
 * absolute ones are stored with the identity of a computer.
 */
#include "commands/settings/settings_validation.h"

#include "common/utf8.h"
#include "organizer/categories.h"
#include "organizer/destination.h"
#include "organizer/destination_map.h"

#include <algorithm>
#include <cmath>
#include <ranges>

namespace brivo::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPersonaMax = 4000;
constexpr std::size_t kSearchFoldersMax = 10;
constexpr std::uint64_t kSleepMax = 720;

constexpr TextPair kRootDotDot{"Cartella principale: il percorso non può contenere \"..\".",
                               "Main folder: the path can't contain \"..\"."};
constexpr TextPair kRootNotFull{
    "Cartella principale: scrivi il percorso completo (per esempio dalla Scrivania con \"Sfoglia…\").",
    "Main folder: write the full path (for example with \"Browse…\")."};
constexpr TextPair kMoveNeedsConfirmation{"Per spostare i file invece di copiarli serve la tua conferma.",
                                          "Moving files instead of copying them needs your confirmation."};
constexpr TextPair kNoFileType{"Cartella sorvegliata: serve almeno un tipo di file.",
                               "Watched folder: pick at least one file type."};
// The Italian text comes first, then the English. Both must have the same placeholders in the same
// order, because one list of arguments fills either of them.
constexpr TextPair kUnknownFileType{"Cartella sorvegliata: non so leggere i file .{}.",
                                    "Watched folder: I can't read .{} files."};
constexpr TextPair kWatchNetwork{
    "Cartella sorvegliata: le cartelle di rete non si possono sorvegliare. Scegline una di questo computer.",
    "Watched folder: network folders can't be watched. Pick one on this computer."};
constexpr TextPair kWatchMissing{
    "Cartella sorvegliata: non trovo la cartella {}. Cambiala o spegni la sorveglianza.",
    "Watched folder: I can't find the folder {}. Change it or turn watching off."};
// A label and not a sentence: like kNightStart and kNightEnd it fills the first placeholder of
// kBadTime, giving "Reminders from: write the time as HH:MM (for example 08:30)."
constexpr TextPair kRemindersFrom{"Avvisi dalle", "Reminders from"};
constexpr TextPair kSleepTooLong{"Sonno: al massimo 720 minuti (0 = mai).", "Sleep: 720 minutes at most (0 = never)."};
constexpr TextPair kNightStart{"Notte, inizio", "Night, start"};
constexpr TextPair kNightEnd{"Notte, fine", "Night, end"};
constexpr TextPair kPersonaTooLong{"Personalità: al massimo {} caratteri.", "Personality: {} characters at most."};
constexpr TextPair kFocusMinutes{"Concentrazione: da 1 a 180 minuti.", "Focus: 1 to 180 minutes."};
constexpr TextPair kBreakMinutes{"Pausa: da 1 a 60 minuti.", "Break: 1 to 60 minutes."};
constexpr TextPair kVolume{"Volume: da 0 a 100%.", "Volume: 0 to 100%."};
constexpr TextPair kPauseMinutes{"Pausa attiva: da {} a {} minuti.", "Active break: {} to {} minutes."};
constexpr TextPair kBadTime{"{}: scrivi l'ora come HH:MM (per esempio 08:30).",
                            "{}: write the time as HH:MM (for example 08:30)."};
constexpr TextPair kSearchDotDot{"Cerca nel computer: il percorso non può contenere \"..\".",
                                 "Search this computer: the path can't contain \"..\"."};
constexpr TextPair kSearchNetwork{"Cerca nel computer: le cartelle di rete non si possono usare.",
                                  "Search this computer: network folders can't be used."};
constexpr TextPair kSearchNotFull{"Cerca nel computer: scrivi il percorso completo di {}.",
                                  "Search this computer: write the full path of {}."};
constexpr TextPair kSearchMissing{"Cerca nel computer: non trovo la cartella {}.",
                                  "Search this computer: I can't find the folder {}."};
constexpr TextPair kSearchTooMany{"Cerca nel computer: al massimo {} cartelle in più.",
                                  "Search this computer: {} extra folders at most."};
constexpr TextPair kSearchOtherComputer{
    "Cerca nel computer: {} sono cartelle di un altro computer. Toglile prima di aggiungerne di nuove.",
    "Search this computer: {} are folders of another computer. Remove them before adding new ones."};

std::unexpected<std::string> fail(const TextPair& sentence) { return std::unexpected(sentence.str()); }

template <typename... Args>
std::unexpected<std::string> fail(const TextPair& sentence, Args&&... args) {
    return std::unexpected(fill(sentence, std::forward<Args>(args)...));
}

// The components of a path text split at "/", empty ones dropped.
std::vector<std::string_view> components(std::string_view text) {
    // The pieces point into `text`, which has to outlive them. "/a//b/" gives "a" and "b"; the
    // leading slash is lost, so same_path compares it separately.
    std::vector<std::string_view> parts;
    for (auto part : std::views::split(text, '/')) {
        std::string_view piece(part.begin(), part.end());
        if (!piece.empty()) parts.push_back(piece);
    }
    return parts;
}

bool has_dot_dot(std::string_view text) {
    // Only a whole component counts: "/a/../b" is caught, while "/a/b..c" passes.
    return std::ranges::any_of(components(text), [](std::string_view part) { return part == ".."; });
}

// Paths compared as paths: component by component, so a final "/" makes no
// difference.
bool same_path(const fs::path& a, const fs::path& b) {
    const std::string_view left = a.native();
    const std::string_view right = b.native();
    // The first test keeps "/a/b" apart from "a/b", whose components are equal. The comparison is
    // purely textual: links are not followed, "." is not removed and letter case matters.
    return left.starts_with('/') == right.starts_with('/') && std::ranges::equal(components(left), components(right));
}

bool listed(const std::vector<fs::path>& list, const fs::path& path) {
    return std::ranges::any_of(list, [&](const fs::path& entry) { return same_path(entry, path); });
}

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    // The parameter is unsigned because std::tolower is undefined for negative values, which the
    // bytes of a non-ASCII letter can be in a plain char.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Rule 5: trimmed, leading dots dropped, lower case; only the four readable
// types, each once, first occurrences in order.
std::expected<std::vector<std::string>, std::string> clean_extensions(const std::vector<std::string>& sent) {
    if (sent.empty()) return fail(kNoFileType);
    std::vector<std::string> clean;
    for (const auto& entry : sent) {
        // For example " .PDF", "pdf" and "txt" give "pdf" and "txt". An entry made only of dots
        // ends up empty and is refused as an unknown type.
        std::string_view text = utf8::trim(entry);
        while (text.starts_with('.')) text.remove_prefix(1);
        const std::string type = lower_ascii(text);
        if (type != "md" && type != "docx" && type != "pdf" && type != "txt") return fail(kUnknownFileType, type);
        if (std::ranges::find(clean, type) == clean.end()) clean.push_back(type);
    }
    return clean;
}

bool folder_changed(const std::optional<fs::path>& now, const std::optional<fs::path>& before) {
    // With at least one side missing, the folder changed only if the other is present: none and
    // none is no change, none and "/a" is one. Past this line both can be dereferenced.
    if (!now || !before) return now.has_value() != before.has_value();
    return !same_path(*now, *before);
}

// Rules 1 to 4: the organizer section.
std::expected<void, std::string> check_organizer(const ValidationInput& input, settings::Config& work) {
    const auto& values = input.values;
    std::optional<fs::path> root;
    if (values.destination_root) {
        const std::string_view text = utf8::trim(*values.destination_root);
        // A blank text leaves `root` empty, so clearing the field removes the main folder instead
        // of being refused.
        if (!text.empty()) {
            if (has_dot_dot(text)) return fail(kRootDotDot);
            if (!input.portable && !text.starts_with('/')) return fail(kRootNotFull);
            root = fs::path(std::string(text));
        }
    }
    std::map<settings::Category, std::string> destinations;
    // Going through the fixed list of categories makes its order decide which bad destination is
    // reported first. Blank ones are left out, and since the new map replaces the stored one, that
    // removes the category's own destination.
    for (const settings::Category category : settings::ALL_CATEGORIES) {
        const auto found = values.destinations.find(category);
        if (found == values.destinations.end()) continue;
        const std::string_view text = utf8::trim(found->second);
        if (text.empty()) continue;
        // Parsed only as a check: what is stored is the trimmed text, not the parsed form.
        if (auto parsed = organizer::parse_destination(text); !parsed) {
            return std::unexpected(fmt::format("{}: {}", organizer::category_folder_label(category, ui_language()),
                                               organizer::display_destination_error(parsed.error())));
        }
        destinations.emplace(category, std::string(text));
    }
    // Confirmation is needed only when going from copying to moving. If moving is already stored,
    // or is being switched off, the save goes through without it.
    if (values.move_files && !input.snapshot.organizer.move_files && !input.move_confirmed) {
        return fail(kMoveNeedsConfirmation);
    }
    // Compares the new folders with the stored ones, so it has to run before `root` and
    // `destinations` are moved into `work`. Its result is stored beside them as
    // host_paths_machine, and a refusal leaves the organizer section of `work` untouched.
    auto machine = organizer::destination_folder_diff(input.snapshot.organizer, root, destinations, input.portable,
                                           input.machine_id);
    if (!machine) return std::unexpected(organizer::display_folder_refusal(machine.error()));
    work.organizer.destination_root = std::move(root);
    work.organizer.destinations = std::move(destinations);
    work.organizer.move_files = values.move_files;
    work.organizer.host_paths_machine = std::move(*machine);
    return {};
}

// Rules 5 and 6: the watched folder.
std::expected<void, std::string> check_watch(const ValidationInput& input, settings::Config& work) {
    const settings::WatchConfig& sent = input.values.watch;
    const settings::WatchConfig& old = input.snapshot.watch;
    // The types are checked even when watching is off, so an empty list is refused in that case
    // too.
    auto extensions = clean_extensions(sent.extensions);
    if (!extensions) return std::unexpected(extensions.error());
    std::optional<fs::path> folder = sent.folder;
    if (folder && folder->empty()) folder.reset();
    // The disk is asked only when watching is on and either the folder is different or watching
    // was off before. A folder already being watched passes unexamined, so the other settings can
    // still be saved while its disk is detached.
    if (folder && sent.enabled && (folder_changed(folder, old.folder) || !old.enabled)) {
        const std::string& text = folder->native();
        // The check on the text comes first, so "//server/share" gets the network sentence without
        // a disk lookup. A share mounted under an ordinary path is recognised only by the last
        // check, once the folder is known to exist.
        if (is_network_path(text)) return fail(kWatchNetwork);
        const bool absolute = text.starts_with('/');
        if (!absolute || !input.folders.is_directory(*folder)) return fail(kWatchMissing, text);
        if (input.folders.is_network_mount(*folder)) return fail(kWatchNetwork);
    }
    work.watch.enabled = sent.enabled;
    work.watch.folder = std::move(folder);
    work.watch.extensions = std::move(*extensions);
    return {};
}

// Rules 7 to 11: reminders, the pet and the persona.
std::expected<void, std::string> check_pet_and_chat(const ValidationInput& input, settings::Config& work) {
    const auto& values = input.values;
    auto from = parse_time_hhmm(kRemindersFrom, values.reminders.from_time);
    if (!from) return std::unexpected(from.error());
    work.reminders.from_time = std::move(*from);
    work.reminders.morning_brief = values.reminders.morning_brief;

    // 720 passes and 721 does not. Zero passes as well and, as the sentence tells the user, means
    // no sleep.
    if (values.pet.sleep_idle_minutes > kSleepMax) return fail(kSleepTooLong);
    auto night_start = parse_time_hhmm(kNightStart, values.pet.night_start);
    if (!night_start) return std::unexpected(night_start.error());
    auto night_end = parse_time_hhmm(kNightEnd, values.pet.night_end);
    if (!night_end) return std::unexpected(night_end.error());
    // The whole section is copied first and the two checked times are put in afterwards. In the
    // opposite order the copy would bring back the untrimmed texts.
    work.pet = values.pet;
    work.pet.night_start = std::move(*night_start);
    work.pet.night_end = std::move(*night_end);

    const std::string_view persona = utf8::trim(values.personality);
    // The limit applies to characters after trimming, not to bytes: 4000 accented letters fit,
    // although they take more than 4000 bytes in UTF-8.
    if (utf8::count_chars(persona) > kPersonaMax) return fail(kPersonaTooLong, kPersonaMax);
    // A blank persona is stored as the default text, so emptying the field restores the default.
    work.chat.personality = persona.empty() ? std::string(settings::DEFAULT_PERSONA_IT) : std::string(persona);
    return {};
}

// Rules 12 to 18: the sections the page may leave out.
std::expected<void, std::string> check_optional(const ValidationInput& input, settings::Config& work) {
    const auto& values = input.values;
    if (values.search) {
        auto roots = normalize_search_roots(values.search->roots, input.snapshot.search.roots, input.portable,
                                            input.folders);
        if (!roots) return std::unexpected(roots.error());
        // Works on the cleaned list, so it follows normalize_search_roots and comes before the
        // list is moved into `work`. Both results must succeed before any part of the search
        // section changes.
        auto stamp = search_roots_machine(input.snapshot.search, *roots, input.portable, input.machine_id);
        if (!stamp) return std::unexpected(stamp.error());
        work.search.roots = std::move(*roots);
        work.search.roots_machine = std::move(*stamp);
        work.search.read_contents = values.search->read_contents;
    }
    if (values.focus) {
        // Both bounds are allowed: 1 and 180 pass, 0 and 181 do not. The section is copied only
        // after the break has been checked too.
        if (values.focus->minutes < 1 || values.focus->minutes > 180) return fail(kFocusMinutes);
        if (values.focus->break_minutes < 1 || values.focus->break_minutes > 60) return fail(kBreakMinutes);
        work.focus = *values.focus;
    }
    if (values.sound) {
        const float volume = values.sound->volume;
        // NaN is neither below 0 nor above 1, so the range tests alone would let it through.
        if (!std::isfinite(volume) || volume < 0.0f || volume > 1.0f) return fail(kVolume);
        work.sound = *values.sound;
    }
    if (values.ocr_enabled) work.ocr.enabled = *values.ocr_enabled;
    if (values.allow_low_ram) work.hardware.allow_low_ram = *values.allow_low_ram;
    if (values.pause) {
        // The limits appear twice, in the test and as arguments of the sentence, and have to be
        // changed together.
        if (values.pause->minutes < 15 || values.pause->minutes > 180) return fail(kPauseMinutes, 15, 180);
        work.pause = *values.pause;
    }
    if (values.shortcut) {
        const settings::ShortcutConfig& sent = *values.shortcut;
        // The parser must be present here. save_settings ensures it by dropping the page's
        // shortcut when there is none, and any other caller has to do the same.
        auto keys = input.parse_shortcut(sent.keys);
        if (keys) {
            work.shortcut.keys = std::move(*keys);
            work.shortcut.enabled = sent.enabled;
        } else if (!sent.enabled && utf8::trim(sent.keys).empty()) {
            // Emptying the field with the shortcut off keeps the stored keys, ready for when it is
            // switched on again. Blank keys with the shortcut on are refused, and so are
            // unreadable keys that are not blank, even with it off.
            work.shortcut.keys = input.snapshot.shortcut.keys;
            work.shortcut.enabled = false;
        } else {
            return std::unexpected(keys.error());
        }
    }
    if (values.language) work.ui.language = *values.language;
    return {};
}

}  // namespace

std::expected<std::string, std::string> parse_time_hhmm(const TextPair& label, std::string_view text) {
    const std::string_view time = utf8::trim(text);
    const auto digit = [&](std::size_t at) { return time[at] >= '0' && time[at] <= '9'; };
    // The length is tested first because digit() reads positions without checking them; for a
    // shorter text the evaluation stops there.
    const bool shaped = time.size() == 5 && digit(0) && digit(1) && time[2] == ':' && digit(3) && digit(4);
    if (shaped) {
        const int hour = (time[0] - '0') * 10 + (time[1] - '0');
        const int minute = (time[3] - '0') * 10 + (time[4] - '0');
        // "24:00" and "08:60" have the right shape but fail here, while "8:30" already failed on
        // its length. The text returned is therefore in the five-character form from 00:00 to
        // 23:59.
        if (hour <= 23 && minute <= 59) return std::string(time);
    }
    return std::unexpected(fill(kBadTime, label.str()));
}

bool is_network_path(std::string_view text) {
    // Looks at the text only. Two leading slashes or two leading backslashes count as a network
    // path; a share mounted under an ordinary path does not, and is left to is_network_mount.
    return text.size() >= 2 && (text.starts_with("//") || text.starts_with("\\\\"));
}

std::expected<std::vector<fs::path>, std::string> normalize_search_roots(const std::vector<std::string>& roots,
                                                                         const std::vector<fs::path>& old_roots,
                                                                         bool portable, const FolderFacts& folders) {
    std::vector<fs::path> accepted;
    for (const auto& entry : roots) {
        const std::string_view text = utf8::trim(entry);
        if (text.empty()) continue;
        if (has_dot_dot(text)) return fail(kSearchDotDot);
        if (is_network_path(text)) return fail(kSearchNetwork);
        const bool absolute = text.starts_with('/');
        if (!portable && !absolute) return fail(kSearchNotFull, text);
        const fs::path path{std::string(text)};
        // Only absolute folders that were not stored before are looked up. A stored one passes
        // even when its disk is detached, so it does not block the save. Relative ones, which get
        // this far only in portable mode, are accepted without a lookup.
        if (absolute && !listed(old_roots, path)) {
            if (!folders.is_directory(path)) return fail(kSearchMissing, text);
            if (folders.is_network_mount(path)) return fail(kSearchNetwork);
        }
        // "/a", "/a/" and "/b" give "/a" and "/b": the first spelling is the one kept.
        if (!listed(accepted, path)) accepted.push_back(path);
    }
    // Counted after blanks and repeats are dropped, so eleven entries with one repeated still
    // pass.
    if (accepted.size() > kSearchFoldersMax) return fail(kSearchTooMany, kSearchFoldersMax);
    return accepted;
}

std::vector<fs::path> absolute_roots(const std::vector<fs::path>& roots) {
    std::vector<fs::path> absolute;
    for (const auto& root : roots) {
        // Relative roots are left out because they name no fixed place on a particular computer,
        // so they play no part in choosing the stamp.
        if (root.native().starts_with('/')) absolute.push_back(root);
    }
    return absolute;
}

std::expected<std::optional<std::string>, std::string> search_roots_machine(const settings::SearchConfig& old_search,
                                                                            const std::vector<fs::path>& roots,
                                                                            bool portable,
                                                                            std::string_view machine_id) {
    const auto now = absolute_roots(roots);
    // Outside portable mode, or with no absolute folder left, no stamp is kept. Removing the last
    // absolute folder therefore also clears the stamp of another computer.
    if (!portable || now.empty()) return std::nullopt;
    const auto before = absolute_roots(old_search.roots);
    const bool added = std::ranges::any_of(now, [&](const fs::path& root) { return !listed(before, root); });
    const auto& stamp = old_search.roots_machine;
    // With stamp A on computer B, saving the same folders, or fewer, keeps A. If there is no stamp
    // yet, or it is already this computer's, the result is this computer's identity. Only a folder
    // newly added under another computer's stamp goes further.
    if (!stamp || *stamp == machine_id || !added) return stamp ? *stamp : std::string(machine_id);
    std::vector<std::string> foreign;
    // One stamp covers the whole list, so it cannot describe folders of two computers. With "/x"
    // stored under A, sending "/x" and "/y" from B is refused and the sentence names "/x".
    for (const auto& root : now) {
        if (listed(before, root)) foreign.push_back(root.native());
    }
    // None of the old absolute folders is left: replacing "/x" with "/y" alone is accepted, and
    // the list takes this computer's identity.
    if (foreign.empty()) return std::string(machine_id);
    std::string joined;
    for (const auto& folder : foreign) joined += (joined.empty() ? "" : ", ") + folder;
    return fail(kSearchOtherComputer, joined);
}

std::expected<settings::Config, std::string> validate_settings(const ValidationInput& input) {
    // Starting from the snapshot carries over the fields the page does not send. They are as old
    // as the snapshot, which is why save_checked_settings refreshes those that other commands
    // write. The order of the calls below decides which broken rule is reported when there are
    // several.
    settings::Config work = input.snapshot;
    if (auto checked = check_organizer(input, work); !checked) return std::unexpected(checked.error());
    if (auto checked = check_watch(input, work); !checked) return std::unexpected(checked.error());
    if (auto checked = check_pet_and_chat(input, work); !checked) return std::unexpected(checked.error());
    if (auto checked = check_optional(input, work); !checked) return std::unexpected(checked.error());
    return work;
}

}  // namespace brivo::commands
