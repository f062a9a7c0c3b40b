// The application shell under Xvfb with the real WebKitGTK: test pages shown in the
// program's windows (served from tests/e2e/pages under brivo://app/__test__/) and
// read through the test probe. Page calls, refusals, events, click-through, native
// drops, the declared windows' properties and the settings window's close.
#include "desktop_x11_requests.h"
#include "support/drag.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

const std::vector<std::string> kAllLabels{"kessa",     "bubble",   "chat",    "ask",     "preview",
                                          "reminders", "settings", "welcome", "pdftools"};
constexpr const char* kTestPage = "__test__/probe_page.html";

fs::path test_pages() { return fs::path(BRIVO_E2E_SOURCE_DIR) / "pages"; }

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        brivo_ = &session_.launch({.env = {"BRIVO_TEST_PAGES=" + test_pages().string()}, .probe = true});
        probe_.emplace(session_.probe_socket(), 90s);  // answers once set-up is over
        // The program's start-up ends by letting the mouse through the bubble, then
        // sizing, placing and showing the pet: let it finish before the tests move
        // windows themselves.
        ASSERT_TRUE(wait_for_windows([](const json& windows) {
            for (const auto& w : windows) {
                if (w["label"] == "kessa" && w["visible"] == true) return true;
            }
            return false;
        })) << "the pet was never shown";
    }

    // Asks for the window list until `done` holds for it.
    template <typename Done>
    bool wait_for_windows(Done done) {
        for (const auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(100ms)) {
            const auto windows = probe().request({{"op", "windows"}});
            if (windows.ok && done(windows.value)) return true;
        }
        return false;
    }

    void TearDown() override {
        EXPECT_EQ(unexpected_reports(brivo_->stderr_text()), "");
    }

    ProbeClient& probe() { return *probe_; }

    // Puts the test page in windows: one that exists (the declared ones) loads it,
    // the others are made under their label. Waits until each page has subscribed
    // what it may.
    void show_test_pages(const std::vector<std::string>& labels) {
        for (const auto& label : labels) {
            auto answer = probe().request({{"op", "load"}, {"window", label}, {"page", kTestPage}});
            if (!answer.ok) answer = probe().request({{"op", "create"}, {"window", label}, {"page", kTestPage}});
            ASSERT_TRUE(answer.ok) << label << ": " << answer.error;
        }
        for (const auto& label : labels) {
            ASSERT_TRUE(probe().wait_until(label, "return location.pathname === '/__test__/probe_page.html' && "
                                                  "!!(window.__probe && window.__probe.ready)"))
                << label << ": the test page never became ready";
        }
    }
    void show_test_page(const std::string& label) { show_test_pages({label}); }

    json page_state(const std::string& label) {
        const auto answer = probe().eval(label, "return window.__probe");
        EXPECT_TRUE(answer.ok) << label << ": " << answer.error;
        return answer.value;
    }

    // Runs a program of the display (xdotool, xprop) and gives what it printed.
    std::string run_tool(const std::string& program, std::vector<std::string> args) {
        const Finished run = session_.run({.args = std::move(args), .program = program});
        EXPECT_TRUE(run.clean()) << program << ": " << run.describe();
        return run.out;
    }

    void xdotool(std::vector<std::string> args) { run_tool("xdotool", std::move(args)); }

    // True once the pet page heard a drop event of that type (and position).
    bool kessa_heard(const std::string& type, const std::string& position = "true") {
        return probe().wait_until("kessa", "return window.__probe.drops.some((d) => d.type === '" + type +
                                               "' && (" + position + "))");
    }

    // What the bubble page counted of the mouse presses that reached it.
    int bubble_clicks() { return page_state("bubble")["clicks"].get<int>(); }
    // One click in the middle of the bubble window (at 100, 500, 300 by 150).
    void click_bubble() {
        xdotool({"mousemove", "250", "575"});
        xdotool({"click", "1"});
    }

    // True once the window manager has put the window's top-left corner at (x, y).
    bool window_reaches(const std::string& label, int x, int y) {
        for (const auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
            for (const auto& window : probe().request({{"op", "windows"}}).value) {
                if (window["label"] == label && window["x"] == x && window["y"] == y) return true;
            }
        }
        return false;
    }

    std::uint64_t xid_of(const std::string& label) {
        const auto windows = probe().request({{"op", "windows"}});
        for (const auto& window : windows.value) {
            if (window["label"] == label) return window["xid"].get<std::uint64_t>();
        }
        return 0;
    }

    Session session_;
    Process* brivo_ = nullptr;
    std::optional<ProbeClient> probe_;
};

