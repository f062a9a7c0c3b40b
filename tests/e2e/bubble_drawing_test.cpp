// The bubble's and the ask card's windows show what their pages draw now, and
// nothing of what they drew before. Under Xvfb the display has no graphics card, so
// the program draws as on any software renderer ("disegno software"); the same run
// is made with BRIVO_RENDERING=accelerated. Each picture the X server holds for the
// window (its visual has an alpha channel, so what is clear reads clear) is compared
// with the page as WebKit draws it afresh at the same moment (the probe's snapshot),
// once the page holds still: nearly no pixel may show where the page draws nothing
// (a few for antialiasing), and none may be much denser than the page's (nor much
// fainter: a look at a window that has not drawn its page yet is taken again).
//
// In one program start: a long line then a short one; a line of the same size over
// another; the bubble's fade held half way, then at its end; a line alone after the
// bubble was hidden; and the ask card of a picture dropped on the pet.
//
// BRIVO_E2E_PICTURES=<folder> keeps the two pictures of every look that failed.
#include "support/drag.h"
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
#include <cstdio>
#include <filesystem>
#include <optional>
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

// A window pixel counts as drawn from this alpha; a page pixel as drawing anything
// from kFaint.
constexpr int kDrawn = 64;
constexpr int kFaint = 16;
// How much denser than the page's densest pixel around it a window pixel may be:
// GL compositing antialiases edges a little differently from the snapshot.
constexpr int kDenserBy = 48;
// How many pixels may break either rule: a few edges.
constexpr int kFewPixels = 12;
// How long the page holds still before the window is compared with it: WebKit shows
// a change a frame or two after the page makes it.
constexpr auto kSettle = 300ms;
// How long a window may lag behind its page before the look fails.
constexpr auto kLate = 20s;

// What the window shows that the page does not draw.
struct Difference {
    int stray = 0;   // drawn pixels with nothing of the page around them
    int denser = 0;  // pixels much denser than the page's around them
    int fainter = 0;  // pixels of the page much denser than the window's around them
    int drawn = 0;   // drawn pixels of the window
    int page_drawn = 0;
    std::string first;  // where, for the message
    bool clean() const { return stray <= kFewPixels && denser <= kFewPixels && fainter <= kFewPixels; }
};

std::ostream& operator<<(std::ostream& out, const Difference& d) {
    return out << d.stray << " stray pixels, " << d.denser << " much denser than the page, " << d.fainter
               << " much fainter" << d.first << " (at most " << kFewPixels << " each); drawn " << d.drawn
               << ", by the page " << d.page_drawn;
}

// The densest alpha of `picture` within one pixel of (x, y).
int alpha_around(const Picture& picture, int x, int y) {
    int densest = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < picture.width && ny < picture.height)
                densest = std::max(densest, alpha_of(picture.at(nx, ny)));
        }
    }
    return densest;
}

Difference compare(const Picture& window, const Picture& page) {
    Difference d;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            const int alpha = alpha_of(window.at(x, y));
            const int around = alpha_around(page, x, y);
            const int page_alpha = alpha_of(page.at(x, y));
            if (page_alpha >= kDrawn) ++d.page_drawn;
            if (alpha >= kDrawn) ++d.drawn;
            const bool stray = alpha >= kDrawn && around < kFaint;
            const bool denser = alpha >= around + kDenserBy;
            const bool fainter = page_alpha >= alpha_around(window, x, y) + kDenserBy;
            if ((stray || denser || fainter) && d.first.empty())
                d.first = " (first at " + std::to_string(x) + ", " + std::to_string(y) + ": " +
                          std::to_string(alpha) + " over " + std::to_string(around) + ")";
            d.stray += stray;
            d.denser += denser;
            d.fainter += fainter;
        }
    }
    return d;
}

// Null while the page moves (an animation or a transition runs, or the bubble still
// types its line), else what it shows. The ask card's countdown runs for a minute,
// a pixel in 200 ms: it does not count.
constexpr const char* kStillScript = R"(
  const moving = document.getAnimations().filter((a) =>
    (a.playState === 'running' || a.pending) && !a.effect?.target?.classList?.contains('timer'));
  if (moving.length > 0) return null;
  const rest = document.querySelector('.rest');
  if (rest && rest.textContent !== '') return null;
  const card = document.querySelector('.bubble, .card');
  if (!card) return 'empty';
  const s = getComputedStyle(card);
  return `${card.className} ${s.opacity} ${s.transform} ${card.textContent}`;
)";

