// The command router: every permitted page call reaches invoke_handler, which finds
// the command by name, answers get_ui_language, bubble_hold and pdf_can_pick on the
// spot and starts every other command as a task on the worker pool. Arguments are
// read by key with the table's types before any body runs.
//
// Bodies live in the modules that own the work and are registered here when those
// modules start. A command whose body is not registered answers a plain sentence
// saying it is not available yet; nothing is made to look done.
#pragma once

#include "common/text.h"
#include "shell/invocation.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace brivo::core {

// The answer of a body that failed unexpectedly (it threw, or a shared state it
// needed was left half-changed by another that did); the bodies give it too.
inline constexpr TextPair kInternalError{"Errore interno: riprova tra un attimo.",
                                         "Internal error: try again in a moment."};

// What a body receives: its arguments, already checked against the table's types
// (read them with the readers of shell/command_args.h), and the caller's label.
struct CommandCall {
    std::string_view command;
    const nlohmann::json& args;
    std::string_view window;
};

// Success is any JSON value (null for "nothing"), whose keys reach the page in the
// order the body put them; failure one user-ready sentence.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
using CommandBody = std::function<CommandResult(const CommandCall&)>;

// Registers (or replaces) the body of a command of the table; false for other names.
bool register_command_body(std::string_view command, CommandBody body);

// The router the shell calls for each permitted call; false for an unknown name.
bool invoke_handler(shell::Invocation& invocation);

// The first argument of the call that does not read as the table says, as the
// argument error text; empty when all read.
std::string check_arguments(std::string_view command, const nlohmann::json& args);

// "state not managed for field `{}` on command `{}`. ...": for bodies that need a
// shared state before it is registered.
std::string state_not_managed_text(std::string_view field, std::string_view command);

// Tests only: forget every registered body.
void clear_command_bodies_for_tests();

}  // namespace brivo::core
