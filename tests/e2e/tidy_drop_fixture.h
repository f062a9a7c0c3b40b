// The world of the end-to-end tidy-up tests: the real program with the stand-in
// model server beside a copy of it (one start per test suite), what the bubble
// says and the pet plays recorded from the start, real GTK drops from the probe's
// drag source onto the pet window, and the pending batch as the preview reads it.
#pragma once

#include "support/drag.h"
#include "support/file_chooser.h"
#include "support/model_rig.h"
#include "support/probe_client.h"
#include "support/process.h"
#include "support/session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace brivo::e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

inline constexpr const char* kInvoice =
    "Fattura n. 12 emessa da Acme Energia del 15/03/2024 per la fornitura di luce. Totale 82,50 euro.";

class DropOnPet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start(""); }
    // One program start per suite; `settings_json` is merged over the written settings.
    static void start(const std::string& settings_json) {
        session = new Session({.openbox = true});
        launch(install_brivo_with_model(*session, settings_json));
    }
    // Starts `program` in the session, `env` added to its environment.
    static void launch(const fs::path& program, const std::vector<std::string>& env = {}) {
        install_folder_recorder();
        turn_off_toolkit_animations(session->config_home());  // the PDF tools' choosers are typed into
        std::vector<std::string> launch_env{"LANGUAGE=it"};
        launch_env.insert(launch_env.end(), env.begin(), env.end());
        brivo = &session->launch({.env = launch_env, .program = program.string(), .probe = true});
        probe = new ProbeClient(session->probe_socket(), 90s);
        // Record what the bubble says, and what the pet plays and sounds, from now on
        // (each page once it has loaded).
        ASSERT_TRUE(listen_into("bubble", "kessa://say", "__said", "p.text"));
        ASSERT_TRUE(listen_into("kessa", "kessa://anim", "__anims", "p.anim"));
        ASSERT_TRUE(listen_into("kessa", "kessa://sound", "__sounds", "p"));
        // The pet's page takes drops once its start-up is through.
        ASSERT_TRUE(wait_for([] {
            for (const auto& call : probe->request({{"op", "calls"}, {"window", "kessa"}}).value)
                if (call.value("cmd", "") == "plugin:event|listen" && call["args"].value("event", "") == "brivo://drag-drop")
                    return true;
            return false;
        })) << "the pet's page never listened for drops";
    }
    static bool listen_into(const std::string& window, const std::string& event, const std::string& list,
                            const std::string& what) {
        const std::string script = "if (!window.__BRIVO_SHELL__ || document.readyState !== 'complete') return false; "
                                   "if (!window." + list + ") { window." + list + " = []; await window.__BRIVO_SHELL__"
                                   ".listen('" + event + "', (p) => window." + list + ".push(" + what + ")); } "
                                   "return true;";
        return probe->wait_until(window, script, 60s);
    }
    // A default application for folders that records what it was handed.
    static void install_folder_recorder() {
        const fs::path script = session->root() / "folder-recorder.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened_folders().string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directories(session->data_home() / "applications");
        std::ofstream(session->data_home() / "applications" / "brivo-folders.desktop")
            << "[Desktop Entry]\nType=Application\nName=Folders\nExec=" << script.string() << " %U\n"
            << "MimeType=inode/directory;\n";
        fs::create_directories(session->config_home());
        std::ofstream(session->config_home() / "mimeapps.list")
            << "[Default Applications]\ninode/directory=brivo-folders.desktop\n";
    }
    static fs::path opened_folders() { return session->root() / "opened-folders"; }
    static std::string read_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string sha256_of(const fs::path& path) {
        Process& tool = session->launch({.args = {path.string()}, .program = "sha256sum"});
        const auto status = tool.wait_exit(20s);
        EXPECT_TRUE(status && status->clean()) << tool.stderr_text();
        return tool.stdout_text().substr(0, 64);
    }
    // The first column of every row of a query on the archive, with a connection of the test's own.
    static std::vector<std::string> archive_column(const std::string& sql) {
        std::vector<std::string> values;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((session->brivo_data() / "brivo.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    const auto* text = sqlite3_column_text(statement, 0);
                    values.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return values;
    }

    static void TearDownTestSuite() {
        delete probe;
        probe = nullptr;
        delete session;
        session = nullptr;
    }

    fs::path desktop() const { return session->home() / "Desktop"; }
    fs::path file(const std::string& name, const std::string& text) const {
        const fs::path folder = session->root() / "docs";
        fs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    // The pending question of the ask card once it is the one whose text is `text`
    // (null when it never came in `limit`: the last question seen is told).
    static json question_asking(const std::string& text, std::chrono::seconds limit = 60s) {
        json seen;
        const bool asked = wait_for([&] {
            seen = probe->invoke("ask", "get_pending_ask").value;
            return seen.is_object() && seen.value("text", "") == text;
        }, limit);
        EXPECT_TRUE(asked) << "never asked \"" << text << "\"; last seen: " << seen.dump();
        return asked ? seen : json();
    }
    static bool said(const std::string& text, std::chrono::seconds limit = 60s) {
        return probe->wait_until("bubble", "return window.__said.includes(" + json(text).dump() + ")", limit);
    }
    static bool said_starting(const std::string& start) {
        return probe->wait_until("bubble", "return window.__said.some((t) => t.startsWith(" + json(start).dump() + "))",
                                 60s);
    }
    static void forget_said() { probe->eval("bubble", "window.__said = []; return true;"); }
    // Waits until the bubble shows no line: what was said before has been read, and
    // the next line goes on the page at once.
    static bool bubble_quiet() {
        return probe->wait_until("bubble", "return !document.querySelector('.bubble.shown, .bubble.leaving');", 60s);
    }
    // Waits until the pet is no longer reading (a drop of nothing more is not busy).
    static json pending_batch() { return probe->invoke("preview", "get_pending_batch").value; }
    static bool preview_visible() {
        const auto windows = probe->request({{"op", "windows"}});
        for (const auto& w : windows.value)
            if (w.value("label", "") == "preview") return w.value("visible", false);
        return false;
    }
    static std::optional<json> window(const std::string& label) {
        const auto windows = probe->request({{"op", "windows"}});
        for (const auto& w : windows.value)
            if (w.value("label", "") == label) return w;
        return std::nullopt;
    }
    static bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return condition();
    }
    static std::size_t drop_calls() {
        std::size_t count = 0;
        for (const auto& call : probe->request({{"op", "calls"}, {"window", "kessa"}}).value)
            if (call.value("cmd", "") == "drop_files") ++count;
        return count;
    }
    // Drags the probe's source (offering `paths`) onto the middle of the pet and lets go
    // once the pet took the drag; its page then hands the drop on.
    static void drop_on_pet(const json& paths) {
        const std::size_t before = drop_calls();
        drag_onto("kessa", paths);
        ASSERT_TRUE(wait_for([&] { return drop_calls() > before; })) << "the pet's page never received the drop";
    }
    // A real GTK drag of `paths` from the probe's drag source onto the middle of the window
    // `label`, let go once that window took the drag.
    static void drag_onto(const std::string& label, const json& paths) {
        ASSERT_TRUE(window(label).has_value());
        drag_and_drop(*session, *probe, paths, [&label] {
            const json target = window(label).value_or(json::object());
            return DropTarget{{target.value("x", 0) + target.value("width", 0) / 2,
                               target.value("y", 0) + target.value("height", 0) / 2},
                              target.value("xid", std::uint64_t{0})};
        });
    }

    static inline Session* session = nullptr;
    static inline Process* brivo = nullptr;
    static inline ProbeClient* probe = nullptr;
};

}  // namespace brivo::e2e
