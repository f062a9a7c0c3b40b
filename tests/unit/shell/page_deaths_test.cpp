// What a window does when its page's web process ends: reload within the limit of
// three in five minutes, then close; the pet's window tries once more without GL
// before it gives up.
#include "shell/page_deaths.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brivo::shell
