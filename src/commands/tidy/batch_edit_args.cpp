/*
 * Turns the page's JSON into a typed BatchEdit, stopping at the first field that fails, so the
 * caller gets either a complete edit or one error. The record readers go through read_field, which
 * borrows the shell's readers and rewrites their errors to name `edit` instead of the inner field.
 * Lists are walked in place, and each element is read by its own record reader. Fields are read in
 * a fixed order, which decides the error reported when several are wrong.
 */
#include "commands/tidy/batch_edit_args.h"

#include "shell/command_args.h"

#include <nlohmann/json.hpp>

#include <fmt/core.h>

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
    -> core::Sentence<typename std::invoke_result_t<Reader, const json&, std::string_view, std::string_view>::value_type> {
    // Absence is caught before the reader runs, so it has its own wording. A record that is not an
    // object is reported the same way, while a field present as null goes on to the reader.
    if (!record.is_object() || !record.contains(field)) {
        return edit_error(fmt::format("missing field `{}`", field));
    }
    auto value = reader(record, field, kCommand);
    if (!value) {
        // An empty reason yields just the text that stands before one. For `id` that is "invalid
        // args `id` for command `confirm_batch`: ", 47 characters, and cutting them off the
        // reader's error leaves the reason. This relies on the readers building their errors with
        // the same function and names; substr throws if the error is shorter than the prefix.
        const std::string prefix = shell::invalid_args_text(field, kCommand, "");
        return edit_error(std::string_view(value.error()).substr(prefix.size()));
    }
    return std::move(*value);
}

// The result points into `record` and copies nothing, so it must not outlive that JSON value.
core::Sentence<const json*> read_list(const json& record, std::string_view field) {
    if (!record.is_object() || !record.contains(field)) {
        return edit_error(fmt::format("missing field `{}`", field));
    }
    const json& list = record.at(std::string(field));
    // read_string_list is called only for its error text. It has to fail on whatever is not an
    // array, because error() is read without a check.
    if (!list.is_array()) {
        // The shell's wording for a value that is not a sequence.
        auto as_list = shell::read_string_list(record, field, kCommand);
        const std::string prefix = shell::invalid_args_text(field, kCommand, "");
        return edit_error(std::string_view(as_list.error()).substr(prefix.size()));
    }
    return &list;
}

// An absent or null amount is a valid "no amount". Any other value must pass read_i64, and a
// refusal fails the whole edit instead of dropping the amount.
core::Sentence<std::optional<std::int64_t>> read_amount(const json& item) {
    if (!item.is_object() || !item.contains("amount_cents") || item.at("amount_cents").is_null()) {
        return std::optional<std::int64_t>();
    }
    auto amount = read_field(item, "amount_cents", shell::read_i64);
    if (!amount) return std::unexpected(amount.error());
    return std::optional<std::int64_t>(*amount);
}

core::Sentence<tidy::ItemEdit> read_item(const json& item) {
    if (!item.is_object()) return edit_error("invalid type: expected struct ItemEdit");
    tidy::ItemEdit edit;
    auto id = read_field(item, "id", shell::read_u32);
    if (!id) return std::unexpected(id.error());
    auto name = read_field(item, "name", shell::read_string);
    if (!name) return std::unexpected(name.error());
    auto amount = read_amount(item);
    if (!amount) return std::unexpected(amount.error());
    return tidy::ItemEdit{*id, std::move(*name), *amount};
}

core::Sentence<tidy::KeepDeadline> read_deadline(const json& keep) {
    if (!keep.is_object()) return edit_error("invalid type: expected struct KeepDeadline");
    auto item_id = read_field(keep, "item_id", shell::read_u32);
    if (!item_id) return std::unexpected(item_id.error());
    auto index = read_field(keep, "index", shell::read_u32);
    if (!index) return std::unexpected(index.error());
    return tidy::KeepDeadline{*item_id, *index};
}

}  // namespace

core::Sentence<tidy::BatchEdit> read_batch_edit(const nlohmann::json& args) {
    auto object = shell::read_object(args, kArg, kCommand);
    if (!object) return std::unexpected(object.error());
    const json& edit_json = *object;
    // Without this test, a value that is not an object would be reported as lacking `batch_id`.
    if (!edit_json.is_object()) return edit_error("invalid type: expected struct BatchEdit");

    tidy::BatchEdit edit;
    auto batch_id = read_field(edit_json, "batch_id", shell::read_u64);
    if (!batch_id) return std::unexpected(batch_id.error());
    edit.batch_id = *batch_id;
    auto category_key_text = read_field(edit_json, "category", shell::read_string);
    if (!category_key_text) return std::unexpected(category_key_text.error());
    // parse_category supplies only the reason; edit_error puts the argument and command names
    // round it.
    auto category = settings::parse_category(*category_key_text);
    if (!category) return edit_error(category.error());
    edit.category = *category;
    auto folder_name = read_field(edit_json, "folder_name", shell::read_string);
    if (!folder_name) return std::unexpected(folder_name.error());
    edit.folder_name = std::move(*folder_name);
    auto items = read_list(edit_json, "items");
    if (!items) return std::unexpected(items.error());
    // The first star unwraps the result, the second follows the pointer to the array. An empty
    // array is accepted and leaves the edit without items.
    for (const json& item : **items) {
        auto read = read_item(item);
        if (!read) return std::unexpected(read.error());
        edit.items.push_back(std::move(*read));
    }
    // Unlike `items`, this list may be absent or null, and both leave `deadlines` empty. Any other
    // value that is not an array is an error.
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

}  // namespace brivo::commands
