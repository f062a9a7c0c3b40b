// The pet's window shows what the pet page draws now, and nothing of what it drew
// before: a part that moves or fades leaves no trail. Under Xvfb the display has no
// graphics card, so the program draws as on any software renderer ("disegno
// software"); the same run is made with BRIVO_RENDERING=accelerated. In each run the
// pet sleeps (quiet hours around now) through a whole rise of its zzz, then listens,
// the chat open, through a whole wag of its tail. Each picture the X server holds for
// the pet's window (its visual has an alpha channel, so what is clear reads clear) is
// compared with the page as WebKit draws it afresh at the same moment (the probe's
// snapshot): nothing may show where the page draws nothing, and the blue of the zzz
// covers no more than the skin's three Z's at the pet's size. Then the page plays
// the other poses that move or fade a part, each held still after a moment, and
// the window must show that frame alone.
//
// BRIVO_E2E_PICTURES=<folder> keeps the two pictures of every look that failed.
#include "support/local_time.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"
#include "support/wait.h"
#include "support/window_pictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The pet window at the normal size: the 160 by 200 unit stage at 0.75 pixels a unit.
constexpr int kWidth = 120;
constexpr int kHeight = 150;
constexpr double kPixelsPerUnit = 0.75;

// The skin's fx_zzz: three Z's 8, 10 and 12 units wide and tall, each two bars and a
// diagonal, stroked 2.4 units wide with round ends. Their ink at the pet's size, in
// pixels (a pixel half covered counts half), with a quarter more for antialiasing.
constexpr double kZzzLength = (2 + 1.41421356) * (8 + 10 + 12);
constexpr double kZzzStroke = 2.4;
constexpr double kZzzInk = (kZzzLength * kZzzStroke + 3 * 3.14159265 * (kZzzStroke / 2) * (kZzzStroke / 2)) *
                           kPixelsPerUnit * kPixelsPerUnit;
constexpr double kZzzInkLimit = 1.25 * kZzzInk;

// The least ink (in whole pixels, a pixel half covered counting half) of the page's
// pet at its full size, whatever it does: far less than the pet lying, standing or
// curled up. A pose that squeezes the whole pet (the spin turns it edge-on, a flip
// shrinks it) draws it that much smaller: the bound shrinks with it, so it holds
// at whichever frame a look meets.
constexpr double kPetInk = 400;

// How far a pixel of the window may lie from the page's own drawing of it: the X
// picture can be one held step behind the page (a zzz step moves the Z's by about a
// pixel), and GL compositing antialiases edges a little differently.
constexpr int kNear = 2;
// How long the pet holds a pose before the window is compared with it: WebKit shows
// a change a frame or two after the page makes it.
constexpr auto kSettle = std::chrono::milliseconds(200);
// How long a look waits, while the pet holds its pose, for a window that differs
// from the page to show it: only a trail stays that long.
constexpr auto kLookPatience = std::chrono::seconds(20);

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A pixel's colour once the alpha is taken out, and how far its blue stands above its
// red and its green.
struct Blueness {
    int over_red = 0;
    int over_green = 0;
};

std::optional<Blueness> blueness(std::uint32_t pixel) {
    const int a = alpha_of(pixel);
    if (a < 32) return std::nullopt;
    const int r = static_cast<int>((pixel >> 16) & 0xff) * 255 / a;
    const int g = static_cast<int>((pixel >> 8) & 0xff) * 255 / a;
    const int b = static_cast<int>(pixel & 0xff) * 255 / a;
    return Blueness{b - r, b - g};
}

// The zzz's blue (#5b7bb0: 85 over red, 53 over green), its antialiased edges
// included. The listening pet's sound marks are a grey blue (#7d8fa6: 41 and 23) that
// starts each wag at 30 %, where a compositor's rounding moves a faint pixel's colour
// by several steps (on one machine past a bound of 50 and 25): a pixel is the zzz's
// only past the middle between the two. Nothing else the sleeping or listening pet
// shows comes near this blue.
bool zzz_blue(std::uint32_t pixel) {
    const auto seen = blueness(pixel);
    return seen && seen->over_red >= 63 && seen->over_green >= 38;
}

// Any blue at all: what the page must draw near a window pixel of the zzz's blue, so
// that a colour read a little apart in the two pictures is not taken for a trail.
bool any_blue(std::uint32_t pixel) {
    const auto seen = blueness(pixel);
    return seen && seen->over_red >= 25 && seen->over_green >= 10;
}

