/*
 * Answers questions about paths without letting a silent volume hold the caller, and works out
 * which folders are mounted volumes. Each timed check hands its test to a detached thread and
 * waits for one answer through a oneshot channel. For volumes, volume_candidates only builds
 * paths; volume_is_mounted then compares a folder with the mount list and, if it is listed, runs
 * the timed directory check.
 */
#include "tidy/fs_checks.h"

#include "common/log.h"
#include "common/runtime.h"
#include "core/command_texts.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace brivo::tidy {

namespace fs = std::filesystem;

bool is_regular_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool check_path_with_timeout(const fs::path& path, PathTest test, std::chrono::milliseconds limit) {
    auto [sender, receiver] = oneshot<bool>();
    try {
        // The thread may outlive this call, so it owns copies of all it uses and captures nothing
        // by reference. The catch below sees only a failure to start the thread; an exception
        // leaving `test` would end the program, so a test must not throw.
        std::thread([path, test = std::move(test), sender = std::move(sender)]() mutable {
            set_current_thread_name("brivo-fs-check");
            sender.send(test(path));
        }).detach();
    } catch (const std::exception& e) {
        log_warn(core::kCommandsLog, "controllo di {}: {}", path.string(), e.what());
        return false;
    }
    // An empty answer means the limit ran out, which is logged; a plain false from the test is
    // returned without a log line.
    auto answer = receiver.wait_for(limit);
    if (!answer) {
        log_warn(core::kCommandsLog, "{} non risponde: lo considero assente", path.string());
        return false;
    }
    return *answer;
}

bool folder_exists_with_timeout(const fs::path& path) { return check_path_with_timeout(path, is_directory); }

namespace {

// mountinfo writes space, tab, line feed and backslash as \ooo.
std::string unescape_octal(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs a backslash and three octal digits, so "\040" becomes 0*64 + 4*8 + 0 = 32, a
        // space. Any other backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + static_cast<long>(i) + 1, field.begin() + static_cast<long>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The account database comes before USER, which a process may lack. With neither, the name is
// empty and volume_candidates offers only the /mnt folder.
std::string this_user() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return {};
}

}  // namespace

std::vector<fs::path> mount_points_of(const std::string& mountinfo) {
    std::vector<fs::path> points;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i) {
            // Unescaped only after the split at white space; done earlier, a space in a volume's
            // name would cut the field short. A line with fewer than five fields adds nothing.
            if (i == 4) points.emplace_back(unescape_octal(field));
        }
    }
    return points;
}

VolumeFacts system_volume_facts() {
    // The user is read once, but the mount list is read again at each call, so a volume attached
    // later is seen. If the file cannot be opened the list is empty.
    return VolumeFacts{this_user(), [] {
                           std::ifstream in("/proc/self/mountinfo");
                           std::stringstream text;
                           text << in.rdbuf();
                           return mount_points_of(text.str());
                       }};
}

std::vector<fs::path> volume_candidates(const VolumeFacts& facts, const std::string& name) {
    std::vector<fs::path> candidates;
    if (!facts.user.empty()) {
        // The pieces have no leading slash because operator/ would otherwise drop system_root.
        candidates.push_back(facts.system_root / "media" / facts.user / name);
        candidates.push_back(facts.system_root / "run" / "media" / facts.user / name);
    }
    candidates.push_back(facts.system_root / "mnt" / name);
    return candidates;
}

bool volume_is_mounted(const fs::path& folder, const VolumeFacts& facts) {
    const auto points = facts.mount_points ? facts.mount_points() : std::vector<fs::path>{};
    // Compared as text after normalising, without following links: "/mnt/./disk" equals
    // "/mnt/disk", but a trailing slash survives and makes the paths differ.
    const fs::path wanted = folder.lexically_normal();
    const bool mounted = std::any_of(points.begin(), points.end(),
                                     [&](const fs::path& p) { return p.lexically_normal() == wanted; });
    // The mount list is consulted first, so a folder that is not listed costs no thread and no
    // wait.
    return mounted && folder_exists_with_timeout(folder);
}

}  // namespace brivo::tidy