TEST_F(ShellTest, UiLanguageRoundTripsFromEveryWindow) {
    show_test_pages(kAllLabels);
    std::string first;
    for (const auto& label : kAllLabels) {
        const auto answer = probe().eval(label, "return await window.__BRIVO_SHELL__.invoke('get_ui_language')");
        ASSERT_TRUE(answer.ok) << label << ": " << answer.error;
        ASSERT_TRUE(answer.value == "it" || answer.value == "en") << label << ": " << answer.value.dump();
        if (first.empty()) first = answer.value.get<std::string>();
        EXPECT_EQ(answer.value, first) << label;
    }
}

TEST_F(ShellTest, PagesRunUnderThePolicyAndCannotLeaveTheProgramsPages) {
    show_test_page("kessa");
    // The page's inline script was blocked; its own module ran.
    EXPECT_EQ(probe().eval("kessa", "return window.__inlineRan === undefined").value, true);
    // connect-src 'none': no fetch, not even of the page's own files.
    EXPECT_EQ(probe().eval("kessa", "try { await fetch('probe_page.js'); return 'fetched'; } "
                                    "catch (error) { return 'refused'; }")
                  .value,
              "refused");
    // No new windows, no navigation away.
    EXPECT_EQ(probe().eval("kessa", "return window.open('brivo://app/kessa.html') === null").value, true);
    ASSERT_TRUE(probe().eval("kessa", "location.assign('file:///etc/hostname'); return true").ok);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(probe().eval("kessa", "return location.href").value, "brivo://app/__test__/probe_page.html");
    const auto windows = probe().request({{"op", "windows"}});
    EXPECT_EQ(windows.value.size(), 2u) << windows.value.dump();
}

TEST_F(ShellTest, RefusedCallsRejectWithTheAclText) {
    show_test_pages({"kessa", "bubble", "chat", "pdftools", "settings", "intruder"});

    struct Case {
        const char* window;
        const char* call;  // a bridge call that must be refused
        const char* text;
    };
    for (const Case& c : {
             Case{"kessa", "invoke('pdf_combine', {paths: []})", "Command pdf_combine not allowed by ACL"},
             Case{"pdftools", "invoke('drop_files', {paths: ['/tmp/a.txt']})", "Command drop_files not allowed by ACL"},
             Case{"chat", "invoke('chat_open')", "Command chat_open not allowed by ACL"},
             Case{"bubble", "log(3, 'riga', 'ketta')", "Command plugin:log|log not allowed by ACL"},
             Case{"kessa", "window.setIgnoreCursorEvents(true)",
                  "Command plugin:window|set_ignore_cursor_events not allowed by ACL"},
             Case{"settings", "listen('kessa://language', () => {})", "Command plugin:event|listen not allowed by ACL"},
             Case{"intruder", "invoke('get_ui_language')", "Command get_ui_language not allowed by ACL"},
         }) {
        const std::string script = std::string("try { await window.__BRIVO_SHELL__.") + c.call +
                                   "; return 'allowed'; } catch (error) { return error; }";
        const auto answer = probe().eval(c.window, script);
        ASSERT_TRUE(answer.ok) << c.window << ": " << answer.error;
        EXPECT_EQ(answer.value, c.text) << c.window << " " << c.call;
    }
    // The same facilities where the table grants them.
    EXPECT_EQ(probe().eval("kessa", "return await window.__BRIVO_SHELL__.log(3, 'riga di prova', 'ketta')").value,
              nullptr);
    EXPECT_EQ(page_state("settings")["listenError"], "Command plugin:event|listen not allowed by ACL");
    EXPECT_EQ(page_state("kessa")["listenError"], nullptr);
}

