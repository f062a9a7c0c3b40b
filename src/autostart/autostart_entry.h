// The XDG autostart entry that starts Brivo at login: its place and its text.
//
// The place is "autostart/brivo.desktop" in the user's configuration folder
// ($XDG_CONFIG_HOME when it is absolute, else ".config" in the home folder; the
// home folder is $HOME when set and not empty, else the user database's). The
// text is a desktop entry of three keys:
//
//   [Desktop Entry]
//   Type=Application
//   Name=Brivo
//   Exec="/the/absolute/path/of/brivo"
//
// Exec carries the path as one quoted argument: inside the quotes `"`, `` ` ``,
// `$` and `\` take a backslash, that backslash is itself doubled by the string
// escape of the format (so a `\` in the path becomes four), and `%` becomes `%%`
// so that it is not read as a field code.
#pragma once

#include "autostart/login_item.h"
#include "common/error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivo::autostart {

inline constexpr std::string_view ENTRY_FILE_NAME = "brivo.desktop";
inline constexpr std::string_view ENTRY_GROUP = "[Desktop Entry]";

// What the entry's place is worked out from; each none when unset.
struct EntryPlaceSources {
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;           // $HOME
    std::optional<std::string> database_home;  // the user database's home folder
};

IoResult<std::filesystem::path> autostart_entry_path(const EntryPlaceSources& sources);
// From this process's environment and user.
IoResult<std::filesystem::path> autostart_entry_path();

// The Exec value for `program` (see above).
std::string exec_value(std::string_view program);

// The keys Brivo writes, in their order: Type, Name, Exec.
std::vector<std::pair<std::string, std::string>> entry_keys(const LoginItem& item);
// The whole entry, one line per key after the group line, each ending in a line feed.
std::string entry_text(const LoginItem& item);

// An entry whose keys differ from the current ones, brought up to date: each of
// our keys set to its current value in place, the missing ones added at the end
// of the group, every other line kept as it was.
struct EntryUpgrade {
    std::string text;
    std::vector<std::string> changed_keys;  // in the order of entry_keys
};
// None when the text has no "[Desktop Entry]" group (not an entry of ours to
// touch) or when its keys already hold the current values.
std::optional<EntryUpgrade> upgraded_entry(std::string_view text, const LoginItem& item);

}  // namespace brivo::autostart
