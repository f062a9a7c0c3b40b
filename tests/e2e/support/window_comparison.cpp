#include "support/window_comparison.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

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

std::optional<json> listed_window(ProbeClient& probe, const std::string& label) {
    for (const auto& listed : probe.request({{"op", "windows"}}).value) {
        if (listed.value("label", "") == label) return listed;
    }
    return std::nullopt;
}

}  // namespace

bool Difference::clean() const { return stray <= kFewPixels && denser <= kFewPixels && fainter <= kFewPixels; }

std::ostream& operator<<(std::ostream& out, const Difference& d) {
    return out << d.stray << " stray pixels, " << d.denser << " much denser than the page, " << d.fainter
               << " much fainter" << d.first << " (at most " << kFewPixels << " each); drawn " << d.drawn
               << ", by the page " << d.page_drawn;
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

std::optional<Difference> WindowLooks::look(const std::string& label, const std::string& what) {
    const auto start = std::chrono::steady_clock::now();
    auto give_up = start + 3s;
    std::optional<Difference> seen;
    std::optional<Picture> kept_window, kept_page;
    while (std::chrono::steady_clock::now() < give_up) {
        const auto listed = listed_window(probe_, label);
        if (!listed || !listed->value("visible", false)) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        const auto first = probe_.eval(label, still_script_);
        if (!first.ok || first.value.is_null()) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        std::this_thread::sleep_for(kSettle);
        const auto shown = x_window_picture(display_, listed->value("xid", 0UL));
        const auto page = page_snapshot(probe_, label);
        const auto after = probe_.eval(label, still_script_);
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

void WindowLooks::expect_clean(const std::string& label, const std::string& what, bool page_draws) {
    const auto seen = look(label, what);
    ASSERT_TRUE(seen) << what << ": the page never held still";
    EXPECT_TRUE(seen->clean()) << what << ": " << *seen;
    if (page_draws) {
        EXPECT_GT(seen->page_drawn, 1000) << what << ": the page drew nothing";
    } else {
        EXPECT_EQ(seen->page_drawn, 0) << what << ": the page still draws";
    }
}

}  // namespace brivo::e2e
