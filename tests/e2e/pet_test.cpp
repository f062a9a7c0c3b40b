// The pet on the screen, in the real program under Xvfb and openbox: after a
// fresh start the pet window is mapped on the bottom of the screen at the size of
// the pet-size setting and its page plays the shipped skin's "idle"; a damaged
// config.json makes the bubble say so.
#include "support/local_time.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The shared display's screen (1920 by 1080, no panels: the work area is all of it).
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

json read_json(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// A window as the X server has it.
struct XWindow {
    bool viewable = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const XWindow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const XWindow& w) {
    return out << (w.viewable ? "mapped" : "unmapped") << " at (" << w.x << ", " << w.y << ") " << w.width << "x"
               << w.height;
}

// One connection to the X server of the tests.
class XConnection {
public:
    explicit XConnection(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~XConnection() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    std::optional<XWindow> window(unsigned long xid) {
        if (display_ == nullptr) return std::nullopt;
        XWindowAttributes attributes{};
        Window child = 0;
        int root_x = 0, root_y = 0;
        if (XGetWindowAttributes(display_, xid, &attributes) == 0 ||
            XTranslateCoordinates(display_, xid, DefaultRootWindow(display_), 0, 0, &root_x, &root_y, &child) == 0) {
            return std::nullopt;
        }
        return XWindow{attributes.map_state == IsViewable, root_x, root_y, attributes.width, attributes.height};
    }

private:
    ::Display* display_;
};

class PetOnScreen : public ::testing::Test {
protected:
    Session session{{.openbox = true}};
    Process* brivo = nullptr;
    std::optional<ProbeClient> probe;

    std::vector<std::string> env{"LANGUAGE=en"};
    // The engine's random words; none: the session's, which keep the pet standing.
    std::vector<std::uint64_t> words;

    void start() {
        if (!words.empty()) {
            const fs::path script = session.brivo_data().parent_path() / "pet-words.txt";
            std::string text;
            for (const std::uint64_t w : words) text += std::to_string(w) + "\n";
            write_text(script, text);
            env.push_back("BRIVO_TEST_PET_RANDOM=" + script.string());
        }
        brivo = &session.launch({.env = env, .probe = true});
        probe.emplace(session.probe_socket(), 90s);  // answers once set-up is over
    }

    unsigned long pet_xid() {
        const auto windows = probe->request({{"op", "windows"}});
        if (!windows.ok) return 0;
        for (const auto& window : windows.value) {
            if (window.value("label", "") == "kessa") return window.value("xid", 0UL);
        }
        return 0;
    }

    // Waits until the pet window stands as `wanted`; answers what was seen last.
    std::optional<XWindow> wait_for_pet_window(const XWindow& wanted) {
        const unsigned long xid = pet_xid();
        XConnection x(session.display().name());
        std::optional<XWindow> seen;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (xid != 0 && std::chrono::steady_clock::now() < deadline) {
            if (auto now = x.window(xid)) seen = now;
            if (seen == wanted) break;
            std::this_thread::sleep_for(100ms);
        }
        return seen;
    }

    std::string log_text() {
        std::ifstream in(session.brivo_data() / "logs" / "brivo.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Processes under `root` whose name (as /proc cuts it) is `name`.
    static int count_descendants(pid_t root, const std::string& name) {
        std::map<pid_t, pid_t> parents;
        std::map<pid_t, std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string number = entry.path().filename().string();
            if (number.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            const auto open = line.find('(');
            if (close == std::string::npos || open == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            const pid_t pid = std::stoi(number);
            parents[pid] = parent;
            names[pid] = line.substr(open + 1, close - open - 1);
        }
        int count = 0;
        for (const auto& [pid, parent] : parents) {
            for (pid_t up = parent; up > 1; up = parents.contains(up) ? parents[up] : 0) {
                if (up == root) {
                    count += names[pid] == name ? 1 : 0;
                    break;
                }
            }
        }
        return count;
    }

    void stop() {
        ASSERT_TRUE(wait_until_handles(brivo->pid(), SIGTERM, 30s));
        brivo->signal(SIGTERM);
        auto status = brivo->wait_exit(60s);
        ASSERT_TRUE(status) << "still running after SIGTERM";
        EXPECT_TRUE(status->clean()) << status->describe();
        EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
    }
};

// The rig of the pet page: its bones and parts, and the bones its running tracks move.
constexpr const char* kRigScript = R"(
  const rig = document.querySelector('#stage .kessa-rig');
  if (!rig) return null;
  const tracks = document.getAnimations().filter((a) => a.id === 'track');
  // Tracks of held steps are played by a timer that marks the bones it moves.
  const stepped = [...rig.querySelectorAll('.kessa-bone[data-steps="running"]')].map((bone) => bone.dataset.bone);
  return {
    shown: rig.style.visibility !== 'hidden',
    bones: rig.querySelectorAll('.kessa-bone').length,
    parts: [...rig.querySelectorAll('canvas.kessa-part')].filter((part) => part.width > 0).length,
    running: [...new Set(tracks.filter((a) => a.playState === 'running' && a.effect.getTiming().iterations === Infinity)
                               .map((a) => a.effect.target.dataset.bone).concat(stepped))].sort(),
    others: tracks.filter((a) => a.playState !== 'running' || a.effect.getTiming().iterations !== Infinity).length,
  };
)";

// What the shipped skin says "idle" looks like: every bone it gives keyframes that move.
json shipped_idle(const json& manifest) {
    std::set<std::string> moving;
    for (const auto& [bone, track] : manifest["animations"]["idle"]["bones"].items()) {
        const json& frames = track.is_array() ? track : track["frames"];
        for (const auto& frame : frames) {
            if (frame.value("transform", json()) != frames[0].value("transform", json()) ||
                frame.value("opacity", json()) != frames[0].value("opacity", json())) {
                moving.insert(bone);
                break;
            }
        }
    }
    return json{{"shown", true},
                {"bones", manifest["bones"].size()},
                {"parts", manifest["parts"].size()},
                {"running", moving},
                {"others", 0}};
}

struct SizeCase {
    const char* setting;
    int width;  // the 160 by 200 stage at the setting's scale, in points
    int height;
};

class PetSizes : public PetOnScreen, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PetSizes, AFreshStartShowsThePetOnTheBottomOfTheScreenPlayingIdle) {
    const SizeCase& c = GetParam();
    write_text(session.brivo_data() / "config.json", std::string(R"({"pet": {"night_start": "00:00", "night_end": "00:00", "size": ")") + c.setting + "\"}}");
    start();

    // Three quarters across the work area, feet on its bottom.
    const XWindow wanted{true, kScreenWidth * 3 / 4 - c.width / 2, kScreenHeight - c.height, c.width, c.height};
    const auto seen = wait_for_pet_window(wanted);
    ASSERT_TRUE(seen.has_value()) << "the pet window is not on the X server";
    EXPECT_EQ(*seen, wanted);

    const json expected = shipped_idle(read_json(fs::path(program_under_test()).parent_path() / "resources" /
                                                 "skin" / "manifest.json"));
    ASSERT_FALSE(expected["running"].empty());
    json rig;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (rig != expected && std::chrono::steady_clock::now() < deadline) {
        if (auto answer = probe->eval("kessa", kRigScript); answer.ok) rig = answer.value;
        if (rig != expected) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(rig, expected);

    // Both pages loaded: every view shares one website data manager, so one network process.
    ASSERT_TRUE(probe->wait_until("bubble", "return document.readyState === 'complete'", 60s));
    EXPECT_EQ(count_descendants(brivo->pid(), "WebKitNetworkPr"), 1);
    EXPECT_NE(log_text().find("disegno "), std::string::npos) << "the rendering choice is logged";
    stop();
}

INSTANTIATE_TEST_SUITE_P(Settings, PetSizes,
                         ::testing::Values(SizeCase{"piccola", 96, 120}, SizeCase{"normale", 120, 150}),
                         [](const auto& info) { return std::string(info.param.setting); });

TEST_F(PetOnScreen, ADamagedConfigIsToldInTheBubble) {
    write_text(session.brivo_data() / "config.json", "{\"pet\": {\"size\": \"piccola\"}} and more");
    start();
    const std::string line =
        "My config.json is damaged: I'm using the basic settings. I'm keeping the original aside in config.json.bak.";
    const bool said = probe->wait_until("bubble",
                                        "const b = document.querySelector('.bubble'); return b.classList.contains("
                                        "'shown') && b.querySelector('.sr-only').textContent === " +
                                            json(line).dump(),
                                        90s);
    EXPECT_TRUE(said) << probe->eval("bubble", "return document.querySelector('.bubble').outerHTML").value.dump();
    stop();
}

// The pet engine at work: a listener in the pet page records every animation it
// hears; the pointer is xdotool's.
class PetEngine : public PetOnScreen {
protected:
    PetEngine() { env.push_back("BRIVO_LOG=debug"); }

    // The pet window's normal size and its first place: three quarters across, on the floor.
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 150;
    static constexpr int kStartX = kScreenWidth * 3 / 4 - kWidth / 2;
    static constexpr int kFloorY = kScreenHeight - kHeight;
    // Twice the width of the pet window peeking out at a screen edge: 58 of the
    // stage's 160 units.
    static constexpr int kPeekWidth2 = 2 * kWidth * 58 / 160;

    void start_listening() {
        const std::string listen = R"(
          if (!window.__anims) {
            const anims = [];
            await window.__BRIVO_SHELL__.listen('kessa://anim', (event) => anims.push(event));
            window.__anims = anims;
            window.__presses = [];
            window.addEventListener('pointerdown', (e) => window.__presses.push([e.screenX, e.screenY, e.button]), true);
            window.addEventListener('pointerup', (e) => window.__presses.push(['up', e.screenX, e.screenY]), true);
          }
          return true;
        )";
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!probe->eval("kessa", listen).ok && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
    }
    json heard() { return probe->eval("kessa", "return window.__anims ?? []").value; }
    // Waits until the page heard an animation for which `test` (a JS expression of `a`) holds.
    bool wait_heard(const std::string& test, std::chrono::seconds limit = 30s) {
        return probe->wait_until("kessa", "return (window.__anims ?? []).some((a) => " + test + ")", limit);
    }

    std::string run_tool(const std::string& program, std::vector<std::string> args) {
        Process& tool = session.launch({.args = std::move(args), .program = program});
        const auto status = tool.wait_exit(10s);
        EXPECT_TRUE(status && status->clean()) << program << ": " << tool.stderr_text();
        return tool.stdout_text();
    }
    void xdotool(std::vector<std::string> args) { run_tool("xdotool", std::move(args)); }

    // Presses at (x, y) and moves the pointer by (dx, dy) in steps of 10 points,
    // until the page heard `dangle`. A press the page has not seen move (the first
    // touches of a freshly mapped window can go astray) is let go and tried again.
    bool pick_up(int x, int y, int dx, int dy) {
        const int steps = std::max(std::abs(dx), std::abs(dy)) / 10;
        for (int attempt = 0; attempt < 3; ++attempt) {
            xdotool({"mousemove", std::to_string(x - 5), std::to_string(y)});
            xdotool({"mousemove", std::to_string(x), std::to_string(y)});
            xdotool({"mousedown", "1"});
            for (int i = 1; i <= steps; ++i) {
                xdotool({"mousemove", std::to_string(x + dx * i / steps), std::to_string(y + dy * i / steps)});
                std::this_thread::sleep_for(20ms);
            }
            if (wait_heard("a.anim === 'dangle'", 5s)) return true;
            xdotool({"mouseup", "1"});
        }
        return false;
    }

    // Keeps the pointer held at (x, y), trembling by a point and back, until `fits`
    // holds for the pet window; answers what was seen last.
    template <typename Fits>
    std::optional<XWindow> hold_until_pet(Fits fits, int x, int y, std::chrono::seconds limit) {
        std::optional<XWindow> seen;
        int trembles = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            seen = wait_for_pet(fits, 1s);
            if (seen && fits(*seen)) break;
            xdotool({"mousemove", std::to_string(x), std::to_string(y + 1)});
            xdotool({"mousemove", std::to_string(x), std::to_string(y)});
            ++trembles;
        }
        std::printf("the pet followed the pointer after %d trembles\n", trembles);
        // The last motion may still be on its way to the window manager: the place
        // that two looks 300 ms apart agree on.
        for (int look = 0; look < 10 && seen && fits(*seen); ++look) {
            std::this_thread::sleep_for(300ms);
            const auto now = pet_now();
            if (now == seen) break;
            seen = now;
        }
        return seen;
    }

    std::optional<XWindow> pet_now() {
        XConnection x(session.display().name());
        return x.window(pet_xid());
    }
    // Waits until `fits` holds for the pet window; answers what was seen last.
    template <typename Fits>
    std::optional<XWindow> wait_for_pet(Fits fits, std::chrono::seconds limit) {
        const unsigned long xid = pet_xid();
        XConnection x(session.display().name());
        std::optional<XWindow> seen;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (xid != 0 && std::chrono::steady_clock::now() < deadline) {
            if (auto now = x.window(xid)) seen = now;
            if (seen && fits(*seen)) break;
            std::this_thread::sleep_for(50ms);
        }
        return seen;
    }

    bool has_engine_thread() {
        const fs::path tasks = fs::path("/proc") / std::to_string(brivo->pid()) / "task";
        std::error_code error;
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "brivo-pet") return true;
        }
        return false;
    }
};

