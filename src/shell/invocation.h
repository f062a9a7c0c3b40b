// One page call as the shell hands it to the command router: the command name, its
// JSON arguments, the label of the calling window (taken from the webview that sent
// the message, never from the page) and the means to answer it once.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace brivo::shell {

// Answers one call, from any thread. Copies share the call: the first resolve or
// reject wins and later ones are ignored. When the last copy goes away unanswered the
// call is rejected, so a page never waits for an answer that cannot come.
class Answer {
public:
    // `deliver(ok, text)`: ok with the JSON text of the value, or the rejection text.
    using Deliver = std::function<void(bool ok, std::string text)>;

    Answer() = default;
    Answer(std::string command, Deliver deliver);

    // The value's keys reach the page in the order the value keeps them.
    void resolve(const nlohmann::ordered_json& value) const;
    void reject(std::string text) const;
    bool answered() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

struct Invocation {
    std::string command;
    nlohmann::json args;  // the object of arguments as the page sent it
    std::string window;   // the calling window's label
    Answer answer;
};

// Dispatches a permitted call. Returns false when the command is unknown (the shell
// then rejects with "Command {} not found"); true when it answered or will answer.
using CommandHandler = std::function<bool(Invocation&)>;

// Installs the router. Calls that arrive before one is installed are unknown.
void set_command_handler(CommandHandler handler);

// Hands a call to the installed router, answering "Command {} not found" when it
// does not know the name. The permission check has already been made.
void dispatch_command(Invocation invocation);

std::string not_found_text(std::string_view command);

}  // namespace brivo::shell
