/*
 * Picks the folder a batch is copied into, in two stages. resolve_destination_root chooses the
 * main folder for a demo, portable or normal run; batch_destination then appends the batch's
 * folder name or expands the category's template through template_folder. Template failures travel
 * as DestinationError values and end as a warning beside the default folder, so the one error
 * batch_destination itself returns is a missing main folder. plan_batch_destination feeds it from
 * the running state and turns an exception thrown there into a user sentence.
 */
#include "tidy/batch_destination.h"

#include "common/demo_inbox.h"
#include "common/log.h"
#include "common/utf8.h"
#include "organizer/categories.h"
#include "organizer/destination.h"
#include "organizer/folder_language.h"
#include "organizer/names.h"

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

constexpr TextPair kOrganizedFolder{"Riordinati", "Organized"};
constexpr TextPair kSetElsewhere{"La cartella principale è stata impostata su un altro computer.",
                                 "The main folder was set on another computer."};
constexpr TextPair kNoSuchPaths{"Su questo computer non esistono percorsi come {}.",
                                "Paths like {} don't exist on this computer."};
// The first placeholder takes a whole sentence, the reason or note; the second takes the folder
// used instead.
constexpr TextPair kFilesGoTo{"{} Per ora i file vanno in {}.", "{} For now the files go to {}."};

std::string organized_name() { return std::string(kOrganizedFolder.in(organizer::folder_language())); }

// Bytes that are not UTF-8 do not survive this, so resolve_destination_root builds folders from
// the path and uses the text only for tests and messages.
std::string path_text(const fs::path& path) { return utf8::lossy(path.native()); }

bool starts_with_slash(const std::string& text) { return !text.empty() && text.front() == '/'; }

// Where an absolute template's components are anchored, and what follows.
struct Anchor {
    fs::path folder;
    std::vector<std::string> rest;
    bool volume = false;  // must be a mount point
    std::string shown;    // the anchor's text in a DriveMissing sentence
};

// Splits the components into a part that must already be there and the rest to append. {"mnt",
// "usb", "Foto"} gives the anchor mnt/usb under system_root and the rest {"Foto"}; {"mnt"} alone
// is too short for that case, so it is anchored at "/" with "mnt" as the rest.
Anchor absolute_anchor(const std::vector<std::string>& c, const VolumeFacts& volumes) {
    const std::size_t n = c.size();
    // Clamping to n keeps the start iterator inside the vector.
    auto tail = [&](std::size_t from) { return std::vector<std::string>(c.begin() + static_cast<long>(std::min(from, n)), c.end()); };
    if (n >= 2 && c[0] == "Volumes") {
        // The first candidate that is mounted; else the first one, which will fail.
        const auto candidates = volume_candidates(volumes, c[1]);
        // front() relies on volume_candidates giving at least one path, mounted or not.
        fs::path chosen = candidates.front();
        for (const auto& candidate : candidates) {
            if (volume_is_mounted(candidate, volumes)) {
                chosen = candidate;
                break;
            }
        }
        // The sentence keeps the template's own /Volumes spelling instead of the candidate path
        // that was tried.
        return {chosen, tail(2), true, "/Volumes/" + c[1]};
    }
    const fs::path& root = volumes.system_root;
    if (n >= 3 && c[0] == "media") return {root / "media" / c[1] / c[2], tail(3), true, "/media/" + c[1] + "/" + c[2]};
    if (n >= 4 && c[0] == "run" && c[1] == "media")
        return {root / "run" / "media" / c[2] / c[3], tail(4), true, "/run/media/" + c[2] + "/" + c[3]};
    if (n >= 2 && c[0] == "mnt") return {root / "mnt" / c[1], tail(2), true, "/mnt/" + c[1]};
    return {fs::path("/"), c, false, "/"};
}