TEST_F(ShellTest, AnEventReachesEveryListeningWindowAndNoneOther) {
    show_test_pages(kAllLabels);
    ASSERT_TRUE(probe().request({{"op", "emit"}, {"event", "kessa://test"}, {"payload", {{"n", 7}}}}).ok);
    const std::vector<std::string> listening{"kessa", "bubble", "ask", "chat", "welcome", "pdftools"};
    // Each view runs its delivery on its own: wait for every one that may listen.
    for (const auto& label : listening) {
        EXPECT_TRUE(probe().wait_until(label, "return window.__probe.events.length > 0")) << label;
    }
    std::this_thread::sleep_for(300ms);  // let any stray delivery land
    for (const auto& label : kAllLabels) {
        const json state = page_state(label);
        const bool may_listen = std::ranges::find(listening, label) != listening.end();
        if (may_listen) {
            EXPECT_EQ(state["events"], json::array({{{"n", 7}}})) << label;
        } else {
            EXPECT_EQ(state["events"], json::array()) << label;
            EXPECT_EQ(state["listenError"], "Command plugin:event|listen not allowed by ACL") << label;
        }
    }
}

TEST_F(ShellTest, TheBubbleLetsTheMouseThroughWhenItsPageAsks) {
    show_test_page("bubble");
    ASSERT_TRUE(probe().request({{"op", "move"}, {"window", "bubble"}, {"x", 100}, {"y", 500}}).ok);
    ASSERT_TRUE(probe().request({{"op", "show"}, {"window", "bubble"}}).ok);
    // The start-up let the mouse through the bubble: its page takes the mouse back.
    ASSERT_TRUE(probe().eval("bubble", "return await window.__BRIVO_SHELL__.window.setIgnoreCursorEvents(false)").ok);
    // The bubble takes the mouse now (the first press may be lost while the
    // window is still being mapped, so a click that never arrives is repeated).
    for (int attempt = 0; attempt < 5 && bubble_clicks() == 0; ++attempt) {
        click_bubble();
        probe().wait_until("bubble", "return window.__probe.clicks > 0", 5s);
    }
    const int taken = bubble_clicks();
    ASSERT_GT(taken, 0) << "the bubble window never received a click";

    ASSERT_TRUE(probe().eval("bubble", "return await window.__BRIVO_SHELL__.window.setIgnoreCursorEvents(true)").ok);
    click_bubble();
    click_bubble();
    // Then one click that must arrive: the server handles clicks in order, so once
    // this one reached the page, the two before it would have too.
    ASSERT_TRUE(probe().eval("bubble", "return await window.__BRIVO_SHELL__.window.setIgnoreCursorEvents(false)").ok);
    click_bubble();
    ASSERT_TRUE(probe().wait_until("bubble", "return window.__probe.clicks > " + std::to_string(taken)))
        << "the bubble did not take the mouse again";
    EXPECT_EQ(bubble_clicks(), taken + 1) << "clicks reached the page through an empty input shape";
}

