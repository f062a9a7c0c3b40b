// The world of the tests that stop a tidy-up or an undo in the middle: the real
// program on an Italian desktop, each test with a program start (and a home) of its
// own, since quitting ends it. Copies, and the readings a quit may stop, are held
// to a slow pace by test-build switches, so a stop always meets one far from its
// end; a test freezes the program to stop it at a moment too short to meet by
// waiting.
#pragma once

#include "support/wait.h"
#include "tidy_drop_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace brivo::e2e {

// 8 MiB/s: the big document takes half a minute to copy.
inline constexpr const char* kSlowCopy = "BRIVO_TEST_COPY_BYTES_PER_SECOND=8388608";
inline constexpr std::uintmax_t kBigBytes = 256ull << 20;
inline constexpr std::uintmax_t kUnderWay = 1ull << 20;

// How a piece of work is ended halfway: the tray's "Esci", SIGTERM as a logout
// sends it, or SIGKILL.
enum class Ending { Esci, Sigterm, Sigkill };

inline std::string ending_name(const ::testing::TestParamInfo<Ending>& info) {
    switch (info.param) {
        case Ending::Esci: return "Esci";
        case Ending::Sigterm: return "Sigterm";
        case Ending::Sigkill: return "Sigkill";
    }
    return "";
}

class TidyQuit : public DropOnPet {
protected:
    static void SetUpTestSuite() {}
    void TearDown() override { TearDownTestSuite(); }

    // The first start in a new home; `env` is added to the program's environment.
    void start_slow(const std::string& settings_json = "", const std::vector<std::string>& env = {kSlowCopy}) {
        session = new Session({.openbox = true});
        program_ = install_brivo_with_model(*session, settings_json);
        fs::create_directories(desktop());
        launch(program_, env);
    }

    // A new start in the same home, after the program ended; it returns once the
    // pet's pages are loaded.
    void restart(const std::vector<std::string>& env = {kSlowCopy}) {
        delete probe;
        probe = nullptr;
        launch(program_, env);
    }

    // A new start that returns at once, before the program shows anything.
    void restart_bare(const std::vector<std::string>& env = {}) {
        delete probe;
        probe = nullptr;
        std::vector<std::string> with_language{"LANGUAGE=it"};
        with_language.insert(with_language.end(), env.begin(), env.end());
        brivo = &session->launch({.env = with_language, .program = program_.string(), .probe = true});
    }

    // Ends the program as `ending` does: a quit is waited for and must be clean.
    void end_by(Ending ending) {
        switch (ending) {
            case Ending::Esci:
                probe->request({{"op", "menu_activate"}, {"menu", "tray"}, {"item", "quit"}}, 10s);
                expect_clean_exit();
                break;
            case Ending::Sigterm:
                brivo->signal(SIGTERM);
                expect_clean_exit();
                break;
            case Ending::Sigkill:
                brivo->signal(SIGKILL);
                ASSERT_TRUE(brivo->wait_exit(60s));
                break;
        }
    }

    // The pet says `text`: heard by the test's listener, or seen in its bubble.
    static bool told(const std::string& text) {
        return probe->wait_until("bubble", "return (window.__said ?? []).includes(" + json(text).dump() +
                                               ") || document.querySelector('.text')?.textContent === " +
                                               json(text).dump() + ";",
                                 120s);
    }
    // How many times the test's listener heard the pet say `text` (-1: not asked).
    static int times_said(const std::string& text) {
        const auto answer =
            probe->eval("bubble", "return (window.__said ?? []).filter((t) => t === " + json(text).dump() + ").length;");
        return answer.ok && answer.value.is_number_integer() ? answer.value.get<int>() : -1;
    }

    // The pet says `line` at this start, once, and the archive then forgets it.
    void expect_told_once(const std::string& line) {
        EXPECT_TRUE(told(line)) << log();
        EXPECT_TRUE(wait_for([&] { return stop_notices().empty(); })) << "said, then forgotten";
        const int times = times_said(line);
        EXPECT_TRUE(times == 0 || times == 1) << times << ": said once";
    }

