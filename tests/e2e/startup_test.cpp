// Start-up of the real program under Xvfb, each case in a throwaway home: the
// folders, settings, archive and log of a fresh start, damaged and newer files,
// portable, demo and second launches, a fatal start-up error and the quit signal.
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 4096 bytes of 'x' lack the header an SQLite file starts with, so they cannot pass for a
// database. The damaged-archive case writes them, then compares them with the copy set aside.
const std::string kGarbage(4096, 'x');

// Reads up to end of file instead of asking for a size first, so it also works on /proc entries. A
// file that cannot be opened gives an empty string: a search for expected text then fails with a
// normal test message, but a check that some text is absent passes on a missing file too.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first, because the cases write before the program has ever run in that
// home. The stream is a temporary that closes at the end of the statement, so the content is in
// the file before the launch that follows.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file again every 100 ms. It may be called before the program has made the file,
// since a missing one reads as empty and is simply tried again.
bool wait_for_text(const fs::path& path, const std::string& text, Duration timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_text(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Gives the schema number stored in the archive, or -1 when it cannot be opened or read, which
// matches no version the cases expect. Opening read-only keeps the check from creating a missing
// archive and so hiding its absence.
int user_version(const fs::path& archive) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(archive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
    sqlite3_stmt* statement = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int(statement, 0);
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while one
    // is still open. Finalizing a null statement does nothing, so a failed prepare can take this
    // path as well.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}

// Builds a real, readable database whose schema number, 5, is one above the 4 that the program
// gives its own archives. The assertion inside returns from this helper only: the calling case
// would go on.
void write_newer_archive(const fs::path& archive) {
    fs::create_directories(archive.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(archive.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE later(x); PRAGMA user_version = 5;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The environments (NUL-separated) of the processes `pid` started, such as WebKit's.
std::vector<std::string> child_environments(pid_t pid) {
    std::vector<std::string> environments;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = read_text(entry.path() / "stat");
        // The process name stands in parentheses and may itself contain spaces or parentheses, so
        // the last one marks its end. From "4242 (Web (a)) S 4100 ..." the text after it is "S
        // 4100 ...": state S, parent 4100.
        const auto close = stat.rfind(')');
        // /proc also lists entries that are not processes, and a process may end during the loop.
        // Both read as empty text and are passed over.
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        // Direct children only: a process started by a child has that child as its parent and is
        // not included.
        if (fields >> state >> parent && parent == pid) environments.push_back(read_text(entry.path() / "environ"));
    }
    return environments;
}

// The program and its resources copied into a folder of their own, as a user
// copies Brivo onto a USB drive.
fs::path portable_copy(const Session& session, bool with_marker) {
    const fs::path program = program_under_test();
    const fs::path stick = session.root() / "stick";
    fs::create_directories(stick);
    place_program(program, stick / "brivo");
    if (fs::is_directory(program.parent_path() / "resources")) {
        fs::copy(program.parent_path() / "resources", stick / "resources", fs::copy_options::recursive);
    }
    // The marker is written empty, so its presence alone has to switch the copy to portable mode.
    // It must be there before the launch.
    if (with_marker) write_text(stick / "Brivo.portable", "");
    return stick;
}

// One start: the session, what it launched, and what the case checks.
struct Start {
    // Declared before the probe, so it is destroyed after it: the probe's connection goes before
    // the session it talks to. The process pointer below does not own anything.
    Session session;
    Process* brivo = nullptr;

    // Takes the options by value to add the language, on which the English texts expected by the
    // cases depend. It also records the process that stop_cleanly and the final report check use,
    // so cases start their second copies through the session directly and pass LANGUAGE
    // themselves.
    Process& launch(LaunchOptions options) {
        options.env.push_back("LANGUAGE=en");
        brivo = &session.launch(options);
        return *brivo;
    }
    std::optional<ProbeClient> probe;

    // Set-up is over once the probe answers.
    void wait_until_set_up() { probe.emplace(session.probe_socket(), 90s); }
    fs::path log_of(const fs::path& data) const { return data / "logs" / "brivo.log"; }
    // Searches the whole log for the start-up line, with the mode and data folder the case
    // expects.
    void expect_first_line(const fs::path& data, const std::string& mode) {
        // The folder goes into a regular expression, so its special characters are escaped first:
        // "/tmp/a.b" becomes "/tmp/a\.b", and the dot matches only a dot. The closing newline
        // makes the folder match to its end, so "/x/data" is not found in a line that says
        // "/x/data/demo".
        const std::regex line("\\[INFO\\]\\[brivo_lib\\] Brivo [0-9.]+ avviata in modalità " + mode + ", dati in " +
                              std::regex_replace(data.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                              "\n");
        EXPECT_TRUE(std::regex_search(read_text(log_of(data)), line)) << read_text(log_of(data));
    }
    void stop_cleanly() {
        // Before the program has installed its handler, SIGTERM would kill it by default action
        // and the exit would not count as clean.
        ASSERT_TRUE(wait_until_handles(brivo->pid(), SIGTERM, 30s));
        brivo->signal(SIGTERM);
        auto status = brivo->wait_exit(60s);
        // Stops here when no status came, as the next line reads it. This leaves only the helper,
        // not the case that called it.
        ASSERT_TRUE(status) << "still running after SIGTERM";
        EXPECT_TRUE(status->clean()) << status->describe();
    }
    void expect_no_sanitizer_report() const {
        EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
    }
};

void fresh_start(Start& start) {
    start.launch({.probe = true});
    start.wait_until_set_up();
    const fs::path data = start.session.brivo_data();
    for (const char* folder : {"models", "logs"}) EXPECT_TRUE(fs::is_directory(data / folder)) << folder;
    EXPECT_TRUE(fs::is_regular_file(data / "config.json"));
    // The folder language follows LANGUAGE=en, which launch() adds, since a fresh home has no
    // settings to read it from.
    EXPECT_NE(read_text(data / "config.json").find("\"folder_language\": \"en\""), std::string::npos);
    EXPECT_EQ(user_version(data / "brivo.db"), 4);
    start.expect_first_line(data, "normale");
    // The pet page's first command finds the application state in place.
    const auto answer = start.probe->invoke("kessa", "get_kessa_state");
    ASSERT_TRUE(answer.ok) << answer.error;
    // A missing "anim" gives the empty string, so the check fails and prints the whole state
    // instead of throwing.
    EXPECT_EQ(answer.value.value("anim", ""), "idle") << answer.value.dump();
    start.stop_cleanly();
}

void damaged_config_kept(Start& start) {
    const fs::path config = start.session.brivo_data() / "config.json";
    // A complete JSON object followed by stray words: the start reads well, but the file as a
    // whole is not valid JSON.
    write_text(config, "{\"ui\": {\"language\": \"it\"}} and more");
    start.launch({.probe = true});
    start.wait_until_set_up();
    const std::string log = read_text(start.log_of(start.session.brivo_data()));
    EXPECT_NE(log.find("[WARN][brivo_lib::settings] config.json non valido ("), std::string::npos) << log;
    // The interface is en although the readable part of the file says it, so nothing was taken
    // from that part.
    EXPECT_NE(log.find("lingua: interfaccia en, cartelle it"), std::string::npos) << log;  // the defaults
    // The same bytes must still be there after set-up: a start that saved its defaults over the
    // damaged file would fail here.
    EXPECT_EQ(read_text(config), "{\"ui\": {\"language\": \"it\"}} and more");
    start.stop_cleanly();
}

void damaged_archive_set_aside(Start& start) {
    const fs::path data = start.session.brivo_data();
    write_text(data / "brivo.db", kGarbage);
    start.launch({.probe = true});
    start.wait_until_set_up();
    // Two halves of one promise: the damaged bytes survive unchanged under the new name, and a
    // working archive with the current schema takes the old place.
    EXPECT_EQ(read_text(data / "brivo.db.rovinato-1"), kGarbage);
    EXPECT_EQ(user_version(data / "brivo.db"), 4);
    const std::string log = read_text(start.log_of(data));
    EXPECT_NE(log.find("[ERROR][brivo_lib::store] archivio rovinato ("), std::string::npos) << log;
    EXPECT_NE(log.find("[WARN][brivo_lib] archivio rovinato messo da parte in " + (data / "brivo.db.rovinato-1").string()),
              std::string::npos);
    start.stop_cleanly();
}

void newer_archive_skipped(Start& start) {
    const fs::path data = start.session.brivo_data();
    write_newer_archive(data / "brivo.db");
    // Kept whole, so the comparison after set-up notices any change to the file, not just a
    // different schema number. The probe answering also shows that the program starts without its
    // archive.
    const std::string before = read_text(data / "brivo.db");
    start.launch({.probe = true});
    start.wait_until_set_up();
    EXPECT_EQ(read_text(data / "brivo.db"), before);
    EXPECT_FALSE(fs::exists(data / "brivo.db.rovinato-1"));
    EXPECT_NE(read_text(start.log_of(data))
                  .find("[ERROR][brivo_lib] archivio non disponibile: archivio di una versione più recente di Brivo "
                        "(schema 5)"),
              std::string::npos);
    start.stop_cleanly();
}

void portable_marker_moves_the_data(Start& start) {
    const fs::path stick = portable_copy(start.session, true);
    start.launch({.program = (stick / "brivo").string(), .probe = true});
    start.wait_until_set_up();
    const fs::path data = stick / "data";
    // Everything the program keeps must be in the copy's own data folder, its lock included.
    for (const char* name : {"config.json", "brivo.db", "brivo.lock", "models", "logs"}) {
        EXPECT_TRUE(fs::exists(data / name)) << name;
    }
    EXPECT_FALSE(fs::exists(data / ".brivo-prova-scrittura"));
    start.expect_first_line(data, "portatile");
    // Nothing lands in the host's home; Mesa's shader cache of WebKit's processes
    // goes to the data folder.
    for (const fs::path& folder : {start.session.data_home(), start.session.config_home(), start.session.cache_home()}) {
        EXPECT_TRUE(fs::is_empty(folder)) << folder;
    }
    auto children = child_environments(start.brivo->pid());
    // WebKit may start its processes after the probe has answered, so they are awaited for up to
    // 300 tries of 100 ms, about 30 seconds.
    for (int tries = 0; children.empty() && tries < 300; ++tries) {
        std::this_thread::sleep_for(100ms);
        children = child_environments(start.brivo->pid());
    }
    // Without this check the loop below would pass on an empty list, having looked at nothing.
    EXPECT_FALSE(children.empty()) << "WebKit started no process";
    for (const auto& environment : children) {
        // The NUL ends the variable in the environment block, so the value must stop exactly at
        // the cache folder. A longer path such as "cache2" would not match.
        EXPECT_NE(environment.find("MESA_SHADER_CACHE_DIR=" + (data / "cache").string() + '\0'), std::string::npos);
    }
    start.stop_cleanly();
}

// The user presses Return in the "Brivo" dialog of `process`. The first copy's pet
// window is called "Brivo" too: both conditions must hold. On a busy machine xdotool
// can find the dialog before the window manager lets it take the focus, and fail:
// it is tried again while the dialog's program still runs.
::testing::AssertionResult close_the_dialog_of(Session& session, Process& process) {
    std::string failures;
    const bool closed = eventually(
        [&] {
            // With --all a window must match both the process and the name; xdotool would
            // otherwise accept either, and Return could go to the first copy's pet. The first
            // --sync waits for such a window to appear, the second for the focus to arrive before
            // the key is sent.
            const Finished press = session.run(
                {.args = {"search", "--sync", "--all", "--onlyvisible", "--pid", std::to_string(process.pid()),
                          "--name", "^Brivo$", "windowfocus", "--sync", "key", "Return"},
                 .program = "xdotool"},
                30s);
            if (press.clean()) return true;
            failures += press.describe() + "\n";
            // A process that has ended has no dialog left to close, so the retries stop and this
            // counts as closed. Callers still check its exit status and its message, which tells a
            // dismissed dialog from another ending.
            return !process.running();
        },
        120s, 500ms);
    return closed ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << failures;
}

// A second start of the same portable copy shows its dialog, and ends with status
// 0 once the user closes it.
void portable_copy_already_open(Start& start) {
    const fs::path stick = portable_copy(start.session, true);
    Process& first = start.launch({.program = (stick / "brivo").string(), .probe = true});
    start.wait_until_set_up();
    // Started through the session and not through start.launch, so that the first copy remains the
    // one stopped at the end.
    Process& second = start.session.launch({.env = {"LANGUAGE=en"}, .program = (stick / "brivo").string()});
    ASSERT_TRUE(close_the_dialog_of(start.session, second)) << "the dialog never showed";
    auto status = second.wait_exit(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->clean()) << status->describe();
    // Compared as a whole, so any extra output of the second copy fails the case.
    EXPECT_EQ(second.stderr_text(),
              "Brivo: Brivo is already open from this folder: look for the kessa on the screen or for its icon in the "
              "system tray.\n");
    EXPECT_TRUE(first.running());
    // Finding the copy already open is not a failed start: the status is 0 and no error file is
    // left.
    EXPECT_FALSE(fs::exists(stick / "data" / "logs" / "brivo-errore-avvio.txt"));
    start.stop_cleanly();
}

void second_launch_hands_over(Start& start) {
    Process& first = start.launch({.probe = true});
    start.wait_until_set_up();
    Process& second = start.session.launch({.env = {"LANGUAGE=en"}});
    auto status = second.wait_exit(60s);
    ASSERT_TRUE(status) << "the second launch kept running";
    EXPECT_TRUE(status->clean()) << status->describe() << "\n" << second.stderr_text();
    EXPECT_TRUE(first.running());
    // Polled, because the second process's end does not by itself show that the line has reached
    // the log.
    EXPECT_TRUE(wait_for_text(start.log_of(start.session.brivo_data()),
                              "[INFO][brivo_lib] seconda apertura: passata alla copia già aperta"));
    start.stop_cleanly();
}

void demo_uses_the_demo_folder(Start& start) {
    start.launch({.env = {"BRIVO_DEMO=1"}, .probe = true});
    start.wait_until_set_up();
    const fs::path demo = start.session.tmp_dir() / "Brivo-demo";
    EXPECT_EQ(read_text(demo / "Brivo.demo"), "Brivo demo\n");
    // The lock lies beside the demo's data folder, not in it, unlike the portable copy's lock,
    // which is inside its data folder.
    EXPECT_TRUE(fs::exists(demo / "brivo.lock"));
    for (const char* name : {"config.json", "brivo.db", "logs"}) EXPECT_TRUE(fs::exists(demo / "data" / name)) << name;
    start.expect_first_line(demo / "data", "demo");
    // The normal data folder must get neither settings nor models from a demo.
    EXPECT_FALSE(fs::exists(start.session.brivo_data() / "config.json"));
    EXPECT_FALSE(fs::exists(start.session.brivo_data() / "models"));
    start.stop_cleanly();
}

// Before set-up the settings are not read: the message is in the system's language
// whatever config.json says.
// True while another process holds the flock on `path`.
bool lock_is_held(const fs::path& path) {
    // Opened without O_CREAT, so a missing lock file stays missing and counts as not held.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // LOCK_NB makes the attempt return at once. Only EWOULDBLOCK means that someone else has the
    // lock; other errors count as not held. A lock that was free is taken for a moment and given
    // back by the close below.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// A second demo start while one runs is refused with its message and status 1;
// a demo's failures leave no error file.
void demo_already_open(Start& start) {
    Process& first = start.launch({.env = {"BRIVO_DEMO=1"}, .probe = true});
    start.wait_until_set_up();
    // The first demo is asked for by the environment and this one by the argument, so the case
    // also shows that both lead to the same lock.
    Process& second = start.session.launch({.args = {"--demo"}, .env = {"LANGUAGE=en"}});
    ASSERT_TRUE(close_the_dialog_of(start.session, second)) << "the dialog never showed";
    auto status = second.wait_exit(30s);
    ASSERT_TRUE(status);
    // Status 1 here, whereas a second start of a portable copy ends with 0.
    EXPECT_TRUE(status->exited && status->code == 1) << status->describe();
    EXPECT_EQ(second.stderr_text(), "Brivo: Demo mode is already open.\n");
    EXPECT_FALSE(fs::exists(start.session.tmp_dir() / "brivo-errore-avvio.txt"));
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(fs::exists(start.session.tmp_dir() / "Brivo-demo" / "data" / "config.json"));  // not wiped
    start.stop_cleanly();
}

// A demo started from a portable copy keeps everything under the copy's data
// folder and holds both locks; the argument's language wins.
void demo_from_a_portable_copy(Start& start) {
    const fs::path stick = portable_copy(start.session, true);
    // The argument says it and the environment says en, so the settings file checked below shows
    // which one was followed.
    start.launch({.args = {"--demo=it"}, .env = {"BRIVO_DEMO=en"}, .program = (stick / "brivo").string(), .probe = true});
    start.wait_until_set_up();
    const fs::path demo = stick / "data" / "demo";
    EXPECT_EQ(read_text(demo / "Brivo.demo"), "Brivo demo\n");
    EXPECT_TRUE(lock_is_held(stick / "data" / "brivo.lock"));
    EXPECT_TRUE(lock_is_held(demo / "brivo.lock"));
    EXPECT_TRUE(fs::is_directory(demo / "data" / "Documenti" / "Download"));
    EXPECT_NE(read_text(demo / "data" / "config.json").find("\"language\": \"it\""), std::string::npos);
    start.expect_first_line(demo / "data", "demo");
    EXPECT_FALSE(fs::exists(stick / "data" / "config.json"));
    // Neither the normal data folder nor the temporary folder, where a demo of a normal copy
    // lives, may receive anything.
    for (const fs::path& folder : {start.session.data_home(), start.session.tmp_dir()}) {
        EXPECT_TRUE(fs::is_empty(folder)) << folder;
    }
    start.stop_cleanly();
}

void fatal_error_without_display(Start& start) {
    // The settings ask for Italian while LANGUAGE asks for English, so the English message
    // expected below proves that the file was not consulted.
    write_text(start.session.brivo_data() / "config.json", R"({"ui": {"language": "it"}})");
    Process& brivo = start.launch({.env = {"DISPLAY"}});
    auto status = brivo.wait_exit(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->describe();
    const std::string message = "Brivo won't start: no display available (DISPLAY: -)";
    EXPECT_NE(brivo.stderr_text().find("Brivo: " + message + "\n"), std::string::npos) << brivo.stderr_text();
    EXPECT_EQ(read_text(start.session.tmp_dir() / "brivo-errore-avvio.txt"), message + "\n");
}

void fatal_error_of_a_portable_copy(Start& start) {
    const fs::path stick = portable_copy(start.session, true);
    Process& brivo = start.launch({.env = {"DISPLAY"}, .program = (stick / "brivo").string()});
    auto status = brivo.wait_exit(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->describe();
    // A portable copy leaves its error file among its own logs, where a normal copy uses the
    // temporary folder; the check after this one makes sure that it did not write both.
    EXPECT_EQ(read_text(stick / "data" / "logs" / "brivo-errore-avvio.txt"),
              "Brivo won't start: no display available (DISPLAY: -)\n");
    EXPECT_FALSE(fs::exists(start.session.tmp_dir() / "brivo-errore-avvio.txt"));
}

// A lock warning recorded before the failure ends the won't-start message.
void fatal_error_keeps_the_lock_warning(Start& start) {
    const fs::path stick = portable_copy(start.session, true);
    // A folder stands where the lock file should be, so opening it as a file fails with "Is a
    // directory", error 21 on Linux. That text comes back in the expected message, after a blank
    // line.
    fs::create_directories(stick / "data" / "brivo.lock");  // a lock that cannot be taken
    Process& brivo = start.launch({.env = {"DISPLAY"}, .program = (stick / "brivo").string()});
    auto status = brivo.wait_exit(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->describe();
    const std::string message = "Brivo won't start: no display available (DISPLAY: -)\n\nistanza unica non garantita (" +
                                (stick / "data").string() + "): Is a directory (os error 21)";
    EXPECT_EQ(read_text(stick / "data" / "logs" / "brivo-errore-avvio.txt"), message + "\n");
    EXPECT_NE(brivo.stderr_text().find("Brivo: " + message + "\n"), std::string::npos) << brivo.stderr_text();
}

// Only normal mode hands a launch over: a portable copy and a demo start beside a
// running normal copy each start on their own.
void other_modes_beside_normal(Start& start) {
    Process& normal = start.launch({.probe = true});
    start.wait_until_set_up();
    const fs::path stick = portable_copy(start.session, true);
    Process& portable = start.session.launch({.env = {"LANGUAGE=en"}, .program = (stick / "brivo").string()});
    Process& demo = start.session.launch({.env = {"LANGUAGE=en", "BRIVO_DEMO=1"}});
    // These two copies run without a probe, so their start-up line in their own logs is what shows
    // that they are up.
    EXPECT_TRUE(wait_for_text(stick / "data" / "logs" / "brivo.log", "avviata in modalità portatile", 90s));
    EXPECT_TRUE(wait_for_text(start.session.tmp_dir() / "Brivo-demo" / "data" / "logs" / "brivo.log",
                              "avviata in modalità demo", 90s));
    EXPECT_TRUE(normal.running());
    EXPECT_TRUE(portable.running()) << portable.stderr_text();
    EXPECT_TRUE(demo.running()) << demo.stderr_text();
    // No launch may have been handed to the normal copy. This is read after both others have
    // logged their start, when a handover would already have happened.
    EXPECT_EQ(read_text(start.log_of(start.session.brivo_data())).find("seconda apertura"), std::string::npos);
    // stop_cleanly knows only the normal copy, so the other two are stopped here by the same
    // steps, and their error output is checked here because the test body looks only at the first
    // process.
    for (Process* other : {&portable, &demo}) {
        ASSERT_TRUE(wait_until_handles(other->pid(), SIGTERM, 30s));
        other->signal(SIGTERM);
        auto status = other->wait_exit(60s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->clean()) << status->describe();
        EXPECT_EQ(unexpected_reports(other->stderr_text()), "");
    }
    start.stop_cleanly();
}

void sigterm_ends_cleanly(Start& start) {
    start.launch({.probe = true});
    start.wait_until_set_up();
    // The log and the archive are examined after the exit, when the last lines have been written
    // and the database has been closed.
    start.stop_cleanly();
    const fs::path data = start.session.brivo_data();
    const std::string log = read_text(start.log_of(data));
    // 15 is the number of SIGTERM on Linux.
    EXPECT_NE(log.find("[INFO][brivo_lib] segnale 15: chiusura"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO][brivo_lib] Brivo chiusa\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("checkpoint all'uscita"), std::string::npos) << log;
    // SQLite keeps recent commits in the -wal file until a checkpoint moves them into the archive.
    // A missing or empty one means that brivo.db is complete on its own.
    EXPECT_TRUE(!fs::exists(data / "brivo.db-wal") || fs::file_size(data / "brivo.db-wal") == 0);
}

struct StartupCase {
    const char* name;
    std::function<void(Start&)> run;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct. It must stay in the struct's namespace.
void PrintTo(const StartupCase& startup_case, std::ostream* out) { *out << startup_case.name; }

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

// Each case gets a new Start, and with it its own session and home, so the cases do not depend on
// their order.
TEST_P(StartupTest, Runs) {
    Start start;
    GetParam().run(start);
    // The pointer is still null when a case returned on a failed assertion before launching.
    // Otherwise the report check runs for each case, also one that stopped early.
    if (start.brivo != nullptr) start.expect_no_sanitizer_report();
}

// The last argument turns the case name into the test's name, as in
// "Cases/StartupTest.Runs/FreshStart". GoogleTest requires these names to be unique and free of
// spaces and punctuation, so a new case needs a plain CamelCase name.
INSTANTIATE_TEST_SUITE_P(Cases, StartupTest,
                         ::testing::Values(StartupCase{"FreshStart", fresh_start},
                                           StartupCase{"DamagedConfigKept", damaged_config_kept},
                                           StartupCase{"DamagedArchiveSetAside", damaged_archive_set_aside},
                                           StartupCase{"NewerArchiveSkipped", newer_archive_skipped},
                                           StartupCase{"PortableMarker", portable_marker_moves_the_data},
                                           StartupCase{"PortableAlreadyOpen", portable_copy_already_open},
                                           StartupCase{"SecondLaunch", second_launch_hands_over},
                                           StartupCase{"DemoFromEnvironment", demo_uses_the_demo_folder},
                                           StartupCase{"DemoFromAPortableCopy", demo_from_a_portable_copy},
                                           StartupCase{"DemoAlreadyOpen", demo_already_open},
                                           StartupCase{"FatalWithoutDisplay", fatal_error_without_display},
                                           StartupCase{"FatalOfAPortableCopy", fatal_error_of_a_portable_copy},
                                           StartupCase{"FatalKeepsTheLockWarning", fatal_error_keeps_the_lock_warning},
                                           StartupCase{"OtherModesBesideNormal", other_modes_beside_normal},
                                           StartupCase{"SigtermEndsCleanly", sigterm_ends_cleanly}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brivo::e2e
