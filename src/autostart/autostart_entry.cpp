#include "autostart/autostart_entry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace brivo::autostart {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> user_database_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;  // a text ending in a line feed ends with an empty element
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

bool is_group_line(std::string_view line) { return !line.empty() && line.front() == '['; }

}  // namespace

IoResult<fs::path> autostart_entry_path(const EntryPlaceSources& sources) {
    fs::path config;
    if (sources.xdg_config_home && fs::path(*sources.xdg_config_home).is_absolute()) {
        config = *sources.xdg_config_home;
    } else {
        std::optional<std::string> home = sources.home;
        if (!home || home->empty()) home = sources.database_home;
        if (!home || home->empty()) {
            return std::unexpected(IoError::other("cartella home sconosciuta: HOME non impostata e nessuna nel "
                                                  "database degli utenti"));
        }
        config = fs::path(*home) / ".config";
    }
    return config / "autostart" / ENTRY_FILE_NAME;
}

IoResult<fs::path> autostart_entry_path() {
    return autostart_entry_path({environment("XDG_CONFIG_HOME"), environment("HOME"), user_database_home()});
}

std::string exec_value(std::string_view program) {
    std::string value = "\"";
    for (const char c : program) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                value += "\\\\";
                value += c;
                break;
            case '\\': value += "\\\\\\\\"; break;
            case '%': value += "%%"; break;
            default: value += c;
        }
    }
    value += '"';
    return value;
}

std::vector<std::pair<std::string, std::string>> entry_keys(const LoginItem& item) {
    return {{"Type", "Application"}, {"Name", item.name}, {"Exec", exec_value(item.program)}};
}

std::string entry_text(const LoginItem& item) {
    std::string text(ENTRY_GROUP);
    text += '\n';
    for (const auto& [key, value] : entry_keys(item)) text += key + "=" + value + "\n";
    return text;
}

std::optional<EntryUpgrade> upgraded_entry(std::string_view text, const LoginItem& item) {
    std::vector<std::string> lines = split_lines(text);
    const auto group = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return trim_blanks(line) == ENTRY_GROUP; });
    if (group == lines.end()) return std::nullopt;
    const auto wanted = entry_keys(item);
    std::map<std::string, bool> differs;  // key -> found with another value (false: found equal)

    std::size_t index = static_cast<std::size_t>(group - lines.begin()) + 1;
    std::size_t last_filled = index - 1;
    for (; index < lines.size() && !is_group_line(lines[index]); ++index) {
        std::string& line = lines[index];
        if (trim_blanks(line).empty() || line.front() == '#') continue;
        last_filled = index;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key(trim_blanks(std::string_view(line).substr(0, equals)));
        const auto current = std::find_if(wanted.begin(), wanted.end(), [&](const auto& kv) { return kv.first == key; });
        if (current == wanted.end()) continue;
        const bool same = trim_blanks(std::string_view(line).substr(equals + 1)) == current->second;
        differs[key] = differs[key] || !same;
        if (!same) line = key + "=" + current->second;
    }

    EntryUpgrade upgrade;
    std::vector<std::string> added;
    for (const auto& [key, value] : wanted) {
        const auto found = differs.find(key);
        if (found == differs.end()) {
            added.push_back(key + "=" + value);
            upgrade.changed_keys.push_back(key);
        } else if (found->second) {
            upgrade.changed_keys.push_back(key);
        }
    }
    if (upgrade.changed_keys.empty()) return std::nullopt;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_filled + 1), added.begin(), added.end());
    upgrade.text = join_lines(lines);
    return upgrade;
}

}  // namespace brivo::autostart