    // An invoice whose first 256 KiB (all the reader takes) are text, then zeros
    // the file system does not store.
    fs::path big_document(const std::string& name, std::uintmax_t bytes = kBigBytes) {
        std::string text = std::string(kInvoice) + " Fornitura annuale.\n";
        text.resize(262144, ' ');
        const fs::path path = file(name, text);
        fs::resize_file(path, bytes);
        return path;
    }

    // Drops the documents and confirms their batch into "Bollette" in the order
    // given, named as given, the way the preview page sends it, without waiting
    // for the answer.
    void drop_and_confirm(const std::vector<std::pair<fs::path, std::string>>& documents) {
        json edit;
        drop_for_confirmation(documents, edit);
        if (!::testing::Test::HasFatalFailure()) send_confirmation(edit);
    }
    // The two halves of it: the drop, waited for until its preview shows the batch,
    // giving the confirmation's `edit`; and the confirmation sent.
    void drop_for_confirmation(const std::vector<std::pair<fs::path, std::string>>& documents, json& edit) {
        json paths = json::array();
        for (const auto& [path, name] : documents) paths.push_back(path.string());
        drop_on_pet(paths);
        ASSERT_TRUE(wait_for([&] {
            const json batch = pending_batch();
            return preview_visible() && batch.is_object() && batch["items"].size() == documents.size();
        })) << pending_batch().dump();
        const json batch = pending_batch();
        json items = json::array();
        for (const auto& [path, name] : documents)
            for (const auto& item : batch["items"])
                if (item["original_name"] == path.filename().string()) items.push_back({{"id", item["id"]}, {"name", name}});
        ASSERT_EQ(items.size(), documents.size()) << batch.dump();
        edit = {{"batch_id", batch["id"]}, {"category", "fatture"}, {"folder_name", "Bollette"}, {"items", items}};
    }
    void send_confirmation(const json& edit) {
        ASSERT_TRUE(probe->wait_until("preview", "return !!window.__BRIVO_SHELL__ && document.readyState === 'complete';"));
        const auto sent = probe->eval("preview", "window.__BRIVO_SHELL__.invoke('confirm_batch', {edit: " + edit.dump() +
                                                     "}); return true;");
        ASSERT_TRUE(sent.ok) << sent.error;
    }

    // Move mode's tidy-up of `small` as "Marzo" and `big` as "Annuale" into Bollette,
    // waited for to its end; the id of its operation, or nullopt after a failure.
    std::optional<std::int64_t> tidied_by_moving(const fs::path& small, const fs::path& big) {
        drop_and_confirm({{small, "Marzo"}, {big, "Annuale"}});
        if (::testing::Test::HasFatalFailure()) return std::nullopt;
        if (!wait_for([&] { return logged("riordino (move) in " + folder().string()); }, 180s)) {
            ADD_FAILURE() << "the tidy-up never ended: " << log();
            return std::nullopt;
        }
        if (!wait_for([&] { return !fs::exists(big); })) {
            ADD_FAILURE() << "the move phase never ended";
            return std::nullopt;
        }
        const json listed = history();
        if (listed.size() != 1u) {
            ADD_FAILURE() << "one tidy-up in the history: " << listed.dump();
            return std::nullopt;
        }
        return listed[0]["id"].get<std::int64_t>();
    }

    fs::path folder() const { return desktop() / "Bollette"; }
    fs::path documents() const { return session->root() / "docs"; }

    // Waits until the copy of `name` is under way in its hidden temporary file in
    // `where` (the tidy-up's folder by default).
    bool copying(const std::string& name, std::optional<fs::path> where = std::nullopt) {
        const fs::path temporary = where.value_or(folder()) / ("." + name + ".brivo-tmp");
        return wait_for([&] {
            std::error_code error;
            const auto size = fs::file_size(temporary, error);
            return !error && size >= kUnderWay;
        }, 120s);
    }

    // Waits until the program reads (or writes) `file` past its first MiB.
    bool reading(const fs::path& file, std::chrono::seconds limit = 120s) {
        return eventually([&] { return open_file_offset(brivo->pid(), file).value_or(0) >= kUnderWay; }, limit);
    }