// The bubble's fade, as its page starts it, held half way: its transitions are
// stopped at half their time (waiting for it in real time misses it on a busy
// machine), then the bubble keeps that look.
constexpr const char* kHalfFadeScript = R"(
  const bubble = document.querySelector('.bubble');
  bubble.classList.remove('shown', 'pop');
  bubble.classList.add('leaving');
  getComputedStyle(bubble).opacity;  // starts the fade
  for (const a of bubble.getAnimations()) {
    const timing = a.effect.getComputedTiming();
    a.pause();
    a.currentTime = timing.delay + timing.duration / 2;
  }
  const s = getComputedStyle(bubble);
  const now = { opacity: s.opacity, transform: s.transform };
  for (const a of bubble.getAnimations()) a.cancel();
  Object.assign(bubble.style, { transition: 'none', opacity: now.opacity, transform: now.transform });
  return Number(now.opacity);
)";
constexpr const char* kLetGoScript = R"(
  const bubble = document.querySelector('.bubble');
  bubble.style.cssText = '';
  bubble.classList.remove('leaving');
  bubble.classList.add('shown');
  return true;
)";

class BubbleDrawing : public ::testing::TestWithParam<const char*> {
protected:
    Session session{{.openbox = true}};
    Process* brivo = nullptr;
    std::optional<ProbeClient> probe;
    ::Display* x = nullptr;

    ~BubbleDrawing() override {
        if (x != nullptr) XCloseDisplay(x);
    }

    void start(std::vector<std::string> env) {
        env.push_back("LANGUAGE=it");
        brivo = &session.launch({.env = std::move(env), .probe = true});
        probe.emplace(session.probe_socket(), 90s);
        x = XOpenDisplay(session.display().name().c_str());
        ASSERT_NE(x, nullptr);
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        ASSERT_TRUE(eventually([&] { return visible("kessa"); }, 90s)) << "the pet window never showed";
    }

    std::optional<json> window(const std::string& label) {
        for (const auto& listed : probe->request({{"op", "windows"}}).value) {
            if (listed.value("label", "") == label) return listed;
        }
        return std::nullopt;
    }
    bool visible(const std::string& label) {
        const auto listed = window(label);
        return listed && listed->value("visible", false);
    }

    // The pet says `text`, to stay (no ttl) or for `ttl_ms`; true once the bubble's
    // page shows it, typed whole.
    bool say(const std::string& text, std::optional<int> ttl_ms = std::nullopt) {
        json request{{"op", "say"}, {"text", text}};
        if (ttl_ms) request["ttl_ms"] = *ttl_ms;
        if (!probe->request(request).ok) return false;
        return probe->wait_until("bubble", "return document.querySelector('.bubble.shown .shown')?.textContent === " +
                                               json(text).dump() + ";");
    }

    // The window labelled `label` compared with its page once the page held still for
    // kSettle; a comparison that finds something is made again while the page holds
    // still, up to three seconds: a frame shown late comes, an old picture stays. A
    // window that only lags behind its page (fainter, nothing stray or denser) is
    // given up to kLate: a busy machine draws a new window's first frames late.
    // Nullopt when the page never held still long enough.
    std::optional<Difference> look(const std::string& label, const std::string& what) {
        const auto start = std::chrono::steady_clock::now();
        auto give_up = start + 3s;
        std::optional<Difference> seen;
        std::optional<Picture> kept_window, kept_page;
        while (std::chrono::steady_clock::now() < give_up) {
            const auto listed = window(label);
            if (!listed || !listed->value("visible", false)) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            const auto first = probe->eval(label, kStillScript);
            if (!first.ok || first.value.is_null()) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            std::this_thread::sleep_for(kSettle);
            const auto shown = x_window_picture(x, listed->value("xid", 0UL));
            const auto page = page_snapshot(*probe, label);
            const auto after = probe->eval(label, kStillScript);
            if (!shown || !page || !after.ok || after.value != first.value) continue;
            EXPECT_EQ(shown->depth, 32) << what << ": the window has no alpha channel";
            EXPECT_EQ(shown->width, page->width) << what;
            EXPECT_EQ(shown->height, page->height) << what;
            if (shown->width != page->width || shown->height != page->height) return std::nullopt;
            seen = compare(*shown, *page);
            if (seen->clean()) break;
            if (seen->stray <= kFewPixels && seen->denser <= kFewPixels) give_up = std::max(give_up, start + kLate);
            kept_window = shown;
            kept_page = page;
            std::this_thread::sleep_for(100ms);
        }
        if (seen && !seen->clean()) keep_pictures(*kept_window, *kept_page, label);
        std::printf("%s: %s\n", what.c_str(),
                    seen ? (std::ostringstream() << *seen).str().c_str() : "the page never held still");
        return seen;
    }