TEST_F(ShellTest, AFileDroppedThroughGtkReachesThePageWithItsAbsolutePath) {
    const fs::path file = session_.tmp_dir() / "nota di prova è.txt";
    std::ofstream(file) << "ciao\n";
    show_test_page("kessa");
    // The pet stays on the floor, where the start-up seated it (a pet found in mid-air
    // is put back there), moved along it to x = 400. Places below are given as if its
    // top were at y = 300.
    int top = -1;
    for (const auto& w : probe().request({{"op", "windows"}}).value)
        if (w["label"] == "kessa") top = w["y"].get<int>();
    ASSERT_GT(top, 300);
    const auto at = [&](int x, int y) { return ScreenPoint{x, y - 300 + top}; };
    ASSERT_TRUE(probe().request({{"op", "move"}, {"window", "kessa"}, {"x", 400}, {"y", top}}).ok);
    ASSERT_TRUE(probe().request({{"op", "show"}, {"window", "kessa"}}).ok);
    ASSERT_TRUE(window_reaches("kessa", 400, top)) << "the pet window never reached its place";
    // Answered once the source window is on the screen (and the pet's with it).
    ProbeDrag drag(session_, probe());
    const auto source = drag.source(json::array({file.string()}), 100, 100);
    ASSERT_TRUE(source);
    EXPECT_EQ(probe().request({{"op", "granted"}, {"path", file.string()}}).value, false);

    // A drag that passes over the pet and is let go elsewhere: enter, then leave.
    // Each stage waits for the page to have heard the one before.
    ASSERT_TRUE(drag.begin(*source)) << "the drag never began";
    drag.move_through({at(250, 220), at(350, 280), at(420, 330), at(470, 390)});
    ASSERT_TRUE(kessa_heard("enter")) << page_state("kessa").dump();
    drag.move_through({at(420, 330), at(300, 250), at(200, 100)});
    drag.release();
    ASSERT_TRUE(kessa_heard("leave")) << page_state("kessa").dump();
    json passed = page_state("kessa")["drops"];
    EXPECT_EQ(passed.front()["type"], "enter");
    EXPECT_EQ(passed.back(), json({{"type", "leave"}, {"paths", nullptr}, {"position", nullptr}}));
    EXPECT_EQ(probe().request({{"op", "granted"}, {"path", file.string()}}).value, false);
    ASSERT_TRUE(probe().eval("kessa", "window.__probe.drops = []; return true").ok);
    ASSERT_TRUE(drag.ended()) << "the cancelled drag never ended";

    // GDK can keep an old place for a window the program placed (when the window
    // manager's word on the move never came): a drop still finds the page.
    ASSERT_TRUE(tell_window_place(session_.display().name(), xid_of("kessa"), 0, 0, 120, 150));

    // The drop: the pet's page has heard the drag arrive and reach its last place
    // (GTK drops only on a target that has answered) before the button goes up.
    ASSERT_TRUE(drag.begin(*source)) << "the drag never began";
    drag.move_through({at(170, 170), at(250, 220), at(350, 280), at(420, 330), at(460, 380), at(475, 395)});
    ASSERT_TRUE(kessa_heard("enter")) << page_state("kessa").dump();
    drag.move_through({at(480, 400)});
    ASSERT_TRUE(kessa_heard("over", "d.position.x === 80 && d.position.y === 100")) << page_state("kessa").dump();
    drag.release();

    ASSERT_TRUE(kessa_heard("drop")) << page_state("kessa").dump();
    const json drops = page_state("kessa")["drops"];
    ASSERT_GE(drops.size(), 2u);
    EXPECT_EQ(drops.front()["type"], "enter");
    EXPECT_EQ(drops.front()["paths"], json::array({file.string()}));
    const json& drop = drops.back();
    EXPECT_EQ(drop["type"], "drop");
    EXPECT_EQ(drop["paths"], json::array({file.string()}));
    EXPECT_EQ(drop["position"], json({{"x", 80}, {"y", 100}}));
    // GTK's leave right before the drop is not told to the page.
    EXPECT_TRUE(std::ranges::none_of(drops, [](const json& d) { return d["type"] == "leave"; })) << drops.dump();
    EXPECT_EQ(probe().request({{"op", "granted"}, {"path", file.string()}}).value, true);

    // The pet walks on from under a drag at rest: the pointer, still, is beside it when
    // the button goes up. The source drops on it all the same (it took the drag at the
    // drag's last place, and the drag's cursor said so), and the page hears the drop
    // where it last heard the drag.
    ASSERT_TRUE(drag.ended()) << "the drop's drag never ended";
    ASSERT_TRUE(probe().eval("kessa", "window.__probe.drops = []; return true").ok);
    ASSERT_TRUE(drag.begin(*source)) << "the drag never began";
    drag.move_through({at(170, 170), at(250, 220), at(350, 280), at(420, 330), at(460, 380), at(475, 395)});
    ASSERT_TRUE(kessa_heard("enter")) << page_state("kessa").dump();
    drag.move_through({at(480, 400)});
    ASSERT_TRUE(kessa_heard("over", "d.position.x === 80 && d.position.y === 100")) << page_state("kessa").dump();
    ASSERT_TRUE(probe().request({{"op", "move"}, {"window", "kessa"}, {"x", 700}, {"y", top}}).ok);
    ASSERT_TRUE(window_reaches("kessa", 700, top)) << "the pet window never walked on";
    drag.release();
    ASSERT_TRUE(kessa_heard("drop", "d.position.x === 80 && d.position.y === 100")) << page_state("kessa").dump();
    EXPECT_EQ(page_state("kessa")["drops"].back()["paths"], json::array({file.string()}));
}