// Whether `wanted` holds for some pixel of `picture` within kNear pixels of (x, y).
template <typename Wanted>
bool near(const Picture& picture, int x, int y, Wanted wanted) {
    for (int dy = -kNear; dy <= kNear; ++dy) {
        for (int dx = -kNear; dx <= kNear; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < picture.width && ny < picture.height && wanted(picture.at(nx, ny)))
                return true;
        }
    }
    return false;
}

// What the window shows that the page does not draw.
struct Comparison {
    int stray = 0;            // clearly drawn pixels with nothing of the page near them
    int stray_blue = 0;       // zzz-blue pixels with no blue of the page near them
    double blue_ink = 0;      // the window's zzz blue, in whole pixels
    int drawn = 0;            // clearly drawn pixels of the window
    int page_drawn = 0;       // and of the page
    double page_ink = 0;      // the page's ink, in whole pixels
    std::string first_stray;  // where, for the message
    // `asleep`: the only blue is the zzz's (other poses show blue drops and a book).
    bool clean(bool asleep) const { return stray == 0 && stray_blue == 0 && (!asleep || blue_ink <= kZzzInkLimit); }
};

std::ostream& operator<<(std::ostream& out, const Comparison& c) {
    return out << c.stray << " stray pixels" << c.first_stray << ", " << c.stray_blue << " stray blue, zzz ink "
               << c.blue_ink << " px (at most " << kZzzInkLimit << "), drawn " << c.drawn << " (page " << c.page_drawn
               << "), ink " << c.page_ink << ")";
}

Comparison compare(const Picture& window, const Picture& page) {
    Comparison c;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            const std::uint32_t pixel = window.at(x, y);
            if (alpha_of(pixel) >= 128) {
                ++c.drawn;
                if (!near(page, x, y, [](std::uint32_t p) { return alpha_of(p) >= 32; })) {
                    if (c.stray++ == 0) c.first_stray = " (first at " + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            }
            if (alpha_of(page.at(x, y)) >= 128) ++c.page_drawn;
            c.page_ink += alpha_of(page.at(x, y)) / 255.0;
            if (zzz_blue(pixel)) {
                c.blue_ink += alpha_of(pixel) / 255.0;
                if (alpha_of(pixel) >= 64 && !near(page, x, y, any_blue)) ++c.stray_blue;
            }
        }
    }
    return c;
}

// Every bone's and part's transform and opacity as the page computes them now, and
// the fx and tail bones' alone (fx_y: how far the fx bone is moved down, in units).
// Equal before and after a picture: the pet stood still meanwhile (a held step, a
// fade or a blend running changes it). `shown`: the share of its area the whole pet
// keeps, from the transforms (and the facing's scale) of the base bone and the
// bones above it, which carry every part.
constexpr const char* kPoseScript = R"(
  const rig = document.querySelector('#stage .kessa-rig');
  if (!rig || rig.style.visibility === 'hidden') return null;
  const look = (e) => { const s = getComputedStyle(e); return `${s.transform} ${s.opacity} ${s.rotate} ${s.scale}`; };
  const areaKept = (e) => {
    const s = getComputedStyle(e);
    const m = s.transform === 'none' ? new DOMMatrix() : new DOMMatrix(s.transform);
    const [sx, sy = sx] = s.scale === 'none' ? [1] : s.scale.split(' ').map(Number);
    return Math.abs((m.a * m.d - m.b * m.c) * sx * sy);
  };
  let shown = 1;
  for (let e = rig.querySelector('.kessa-bone[data-bone="base"]'); e && e !== rig; e = e.parentElement)
    shown *= areaKept(e);
  const fx = rig.querySelector('.kessa-bone[data-bone="fx"]');
  const transform = getComputedStyle(fx).transform;
  return {
    all: [...rig.querySelectorAll('.kessa-bone, .kessa-part, .kessa-accessory')].map(look).join('|'),
    fx: look(fx),
    fx_opacity: Number(getComputedStyle(fx).opacity),
    fx_y: transform === 'none' ? 0 : new DOMMatrix(transform).f,
    tail: look(rig.querySelector('.kessa-bone[data-bone="tail"]')),
    shown,
  };
)";