TEST_F(PetEngine, UnderDoNotDisturbThePetWalksToTheRightEndOfTheFloorAndSits) {
    write_text(session.brivo_data() / "state.json", R"({"vitals": {"mood": 60, "energy": 70}, "dnd": true})");
    write_text(session.brivo_data() / "config.json", R"({"pet": {"night_start": "00:00", "night_end": "00:00"}})");
    start();
    start_listening();
    const int right_end = kScreenWidth - kWidth;
    const auto seen = wait_for_pet([&](const XWindow& w) { return w.x == right_end; }, 20s);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->x, right_end);
    EXPECT_EQ(seen->y, kFloorY) << "walking keeps the pet on the floor";
    const std::string walked = "a.anim === 'walk' && a.facing === 'right' && a.speed_px_s === 80";
    if (!wait_heard(walked, 10s)) {
        // The page began to listen after the walk had started (a slow start of the
        // page): put the pet back on the floor further left and watch it walk again.
        const int grab_x = right_end + kWidth / 2;
        const int grab_y = kFloorY + kHeight * 2 / 3;
        ASSERT_TRUE(pick_up(grab_x, grab_y, -400, 0)) << heard().dump();
        std::this_thread::sleep_for(300ms);
        xdotool({"mouseup", "1"});
        xdotool({"mousemove", "10", "10"});
    }
    EXPECT_TRUE(wait_heard(walked, 30s)) << heard().dump();
    EXPECT_TRUE(wait_heard("a.anim === 'sit'", 30s)) << heard().dump();
    const auto back = wait_for_pet([&](const XWindow& w) { return w.x == right_end; }, 30s);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->x, right_end);
    EXPECT_EQ(back->y, kFloorY);
    EXPECT_TRUE(has_engine_thread());
    stop();
}