    // Runs the program a millisecond at a time, frozen in between, until `reached`
    // holds while it is frozen; it then stays frozen. A step is far shorter than
    // any moment a test stops it at, however loaded the machine.
    bool freeze_when(const std::function<bool()>& reached, std::chrono::seconds limit = 120s) {
        const pid_t pid = brivo->pid();
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!freeze(pid, 60s)) return false;
            if (reached()) return true;
            thaw(pid);
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // The names in a folder (the tidy-up's by default), hidden ones included.
    std::vector<std::string> folder_entries(std::optional<fs::path> where = std::nullopt) const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(where.value_or(folder()), error))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The notes of work in progress left in the data folder, set aside ones included.
    std::vector<std::string> notes() const {
        std::vector<std::string> names;
        for (const std::string& name : folder_entries(session->brivo_data()))
            if (name.starts_with("tidy-in-progress") || name.starts_with("undo-in-progress")) names.push_back(name);
        return names;
    }

    json history() { return probe->invoke("settings", "list_operations", {{"limit", 50}}).value; }

    // Settings' history as the user reads it, once it lists `rows` tidy-ups: each
    // row's title (with its tag) and the note under it (null when none).
    json history_shown(std::size_t rows) {
        const auto opened = probe->request({{"op", "open"}, {"window", "settings"}});
        EXPECT_TRUE(opened.ok) << opened.error;
        const std::string listed = "const rows = document.querySelectorAll('#panel-tidy .history li.op');";
        EXPECT_TRUE(probe->wait_until("settings", "const tab = document.querySelector('#tab-tidy'); if (!tab) return false; "
                                                  "tab.click(); " + listed + " return rows.length === " +
                                                  std::to_string(rows) + ";"));
        return probe->eval("settings", listed + " return [...rows].map((li) => [li.querySelector('.op-title')"
                                                ".textContent, li.querySelector('.op-note')?.textContent ?? null]);")
            .value;
    }

    // The interface language of the next start, as Settings keeps it ("it", "en").
    void choose_language(const std::string& code) {
        const fs::path config = session->brivo_data() / "config.json";
        json settings = json::parse(read_text(config));
        settings["ui"]["language"] = code;
        std::ofstream(config, std::ios::trunc) << settings.dump();
    }

    // What the archive keeps for the pet to tell at the next start.
    static std::vector<std::string> stop_notices() {
        return archive_column("SELECT value FROM meta WHERE key LIKE 'stop_notice:%'");
    }

    // The settings page's undo of the last tidy-up, on a connection of its own: its
    // answer comes when the undo ends, or never when the program ends first.
    std::future<ProbeAnswer> undo_in_background(std::int64_t operation) {
        const fs::path socket = session->probe_socket();
        return std::async(std::launch::async, [socket, operation] {
            ProbeClient own(socket, 30s);
            return own.invoke("settings", "undo_last", {{"operationId", operation}});
        });
    }

    json tray_undo_item() {
        const json menus = probe->request({{"op", "menus"}}).value;
        for (const auto& item : menus.value("tray", json::array()))
            if (item.value("id", "") == "kessa-undo") return item;
        return nullptr;
    }
    // Waits until the tray's undo item offers to undo `files` file in Bollette, in
    // Italian or, with `english`, in English.
    bool tray_offers(int files, bool english = false) {
        const std::string text = english ? "Undo: " + std::to_string(files) + (files == 1 ? " file" : " files") +
                                               " in Bollette ("
                                         : "Annulla: " + std::to_string(files) + " file in Bollette (";
        return wait_for([&] {
            const json item = tray_undo_item();
            return item.is_object() && item.value("enabled", false) && item.value("label", "").starts_with(text);
        });
    }

    std::string log() const { return read_text(session->brivo_data() / "logs" / "brivo.log"); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::size_t times_logged(const std::string& text) const {
        const std::string all = log();
        std::size_t count = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
        return count;
    }

    void expect_clean_exit(std::chrono::seconds limit = 120s) {
        const auto status = brivo->wait_exit(limit);
        ASSERT_TRUE(status) << "still running after the quit";
        EXPECT_TRUE(status->clean()) << status->describe();
    }

    fs::path program_;
};

}  // namespace brivo::e2e