TEST_F(ShellTest, DeclaredWindowsStartHiddenAndShowWithTheirProperties) {
    // GTK applies the pet's size a moment after its show: wait for it.
    wait_for_windows([](const json& windows) {
        return std::ranges::any_of(windows, [](const json& w) {
            return w["label"] == "kessa" && w["width"] == 120 && w["height"] == 150;
        });
    });
    const auto windows = probe().request({{"op", "windows"}});
    ASSERT_TRUE(windows.ok) << windows.error;
    ASSERT_EQ(windows.value.size(), 2u) << windows.value.dump();
    // The bubble stays hidden until a line comes; the start-up has shown the pet,
    // sized for the default pet size (the 160 by 200 stage at 0.75).
    for (const auto& [label, width, height, visible] :
         {std::tuple{"kessa", 120, 150, true}, std::tuple{"bubble", 300, 150, false}}) {
        json window;
        for (const auto& w : windows.value) {
            if (w["label"] == label) window = w;
        }
        ASSERT_TRUE(window.is_object()) << label;
        EXPECT_EQ(window["visible"], visible) << label;
        EXPECT_EQ(window["width"], width) << label;
        EXPECT_EQ(window["height"], height) << label;
        EXPECT_EQ(window["uri"], std::string("brivo://app/") + label + ".html");

        ASSERT_TRUE(probe().request({{"op", "show"}, {"window", label}}).ok);
        const std::string xid = std::to_string(xid_of(label));
        const std::string size = std::to_string(width) + " by " + std::to_string(height);
        const std::vector<std::string> expected{
            "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
            "Client accepts input or input focus: False", "_NET_WM_DESKTOP(CARDINAL) = 4294967295",
            // No decorations: the Motif hints' decoration field is 0.
            "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0",
            // Fixed size: minimum and maximum are the inner size.
            "program specified minimum size: " + size, "program specified maximum size: " + size};
        // GDK writes the properties as the window is mapped: read until they are there.
        std::string props;
        auto lacking = [&] {
            return std::ranges::find_if(expected, [&](const std::string& e) { return props.find(e) == std::string::npos; });
        };
        for (const auto deadline = std::chrono::steady_clock::now() + 20s;; std::this_thread::sleep_for(100ms)) {
            props = run_tool("xprop", {"-id", xid, "_NET_WM_STATE", "_NET_WM_DESKTOP", "_MOTIF_WM_HINTS", "WM_HINTS",
                                       "WM_NORMAL_HINTS"});
            if (lacking() == expected.end() || std::chrono::steady_clock::now() > deadline) break;
        }
        for (const auto& e : expected) {
            EXPECT_NE(props.find(e), std::string::npos) << label << " lacks " << e << "\n" << props;
        }
    }
}