// Holds the pet still where it is, once the page was told it is hidden (which
// pauses its animations and the timer of its held steps): every element an animation
// or transition moves takes its computed transform and opacity as its own style, and
// its animations are cancelled (a paused animation of a composited layer can go on
// being drawn at another phase by WebKit's compositor). Letting go gives the
// elements their own styles back; the next pose blends from there as from any pose.
constexpr const char* kHoldScript = R"(
  const held = new Map();
  for (const a of document.getAnimations()) {
    const e = a.effect?.target;
    if ((a.playState === 'running' || a.playState === 'paused') && e && !held.has(e)) held.set(e, null);
  }
  for (const e of held.keys()) {
    const s = getComputedStyle(e);
    const now = { transform: s.transform, opacity: s.opacity, rotate: s.rotate, scale: s.scale,
                  transition: e.style.transition };
    held.set(e, { transform: e.style.transform, opacity: e.style.opacity, rotate: e.style.rotate,
                  scale: e.style.scale, transition: e.style.transition });
    for (const a of e.getAnimations()) a.cancel();
    e.style.transition = 'none';
    Object.assign(e.style, { transform: now.transform, opacity: now.opacity, rotate: now.rotate, scale: now.scale });
  }
  window.__heldForLook = held;
  return held.size;
)";
constexpr const char* kLetGoScript = R"(
  for (const [e, own] of window.__heldForLook ?? []) Object.assign(e.style, own);
  window.__heldForLook = null;
  return true;
)";

class PetDrawing : public ::testing::TestWithParam<const char*> {
protected:
    Session session;
    Process* brivo = nullptr;
    std::optional<ProbeClient> probe;
    ::Display* x = nullptr;
    unsigned long pet_xid = 0;

    ~PetDrawing() override {
        if (x != nullptr) XCloseDisplay(x);
    }

