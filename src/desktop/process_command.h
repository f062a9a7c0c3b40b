// A program to start, as the language-model server's start builds it before
// spawning, and the environment rules that every program the program starts for
// someone else follows.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::desktop {

struct ProcessCommand {
    std::string program;
    std::vector<std::string> args{};
    std::filesystem::path working_dir{};  // empty: the caller's
    // Changes over the inherited environment: a value sets the variable, none removes it.
    std::map<std::string, std::optional<std::string>> env{};
};

// The value `name` will have in the started program: the command's own change
// when it has one, else the inherited value.
std::optional<std::string> effective_env(const ProcessCommand& command, const std::string& name);

// Sets the working folder to `folder` and LD_LIBRARY_PATH to `folder` followed by
// the entries the program would inherit (empty entries dropped: an empty entry
// means the current folder to the loader).
void prepare_sidecar(ProcessCommand& command, const std::filesystem::path& folder);

// Variables the program put into its own environment for itself (the OCR thread
// limit, the portable shader cache): programs it starts for the user or the model
// server must not inherit them. Safe from any thread.
void note_program_environment(std::string_view name);
std::vector<std::string> program_environment_names();

}  // namespace brivo::desktop
