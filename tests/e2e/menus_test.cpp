// The tray menu, the pet's context menu and the chat shortcut in the real program
// under Xvfb and openbox. Without a status-notifier host (as on plain openbox) the
// tray's entries are read through the probe, do-not-disturb is switched from the
// tray twice, the undo item names a tidy-up prepared before launch, a right click
// on the pet shows its menu ending with Quit, Ctrl+Alt+F brings a hidden pet back
// and opens the chat (with Caps Lock and Num Lock on too, a held combination being
// one press), and the tray's Quit ends the program cleanly. With a
// stand-in watcher on the bus the indicator registers and its exported menu is
// clicked as a desktop's host would; another client holding Ctrl+Alt+F makes the
// pet say that the shortcut is taken.
#include "status_notifier_watcher.h"
#include "support/pet_page.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include "store/store.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
// After GoogleTest: Xlib's macros (None, Bool) would rename its types.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Yesterday's local date as "%Y-%m-%d".
std::string yesterday() {
    std::time_t now = std::time(nullptr) - 24 * 60 * 60;
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// One tidy-up of three documents into Fatture/2024, yesterday at 14:30.
void prepare_archive(const fs::path& data, const fs::path& documents) {
    fs::create_directories(data);
    ASSERT_TRUE(store::open_store(data / "brivo.db").has_value());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "brivo.db").c_str(), &db), SQLITE_OK);
    std::string sql = fmt::format(
        "INSERT INTO operations (created_at, kind, category, dest_dir, machine) VALUES "
        "('{} 14:30:12', 'copy', 'fatture', '{}', 'elsewhere');",
        yesterday(), (documents / "Fatture" / "2024").string());
    for (int i = 1; i <= 3; ++i) {
        sql += fmt::format(
            "INSERT INTO documents (operation_id, source_path, dest_name, sha256, size, category) VALUES "
            "((SELECT max(id) FROM operations), '/src/f{0}.pdf', 'f{0}.pdf', 'ab', 1, 'fatture');",
            i);
    }
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A program run under test with its probe, in English.
class Running {
public:
    explicit Running(Session& session, std::vector<std::string> env = {}) : session_(session) {
        fs::create_directories(session.brivo_data());
        std::ofstream(session.brivo_data() / "config.json", std::ios::binary)
            << R"({"ui": {"language": "en", "welcome_done": true}})";
        brivo_ = &session.launch({.env = std::move(env), .probe = true});
        probe_.emplace(session.probe_socket(), 90s);
    }

    ProbeClient& probe() { return *probe_; }
    Process& brivo() { return *brivo_; }
    std::string log() const { return read_file(session_.brivo_data() / "logs" / "brivo.log"); }
    std::size_t log_count(const std::string& message) const {
        const std::string text = log();
        std::size_t count = 0;
        for (std::size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1)) ++count;
        return count;
    }
    bool logged(const std::string& message) const { return log_count(message) > 0; }

    json menus() { return probe_->request({{"op", "menus"}}).value; }
    // "label" of each entry, "---" for a separator.
    std::vector<std::string> labels(const std::string& which) {
        std::vector<std::string> found;
        const json all = menus();
        for (const auto& entry : all[which]) {
            found.push_back(entry.value("separator", false) ? "---" : entry.value("label", ""));
        }
        return found;
    }
    json entry(const std::string& which, const std::string& id) {
        const json all = menus();
        for (const auto& e : all[which]) {
            if (e.value("id", "") == id) return e;
        }
        return nullptr;
    }
    void activate(const std::string& which, const std::string& id) {
        const auto answer = probe_->request({{"op", "menu_activate"}, {"menu", which}, {"item", id}});
        EXPECT_TRUE(answer.ok) << answer.error;
    }
    std::optional<json> window(const std::string& label) {
        const json windows = probe_->request({{"op", "windows"}}).value;
        for (const auto& w : windows) {
            if (w.value("label", "") == label) return w;
        }
        return std::nullopt;
    }
    bool visible(const std::string& label) {
        const auto w = window(label);
        return w && w->value("visible", false);
    }
    std::optional<bool> saved_dnd() {
        const auto state = json::parse(read_file(session_.brivo_data() / "state.json"), nullptr, false);
        if (!state.is_object() || !state.contains("dnd")) return std::nullopt;
        return state["dnd"].get<bool>();
    }
    void xdotool(std::vector<std::string> args) {
        const Finished run = session_.run({.args = std::move(args), .program = "xdotool"});
        EXPECT_TRUE(run.clean()) << "xdotool: " << run.describe();
    }
    // A right click on the pet until its menu shows (a busy machine may lose one),
    // once its page has its pointer handlers.
    bool right_click_pet() {
        if (!wait_for([&] { return pet_page_takes_clicks(*probe_); })) return false;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const auto pet = window("kessa");
            if (!pet) return false;
            const int x = pet->value("x", 0) + pet->value("width", 0) / 2;
            const int y = pet->value("y", 0) + pet->value("height", 0) * 2 / 3;
            xdotool({"mousemove", std::to_string(x), std::to_string(y)});
            xdotool({"click", "3"});
            if (wait_for([&] { return !menus()["pet"].empty(); }, 15s)) return true;
        }
        return false;
    }
    std::string bubble_text() {
        const auto answer = probe_->eval("bubble", "return document.querySelector('.text')?.textContent ?? ''");
        return answer.ok ? answer.value.get<std::string>() : "";
    }
    void terminate() {
        ASSERT_TRUE(wait_until_handles(brivo_->pid(), SIGTERM, 30s));
        brivo_->signal(SIGTERM);
        const auto status = brivo_->wait_exit(60s);
        ASSERT_TRUE(status) << "still running after SIGTERM";
        EXPECT_TRUE(status->clean()) << status->describe();
    }