// A relative template hangs under base whatever trusted says. The other kinds need trusted first,
// and an absolute one also needs its anchor to be present, so a folder outside base is returned
// only after both checks.
std::expected<fs::path, organizer::DestinationError> template_folder(const std::string& text, const fs::path& base, bool trusted,
                                                          const organizer::TemplateValues& values, const VolumeFacts& volumes) {
    auto parsed = organizer::parse_destination(text);
    if (!parsed) return std::unexpected(parsed.error());
    std::vector<std::string> components;
    for (const auto& component : parsed->components) {
        // Expansion works on one component at a time, and its result goes through the name
        // sanitizer because the filled-in values were not part of the parsed template.
        if (component.find_first_of("{}") == std::string::npos) {
            components.push_back(component);
            continue;
        }
        auto expanded = organizer::expand_destination_template(component, values);
        if (!expanded) return std::unexpected(expanded.error());
        components.push_back(organizer::sanitize_file_name_or_default(*expanded, organizer::STEM_LIMIT));
    }
    using Kind = organizer::DestinationRoot::Kind;
    switch (parsed->root.kind) {
    case Kind::Relative: return organizer::join_components(base, components);
    case Kind::Drive:
        // Testing trusted first reports a path set on another computer as such; only on the right
        // computer is the drive letter itself named as the unknown prefix.
        if (!trusted) return std::unexpected(organizer::DestinationError{organizer::DestinationErrorKind::OtherComputer, {}});
        return std::unexpected(organizer::DestinationError{organizer::DestinationErrorKind::UnknownPrefix,
                                                std::string(1, parsed->root.drive_letter) + ":"});
    case Kind::Network:
        if (!trusted) return std::unexpected(organizer::DestinationError{organizer::DestinationErrorKind::OtherComputer, {}});
        // Rebuilds the share's prefix from the first two components, with an empty text for one
        // that is absent.
        return std::unexpected(organizer::DestinationError{
            organizer::DestinationErrorKind::UnknownPrefix,
            "\\\\" + (components.size() > 0 ? components[0] : "") + "\\" + (components.size() > 1 ? components[1] : "")});
    case Kind::Absolute: break;
    }
    if (!trusted) return std::unexpected(organizer::DestinationError{organizer::DestinationErrorKind::OtherComputer, {}});
    const Anchor anchor = absolute_anchor(components, volumes);
    // A template that names just the volume, such as /mnt/usb, leaves nothing below the anchor and
    // is refused as Empty before the check below.
    if (anchor.rest.empty()) return std::unexpected(organizer::DestinationError{organizer::DestinationErrorKind::Empty, {}});
    // A mount folder can exist with no disk behind it, so a volume is tested for being mounted,
    // not merely for existing.
    const bool present = anchor.volume ? volume_is_mounted(anchor.folder, volumes)
                                       : folder_exists_with_timeout(anchor.folder);
    if (!present) return std::unexpected(organizer::DestinationError{organizer::DestinationErrorKind::DriveMissing, anchor.shown});
    return organizer::join_components(anchor.folder, anchor.rest);
}

}  // namespace

// A null platform leaves the Desktop unset, which matters only when no other main folder applies.
DestinationPlace destination_place(const core::AppState& state, const desktop::DesktopPlatform* platform) {
    return DestinationPlace{state.paths.portable_root_dir, state.machine_id, demo_inbox(),
                            platform ? platform->desktop_dir() : std::nullopt};
}