    void start(std::vector<std::string> env) {
        // Quiet hours around now; no seasonal outfit, so that nothing blue but the zzz
        // is worn.
        write_text(session.brivo_data() / "config.json",
                   R"({"pet": {"seasonal": false, "night_start": ")" + local_time_in(-60) + R"(", "night_end": ")" +
                       local_time_in(60) + R"("}})");
        env.push_back("LANGUAGE=en");
        brivo = &session.launch({.env = std::move(env), .probe = true});
        probe.emplace(session.probe_socket(), 90s);
        x = XOpenDisplay(session.display().name().c_str());
        ASSERT_NE(x, nullptr);
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        ASSERT_TRUE(eventually(
            [&] {
                for (const auto& window : probe->request({{"op", "windows"}}).value) {
                    if (window.value("label", "") == "kessa" && window.value("visible", false))
                        pet_xid = window.value("xid", 0UL);
                }
                return pet_xid != 0;
            },
            90s))
            << "the pet window never showed";
    }

    bool tell_pet_visible(bool visible) {
        return probe->request({{"op", "emit"}, {"event", "kessa://visible"}, {"payload", {{"visible", visible}}}}).ok;
    }

    std::string anim() {
        const auto state = probe->invoke("kessa", "get_kessa_state");
        return state.ok ? state.value.value("anim", "") : "";
    }

    // The pet window's picture as the X server holds it.
    std::optional<Picture> window_picture() { return x_window_picture(x, pet_xid); }

    // The page drawn afresh by WebKit.
    std::optional<Picture> page_picture() { return page_snapshot(*probe, "kessa"); }

    struct Look {
        json pose;                             // the pose read first (null: none)
        std::optional<Comparison> comparison;  // none: no verdict
        // What a look found before the pet moved on, the window not caught up yet.
        std::optional<Comparison> unresolved;
        int retakes = 0;
    };

    // The window compared with the page at one moment. The page's pose is read, then
    // both pictures are taken once the window had kSettle to show it, then the pose is
    // read again: a look in which the pet moved before the first comparison gives no
    // verdict. A comparison that finds something is made again while the pet holds
    // the pose, for up to kLookPatience: a frame shown late comes, however busy the
    // machine, and a trail stays. When the pet moves on first, a late frame and a
    // trail cannot be told apart: the look gives no verdict, and keeps what it found
    // as unresolved. A trail that stays leaves every such look unresolved, and the
    // watch then compares too few moments.
    Look look(bool asleep) {
        Look seen;
        std::optional<Comparison> found;                  // the last comparison that found something
        std::optional<Picture> found_window, found_page;  // and its pictures
        const auto first = probe->eval("kessa", kPoseScript);
        if (!first.ok || !first.value.is_object()) return seen;
        seen.pose = first.value;
        const auto give_up = std::chrono::steady_clock::now() + kLookPatience;
        std::this_thread::sleep_for(kSettle);
        while (true) {
            const auto window = window_picture();
            const auto page = page_picture();
            const auto after = probe->eval("kessa", kPoseScript);
            if (!after.ok || after.value != first.value || !window || !page) break;
            EXPECT_EQ(window->width, page->width);
            EXPECT_EQ(window->height, page->height);
            if (window->width != page->width || window->height != page->height) break;
            const Comparison comparison = compare(*window, *page);
            if (comparison.clean(asleep)) {
                seen.comparison = comparison;
                break;
            }
            found = comparison;
            found_window = window;
            found_page = page;
            if (std::chrono::steady_clock::now() > give_up) {
                seen.comparison = comparison;
                break;
            }
            ++seen.retakes;
            std::this_thread::sleep_for(100ms);
        }
        if (!seen.comparison) seen.unresolved = found;
        if (seen.comparison && !seen.comparison->clean(asleep)) keep_pictures(*found_window, *found_page);
        return seen;
    }

    struct Watched {
        std::vector<json> compared;  // the poses of the looks
        double most_ink = 0;         // the most zzz ink a look found
        int retakes = 0;             // looks taken again before they matched
        int moved = 0;               // looks without a verdict: the pet moved meanwhile
        // Of every pose read, compared or not: how far the zzz shown rose (the fx
        // bone's lowest and highest place, in units down), and the tail's poses.
        double fx_lowest = -1e9;
        double fx_highest = 1e9;
        std::set<std::string> tail;
        std::set<std::string> zzz_steps;  // the fx bone's places in the looks that showed the zzz
        int unresolved = 0;               // looks that found something, then saw the pet move on
        std::string last_unresolved;      // what the last of them found
        double least_ink = 1e9;           // the page's least ink in a look, and the share of the pet shown then
        double least_ink_shown = 1;
    };

    // Looks at the window for `span`, then on while `enough` says too few looks gave a
    // verdict, up to `longest` in all (a busy machine makes looks slow, and a look in
    // which the pet moved counts for nothing); fails on every look whose verdict is
    // that the window shows what the page does not draw.
    Watched watch(std::chrono::milliseconds span, const std::string& what, bool asleep,
                  const std::function<bool(const Watched&)>& enough, std::chrono::milliseconds longest) {
        Watched watched;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < start + span ||
               (!enough(watched) && std::chrono::steady_clock::now() < start + longest)) {
            const Look seen = look(asleep);
            if (seen.pose.is_object()) {
                if (seen.pose.value("fx_opacity", 0.0) > 0) {
                    watched.fx_lowest = std::max(watched.fx_lowest, seen.pose.value("fx_y", 0.0));
                    watched.fx_highest = std::min(watched.fx_highest, seen.pose.value("fx_y", 0.0));
                }
                watched.tail.insert(seen.pose["tail"].get<std::string>());
            }
            if (seen.comparison) {
                EXPECT_TRUE(seen.comparison->clean(asleep)) << what << ", fx " << seen.pose["fx"] << ", tail "
                                                      << seen.pose["tail"] << ": " << *seen.comparison;
                const double shown = seen.pose.value("shown", 1.0);
                EXPECT_GE(seen.comparison->page_ink, kPetInk * shown)
                    << what << ": the page drew no pet (" << shown << " of its area shown)";
                watched.compared.push_back(seen.pose);
                if (seen.pose.value("fx_opacity", 0.0) > 0)
                    watched.zzz_steps.insert(seen.pose["fx"].get<std::string>());
                watched.most_ink = std::max(watched.most_ink, seen.comparison->blue_ink);
                if (seen.comparison->page_ink < watched.least_ink) {
                    watched.least_ink = seen.comparison->page_ink;
                    watched.least_ink_shown = shown;
                }
                watched.retakes += seen.retakes;
            } else if (seen.unresolved) {
                ++watched.unresolved;
                std::ostringstream found;
                found << what << ", fx " << seen.pose["fx"] << ", tail " << seen.pose["tail"] << ": "
                      << *seen.unresolved;
                watched.last_unresolved = found.str();
            } else if (seen.pose.is_object()) {
                ++watched.moved;
            }
            std::this_thread::sleep_for(50ms);
        }
        std::printf("%s: %zu looks (%d taken again, %d without a verdict, %d unresolved), zzz ink at most %.1f px "
                    "of %.1f, the pet's ink at least %.0f px (%.2f of it shown)\n",
                    what.c_str(), watched.compared.size(), watched.retakes, watched.moved, watched.unresolved,
                    watched.most_ink, kZzzInkLimit, watched.compared.empty() ? 0.0 : watched.least_ink,
                    watched.least_ink_shown);
        if (watched.unresolved > 0) std::printf("  the last unresolved look: %s\n", watched.last_unresolved.c_str());
        return watched;
    }

    void stop() {
        ASSERT_TRUE(wait_until_handles(brivo->pid(), SIGTERM, 30s));
        brivo->signal(SIGTERM);
        const auto status = brivo->wait_exit(60s);
        ASSERT_TRUE(status) << "still running after SIGTERM";
        EXPECT_TRUE(status->clean()) << status->describe();
        EXPECT_EQ(unexpected_reports(brivo->stderr_text()), "");
    }
};

