// The error of a change of start at login, with the sentence the user reads.
#pragma once

#include "common/text.h"

#include <string>

namespace brivo::autostart {

struct AutostartError {
    enum class Kind {
        Portable,  // start at login is not offered in the portable version
        NotHere,   // the program cannot register itself from where it runs: `reason`
        System,    // the system refused the change: `system_text`
    };
    Kind kind = Kind::System;
    TextPair reason{};        // NotHere
    std::string system_text;  // System

    static AutostartError portable() { return {Kind::Portable, {}, {}}; }
    static AutostartError not_here(TextPair reason) { return {Kind::NotHere, reason, {}}; }
    static AutostartError system(std::string text) { return {Kind::System, {}, std::move(text)}; }
};

// The sentence in the interface language in force now.
std::string autostart_error_text(const AutostartError& error);

}  // namespace brivo::autostart