TEST_F(PetEngine, ThePetCanBeDroppedAndTeased) {
    write_text(session.brivo_data() / "config.json", R"({"pet": {"night_start": "00:00", "night_end": "00:00"}})");
    start();
    start_listening();
    const auto placed = wait_for_pet([](const XWindow& w) { return w.viewable && w.x == kStartX && w.y == kFloorY; },
                                     60s);
    ASSERT_TRUE(placed && placed->x == kStartX && placed->y == kFloorY) << "the pet never stood in its first place";
    // The page loaded, listens and draws the pet before it is touched.
    ASSERT_TRUE(probe->wait_until("kessa", "return !!document.querySelector('#stage .kessa-rig')", 60s));

    // Picked up, lifted 300 points in steps, held still, let go: it falls back.
    const int grab_x = kStartX + kWidth / 2;
    const int grab_y = kFloorY + kHeight * 2 / 3;
    ASSERT_TRUE(pick_up(grab_x, grab_y, 0, -300)) << heard().dump();
    // The window manager takes the move over when the page asks for it, which on a
    // busy machine can be after the pointer stopped: it then moves the pet at the
    // next motion. A hand holding the pet is never quite still, so the pointer goes
    // on trembling by a point until the pet follows; wherever the move took hold,
    // the pet must then hang from the pointer where it was picked up.
    const auto lifted = hold_until_pet([](const XWindow& w) { return w.y < kFloorY - 200; }, grab_x, grab_y - 300, 10s);
    ASSERT_TRUE(lifted && lifted->y < kFloorY - 200) << "the window manager never moved the pet";
    EXPECT_EQ(lifted->y, kFloorY - 300) << "the pet is not under the pointer";
    EXPECT_EQ(lifted->x, kStartX) << "the pet is not under the pointer";
    std::this_thread::sleep_for(300ms);
    const int dropped_x = pet_now()->x;
    xdotool({"mouseup", "1"});
    const auto landed = wait_for_pet([](const XWindow& w) { return w.y == kFloorY; }, 30s);
    ASSERT_TRUE(landed.has_value());
    EXPECT_EQ(landed->y, kFloorY);
    EXPECT_NEAR(landed->x, dropped_x, 2);
    EXPECT_NEAR(landed->x, kStartX, 2);
    EXPECT_TRUE(wait_heard("a.anim === 'fall'")) << heard().dump();
    EXPECT_TRUE(wait_heard("a.anim === 'land'")) << heard().dump();
    bool fell = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !fell && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        fell = log_text().find("caduta: ") != std::string::npos;
    }
    EXPECT_TRUE(fell) << log_text();

    // Four quick clicks tease it: it sulks and says so (clicks that went astray are repeated).
    std::this_thread::sleep_for(1500ms);  // past the landing, so the clicks meet a standing pet
    bool sulked = false;
    for (int attempt = 0; attempt < 3 && !sulked; ++attempt) {
        xdotool({"mousemove", std::to_string(grab_x - 5), std::to_string(grab_y)});
        xdotool({"mousemove", std::to_string(grab_x), std::to_string(grab_y)});
        xdotool({"click", "--repeat", "4", "--delay", "80", "1"});
        sulked = wait_heard("a.anim === 'sulk'", 5s);
        if (!sulked) std::this_thread::sleep_for(1600ms);  // the page forgets clicks after 1.5 s
    }
    EXPECT_TRUE(sulked) << heard().dump() << probe->eval("kessa", "return window.__presses").value.dump()
                        << log_text();
    const json lines = {"Hey. That's enough.", "Hm. I'm not a button.",
                        "All right, I get it. Now leave me be for a moment.", "That's not how it's done."};
    const bool said = probe->wait_until(
        "bubble",
        "const b = document.querySelector('.bubble'); return b.classList.contains('shown') && " + lines.dump() +
            ".includes(b.querySelector('.sr-only').textContent)",
        10s);
    EXPECT_TRUE(said) << probe->eval("bubble", "return document.querySelector('.bubble').outerHTML").value.dump();
    stop();
}

