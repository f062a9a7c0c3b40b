// The pet on the screen, in the real program under Xvfb and openbox: after a
// fresh start the pet window is mapped on the bottom of the screen at the size of
// the pet-size setting and its page plays the shipped skin's "idle"; a damaged
// config.json makes the bubble say so.
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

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

    void start() {
        brivo = &session.launch({.env = {"LANGUAGE=en"}, .probe = true});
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
  return {
    shown: rig.style.visibility !== 'hidden',
    bones: rig.querySelectorAll('.kessa-bone').length,
    parts: rig.querySelectorAll('img.kessa-part').length,
    running: [...new Set(tracks.filter((a) => a.playState === 'running' && a.effect.getTiming().iterations === Infinity)
                               .map((a) => a.effect.target.dataset.bone))].sort(),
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
    write_text(session.brivo_data() / "config.json", std::string(R"({"pet": {"size": ")") + c.setting + "\"}}");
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
                                        60s);
    EXPECT_TRUE(said) << probe->eval("bubble", "return document.querySelector('.bubble').outerHTML").value.dump();
    stop();
}

}  // namespace
}  // namespace brivo::e2e
