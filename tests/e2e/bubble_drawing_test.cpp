// The bubble's and the ask card's windows show what their pages draw now, and
// nothing of what they drew before. Under Xvfb the display has no graphics card, so
// the program draws as on any software renderer ("disegno software"); the same run
// is made with BRIVO_RENDERING=accelerated. Each picture the X server holds for the
// window (its visual has an alpha channel, so what is clear reads clear) is compared
// with the page as WebKit draws it afresh at the same moment (the probe's snapshot),
// once the page holds still (support/window_comparison.h).
//
// In one program start: a long line then a short one; a line of the same size over
// another; the bubble's fade held half way, then at its end; a line alone after the
// bubble was hidden; and the ask card of a picture dropped on the pet.
#include "support/drag.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"
#include "support/wait.h"
#include "support/window_comparison.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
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
    std::optional<WindowLooks> looks;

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
        looks.emplace(*probe, x, kStillScript);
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

    void expect_clean(const std::string& label, const std::string& what, bool page_draws = true) {
        looks->expect_clean(label, what, page_draws);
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
    const std::string offer = "Mi hai dato 1 immagine: ne faccio un PDF, una pagina per immagine?";
    ASSERT_TRUE(eventually([&] { return visible("ask"); }, 60s)) << "the ask card never showed";
    ASSERT_TRUE(probe->wait_until("ask", "const card = document.querySelector('.card'); return !!card && "
                                         "!!card.querySelector('.actions button') && card.querySelector('p').textContent === " +
                                             json(offer).dump() + ";"))
        << probe->eval("ask", "return document.querySelector('#app')?.textContent ?? null;").value.dump();
    expect_clean("ask", "the ask card");
    std::this_thread::sleep_for(1500ms);  // its countdown runs on
    expect_clean("ask", "the ask card a moment later");
    const auto pending = probe->invoke("ask", "get_pending_ask");
    ASSERT_TRUE(pending.ok && pending.value.is_object()) << pending.value.dump();
    ASSERT_EQ(pending.value.value("text", ""), offer);
    ASSERT_TRUE(probe->invoke("ask", "answer_ask", {{"id", pending.value["id"]}, {"action", "no"}}).ok);
    EXPECT_TRUE(eventually([&] { return !window("ask"); }, 30s)) << "the ask card stayed";
    stop();
}

INSTANTIATE_TEST_SUITE_P(Drawing, BubbleDrawing, ::testing::Values("software", "accelerated"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace brivo::e2e
