#include "tidy/batch_edit.h"

#include "common/unicode.h"
#include "common/utf8.h"
#include "organizer/names.h"
#include "organizer/naming_plan.h"
#include "shell/command_args.h"

#include <nlohmann/json.hpp>

#include <fmt/core.h>

#include <unordered_map>
#include <unordered_set>

namespace brivo::commands {

namespace {

using nlohmann::json;

constexpr std::string_view kCommand = "confirm_batch";
constexpr std::string_view kArg = "edit";

std::unexpected<std::string> edit_error(std::string_view reason) {
    return std::unexpected(shell::invalid_args_text(kArg, kCommand, reason));
}

// A field of a record inside `edit`, read with the shell's readers; their error
// names the field as if it were an argument, so only its reason is kept.
template <typename Reader>
auto read_field(const json& record, std::string_view field, Reader reader)
    -> Sentence<typename std::invoke_result_t<Reader, const json&, std::string_view, std::string_view>::value_type> {
    if (!record.is_object() || !record.contains(field)) {
        return edit_error(fmt::format("missing field `{}`", field));
    }
    auto value = reader(record, field, kCommand);
    if (!value) {
        const std::string prefix = shell::invalid_args_text(field, kCommand, "");
        return edit_error(std::string_view(value.error()).substr(prefix.size()));
    }
    return std::move(*value);
}

Sentence<const json*> read_list(const json& record, std::string_view field) {
    if (!record.is_object() || !record.contains(field)) {
        return edit_error(fmt::format("missing field `{}`", field));
    }
    const json& list = record.at(std::string(field));
    if (!list.is_array()) {
        // The shell's wording for a value that is not a sequence.
        auto as_list = shell::read_string_list(record, field, kCommand);
        const std::string prefix = shell::invalid_args_text(field, kCommand, "");
        return edit_error(std::string_view(as_list.error()).substr(prefix.size()));
    }
    return &list;
}

Sentence<std::optional<std::int64_t>> read_amount(const json& item) {
    if (!item.is_object() || !item.contains("amount_cents") || item.at("amount_cents").is_null()) {
        return std::optional<std::int64_t>();
    }
    auto amount = read_field(item, "amount_cents", shell::read_i64);
    if (!amount) return std::unexpected(amount.error());
    return std::optional<std::int64_t>(*amount);
}

Sentence<ItemEdit> read_item(const json& item) {
    if (!item.is_object()) return edit_error("invalid type: expected struct ItemEdit");
    ItemEdit edit;
    auto id = read_field(item, "id", shell::read_u32);
    if (!id) return std::unexpected(id.error());
    auto name = read_field(item, "name", shell::read_string);
    if (!name) return std::unexpected(name.error());
    auto amount = read_amount(item);
    if (!amount) return std::unexpected(amount.error());
    return ItemEdit{*id, std::move(*name), *amount};
}

Sentence<KeepDeadline> read_deadline(const json& keep) {
    if (!keep.is_object()) return edit_error("invalid type: expected struct KeepDeadline");
    auto item_id = read_field(keep, "item_id", shell::read_u32);
    if (!item_id) return std::unexpected(item_id.error());
    auto index = read_field(keep, "index", shell::read_u32);
    if (!index) return std::unexpected(index.error());
    return KeepDeadline{*item_id, *index};
}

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

Sentence<BatchEdit> read_batch_edit(const nlohmann::json& args) {
    auto object = shell::read_object(args, kArg, kCommand);
    if (!object) return std::unexpected(object.error());
    const json& edit_json = *object;
    if (!edit_json.is_object()) return edit_error("invalid type: expected struct BatchEdit");

    BatchEdit edit;
    auto batch_id = read_field(edit_json, "batch_id", shell::read_u64);
    if (!batch_id) return std::unexpected(batch_id.error());
    edit.batch_id = *batch_id;
    auto category_key_text = read_field(edit_json, "category", shell::read_string);
    if (!category_key_text) return std::unexpected(category_key_text.error());
    auto category = parse_category(*category_key_text);
    if (!category) return edit_error(category.error());
    edit.category = *category;
    auto folder_name = read_field(edit_json, "folder_name", shell::read_string);
    if (!folder_name) return std::unexpected(folder_name.error());
    edit.folder_name = std::move(*folder_name);
    auto items = read_list(edit_json, "items");
    if (!items) return std::unexpected(items.error());
    for (const json& item : **items) {
        auto read = read_item(item);
        if (!read) return std::unexpected(read.error());
        edit.items.push_back(std::move(*read));
    }
    if (edit_json.contains("deadlines") && !edit_json.at("deadlines").is_null()) {
        auto deadlines = read_list(edit_json, "deadlines");
        if (!deadlines) return std::unexpected(deadlines.error());
        for (const json& keep : **deadlines) {
            auto read = read_deadline(keep);
            if (!read) return std::unexpected(read.error());
            edit.deadlines.push_back(*read);
        }
    }
    return edit;
}

std::optional<std::string> dropped_extension(const std::string& original_name) {
    const std::string_view component = last_component(original_name);
    if (component == "..") return std::nullopt;
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension = unicode::lower_full(utf8::lossy(component.substr(dot + 1)));
    if (extension.empty()) return std::nullopt;
    return extension;
}

std::string destination_name(const std::string& name, const PendingItem& item) {
    const auto extension = dropped_extension(item.original_name);
    std::string_view trimmed = utf8::trim(name);
    if (extension) {
        const auto dot = trimmed.rfind('.');
        if (dot != std::string_view::npos && equal_ignoring_ascii_case(trimmed.substr(dot + 1), *extension)) {
            trimmed = trimmed.substr(0, dot);
        }
    }
    std::string stem = sanitize_file_name(trimmed, STEM_LIMIT);
    if (stem.empty()) stem = sanitize_file_name_or_default(file_stem(item.proposed_name), STEM_LIMIT);
    return extension ? stem + "." + *extension : stem;
}

Sentence<CopyPlan> plan_copies(const BatchEdit& edit, const PendingBatch& batch) {
    CopyPlan plan;
    plan.folder_name = sanitize_file_name(edit.folder_name, FOLDER_NAME_LIMIT);
    if (plan.folder_name.empty()) plan.folder_name = default_folder_name();

    std::unordered_map<std::uint32_t, const PendingItem*> by_id;
    for (const auto& item : batch.items) by_id.emplace(item.id, &item);
    std::unordered_set<std::uint32_t> seen;
    TakenNames taken;
    for (const auto& item_edit : edit.items) {
        const auto found = by_id.find(item_edit.id);
        if (found == by_id.end() || !seen.insert(item_edit.id).second) return std::unexpected(kBatchGone.str());
        const PendingItem& item = *found->second;
        if (item_edit.amount_cents &&
            (*item_edit.amount_cents < kMinAmountCents || *item_edit.amount_cents > kMaxAmountCents)) {
            return std::unexpected(fill(kBadAmount, item.original_name));
        }
        std::string name = unique_name(destination_name(item_edit.name, item), taken);
        taken.insert(name_key(name));
        plan.copies.push_back(CopyRequest{item.source_path, std::move(name)});
    }
    if (plan.copies.empty()) return std::unexpected(kNothingToTidy.str());
    return plan;
}

}  // namespace brivo::commands