private:
    Session& session_;
    Process* brivo_ = nullptr;
    std::optional<ProbeClient> probe_;
};

// No status-notifier host: one program start for the whole group, in order.
class MenusWithoutHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session({.openbox = true});
        prepare_archive(session->brivo_data(), session->home() / "Documents");
        running = new Running(*session);
    }
    static void TearDownTestSuite() {
        delete running;
        running = nullptr;
        delete session;
        session = nullptr;
    }
    static inline Session* session = nullptr;
    static inline Running* running = nullptr;
};

TEST_F(MenusWithoutHost, TheTrayHasItsEntriesInEnglishAndTheUndoItemNamesThePreparedTidyUp) {
    const std::string undo = "Undo: 3 files in Fatture/2024 (yesterday 14:30)";
    // The item takes its label and then becomes clickable: both are waited for.
    ASSERT_TRUE(wait_for([&] {
        const json item = running->entry("tray", "kessa-undo");
        return item.value("label", "") == undo && item.value("enabled", false);
    })) << running->menus().dump();
    EXPECT_EQ(running->labels("tray"),
              (std::vector<std::string>{"Chat", undo, "Reminders", "Notes", "PDF tools…", "Settings…", "Focus 25 min",
                                        "---", "Do not disturb", "Show/Hide kessa", "---", "Quit"}));
    EXPECT_TRUE(running->entry("tray", "kessa-undo")["enabled"].get<bool>());
    EXPECT_EQ(running->entry("tray", "kessa-dnd")["checked"], false);
    EXPECT_EQ(running->entry("tray", "kessa-chat")["checked"], nullptr);
    EXPECT_FALSE(running->menus()["tray_shown"].get<bool>());
}

TEST_F(MenusWithoutHost, DoNotDisturbFromTheTrayTwiceIsSavedAndLoggedEachTime) {
    running->activate("tray", "kessa-dnd");
    ASSERT_TRUE(wait_for([] { return running->saved_dnd() == true; }));
    EXPECT_TRUE(wait_for([] { return running->entry("tray", "kessa-dnd")["checked"] == true; }));
    running->activate("tray", "kessa-dnd");
    ASSERT_TRUE(wait_for([] { return running->saved_dnd() == false; }));
    EXPECT_TRUE(wait_for([] { return running->entry("tray", "kessa-dnd")["checked"] == false; }));
    EXPECT_EQ(running->log_count("[brivo_lib::menu] menu: Dnd"), 2u);
    // A change that is not a click: the check mark is set from code and runs no action.
    ASSERT_TRUE(running->probe().request({{"op", "menu_event"}, {"item", "kessa-dnd"}}).ok);
    ASSERT_TRUE(wait_for([] { return running->saved_dnd() == true; }));
    EXPECT_TRUE(wait_for([] { return running->entry("tray", "kessa-dnd")["checked"] == true; }));
    running->activate("tray", "kessa-dnd");
    ASSERT_TRUE(wait_for([] { return running->saved_dnd() == false; }));
    EXPECT_EQ(running->log_count("[brivo_lib::menu] menu: Dnd"), 4u);
}

TEST_F(MenusWithoutHost, ARightClickOnThePetShowsItsMenuWithQuitAndHideHidesThePet) {
    ASSERT_TRUE(wait_for([] { return running->visible("kessa"); }));
    ASSERT_TRUE(running->right_click_pet()) << "no context menu after right clicks on the pet";
    const auto labels = running->labels("pet");
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Chat");
    EXPECT_EQ(labels[labels.size() - 3], "Hide");
    EXPECT_EQ(labels.back(), "Quit");
    EXPECT_EQ(labels[labels.size() - 2], "---");
    running->activate("pet", "kessa-hide");
    EXPECT_TRUE(wait_for([] { return !running->visible("kessa"); }));
    EXPECT_TRUE(wait_for([] { return running->menus()["pet"].empty(); }));
}

