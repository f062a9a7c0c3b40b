// What a window does when its page's web process ends: reload within the limit of
// three in five minutes, then close; the pet's window tries once more without GL
// before it gives up. The deaths outlive a window the policy closed: built again, it
// goes on from them.
#include "shell/page_deaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace brivo::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Death {
    std::chrono::seconds at;  // since the first death
    DeathAnswer expected;
};

struct Case {
    const char* name;
    bool pet;
    bool draws_with_gl;
    std::vector<Death> deaths;
};

TEST(PageDeaths, ReloadsThreeTimesInFiveMinutesThenCloses) {
    const std::vector<Case> cases{
        {"a tool window", false, true,
         {{0s, DeathAnswer::Reload}, {10s, DeathAnswer::Reload}, {20s, DeathAnswer::Reload},
          {30s, DeathAnswer::Close}}},
        {"deaths spread over more than five minutes", false, false,
         {{0s, DeathAnswer::Reload}, {100s, DeathAnswer::Reload}, {200s, DeathAnswer::Reload},
          {300s, DeathAnswer::Reload}, {400s, DeathAnswer::Reload}, {450s, DeathAnswer::Close}}},
        {"the fourth death one moment inside the span", false, true,
         {{0s, DeathAnswer::Reload}, {1s, DeathAnswer::Reload}, {2s, DeathAnswer::Reload},
          {299s, DeathAnswer::Close}}},
        {"the pet drawing with GL", true, true,
         {{0s, DeathAnswer::Reload}, {1s, DeathAnswer::Reload}, {2s, DeathAnswer::Reload},
          {3s, DeathAnswer::ReloadWithoutGl}, {4s, DeathAnswer::GiveUp}}},
        {"the pet already drawing without GL", true, false,
         {{0s, DeathAnswer::Reload}, {1s, DeathAnswer::Reload}, {2s, DeathAnswer::Reload},
          {3s, DeathAnswer::GiveUp}}},
        {"the pet without GL after its try, much later", true, true,
         {{0s, DeathAnswer::Reload}, {1s, DeathAnswer::Reload}, {2s, DeathAnswer::Reload},
          {3s, DeathAnswer::ReloadWithoutGl}, {1000s, DeathAnswer::Reload}}},
    };
    const Clock::time_point start{};
    for (const Case& c : cases) {
        PageDeaths deaths;
        bool gl = c.draws_with_gl;
        for (const Death& death : c.deaths) {
            const DeathAnswer answer = answer_page_death(deaths, start + death.at, c.pet, gl);
            EXPECT_EQ(answer, death.expected) << c.name << ", death at " << death.at.count() << " s";
            if (answer == DeathAnswer::ReloadWithoutGl) gl = false;
        }
    }
}

// The bubble's page dies on every load, a second after it starts. A line comes every
// 20 s for ten minutes; each builds the bubble's window again when the policy closed
// it, and its page loads. The page is reloaded at most three times in any five
// minutes: the line after a close finds the window's earlier deaths, and closes it
// again at the page's first death.
TEST(PageDeaths, ABubblePageThatDiesOnEveryLoadIsNotReloadedForEver) {
    const Clock::time_point start{};
    PageDeathRecords records;
    std::vector<Clock::time_point> reloads;
    std::size_t closes = 0;
    for (auto line = 0s; line < 600s; line += 20s) {
        // The window, built again for the line if it was closed, loads its page.
        Clock::time_point death = start + line + 1s;
        while (records.answer("bubble", death, false, false) == DeathAnswer::Reload) {
            reloads.push_back(death);
            death += 1s;
        }
        ++closes;
        EXPECT_GE(records.recent_deaths("bubble"), kReloadsPerSpan + 1) << "line at " << line.count() << " s";
    }
    EXPECT_EQ(closes, 30u);
    for (const Clock::time_point reload : reloads) {
        const auto in_span = std::ranges::count_if(
            reloads, [&](Clock::time_point other) { return other <= reload && reload - other < kDeathSpan; });
        EXPECT_LE(static_cast<std::size_t>(in_span), kReloadsPerSpan)
            << "reload at " << std::chrono::duration_cast<std::chrono::seconds>(reload - start).count() << " s";
    }
    EXPECT_EQ(reloads.size(), kReloadsPerSpan) << "the deaths every 20 s keep the page from loading again";

    // Another window's deaths are its own.
    EXPECT_EQ(records.answer("chat", start + 600s, false, false), DeathAnswer::Reload);
    EXPECT_EQ(records.recent_deaths("chat"), 1u);
}

}  // namespace
}  // namespace brivo::shell