// The pet's own life with scripted random words: wandering, a window top, an edge,
// full-screen programs and sleep. Windows of another program come from the
// helper, undecorated and smaller than the screen (a window as large as the
// screen counts as full screen); the pointer stays far from the pet, in the
// top-left corner, so the user counts as present.
class PetPlaces : public PetEngine {
protected:
    PetPlaces() {
        words = {0};  // every draw at its low end: the pet tries the window top, else walks
        write_text(session.brivo_data() / "config.json", R"({"pet": {"night_start": "00:00", "night_end": "00:00"}})");
    }

    struct Helper {
        Process* process = nullptr;
        unsigned long xid = 0;
    };
    Helper open_window(int x, int y, int width, int height) {
        Process& helper = session.launch({.args = {std::to_string(x), std::to_string(y), std::to_string(width),
                                                   std::to_string(height), "--undecorated"},
                                          .program = BRIVO_DESKTOP_WINDOW_HELPER});
        const auto line = helper.wait_for_line(60s);
        return {&helper, line ? std::strtoul(line->c_str(), nullptr, 10) : 0UL};
    }
    void user_present() { xdotool({"mousemove", "5", std::to_string(5 + (++nudges_ % 2))}); }
    bool logged(const std::string& text, std::chrono::seconds limit = 10s) {
        for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(100ms)) {
            if (log_text().find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Starts the program and waits for the pet to stand on the top of a window
    // whose top is `top`; the page must have heard the climb, the jump and the landing.
    void start_and_climb_onto(unsigned long xid, int top) {
        start();
        start_listening();
        user_present();
        EXPECT_TRUE(wait_heard("a.anim === 'climb'", 60s)) << heard().dump();
        EXPECT_TRUE(wait_heard("a.anim === 'fall'", 10s)) << heard().dump();
        EXPECT_TRUE(wait_heard("a.anim === 'land'", 10s)) << heard().dump();
        const auto on_top = wait_for_pet([&](const XWindow& w) { return std::abs(w.y + w.height - top) <= 1; }, 10s);
        ASSERT_TRUE(on_top.has_value());
        EXPECT_NEAR(on_top->y + on_top->height, top, 1) << *on_top << log_text();
        EXPECT_TRUE(logged("place OnWindow { id: " + std::to_string(xid) + " } (salita sulla finestra); "))
            << log_text();
    }
    void clear_heard() { probe->eval("kessa", "window.__anims.length = 0; return true"); }

    int nudges_ = 0;
};

TEST_F(PetPlaces, AloneOnTheScreenThePetWalksThenStands) {
    start();
    start_listening();
    user_present();
    const auto placed = wait_for_pet([](const XWindow& w) { return w.viewable && w.y == kFloorY; }, 60s);
    ASSERT_TRUE(placed.has_value());
    EXPECT_TRUE(wait_heard("a.anim === 'walk'", 15s)) << heard().dump();
    const auto moved = wait_for_pet([&](const XWindow& w) { return w.x != placed->x; }, 15s);
    ASSERT_TRUE(moved.has_value());
    EXPECT_NE(moved->x, placed->x);
    EXPECT_EQ(moved->y, kFloorY);
    EXPECT_TRUE(wait_heard("a.anim === 'idle'", 15s)) << heard().dump();
    stop();
}

TEST_F(PetPlaces, ThePetClimbsTheFrontWindowAndFallsWhenItMoves) {
    const Helper window = open_window(900, 700, 800, 380);
    ASSERT_NE(window.xid, 0UL);
    start_and_climb_onto(window.xid, 700);
    clear_heard();
    xdotool({"windowmove", std::to_string(window.xid), "903", "700"});
    const auto fell = wait_for_pet([](const XWindow& w) { return w.y == kFloorY; }, 5s);
    ASSERT_TRUE(fell.has_value());
    EXPECT_EQ(fell->y, kFloorY) << "on the floor again";
    EXPECT_TRUE(wait_heard("a.anim === 'land'", 5s)) << heard().dump();
    stop();
}

TEST_F(PetPlaces, ThePetFallsWhenItsWindowCloses) {
    const Helper window = open_window(900, 700, 800, 380);
    ASSERT_NE(window.xid, 0UL);
    start_and_climb_onto(window.xid, 700);
    window.process->signal(SIGTERM);
    const auto fell = wait_for_pet([](const XWindow& w) { return w.y == kFloorY; }, 5s);
    ASSERT_TRUE(fell.has_value());
    EXPECT_EQ(fell->y, kFloorY);
    stop();
}

TEST_F(PetPlaces, DraggedOffTheWindowTopAndLetGoInTheAirThePetFallsToTheFloor) {
    const Helper window = open_window(900, 700, 800, 380);
    ASSERT_NE(window.xid, 0UL);
    start_and_climb_onto(window.xid, 700);
    const auto on_top = pet_now();
    ASSERT_TRUE(on_top.has_value());
    clear_heard();
    // Picked up on the window top and carried left, past the window's left end,
    // still 150 points above the floor.
    const int grab_x = on_top->x + kWidth / 2;
    const int grab_y = on_top->y + kHeight * 2 / 3;
    const int carry = on_top->x + kWidth - 900 + 200;
    ASSERT_TRUE(pick_up(grab_x, grab_y, -carry, 0)) << heard().dump();
    const auto carried = wait_for_pet([&](const XWindow& w) { return w.x + w.width < 900; }, 10s);
    ASSERT_TRUE(carried && carried->x + carried->width < 900) << "the window manager never moved the pet";
    EXPECT_LT(carried->y, kFloorY - 100) << "in the air";
    std::this_thread::sleep_for(300ms);
    xdotool({"mouseup", "1"});
    user_present();
    const auto fell = wait_for_pet([](const XWindow& w) { return w.y == kFloorY; }, 5s);
    ASSERT_TRUE(fell.has_value());
    EXPECT_EQ(fell->y, kFloorY) << "on the floor";
    EXPECT_LT(fell->x + fell->width, 900) << "beside the window, where it was let go";
    EXPECT_TRUE(wait_heard("a.anim === 'fall'", 5s)) << heard().dump();
    EXPECT_TRUE(wait_heard("a.anim === 'land'", 5s)) << heard().dump();
    EXPECT_TRUE(logged("place Ground (trascinata)")) << log_text();
    stop();
}

TEST_F(PetPlaces, LetGoBesideTheLeftEdgeThePetHidesThereShowingFiftyEightUnits) {
    words.clear();
    start();
    start_listening();
    const auto placed = wait_for_pet([](const XWindow& w) { return w.viewable && w.x == kStartX && w.y == kFloorY; }, 60s);
    ASSERT_TRUE(placed.has_value());
    ASSERT_TRUE(probe->wait_until("kessa", "return !!document.querySelector('#stage .kessa-rig')", 60s));
    const int grab_x = kStartX + kWidth / 2;
    const int grab_y = kFloorY + kHeight * 2 / 3;
    ASSERT_TRUE(pick_up(grab_x, grab_y, -kStartX - 30, 0)) << heard().dump();
    std::this_thread::sleep_for(400ms);
    xdotool({"mouseup", "1"});
    user_present();
    // 58 stage units of the 160-unit stage show (43.5 points at the normal size):
    // the window, that narrow, stands at the screen's left edge, and the page is
    // told to cut the other 102 units and shows the stage from there.
    auto peeking = [](const XWindow& w) { return w.x == 0 && std::abs(2 * w.width - kPeekWidth2) <= 2; };
    const auto hidden = wait_for_pet(peeking, 30s);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_TRUE(peeking(*hidden)) << *hidden << log_text();
    EXPECT_TRUE(logged("ritaglio 102/0")) << log_text();
    EXPECT_TRUE(logged("ketta: nascosta al bordo Left, sbircia")) << log_text();
    // The page learns its new width a moment after the X window has it.
    probe->wait_until("kessa", "return Math.abs(2 * window.innerWidth - " + std::to_string(kPeekWidth2) + ") <= 2", 30s);
    const auto slice =
        probe->eval("kessa", "return [window.innerWidth, document.getElementById('stage').style.left]").value;
    EXPECT_NEAR(slice[0].get<double>() * 2, kPeekWidth2, 2) << slice.dump();
    EXPECT_EQ(slice[1], "-76.5px") << "102 units at scale 0.75";
    const std::string warning = "il sistema riporta la ketta dentro lo schermo: ai bordi si usa il ritaglio";
    const std::string text = log_text();
    const auto first = text.find(warning);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << "warned once";

    // Touched, it comes out and the window has its whole width again.
    const int touch_x = hidden->width / 2;
    bool out = false;
    for (int attempt = 0; attempt < 3 && !out; ++attempt) {
        xdotool({"mousemove", std::to_string(touch_x + 5), std::to_string(grab_y)});
        xdotool({"mousemove", std::to_string(touch_x), std::to_string(grab_y)});
        xdotool({"click", "1"});
        out = logged("ketta: esce dal bordo (toccata)", 5s);
    }
    EXPECT_TRUE(out) << log_text();
    const auto whole = wait_for_pet([](const XWindow& w) { return w.x > 0 && w.width == kWidth; }, 10s);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->width, kWidth) << *whole;
    EXPECT_EQ(whole->y, kFloorY) << *whole;
    stop();
}

TEST_F(PetPlaces, AFullScreenProgramHidesThePetAndLeavingItShowsThePetWhereItStood) {
    words.clear();
    const Helper window = open_window(100, 100, 800, 600);
    ASSERT_NE(window.xid, 0UL);
    start();
    const auto placed = wait_for_pet([](const XWindow& w) { return w.viewable && w.y == kFloorY; }, 60s);
    ASSERT_TRUE(placed.has_value());
    window.process->signal(SIGUSR1);
    const auto hidden = wait_for_pet([](const XWindow& w) { return !w.viewable; }, 5s);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_FALSE(hidden->viewable) << "hidden within 3 s";
    EXPECT_TRUE(logged("app a schermo intero: ketta nascosta")) << log_text();
    window.process->signal(SIGUSR2);
    const auto shown = wait_for_pet([&](const XWindow& w) { return w.viewable && w.x == placed->x; }, 10s);
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->viewable);
    EXPECT_EQ(shown->x, placed->x) << "back where it stood";
    stop();
}