// Demo comes before portable, and portable before the normal run. Only the portable branch can
// attach a note.
std::optional<DestinationRoot> resolve_destination_root(const settings::Config& settings, const DestinationPlace& place) {
    const auto& root = settings.organizer.destination_root;
    const std::optional<std::string> root_text =
        root ? std::optional<std::string>(path_text(*root)) : std::nullopt;

    if (place.demo_folder) {
        // In demo mode a main folder from the settings counts only when it is absolute; a relative
        // one gives way to the demo folder.
        if (root_text && starts_with_slash(*root_text)) return DestinationRoot{*root, std::nullopt};
        return DestinationRoot{*place.demo_folder / organized_name(), std::nullopt};
    }
    if (place.portable_root) {
        const fs::path fallback = *place.portable_root / organized_name();
        if (!root_text) return DestinationRoot{fallback, std::nullopt};
        // A text without a leading slash that destination_is_valid refuses is taken as a folder
        // below the portable root. It travels with that root, so the recorded machine is not
        // consulted.
        if (!starts_with_slash(*root_text) && !organizer::destination_is_valid(*root_text))
            return DestinationRoot{*place.portable_root / *root, std::nullopt};
        std::optional<std::string> note;
        const auto& host = settings.organizer.host_paths_machine;
        // An unset machine counts as a different computer. On the same one an absolute path is
        // used as it stands, and what remains gets the note about paths that do not exist here.
        if (!host || *host != place.machine_id) {
            note = kSetElsewhere.str();
        } else if (starts_with_slash(*root_text)) {
            return DestinationRoot{*root, std::nullopt};
        } else {
            note = fill(kNoSuchPaths, *root_text);
        }
        log_info(core::kCommandsLog, "cartella principale {} non usabile qui: {}", *root_text, *note);
        return DestinationRoot{fallback, fill(kFilesGoTo, *note, path_text(fallback))};
    }
    // The configured folder is returned without checking that it exists. The Desktop is used
    // directly, with no "Riordinati" or "Organized" folder added.
    if (root) return DestinationRoot{*root, std::nullopt};
    if (!place.desktop) return std::nullopt;
    return DestinationRoot{*place.desktop, std::nullopt};
}

core::Sentence<BatchFolder> batch_destination(const settings::Config& settings, const DestinationPlace& place, settings::Category category,
                                        const std::string& folder_name, const std::optional<std::string>& batch_date,
                                        const Date& today, const VolumeFacts& volumes) {
    const auto root = resolve_destination_root(settings, place);
    if (!root) return std::unexpected(kDesktopNotFound.str());
    const fs::path fallback = root->folder / folder_name;

    const auto entry = settings.organizer.destinations.find(category);
    // A blank template counts as none, and here the main folder's note becomes the batch's
    // warning.
    if (entry == settings.organizer.destinations.end() || utf8::trim(entry->second).empty())
        return BatchFolder{fallback, root->note};

    // A missing or unreadable batch date gives way to today, so the template still has a date to
    // expand.
    const std::optional<Date> parsed_date = batch_date ? parse_date(*batch_date) : std::nullopt;
    const organizer::TemplateValues values = organizer::template_values(folder_name, parsed_date.value_or(today), category);

    const bool portable = place.portable_root.has_value();
    // In portable mode a relative template starts at the portable root, not at the main folder.
    // With root /p and no main folder set, the template "Foto" gives /p/Foto, while the English
    // fallback lies under /p/Organized.
    const fs::path base = portable ? *place.portable_root : root->folder;
    const auto& host = settings.organizer.host_paths_machine;
    // Outside portable mode the settings are taken as this computer's own; in portable mode the
    // recorded machine must match.
    const bool trusted = !portable || (host && *host == place.machine_id);

    auto folder = template_folder(entry->second, base, trusted, values, volumes);
    // The main folder's note is left out: notes arise only in portable mode, where a working
    // template does not use that folder.
    if (folder) return BatchFolder{*folder, std::nullopt};
    const std::string reason = organizer::display_destination_error(folder.error());
    log_warn(core::kCommandsLog, "destinazione di {} ({}): {}", organizer::category_folder_label(category, UiLanguage::Italian),
             entry->second, reason);
    return BatchFolder{fallback, fill(kFilesGoTo, reason, path_text(fallback))};
}

core::Sentence<BatchFolder> plan_batch_destination(core::AppState& state, const desktop::DesktopPlatform* platform,
                                             const std::string& folder_name,
                                             const std::optional<std::string>& batch_date, settings::Category category) {
    const settings::Config settings = core::copy_settings(state);
    const DestinationPlace place = destination_place(state, platform);
    try {
        // The volume facts are left to their default, those of the running system.
        return batch_destination(settings, place, category, folder_name, batch_date, local_now().date);
    } catch (const std::exception& e) {
        log_error(core::kCommandsLog, "destinazione: {}", e.what());
    } catch (...) {
        log_error(core::kCommandsLog, "destinazione: {}", "unknown");
    }
    return std::unexpected(core::kInternalError.str());
}

}  // namespace brivo::tidy
