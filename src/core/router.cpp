/*
 * Takes a page's call from name to answer. The command table supplies the argument list and start
 * mode, while a separate registry, filled at run time, supplies the body. A call is checked, its
 * body is copied out of the registry and run, and the result, error or exception becomes the
 * answer. The registry is the only shared state here; its lock is shared for look-ups and
 * exclusive for changes.
 */
#include "core/router.h"

#include "core/command_table.h"
#include "shell/command_args.h"

#include "common/log.h"
#include "common/runtime.h"
#include "common/text.h"

#include <fmt/core.h>

#include <map>
#include <shared_mutex>

namespace brivo::core {
namespace {

constexpr const char* kLog = "brivo_lib";

constexpr TextPair kNotAvailable{"Questa funzione ({}) non è ancora disponibile.",
                                 "This feature ({}) isn't available yet."};

// The transparent comparator lets find take a string_view without building a std::string for each
// call.
struct Bodies {
    std::shared_mutex mutex;
    std::map<std::string, CommandBody, std::less<>> by_name;
};

Bodies& bodies() {
    static Bodies registry;
    return registry;
}

// Returns a copy so the lock is released before the body runs: a slow body does not block
// registration, and a body may register another. An empty one means none is registered.
CommandBody body_of(std::string_view command) {
    auto& registry = bodies();
    std::shared_lock lock(registry.mutex);
    const auto it = registry.by_name.find(command);
    return it == registry.by_name.end() ? CommandBody() : it->second;
}

// The reader's error for one argument, or empty.
std::string read_error(const ArgSpec& arg, std::string_view command, const nlohmann::json& args) {
    // Only the error is kept; the value read is dropped, and the body reads it again from the same
    // JSON. An empty string stands for success.
    auto error_of = [](const auto& result) { return result ? std::string() : result.error(); };
    using namespace brivo::shell;
    switch (arg.type) {
        case ArgType::Text: return error_of(read_string(args, arg.key, command));
        case ArgType::OptionalText: return error_of(read_optional_string(args, arg.key, command));
        case ArgType::Bool: return error_of(read_bool(args, arg.key, command));
        case ArgType::U32: return error_of(read_u32(args, arg.key, command));
        case ArgType::U64: return error_of(read_u64(args, arg.key, command));
        case ArgType::I64: return error_of(read_i64(args, arg.key, command));
        case ArgType::F64: return error_of(read_f64(args, arg.key, command));
        case ArgType::PathList: return error_of(read_string_list(args, arg.key, command));
        case ArgType::Category: return error_of(read_one_of(args, arg.key, command, category_keys()));
        case ArgType::CardKind: return error_of(read_one_of(args, arg.key, command, card_kinds()));
        case ArgType::InputKind: return error_of(read_one_of(args, arg.key, command, input_kinds()));
        case ArgType::Record: return error_of(read_object(args, arg.key, command));
        case ArgType::RecordOrArray: return error_of(read_record(args, arg.key, command, arg.record));
    }
    return {};
}

// Reads the arguments, then runs the body; answers the call either way.
void run_command(const CommandSpec& spec, const shell::Invocation& invocation) {
    const auto& answer = invocation.answer;
    // Arguments come before the body look-up, so a malformed call to a command with no body gets
    // the argument error, not the "not available" sentence.
    if (auto error = check_arguments(spec.name, invocation.args); !error.empty()) return answer.reject(error);
    CommandBody body = body_of(spec.name);
    if (!body) return answer.reject(fill(kNotAvailable, spec.name));
    try {
        auto result = body(CommandCall{spec.name, invocation.args, invocation.window});
        if (result) return answer.resolve(*result);
        answer.reject(std::move(result.error()));
    } catch (const std::exception& e) {
        // The exception's text goes to the log only; the page gets the general sentence.
        log_error(kLog, "comando {} fallito: {}", spec.name, e.what());
        answer.reject(kInternalError.str());
    } catch (...) {
        log_error(kLog, "comando {} fallito", spec.name);
        answer.reject(kInternalError.str());
    }
}

}  // namespace

bool register_command_body(std::string_view command, CommandBody body) {
    // Names outside the table are refused, since the router could never reach their body.
    // Registering a known name again replaces its earlier body.
    if (find_command(command) == nullptr) return false;
    auto& registry = bodies();
    std::unique_lock lock(registry.mutex);
    registry.by_name.insert_or_assign(std::string(command), std::move(body));
    return true;
}

std::string check_arguments(std::string_view command, const nlohmann::json& args) {
    const CommandSpec* spec = find_command(command);
    // An unknown command gives the same empty result as valid arguments, so a caller that must
    // tell them apart has to look the name up itself.
    if (spec == nullptr) return {};
    for (const auto& arg : spec->args) {
        if (auto error = read_error(arg, spec->name, args); !error.empty()) return error;
    }
    return {};
}

bool invoke_handler(shell::Invocation& invocation) {
    const CommandSpec* spec = find_command(invocation.command);
    // False leaves the invocation unanswered and unmoved, so the caller can still deal with it.
    if (spec == nullptr) return false;
    // Answered directly from the current interface language: no argument check, and a body
    // registered under this name would not run.
    if (spec->name == "get_ui_language") {
        invocation.answer.resolve(std::string(language_code(ui_language())));
        return true;
    }
    if (spec->started_as == StartedAs::Inline) {
        run_command(*spec, invocation);
        return true;
    }
    // The invocation is moved into the task because the caller's reference may not outlive this
    // function; the caller must not use it afterwards. The spec can be captured as a plain pointer
    // because the table is static.
    spawn([spec, call = std::move(invocation)] { run_command(*spec, call); });
    return true;
}

std::string state_not_managed_text(std::string_view field, std::string_view command) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
        field, command);
}

void clear_command_bodies_for_tests() {
    auto& registry = bodies();
    std::unique_lock lock(registry.mutex);
    registry.by_name.clear();
}

}  // namespace brivo::core