// Pressed from outside the program (xdotool's key events come through the X test
// extension, as a keyboard's would) with the pet hidden: the pet comes back with the
// chat; pressed again, the chat closes.
TEST_F(MenusWithoutHost, CtrlAltFShowsAHiddenPetAndOpensTheChatThenClosesIt) {
    ASSERT_TRUE(wait_for([] { return running->logged("scorciatoia della chat: Ctrl+Alt+F"); })) << running->log();
    if (running->visible("kessa")) running->activate("tray", "kessa-hide");
    ASSERT_TRUE(wait_for([] { return !running->visible("kessa"); }));
    // An open menu holds the keyboard: the press would go to it.
    ASSERT_TRUE(wait_for([] { return running->menus()["pet"].empty(); })) << running->menus().dump();
    running->xdotool({"key", "ctrl+alt+f"});
    ASSERT_TRUE(wait_for([] { return running->logged("scorciatoia: apro la chat"); })) << running->log();
    EXPECT_TRUE(wait_for([] { return running->visible("kessa"); }));
    EXPECT_TRUE(wait_for([] { return running->visible("chat"); }));
    running->xdotool({"key", "ctrl+alt+f"});
    EXPECT_TRUE(wait_for([] { return running->logged("scorciatoia: chiudo la chat"); }));
    EXPECT_TRUE(wait_for([] { return !running->window("chat").has_value() || !running->visible("chat"); }));
}

// With Caps Lock and Num Lock on the combination reads the same, and held down
// for two seconds (the keyboard repeats the key meanwhile) it is one press.
TEST_F(MenusWithoutHost, WithCapsAndNumLockOnAHeldCtrlAltFIsOnePress) {
    ASSERT_TRUE(wait_for([] { return running->logged("scorciatoia della chat: Ctrl+Alt+F"); }));
    const auto presses = [] {
        return running->log_count("scorciatoia: apro la chat") + running->log_count("scorciatoia: chiudo la chat");
    };
    const std::size_t before = presses();
    running->xdotool({"key", "Caps_Lock", "Num_Lock"});
    running->xdotool({"keydown", "ctrl+alt+f"});
    std::this_thread::sleep_for(2s);
    running->xdotool({"keyup", "f"});
    running->xdotool({"keyup", "ctrl+alt"});
    running->xdotool({"key", "Caps_Lock", "Num_Lock"});
    EXPECT_TRUE(wait_for([&] { return presses() > before; })) << running->log();
    std::this_thread::sleep_for(2s);  // a second toggle would have come by now
    EXPECT_EQ(presses(), before + 1) << running->log();
}

// A layout that puts F on another key: the shortcut follows the letter, and comes
// back with the layout.
TEST_F(MenusWithoutHost, CtrlAltFFollowsTheLetterToAnotherKeyWithTheLayout) {
    ASSERT_TRUE(wait_for([] { return running->logged("scorciatoia della chat: Ctrl+Alt+F"); }));
    const auto presses = [] {
        return running->log_count("scorciatoia: apro la chat") + running->log_count("scorciatoia: chiudo la chat");
    };
    const auto layout = [](std::vector<std::string> args) {
        const Finished set = session->run({.args = std::move(args), .program = "setxkbmap"});
        EXPECT_TRUE(set.clean()) << "setxkbmap: " << set.describe();
    };
    const std::string moved = ": la tastiera è cambiata, tasto ";
    for (const auto& [args, changes] : std::vector<std::pair<std::vector<std::string>, std::size_t>>{
             {{"-layout", "us", "-variant", "dvorak"}, 1}, {{"-layout", "us"}, 2}}) {
        layout(args);
        ASSERT_TRUE(wait_for([&] { return running->log_count(moved) == changes; })) << running->log();
        const std::size_t before = presses();
        running->xdotool({"key", "ctrl+alt+f"});
        EXPECT_TRUE(wait_for([&] { return presses() == before + 1; })) << args.back() << running->log();
    }
}