    // The window shows its page: `page_draws` says whether the page draws anything.
    void expect_clean(const std::string& label, const std::string& what, bool page_draws = true) {
        const auto seen = look(label, what);
        ASSERT_TRUE(seen) << what << ": the page never held still";
        EXPECT_TRUE(seen->clean()) << what << ": " << *seen;
        if (page_draws) {
            EXPECT_GT(seen->page_drawn, 1000) << what << ": the page drew nothing";
        } else {
            EXPECT_EQ(seen->page_drawn, 0) << what << ": the page still draws";
        }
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

TEST_P(BubbleDrawing, TheBubbleAndTheAskCardShowOnlyWhatTheirPagesDraw) {
    std::vector<std::string> env;
    if (std::string(GetParam()) == "accelerated") {
        env.push_back("BRIVO_RENDERING=accelerated");
        // The display has no graphics card, and Skia's GL painting in Mesa's
        // software renderer now and then shows a new window's first frame only
        // where it is painted again later (the typed text without the bubble
        // around it; about one run in ten beside a build). So layers are painted
        // on the CPU, as the program itself does on a software renderer; every
        // window stays composited with GL.
        env.push_back("WEBKIT_SKIA_ENABLE_CPU_RENDERING=1");
    }
    start(env);
    ASSERT_FALSE(HasFatalFailure());

    // A long line, then a short one while it shows.
    ASSERT_TRUE(say("Ho trovato 12 documenti nella cartella Scaricati: tre fatture, due contratti e sette ricevute. "
                    "Li metto in ordine?"));
    expect_clean("bubble", "a long line");
    ASSERT_TRUE(say("Fatto!"));
    expect_clean("bubble", "a short line over a long one");

    // A line of the same size over another.
    ASSERT_TRUE(say("Leggo fattura-1.txt (1/3)…"));
    expect_clean("bubble", "a line");
    ASSERT_TRUE(say("Leggo fattura-2.txt (2/3)…"));
    expect_clean("bubble", "a line of the same size over another");

    // The fade: held half way, then at its end, the window still shown.
    const auto half = probe->eval("bubble", kHalfFadeScript);
    ASSERT_TRUE(half.ok) << half.error;
    std::printf("the fade held at opacity %s\n", half.value.dump().c_str());
    expect_clean("bubble", "the bubble half faded");
    ASSERT_TRUE(probe->eval("bubble", kLetGoScript).ok);
    ASSERT_TRUE(probe->request({{"op", "emit"}, {"event", "kessa://bubble-hide"}, {"payload", json::object()}}).ok);
    ASSERT_TRUE(probe->wait_until("bubble", "return !document.querySelector('.bubble.shown, .bubble.leaving');"));
    expect_clean("bubble", "the bubble faded out", false);

    // A line alone after a hide: the bubble's window is hidden when its line's time is
    // up, and the next line comes at once.
    ASSERT_TRUE(say("Ecco una riga che resta un momento e poi se ne va.", 2500));
    ASSERT_TRUE(eventually([&] { return !visible("bubble"); }, 20s)) << "the bubble was never hidden";
    ASSERT_TRUE(say("Fatto!"));
    expect_clean("bubble", "a line alone after a hide");

    // The ask card: a picture dropped on the pet.
    const fs::path picture = session.root() / "Foto" / "foto1.jpg";
    fs::create_directories(picture.parent_path());
    const Finished made =
        session.run({.args = {"-size", "40x30", "xc:red", picture.string()}, .program = "convert"}, 60s);
    ASSERT_TRUE(made.clean()) << made.describe();
    const auto pet = window("kessa");
    ASSERT_TRUE(pet);
    drag_and_drop(session, *probe, json::array({picture.string()}),
                  ScreenPoint{pet->value("x", 0) + pet->value("width", 0) / 2,
                              pet->value("y", 0) + pet->value("height", 0) / 2});
    ASSERT_TRUE(eventually([&] { return visible("ask"); }, 60s)) << "the ask card never showed";
    ASSERT_TRUE(probe->wait_until("ask", "return !!document.querySelector('.card .actions button');"));
    expect_clean("ask", "the ask card");
    std::this_thread::sleep_for(1500ms);  // its countdown runs on
    expect_clean("ask", "the ask card a moment later");
    const auto pending = probe->invoke("ask", "get_pending_ask");
    ASSERT_TRUE(pending.ok && pending.value.is_object()) << pending.value.dump();
    ASSERT_TRUE(probe->invoke("ask", "answer_ask", {{"id", pending.value["id"]}, {"action", "no"}}).ok);
    EXPECT_TRUE(eventually([&] { return !window("ask"); }, 30s)) << "the ask card stayed";
    stop();
}

INSTANTIATE_TEST_SUITE_P(Drawing, BubbleDrawing, ::testing::Values("software", "accelerated"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace brivo::e2e
