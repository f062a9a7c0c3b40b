// A long chat answer in the bubble, in the real program under Xvfb: WebKitGTK draws
// the answer's scroll bar over the text (an overlay scroll bar, shown while the
// answer scrolls), so the text must leave it room. The answer's lines are filled to
// the edge by letters narrower than the thumb, the answer is scrolled to show the
// thumb, and the window's picture is read: no letter of a line in sight reaches the
// thumb's columns.
#include "support/probe_client.h"
#include "support/session.h"
#include "support/stderr_reports.h"
#include "support/wait.h"
#include "support/window_pictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Nine lines of the bubble's six in sight: a word this long breaks anywhere, and its
// "i" and "l", three pixels wide, fill each line to within three pixels of its end.
const std::string kAnswer = "Per i file: " + [] {
    std::string letters;
    for (int i = 0; i < 300; ++i) letters += "il";
    return letters;
}();

// Scrolls the answer by a line (which shows the thumb) and tells where the text box
// is and how far right each line in sight reaches, in window pixels. A wheel event
// first stops the bubble's own slow scroll, which would move the lines meanwhile.
constexpr const char* kScrollAndMeasure = R"(
  const box = document.querySelector('.bubble.scrollable .text');
  if (!box) return null;
  box.dispatchEvent(new WheelEvent('wheel'));
  box.scrollTop = box.scrollTop > 0 ? 0 : 18;
  const scale = devicePixelRatio;
  const frame = box.getBoundingClientRect();
  const ends = new Map();
  const range = document.createRange();
  const text = box.querySelector('.shown').firstChild;
  for (let i = 0; i < text.length; i += 1) {
    range.setStart(text, i);
    range.setEnd(text, i + 1);
    for (const r of range.getClientRects()) {
      if (r.width === 0 || r.bottom <= frame.top || r.top >= frame.bottom) continue;
      const line = Math.round(r.top);
      ends.set(line, Math.max(ends.get(line) ?? 0, r.right));
    }
  }
  return {
    left: frame.left * scale, top: frame.top * scale, right: frame.right * scale, bottom: frame.bottom * scale,
    lineEnds: [...ends.values()].map((end) => end * scale),
  };
)";

int channel_gap(std::uint32_t a, std::uint32_t b) {
    int gap = 0;
    for (int shift : {0, 8, 16}) gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                                             static_cast<int>((b >> shift) & 0xff)));
    return gap;
}

// The leftmost column of the scroll bar's thumb in the text box's right 20 pixels:
// a column drawn over a run longer than two lines, which no letter makes. None when
// the thumb does not show.
std::optional<int> thumb_left(const Picture& picture, const json& box) {
    const int top = static_cast<int>(box["top"].get<double>()) + 1;
    const int bottom = std::min(picture.height, static_cast<int>(box["bottom"].get<double>()));
    const int right = std::min(picture.width, static_cast<int>(box["right"].get<double>()));
    // The bubble's own colour, just right of the text box.
    const std::uint32_t ground = picture.at(std::min(picture.width - 1, right + 2), top);
    for (int x = std::max(0, right - 20); x < right; ++x) {
        int run = 0;
        for (int y = top; y < bottom; ++y) {
            run = channel_gap(picture.at(x, y), ground) > 40 ? run + 1 : 0;
            if (run >= 40) return x;
        }
    }
    return std::nullopt;
}

TEST(BubbleAnswer, TheLinesOfALongAnswerKeepClearOfTheScrollBarsThumb) {
    Session session;
    Process& brivo = session.launch({.env = {"LANGUAGE=it"}, .probe = true});
    ProbeClient probe(session.probe_socket(), 90s);
    ::Display* x = XOpenDisplay(session.display().name().c_str());
    ASSERT_NE(x, nullptr);
    // The pointer away from the bubble: over it, the thumb grows while hovered.
    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 0, 0);
    XFlush(x);

    const auto bubble = [&]() -> std::optional<json> {
        for (const auto& listed : probe.request({{"op", "windows"}}).value)
            if (listed.value("label", "") == "bubble") return listed;
        return std::nullopt;
    };
    // The bubble's page listens for the chat's end last.
    ASSERT_TRUE(eventually([&] {
        const auto calls = probe.request({{"op", "calls"}, {"window", "bubble"}}).value;
        return calls.is_array() && std::ranges::any_of(calls, [](const json& call) {
            return call.value("args", json::object()).value("event", "") == "kessa://chat-done";
        });
    }, 90s, 100ms)) << "the bubble's page never listened";
    // An answer that did not stream, as the chat ends it: its text, then the pet says it.
    ASSERT_TRUE(probe.request({{"op", "emit"}, {"event", "kessa://chat-done"},
                               {"payload", {{"id", 1}, {"text", kAnswer}, {"error", nullptr}, {"copy", nullptr}}}})
                    .ok);
    ASSERT_TRUE(probe.request({{"op", "say"}, {"text", kAnswer}, {"ttl_ms", 120000}}).ok);
    ASSERT_TRUE(probe.wait_until("bubble", "return !!document.querySelector('.bubble.shown.scrollable');"))
        << "the answer never became scrollable";

    // The thumb fades a moment after a scroll: the picture is taken again until it shows.
    std::optional<int> thumb;
    json box;
    ASSERT_TRUE(eventually([&] {
        const auto listed = bubble();
        const auto measured = probe.eval("bubble", kScrollAndMeasure);
        if (!listed || !listed->value("visible", false) || !measured.ok || measured.value.is_null()) return false;
        std::this_thread::sleep_for(100ms);
        const auto picture = x_window_picture(x, listed->value("xid", 0UL));
        if (!picture) return false;
        box = measured.value;
        thumb = thumb_left(*picture, box);
        return thumb.has_value();
    }, 60s, 200ms)) << "the scroll bar's thumb never showed";

    ASSERT_GE(box["lineEnds"].size(), 5u) << box.dump();
    for (const auto& end : box["lineEnds"]) {
        EXPECT_LE(end.get<double>(), *thumb) << "a line ends under the thumb, which starts at x " << *thumb
                                             << "; the text box: " << box.dump();
    }
    XCloseDisplay(x);
    EXPECT_EQ(unexpected_reports(brivo.stderr_text()), "");
}

}  // namespace
}  // namespace brivo::e2e