TEST_P(PetDrawing, MovingPartsLeaveNoTrailInAnyPose) {
    std::vector<std::string> env;
    if (std::string(GetParam()) == "accelerated") env.push_back("BRIVO_RENDERING=accelerated");
    start(env);
    ASSERT_FALSE(HasFatalFailure());
    const auto first = window_picture();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->width, kWidth);
    ASSERT_EQ(first->height, kHeight);
    ASSERT_EQ(first->depth, 32) << "the pet window has no alpha channel";

    // Asleep: the zzz show for 11 steps of the breath's 9 s cycle, rising from 4 units
    // down to 10.5 up; the looks go on a little longer than a cycle.
    ASSERT_TRUE(eventually([&] { return anim() == "sleep"; }, 90s, 200ms)) << "the pet never slept: " << anim();
    const auto whole_rise = [](const Watched& w) { return w.fx_lowest - w.fx_highest >= 11.0; };
    const auto rise_compared = [&](const Watched& w) { return whole_rise(w) && w.zzz_steps.size() >= 5; };
    const Watched asleep = watch(10s, "asleep", true, rise_compared, 60s);
    EXPECT_TRUE(whole_rise(asleep)) << "the looks did not see the zzz rise through a cycle";
    EXPECT_GE(asleep.zzz_steps.size(), 5u) << "the looks compared too few of the zzz's steps; "
                                           << asleep.unresolved << " unresolved, the last " << asleep.last_unresolved;

    // Listening, the chat open: the tail wags in small steps for 2 s of every 6 s.
    ASSERT_TRUE(probe->request({{"op", "menu_event"}, {"item", "kessa-chat"}}).ok);
    ASSERT_TRUE(eventually([&] { return anim() == "listen"; }, 60s, 200ms)) << "the pet never listened: " << anim();
    const Watched listening = watch(7s, "listening", false,
                                    [](const Watched& w) { return w.tail.size() >= 3 && w.compared.size() >= 6; }, 20s);
    EXPECT_GE(listening.tail.size(), 3u) << "the tail never wagged";
    EXPECT_GE(listening.compared.size(), 6u) << "too few still moments listening; " << listening.unresolved
                                             << " unresolved, the last " << listening.last_unresolved;

    // The other poses that move or fade a part away from the body: hearts, drops, a
    // thrown or carried pet's props, marks over the head, a book, dug earth. The page
    // plays each as the engine would ask it; most move on every frame, so after a
    // moment the pet is held still where it is, and the window must show that frame
    // alone.
    std::size_t looks = 0;
    for (const char* pose : {"petted", "shake", "dangle", "fall", "land", "flip", "spin", "jump", "pounce", "dig",
                             "read", "sulk", "confused", "curious", "sniff", "happy"}) {
        ASSERT_TRUE(probe->request({{"op", "emit"},
                                    {"event", "kessa://anim"},
                                    {"payload", {{"anim", pose}, {"facing", "right"}, {"speed_px_s", nullptr}}}})
                        .ok);
        std::this_thread::sleep_for(900ms);
        ASSERT_TRUE(tell_pet_visible(false));
        ASSERT_TRUE(probe->eval("kessa", kHoldScript).ok);
        looks += watch(800ms, pose, false, [](const Watched& w) { return !w.compared.empty(); }, 4s).compared.size();
        ASSERT_TRUE(probe->eval("kessa", kLetGoScript).ok);
        ASSERT_TRUE(tell_pet_visible(true));
    }
    EXPECT_GE(looks, 16u) << "too few still moments in the other poses";
    stop();
}

INSTANTIATE_TEST_SUITE_P(Drawing, PetDrawing, ::testing::Values("software", "accelerated"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace brivo::e2e
