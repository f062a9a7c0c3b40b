/*
 * Turns a confirmed edit into copy requests whose names are clean and differ from one another.
 * plan_copies checks each edited item against the pending batch, lets destination_name join the
 * user's text to the dropped file's extension, and remembers each chosen name so that later ones
 * avoid it. The first bad item ends the work with its sentence, so the caller gets a whole plan or
 * none.
 */
#include "tidy/batch_edit.h"

#include "common/unicode.h"
#include "common/utf8.h"
#include "organizer/names.h"
#include "organizer/naming_plan.h"

#include <unordered_map>
#include <unordered_set>

namespace brivo::tidy {

namespace {

// The last path component of a name.
std::string_view last_component(std::string_view name) {
    const auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The file stem of the proposed name: its last component without the part from
// the last dot (a leading dot does not count).
std::string file_stem(std::string_view name) {
    const std::string_view component = last_component(name);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(component);
    return std::string(component.substr(0, dot));
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// "Foto.JPG" gives "jpg" and "a.tar.gz" gives "gz"; ".profile", "scan" and "note." give none.
std::optional<std::string> dropped_extension(const std::string& original_name) {
    const std::string_view component = last_component(original_name);
    if (component == "..") return std::nullopt;
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension = unicode::lower_full(utf8::lossy(component.substr(dot + 1)));
    if (extension.empty()) return std::nullopt;
    return extension;
}

std::string destination_name(const std::string& name, const organizer::PendingItem& item) {
    const auto extension = dropped_extension(item.original_name);
    std::string_view trimmed = utf8::trim(name);
    if (extension) {
        const auto dot = trimmed.rfind('.');
        // Cuts the typed extension only when it is the real one. For a dropped a.pdf,
        // "Bolletta.PDF" loses its ending and gets ".pdf" back, while "Bolletta.txt" goes to the
        // sanitizer whole and still ends in ".pdf".
        if (dot != std::string_view::npos && equal_ignoring_ascii_case(trimmed.substr(dot + 1), *extension)) {
            trimmed = trimmed.substr(0, dot);
        }
    }
    std::string stem = organizer::sanitize_file_name(trimmed, organizer::STEM_LIMIT);
    // The stem can be empty even when the user typed something: ".pdf" for a PDF is all extension.
    // The proposed name then supplies it.
    if (stem.empty()) stem = organizer::sanitize_file_name_or_default(file_stem(item.proposed_name), organizer::STEM_LIMIT);
    return extension ? stem + "." + *extension : stem;
}

core::Sentence<CopyPlan> plan_copies(const BatchEdit& edit, const organizer::PendingBatch& batch) {
    CopyPlan plan;
    plan.folder_name = organizer::sanitize_file_name(edit.folder_name, organizer::FOLDER_NAME_LIMIT);
    if (plan.folder_name.empty()) plan.folder_name = organizer::default_folder_name();

    std::unordered_map<std::uint32_t, const organizer::PendingItem*> by_id;
    for (const auto& item : batch.items) by_id.emplace(item.id, &item);
    std::unordered_set<std::uint32_t> seen;
    organizer::TakenNames taken;
    for (const auto& item_edit : edit.items) {
        const auto found = by_id.find(item_edit.id);
        // insert answers false for an id already seen, so a repeated item is refused like an
        // unknown one and no file is planned twice.
        if (found == by_id.end() || !seen.insert(item_edit.id).second) return std::unexpected(kBatchGone.str());
        const organizer::PendingItem& item = *found->second;
        // Both limits are accepted, and so is an absent amount. The amount is only checked here;
        // the plan does not carry it.
        if (item_edit.amount_cents &&
            (*item_edit.amount_cents < kMinAmountCents || *item_edit.amount_cents > kMaxAmountCents)) {
            return std::unexpected(fill(kBadAmount, item.original_name));
        }
        // The name's key goes into taken after unique_name has run; the other way round, the name
        // would clash with itself.
        std::string name = organizer::unique_name(destination_name(item_edit.name, item), taken);
        taken.insert(organizer::name_key(name));
        plan.copies.push_back(organizer::CopyRequest{item.source_path, std::move(name)});
    }
    if (plan.copies.empty()) return std::unexpected(kNothingToTidy.str());
    return plan;
}

}  // namespace brivo::tidy