TEST_F(ShellTest, TheSettingsWindowOpensOnceAndGoesOnceItsPageHasSaved) {
    ASSERT_TRUE(probe().request({{"op", "open"}, {"window", "settings"}}).ok);
    ASSERT_TRUE(probe().request({{"op", "open"}, {"window", "settings"}}).ok);
    const auto windows = probe().request({{"op", "windows"}});
    const auto settings_count = std::ranges::count_if(windows.value, [](const json& w) { return w["label"] == "settings"; });
    EXPECT_EQ(settings_count, 1);
    for (const auto& w : windows.value) {
        if (w["label"] == "settings") {
            EXPECT_EQ(w["visible"], true);
            EXPECT_EQ(w["uri"], "brivo://app/settings.html");
        }
    }
    // Website data and caches go to the data folder, never to WebKit's default places.
    EXPECT_TRUE(fs::is_directory(session_.brivo_data() / "webview"));
    EXPECT_TRUE(fs::is_directory(session_.brivo_data() / "cache"));
    EXPECT_FALSE(fs::exists(session_.cache_home() / "brivo"));

    // The page defines the flush hook the close handler calls; its promise settles
    // 1.5 s later, as a slow save would. The hook leaves its mark in the origin's
    // local storage, which outlives the window, so the check does not race the close.
    ASSERT_TRUE(probe().request({{"op", "load"}, {"window", "settings"}, {"page", kTestPage}}).ok);
    ASSERT_TRUE(probe().wait_until("settings", "return location.pathname === '/__test__/probe_page.html' && "
                                               "!!(window.__probe && window.__probe.ready)"));
    ASSERT_TRUE(probe().eval("settings", "localStorage.removeItem('flushed'); window.__kessaFlush = () => "
                                         "new Promise((settle) => setTimeout(() => { "
                                         "localStorage.setItem('flushed', String(Date.now())); settle(null); }, 1500)); "
                                         "return true").ok);
    const auto closed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(probe().request({{"op", "close"}, {"window", "settings"}}).ok);

    bool hidden = false;
    bool gone = false;
    while (std::chrono::steady_clock::now() - closed_at < 20s && !gone) {
        const auto now = probe().request({{"op", "windows"}});
        gone = std::ranges::none_of(now.value, [](const json& w) { return w["label"] == "settings"; });
        for (const auto& w : now.value) {
            if (w["label"] == "settings" && w["visible"] == false) hidden = true;
        }
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    const auto elapsed = std::chrono::steady_clock::now() - closed_at;
    EXPECT_TRUE(gone) << "the settings window never closed";
    EXPECT_TRUE(hidden) << "the window stayed on screen while its page was saving";
    EXPECT_GE(elapsed, 1400ms) << "the window went before the page's flush had settled";

    // Another window of the program's own pages reads the mark.
    show_test_page("reader");
    EXPECT_EQ(probe().eval("reader", "return localStorage.getItem('flushed') !== null").value, true)
        << "the page's flush did not finish before its window went";
}

TEST_F(ShellTest, TheSettingsWindowGoesAfterFiveSecondsWhenTheFlushNeverSettles) {
    ASSERT_TRUE(probe().request({{"op", "open"}, {"window", "settings"}}).ok);
    ASSERT_TRUE(probe().request({{"op", "load"}, {"window", "settings"}, {"page", kTestPage}}).ok);
    ASSERT_TRUE(probe().wait_until("settings", "return location.pathname === '/__test__/probe_page.html' && "
                                               "!!(window.__probe && window.__probe.ready)"));
    ASSERT_TRUE(probe().eval("settings", "window.__kessaFlush = () => new Promise(() => {}); return true").ok);
    const auto closed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(probe().request({{"op", "close"}, {"window", "settings"}}).ok);
    bool gone = false;
    while (std::chrono::steady_clock::now() - closed_at < 30s && !gone) {
        const auto now = probe().request({{"op", "windows"}});
        gone = std::ranges::none_of(now.value, [](const json& w) { return w["label"] == "settings"; });
        if (!gone) std::this_thread::sleep_for(100ms);
    }
    const auto elapsed = std::chrono::steady_clock::now() - closed_at;
    EXPECT_TRUE(gone) << "the settings window never closed";
    EXPECT_GE(elapsed, 4800ms);
    EXPECT_LT(elapsed, 15s);
}

TEST_F(ShellTest, TheNotesItemOpensTheRemindersOnTheNotesOrSwitchesTheOpenOne) {
    ASSERT_TRUE(probe().request({{"op", "open"}, {"window", "notes"}}).ok);
    // The view names its address once the load has started.
    std::string uri;
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         uri.empty() && std::chrono::steady_clock::now() < deadline;) {
        for (const auto& w : probe().request({{"op", "windows"}}).value) {
            if (w["label"] == "reminders") uri = w["uri"];
        }
        if (uri.empty()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(uri, "brivo://app/reminders.html#note");

    show_test_page("reminders");
    ASSERT_TRUE(probe().eval("reminders", "window.__kessaNotes = () => { window.__notes = (window.__notes || 0) + 1; }; "
                                          "return true").ok);
    ASSERT_TRUE(probe().request({{"op", "open"}, {"window", "notes"}}).ok);
    EXPECT_TRUE(probe().wait_until("reminders", "return window.__notes === 1", 60s));
    const auto windows = probe().request({{"op", "windows"}});
    EXPECT_EQ(std::ranges::count_if(windows.value, [](const json& w) { return w["label"] == "reminders"; }), 1);
}

}  // namespace
}  // namespace brivo::e2e