TEST_F(MenusWithoutHost, QuitFromTheTrayEndsCleanlyWithTheArchiveFolded) {
    running->activate("tray", "quit");
    const auto status = running->brivo().wait_exit(60s);
    ASSERT_TRUE(status) << "still running after Quit";
    EXPECT_TRUE(status->clean()) << status->describe();
    const std::string log = running->log();
    ASSERT_FALSE(log.empty());
    std::string last = log.substr(0, log.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_TRUE(last.ends_with("] Brivo chiusa")) << last;
    const fs::path wal = session->brivo_data() / "brivo.db-wal";
    EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
    // The program's own criticals; WebKit's web processes print theirs under load.
    EXPECT_EQ(unexpected_reports(running->brivo().stderr_text()), "");
}

// A host that lost the item's first registration still gets the item: the
// program registers it again when it stays unregistered.
TEST(MenusWithAHost, AnItemTheHostDidNotTakeIsRegisteredAgain) {
    Session session({.openbox = true});
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.display().bus_address().c_str(), 1);
    StatusNotifierWatcher watcher(1);
    Running running(session);
    ASSERT_TRUE(watcher.wait_for_item(90s)) << running.log();
    EXPECT_EQ(watcher.item_property("Id"), "brivo");
    EXPECT_TRUE(running.logged("icona nel tray non registrata dopo 15 s: la registro io")) << running.log();
    EXPECT_TRUE(wait_for([&] { return running.menus()["tray_shown"].get<bool>(); }));
    running.terminate();
}

// Holds Ctrl+Alt+F on the test's own X connection, as another program would.
class ShortcutHolder {
public:
    explicit ShortcutHolder(const std::string& display_name) {
        display_ = XOpenDisplay(display_name.c_str());
        if (!display_) return;
        keycode_ = XKeysymToKeycode(display_, XK_f);
        XGrabKey(display_, keycode_, ControlMask | Mod1Mask, DefaultRootWindow(display_), True, GrabModeAsync,
                 GrabModeAsync);
        XSync(display_, False);
    }
    ~ShortcutHolder() {
        if (display_) XCloseDisplay(display_);
    }
    bool holding() const { return display_ != nullptr; }

private:
    ::Display* display_ = nullptr;
    KeyCode keycode_ = 0;
};

TEST(MenusWithAHost, TheIndicatorRegistersItsMenuIsClickedAndATakenShortcutIsTold) {
    Session session({.openbox = true});
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.display().bus_address().c_str(), 1);
    StatusNotifierWatcher watcher;
    ShortcutHolder holder(session.display().name());
    ASSERT_TRUE(holder.holding());
    Running running(session);
    // Said once at start, for 9 s: on a busy machine that can be over before the test
    // first looks, so the check reads the sentence where the program keeps it for the
    // settings window (the bubble puts "The chat shortcut isn't working." before it),
    // and the log's line of the refused grab.
    const std::string taken = "Another program already uses Ctrl+Alt+F: pick a different one.";
    EXPECT_TRUE(wait_for([&] {
        const auto view = running.probe().invoke("settings", "get_settings", json::object());
        return view.ok && view.value.value("shortcut_error", json()) == taken;
    }, 30s)) << running.probe().invoke("settings", "get_settings", json::object()).value.dump();
    EXPECT_NE(running.log().find("scorciatoia Ctrl+Alt+F non registrata"), std::string::npos) << running.log();

    ASSERT_TRUE(watcher.wait_for_item(90s)) << "the indicator never registered";
    EXPECT_EQ(watcher.item_property("Id"), "brivo");
    EXPECT_EQ(watcher.item_property("Title"), "Brivo");
    std::vector<DbusMenuItem> layout;
    ASSERT_TRUE(wait_for([&] {
        layout = watcher.menu_layout();
        return layout.size() == 12;
    })) << layout.size();
    std::vector<std::string> labels;
    for (const auto& item : layout) labels.push_back(item.separator ? "---" : item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Chat", "Undo last tidy-up", "Reminders", "Notes", "PDF tools…",
                                                "Settings…", "Focus 25 min", "---", "Do not disturb",
                                                "Show/Hide kessa", "---", "Quit"}));
    EXPECT_FALSE(layout[1].enabled);
    ASSERT_EQ(layout[8].checked, false);

    ASSERT_TRUE(watcher.click(layout[8].id));
    EXPECT_TRUE(wait_for([&] { return running.saved_dnd() == true; }));
    EXPECT_TRUE(wait_for([&] { return watcher.menu_layout().at(8).checked == true; }));
    EXPECT_TRUE(running.menus()["tray_shown"].get<bool>());


    ASSERT_TRUE(wait_for([&] { return running.visible("kessa"); }));
    ASSERT_TRUE(running.right_click_pet());
    const auto pet = running.labels("pet");
    EXPECT_EQ(pet.back(), "Hide");
    EXPECT_EQ(std::count(pet.begin(), pet.end(), "Quit"), 0);
    running.terminate();
    EXPECT_EQ(unexpected_reports(running.brivo().stderr_text()), "");
}

}  // namespace
}  // namespace brivo::e2e