TEST_F(PetPlaces, DuringQuietHoursThePetLiesDownThenSleepsAndAClickWakesIt) {
    words.clear();
    write_text(session.brivo_data() / "config.json", R"({"pet": {"night_start": ")" + local_time_in(-60) +
                                                         R"(", "night_end": ")" + local_time_in(60) + R"("}})");
    start();
    start_listening();
    // It lies down, then sleeps. The lying down lasts until the next sleep check (5 s),
    // which on a busy machine can be over before the page's listener is in place: the
    // log tells it came first.
    EXPECT_TRUE(wait_heard("a.anim === 'sleep'", 50s)) << heard().dump();
    const std::string before_sleep = log_text();
    const auto lay = before_sleep.find("] anim Lie ");
    EXPECT_NE(lay, std::string::npos) << before_sleep;
    EXPECT_LT(lay, before_sleep.find("ketta: si addormenta")) << before_sleep;
    const auto pet = pet_now();
    ASSERT_TRUE(pet.has_value());
    const int x = pet->x + kWidth / 2;
    const int y = pet->y + kHeight * 2 / 3;
    bool woke = false;
    for (int attempt = 0; attempt < 3 && !woke; ++attempt) {
        xdotool({"mousemove", std::to_string(x - 5), std::to_string(y)});
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        xdotool({"click", "1"});
        // The press that comes before the click wakes the pet already (a short idle).
        woke = logged("ketta: svegliata da ", 5s);
        if (!woke) std::this_thread::sleep_for(1600ms);
    }
    EXPECT_TRUE(woke) << heard().dump() << log_text();
    EXPECT_TRUE(wait_heard("a.anim === 'idle' || a.anim === 'stretch'", 5s)) << heard().dump();
    stop();
}

}  // namespace
}  // namespace brivo::e2e
